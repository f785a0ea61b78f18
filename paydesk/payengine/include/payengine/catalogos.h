// What the catalogue screens compute without their windows: a formula's
// explanation, a block of spreadsheet cells read from the clipboard as a tax
// table, and the checks of a tax-table row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sysfuncs/currency.h"

namespace payengine {

// The expression with every reference to a concept's amount spelled out:
// "p", "m", "b" or "a" (lower case) followed by digits becomes "[Periodo,",
// "[Mes,", "[Bimestre," or "[Año," + the concept's description + "]", or
// "#S/N#]" when `description` has none for that number; everything else is
// copied as it stands.
std::string ExplainFormula(const std::string& expression,
                           const std::function<std::optional<std::string>(int)>& description);

// An amount as a spreadsheet shows it: blanks around, an optional "$",
// thousands separated by "," ("1,234.50"); nothing when it is not one.
std::optional<sysfuncs::Currency> SheetAmount(const std::string& cell);

// A block of cells copied from a spreadsheet, as rows of amounts. Rows end
// with CR LF or LF (the last may lack it), cells are separated by tabs; a
// block of one cell a line with rows separated by a blank line is read too.
// Headings and other words are skipped, a cell containing "adel" ("en
// adelante") is the open upper limit 99999999.99, a row with nothing kept
// is skipped. Nothing when no row separator is present, nothing is kept,
// or the kept rows differ in width.
std::optional<std::vector<std::vector<sysfuncs::Currency>>> ParseTaxClipboard(
    const std::string& text);

// Why a tax-table row cannot be taken ("" when it can): its lower limit
// above its upper one, or, for a row added after `previous`, below the
// previous row's upper limit.
std::string TaxRowProblem(const std::vector<sysfuncs::Currency>& row,
                          const std::vector<sysfuncs::Currency>* previous = nullptr);

}  // namespace payengine
