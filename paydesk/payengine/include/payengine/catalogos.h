// What the catalogue screens compute without their windows: a formula's
// explanation, a block of spreadsheet cells read from the clipboard as a tax
// table, and the checks of a tax-table row.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "payengine/init.h"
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

// A tax table as the tax-table screen edits it: read whole, changed in
// memory, written back whole.
class CTablaImpuestos {
  public:
    void INIT(std::shared_ptr<CInit> init) { init_ = std::move(init); }
    // Reads a table of the tax tables ("nomImpISPTM", "nomImpCREDM", ...)
    // ordered by its lower limit.
    void Load(const std::string& table);
    const std::string& Table() const { return table_; }
    // Its columns: LimInferior, LimSuperior, then CuotaFija and PctExedente,
    // or Credito for a credit table.
    std::vector<std::string> Columns() const;
    // The rows, as edited.
    std::vector<std::vector<sysfuncs::Currency>> rows;
    // Replaces the table by the rows in one transaction; error 3197 (and
    // nothing written) when the table is no longer what Load read.
    void Store();

  private:
    std::string Digest();
    std::shared_ptr<CInit> init_;
    std::string table_, loaded_;
};

}  // namespace payengine
