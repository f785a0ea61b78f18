// Conventions shared by the engine classes: re-raising under a class's
// source, and waiting for a busy client/server connection.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "payengine/init.h"
#include "payengine/ocupado.h"
#include "sysfuncs/error.h"
#include "sysfuncs/progress.h"

namespace payengine::detail {

// Runs `body`; a failure leaves with its number and description under
// `source`.
template <typename F>
auto Guard(const char* source, F&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const sysfuncs::Error& e) {
        e.Reraise(source);
    } catch (const std::bad_alloc&) {
        throw sysfuncs::Error(7, source, "Memoria insuficiente");
    } catch (const std::exception& e) {
        throw sysfuncs::Error(
            5, source, std::string("Llamada a procedimiento o argumento no válido: ") + e.what());
    }
}

// The context of an engine object, or a fresh unopened one of its own.
inline CInit& EnsureInit(std::shared_ptr<CInit>& init) {
    if (!init) init = std::make_shared<CInit>();
    return *init;
}

// The busy-connection wait, public for the engine's other callers.
using payengine::RetryBusy;
using payengine::WaitForConnection;

// A pay form's row of the process table as stored now. Read inside the
// caller's transaction; on the servers the row stays locked until it ends
// (on the file kind the transaction's writer lock already makes the run,
// the closes and the SDI update of a company serial).
struct ProcessRow {
    bool found = false;
    int cveProc = 0, nProc = 0, anIMSS = 0;
    std::string huella;  // the capture digest of the last run
};
ProcessRow LockProcessRow(CInit& init, const std::string& letter);

// Refuses with error 3197 when the pay form's process row no longer holds
// the period, the year and the process key this desktop loaded: another
// desktop ran or closed it meanwhile.
void CheckProcessRow(const ProcessRow& now, const std::string& name, int cveProc, int nProc,
                     int anIMSS);

// A digest of what the close of a pay form takes away or carries forward:
// the pay form's captured movements and the fixed items of its workers, as
// "count:hex". The run stores it; the close compares.
std::string CaptureDigest(CInit& init, const std::string& letter);

// A column as it is set, as its stored value is checked (an expression over
// it, for example "COALESCE(Name, 0)"), and its value as SQL text.
struct Column {
    std::string name, check, value;
};
using Columns = std::vector<Column>;

// Writes the columns of `now` whose text differs from `was` into the row of
// `table` that `where` picks, only while each of them still holds its `was`
// value; error 3197 naming `what` when the row no longer does. Nothing is
// sent when nothing changed. With no `was` (nothing loaded) every column is
// written and nothing checked.
void UpdateChanged(CInit& init, const std::string& table, const std::string& where,
                   const Columns& now, const Columns& was, const std::string& what);

// The statement that creates a result table named `table` (a pay form's, or
// the model of them all).
std::string ResultTableSql(CInit& init, const std::string& table);
// PostgreSQL: makes a work table (a pay form's results, a closed year's
// accumulators) through the company owner's function.
void CreateWorkTablePg(CInit& init, const std::string& table);

// Execute option for writes: asynchronous on the client/server kinds (the
// layer drops it on the desktop kind).
constexpr int kAsync = 1024;

// While it lives, a statement that keeps the server busy lets the window
// events run, and after a moment says so in the progress window; the caption
// comes back when the statement ends.
class BusyWatch {
  public:
    BusyWatch(CInit& init, sysfuncs::ProgressBar* bar);
    ~BusyWatch();
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;

  private:
    CInit& init_;
};

}  // namespace payengine::detail
