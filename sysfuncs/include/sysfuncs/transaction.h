// One level of the database layer's nested transactions, held for a scope:
// begun on construction, committed by Commit(), rolled back when the scope
// is left without a commit (an error unwinding through it).
#pragma once

#include "sysfuncs/database.h"

namespace sysfuncs {

class TransactionGuard {
  public:
    // Begins a transaction level (errors of BeginTrans propagate).
    explicit TransactionGuard(CDataBase& db) : db_(db) { db_.BeginTrans(); }
    // Rolls back when neither Commit nor Release was called; a failing
    // rollback is swallowed, since an error is already on its way out.
    ~TransactionGuard() {
        if (open_) {
            try {
                db_.RollBack();
            } catch (...) {
            }
        }
    }
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // Commits the level; afterwards the guard does nothing. When the commit
    // fails, the level stays open and is rolled back on unwind.
    void Commit() {
        db_.CommitTrans();
        open_ = false;
    }
    // Rolls back now (errors propagate); afterwards the guard does nothing.
    void Rollback() {
        open_ = false;
        db_.RollBack();
    }
    // True while the level is still open.
    bool Open() const { return open_; }

  private:
    CDataBase& db_;
    bool open_ = true;
};

}  // namespace sysfuncs
