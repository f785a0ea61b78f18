// Tax tables as data: a text file with one section per table and one
// bracket per line, checked before anything reaches a company, and loaded
// into the company's tax tables and options in one transaction.
//
// File format (UTF-8 text, one record per line; ";" starts a comment):
//   [M] [A]      monthly / annual tax: lower, upper, fixed fee, % on excess
//   [MS] [AS]    monthly / annual subsidy: the same four numbers
//   [CM] [CA]    monthly / annual credit (employment subsidy): lower, upper,
//                credit
//   [Opciones]   Name=value lines for the company row: CalculoIM,
//                SalMinReg, SalMinDF, SalMinAnual, PerTopeAnual, SalMinZLFN
// Numbers use "." for decimals and no thousands separators; fields are
// separated by blanks or tabs.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "sysfuncs/currency.h"

namespace payengine {

struct TaxFileRow {
    sysfuncs::Currency low, high, fee, pct;  // pct unused in credit tables
};

struct TaxFile {
    // By section name ("M", "A", "MS", "AS", "CM", "CA"), in file order.
    std::vector<std::pair<std::string, std::vector<TaxFileRow>>> tables;
    std::vector<std::pair<std::string, std::string>> options;
};

// Reads and checks the lines of a tax file. Error 13, source
// "nomImpuestos", "<name>, línea <n>: <reason>" for a line that is not a
// bracket of its section, an unknown section or option, a table without
// rows, brackets with a gap or an overlap between them, a limit that does
// not increase, or a fixed fee of a tax table that does not continue the
// previous bracket (its tax at the upper limit, within a peso).
TaxFile ParseTaxFile(const std::vector<std::string>& lines, const std::string& name);

// The table a section names in the company (the tax or credit prefix and
// the suffix).
std::string TaxTableOf(CInit& init, const std::string& section);

class CTarifas {
  public:
    void INIT(std::shared_ptr<CInit> init) { init_ = std::move(init); }
    // Loads a tax file into the company in one transaction: the rows of the
    // tables it has are replaced and its options written. A file that does
    // not pass the checks changes nothing. Errors leave with source
    // "nomImpuestos".
    void Cargar(const std::string& path);

  private:
    std::shared_ptr<CInit> init_;
};

}  // namespace payengine
