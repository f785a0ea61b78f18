// The text listings of a processed payroll: the payroll listing, the
// distribution by department, one concept, the fixed earnings and
// deductions and the salary integration. Each takes what its screen would
// collect, opens the report in the given writer and writes it; the caller
// closes the writer (showing the viewer or keeping the file).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "payreports/printer.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/progress.h"

namespace payreports {

// The workers a listing covers: a pay form, and a range of worker numbers
// ("000000".."999999") or of departments ("".."zzz").
struct ListingScope {
    std::string fPago = "q";
    bool byDepartment = false;
    std::string from = "000000", to = "999999";
};

// Pieces of each denomination for an amount, in exact decimals: for each
// denomination in order, as many as fit in what remains. Nothing for an
// amount that is not positive.
std::vector<int> CashBreakdown(sysfuncs::Currency amount,
                               const std::vector<sysfuncs::Currency>& denominations);
// The listings' denominations: 100 down to 0.05.
const std::vector<sysfuncs::Currency>& ListingDenominations();

class CListados {
  public:
    void INIT(std::shared_ptr<payengine::CInit> init) { init_ = std::move(init); }
    // Receives "Generando Listado..." and the progress; its cancel abandons
    // the listing (the file is deleted) with error 18.
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }

    // "Listado de Nómina" (130 columns): two lines per worker, totals, the
    // cash distribution and the summary of concepts; by department, each
    // department closes with its own block and a new page.
    void Nomina(CPrinter& out, const ListingScope& scope);
    // "Distribución por Departamento" (80): concepts 1-20 by charged
    // department, each department's summary, and all of them at the end.
    void Distribucion(CPrinter& out, const ListingScope& scope);
    // "Listado de Conceptos" (112): one concept's rows with balances.
    void Concepto(CPrinter& out, const ListingScope& scope, int concepto);
    // "Listado de PyD Fijas" (112): the fixed items of the pay form's
    // workers: earnings (0), deductions (1) or special (2).
    void PyDFijas(CPrinter& out, const ListingScope& scope, int tipo);
    // "Integración de Salarios" (112): each active worker's SDI as the
    // social-security formulas give it at the contribution date, beside the
    // current one.
    void Integracion(CPrinter& out, const ListingScope& scope);

    // "MOVIMIENTOS CAPTURADOS DEL PERIODO" (80): the pay form's time
    // (`tiempo`) or value movements by worker and concept, then on a new
    // page the sums by concept of every pay form's movements of that type.
    void Movimientos(CPrinter& out, const std::string& fPago, bool tiempo);
    // "LISTADO DE INCAPACIDADES" (80): the pay form's incapacities by
    // worker and start date.
    void Incapacidades(CPrinter& out, const std::string& fPago);
    // "ACUMULADOS DEL TRABAJADOR [month]" (80): one worker's accumulated
    // amounts of a month (1..12) or summed over the year (0).
    void Acumulados(CPrinter& out, int trabID, int mes);

  private:
    payengine::CInit& Init();
    std::string Letter(const ListingScope& scope) const;
    // Refuses an inverted range; error 1 "El rango es incorrecto".
    void CheckRange(const ListingScope& scope) const;
    // The result table of a processed pay form; `message` when none.
    std::string ResultTable(const std::string& letter, const char* message);
    // The header line of the processed period ("" when there is none).
    std::string PeriodLine(const std::string& letter);
    void Open(CPrinter& out, const std::string& module, int width,
              const std::vector<std::string>& header);
    // Progress and the cancel between records.
    void Step(CPrinter& out, double percent);
    std::string R(const sysfuncs::Variant& v, const char* picture);

    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
};

}  // namespace payreports
