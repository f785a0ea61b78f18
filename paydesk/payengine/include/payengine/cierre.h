// Closing a pay form's processed period: its results added to the monthly
// accumulators, fixed items carried forward (pending items opened for what
// could not be applied), the period's movements deleted, the calendar moved
// on and the process key set for the follow-up due (engine-internal).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payengine/fechas.h"
#include "payengine/init.h"
#include "payengine/param.h"
#include "sysfuncs/progress.h"

namespace payengine {

// The statements of the close on a server, in its dialect: add the result
// rows to the month's accumulators, insert the missing ones, carry the fixed
// items forward, and find the rows that open pending items.
struct CloseStatements {
    std::string addToAccumulators, newAccumulators, carryItems, pendingItems;
};
CloseStatements CloseSetStatements(int kind, const std::string& acum, const std::string& pyd,
                                   const std::string& table, int month, bool yearEnd);

class CNominaCierre {
  public:
    // Binds the calling CNomina's process state and calendar (by reference)
    // and builds the per-pay-form SDI-update flags (set where the period ends
    // a month).
    void StartUp(std::shared_ptr<CInit> init, CControl& control, CFechas& fechas,
                 std::shared_ptr<sysfuncs::ProgressBar> bar);
    // Closes the processed period of the pay form (first letter of fPago);
    // all or nothing, the result table dropped after the commit. Errors leave
    // with source "nomCierre".
    void Cerrar(const std::string& fPago);
    bool ActualizaSDI(const sysfuncs::Variant& f) const;
    void ActualizaSDI(const sysfuncs::Variant& f, bool v);

  private:
    void AccumulateRows(const std::string& letter, const std::string& table, int month, int period,
                        bool yearEnd, double highest);
    void AccumulateSets(const std::string& letter, const std::string& table, int month, int period,
                        bool yearEnd, double highest);
    // A deduction the net could not hold becomes a fixed item due in the
    // next period (the next year's first after the year's last).
    void PendingItem(int trab, int con, double notApplied, int period, bool yearEnd);
    void ProfitSharing(const std::string& letter);
    void Progress(double value);

    std::shared_ptr<CInit> init_;
    CControl* control_ = nullptr;
    CFechas* fechas_ = nullptr;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    std::vector<std::pair<std::string, bool>> sdi_;  // letter, ActualizaSDI
    bool started_ = false;
    sysfuncs::Date periodEnd_;
};

}  // namespace payengine
