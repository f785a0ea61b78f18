// The payroll run of one pay form for its current period: movements valued,
// the normal salary generated, fixed earnings and deductions applied, the
// company's formulas evaluated, taxes computed, one result row per concept
// written, deductions limited to the net available, and an optional
// calculation trace. All or nothing.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "payengine/acumulados.h"
#include "payengine/fechas.h"
#include "payengine/formulas.h"
#include "payengine/impuestos.h"
#include "payengine/init.h"
#include "payengine/param.h"
#include "sysfuncs/progress.h"

namespace payengine {

namespace detail {
class WorkerRows;
}

class CNominaProceso {
  public:
    CNominaProceso();
    ~CNominaProceso();

    // Takes the context, the calling CNomina's process state and calendar
    // (kept by reference) and a progress window (may be null); loads the
    // parameters, formulas, accumulate flags and tax tables.
    void StartUp(std::shared_ptr<CInit> init, CControl& control, CFechas& fechas,
                 std::shared_ptr<sysfuncs::ProgressBar> bar);
    // Runs the pay form whose letter is `fPago`'s first character, writing
    // the trace to `logFile` when it is not empty. Errors leave with source
    // "nomProceso" and nothing of the run written.
    void Procesar(const std::string& fPago, const std::string& logFile = "");

    // Engine-internal, for tests: the tax tables as loaded.
    const TaxTables& Tables() const { return tables_; }

  private:
    struct Worker {
        int id = 0;
        std::string depto;
        double percBase = 0;
        int turno = 1;
        std::string ptaEvt;
        sysfuncs::Date feIngreso;
        bool hasIngreso = false;
        sysfuncs::Date feSeparacion;  // his leaving, when he has one
        bool hasSeparacion = false;
        bool declaraAnual = false;  // files his own annual return
    };
    double Add(int con, double amount);
    // The IMSS contribution days of the worker in the period (under current
    // law only those from his hiring up to his leaving).
    int ContributionDays(const Worker& w) const;
    void Trace(std::string_view line);
    // The worker's movements, fixed items and sums come from `movs`,
    // `items` and `sums`, cursors over every worker in TrabID order.
    void ProcessWorker(const Worker& w, detail::WorkerRows& movs, detail::WorkerRows& items);
    bool ValueMovements(const Worker& w, detail::WorkerRows& rows);
    void GenerateNormal(const Worker& w);
    void FixedItems(const Worker& w, detail::WorkerRows& rows);
    double CategoryWage(const std::string& category);
    bool ApplyFormula(CFormulaNOM& f, const Worker& w);
    void Taxes(const Worker& w);
    void WriteComputed(const Worker& w);
    double LimitDeductions();
    void NetRemainder(const Worker& w, double net);
    void Row(const Worker& w, int con, const std::string& depMov, double tiempo, double valor,
             const std::string& folio, double sdoAnt = 0, double sdoNvo = 0, double valNoApl = 0);

    std::shared_ptr<CInit> init_;
    CControl* control_ = nullptr;
    CFechas* fechas_ = nullptr;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    CParam param_;
    CAcumTrab acum_;
    CFormulasNOM formulas_;
    CMovNomina mov_;
    TaxTables tables_;
    bool started_ = false;
    std::array<bool, 301> accumulable_{}, captured_{}, computed_{};
    std::string letter_;
    int period_ = 0;
    std::FILE* trace_ = nullptr;
    double redondeo_ = 0;
    std::map<std::string, double> categories_;  // daily wage of a category, read once a run
};

}  // namespace payengine
