// A file system that fails: a file layer under the encrypted company file
// fails the N-th write or sync, for every N through a whole payroll run and
// a whole close. After each failure the file is sound and holds the state
// before or the state after, never a mix; the retry then succeeds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "payengine/nomina.h"
#include "sysfuncs/error.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"

namespace {

// --- The failing layer ---------------------------------------------------------------

std::atomic<long> gOps{0};     // writes and syncs seen while armed
std::atomic<long> gFailAt{0};  // the operation to fail (0: none)
std::atomic<bool> gFailed{false};

bool FailNow() {
    if (gFailAt.load() == 0) return false;
    if (++gOps == gFailAt.load()) {
        gFailed = true;
        return true;
    }
    return false;
}

struct FaultFile {
    sqlite3_file base;   // must come first
    sqlite3_file* real;  // the wrapped file, allocated right after this struct
};

sqlite3_vfs* gReal = nullptr;

sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}

int Close(sqlite3_file* f) {
    const int rc = Real(f)->pMethods ? Real(f)->pMethods->xClose(Real(f)) : SQLITE_OK;
    return rc;
}
int Read(sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
int Write(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
    if (FailNow()) return SQLITE_IOERR_WRITE;
    return Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 s) {
    return Real(f)->pMethods->xTruncate(Real(f), s);
}
int Sync(sqlite3_file* f, int flags) {
    if (FailNow()) return SQLITE_IOERR_FSYNC;
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* s) {
    return Real(f)->pMethods->xFileSize(Real(f), s);
}
int Lock(sqlite3_file* f, int l) {
    return Real(f)->pMethods->xLock(Real(f), l);
}
int Unlock(sqlite3_file* f, int l) {
    return Real(f)->pMethods->xUnlock(Real(f), l);
}
int CheckReservedLock(sqlite3_file* f, int* r) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
}
int FileControl(sqlite3_file* f, int op, void* a) {
    return Real(f)->pMethods->xFileControl(Real(f), op, a);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int pg, int sz, int ext, void volatile** p) {
    return Real(f)->pMethods->xShmMap(Real(f), pg, sz, ext, p);
}
int ShmLock(sqlite3_file* f, int o, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), o, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int del) {
    return Real(f)->pMethods->xShmUnmap(Real(f), del);
}
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
    return Real(f)->pMethods->xFetch(Real(f), o, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    const int rc = gReal->xOpen(gReal, name, ff->real, flags, out);
    ff->base.pMethods = rc == SQLITE_OK ? &kMethods : nullptr;
    return rc;
}
int Delete(sqlite3_vfs*, const char* n, int sync) {
    return gReal->xDelete(gReal, n, sync);
}
int Access(sqlite3_vfs*, const char* n, int flags, int* out) {
    return gReal->xAccess(gReal, n, flags, out);
}
int FullPathname(sqlite3_vfs*, const char* n, int size, char* out) {
    return gReal->xFullPathname(gReal, n, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* n) {
    return gReal->xDlOpen(gReal, n);
}
void DlError(sqlite3_vfs*, int n, char* m) {
    gReal->xDlError(gReal, n, m);
}
void (*DlSym(sqlite3_vfs*, void* h, const char* s))(void) {
    return gReal->xDlSym(gReal, h, s);
}
void DlClose(sqlite3_vfs*, void* h) {
    gReal->xDlClose(gReal, h);
}
int Randomness(sqlite3_vfs*, int n, char* out) {
    return gReal->xRandomness(gReal, n, out);
}
int Sleep(sqlite3_vfs*, int us) {
    return gReal->xSleep(gReal, us);
}
int CurrentTime(sqlite3_vfs*, double* t) {
    return gReal->xCurrentTime(gReal, t);
}
int GetLastError(sqlite3_vfs*, int n, char* m) {
    return gReal->xGetLastError ? gReal->xGetLastError(gReal, n, m) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* t) {
    return gReal->xCurrentTimeInt64(gReal, t);
}

// Installs the failing layer as the default file system, over the real one.
void InstallFaultVfs() {
    static sqlite3_vfs vfs;
    if (gReal) return;
    gReal = sqlite3_vfs_find(nullptr);
    vfs = {2,
           static_cast<int>(sizeof(FaultFile)) + gReal->szOsFile,
           gReal->mxPathname,
           nullptr,
           "falla",
           nullptr,
           Open,
           Delete,
           Access,
           FullPathname,
           DlOpen,
           DlError,
           DlSym,
           DlClose,
           Randomness,
           Sleep,
           CurrentTime,
           GetLastError,
           CurrentTimeInt64,
           nullptr,
           nullptr,
           nullptr};
    sqlite3_vfs_register(&vfs, 1);
}

// --- Looking at a file from outside ----------------------------------------------------

// Runs a query on the encrypted file with the real file system; its rows as
// text.
std::vector<std::string> Query(const std::string& path, const std::string& key,
                               const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
        sqlite3_close(db);
        return {"cannot open"};
    }
    sqlite3_exec(db, ("PRAGMA key = '" + key + "'").c_str(), nullptr, nullptr, nullptr);
    // The system's text order is only needed for its indexes; these queries
    // order by bytes.
    sqlite3_create_collation(
        db, "ES", SQLITE_UTF8, nullptr, [](void*, int n1, const void* a, int n2, const void* b) {
            const int c = std::memcmp(a, b, static_cast<size_t>(std::min(n1, n2)));
            return c ? c : n1 - n2;
        });
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        out.push_back(std::string("error: ") + sqlite3_errmsg(db));
    } else {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* t = sqlite3_column_text(st, c);
                row += (t ? reinterpret_cast<const char*>(t) : "NULL") + std::string("|");
            }
            out.push_back(row);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// What a run or a close changes, as text.
std::string State(const std::string& path) {
    std::string s;
    for (const char* sql :
         {"SELECT * FROM nomAcum ORDER BY 1, 2, 3", "SELECT * FROM nomPyDFijas ORDER BY 1, 2, 3",
          "SELECT * FROM nomMovimientos ORDER BY 3, 4",
          "SELECT * FROM nomProceso ORDER BY ID COLLATE BINARY",
          "SELECT TrabID, PercAcumRU FROM nomTrabajadores ORDER BY 1",
          "SELECT name FROM sqlite_master WHERE name = 'nomNominaq'"}) {
        for (const auto& row : Query(path, "clave", sql)) {
            EXPECT_NE(row.rfind("error", 0), 0u) << row;
            s += row + "\n";
        }
        s += "--\n";
    }
    return s;
}
std::string ResultRows(const std::string& path) {
    std::string s;
    for (const auto& row :
         Query(path, "clave",
               "SELECT * FROM nomNominaq ORDER BY 1, 3, 4 COLLATE BINARY, 11 COLLATE BINARY"))
        s += row + "\n";
    return s;
}

}  // namespace

class Faults : public PayrollTest {
  protected:
    void SetUp() override {
        PayrollTest::SetUp();
        if (HasFatalFailure()) return;
        path_ = connect_.substr(0, connect_.find(';'));
        Exec("UPDATE nomProceso SET NProc = 2 WHERE ID = 'q'");  // closes January
        for (int id = 1; id <= 3; ++id) {
            Worker(id, "q", "100");
            Movement(id, 3, "2", "0");
            Item(id, 150, 1, "1000", "100");
        }
        Accumulate("150");
        Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (1, 1, 1, 1500)");
    }
    void Release() {
        init_.reset();  // the company file is closed
    }
    // The file as it is now, copied aside (no connection may be open).
    std::string Keep(const std::string& name) {
        const std::string copy = files_.Dir().file(name);
        std::filesystem::copy_file(path_, copy, std::filesystem::copy_options::overwrite_existing);
        return copy;
    }
    void Restore(const std::string& copy) {
        for (const char* s : {"-wal", "-shm", "-journal"})
            std::filesystem::remove(path_ + s);
        std::filesystem::copy_file(copy, path_, std::filesystem::copy_options::overwrite_existing);
    }
    // Runs `step` with the N-th write or sync failing, for N = 1, 2, ...
    // until the step no longer meets a failure. Checks every outcome.
    void EveryFailure(const std::function<void(payengine::CNomina&)>& step,
                      const std::string& before, const std::string& after,
                      const std::string& beforeRows) {
        InstallFaultVfs();
        const std::string start = Keep("start.mdb");
        int failures = 0;
        for (long n = 1;; ++n) {
            Restore(start);
            bool threw = false;
            {
                auto init = testsupport::CompanyFiles::Open(connect_);
                payengine::CNomina nomina;
                nomina.INIT(init);
                gOps = 0;
                gFailed = false;
                gFailAt = n;
                try {
                    step(nomina);
                } catch (const sysfuncs::Error&) {
                    threw = true;
                }
                gFailAt = 0;
            }
            if (!gFailed) {
                EXPECT_FALSE(threw);
                EXPECT_EQ(State(path_), after) << "no failure at " << n;
                break;
            }
            ++failures;
            ASSERT_EQ(IntegrityCheck(), "ok") << "failure at " << n;
            const std::string now = State(path_);
            if (now == before) {
                EXPECT_TRUE(threw) << "a failure that left nothing done is reported, at " << n;
                EXPECT_EQ(ResultRows(path_), beforeRows) << "at " << n;
                // The retry.
                auto init = testsupport::CompanyFiles::Open(connect_);
                payengine::CNomina nomina;
                nomina.INIT(init);
                step(nomina);
                init.reset();
                EXPECT_EQ(State(path_), after) << "retry after the failure at " << n;
            } else {
                // The change was committed and only the drop of the result
                // table after it met the failure: reported, and the table
                // goes with the next run.
                const std::string kept = "nomNominaq|\n--\n";
                if (now != after && now.size() > kept.size() &&
                    now.compare(now.size() - kept.size(), kept.size(), kept) == 0) {
                    EXPECT_TRUE(threw) << "at " << n;
                    EXPECT_EQ(now.substr(0, now.size() - kept.size()) + "--\n", after)
                        << "a mix after the failure at " << n;
                } else {
                    EXPECT_EQ(now, after) << "a mix after the failure at " << n;
                }
            }
        }
        EXPECT_GT(failures, 5);
    }
    // The file's own check, through the system's connection (its indexes
    // need the system's collation).
    std::string IntegrityCheck() {
        auto init = testsupport::CompanyFiles::Open(connect_);
        auto rs = init->DBO().OpenRS("PRAGMA integrity_check");
        return rs->IsEOF() ? "" : rs->Fields(0).ToString();
    }
    std::string path_;
};

TEST_P(Faults, EveryFailedWriteOfARunOrACloseLeavesBeforeOrAfter) {
    if (kind() != testsupport::Kind::kFile) GTEST_SKIP() << "the file kind's own file system";
    Release();
    // The states a run and a close go through, without failures.
    const std::string fresh = Keep("fresh.mdb");
    const std::string beforeRun = State(path_);
    const std::string noRows = ResultRows(path_);
    auto run = [](payengine::CNomina& n) {
        n.ProcesoPreparar();
        n.Procesar("q");
    };
    auto close = [](payengine::CNomina& n) {
        n.CierrePreparar();
        n.Cerrar("q");
    };
    {
        auto init = testsupport::CompanyFiles::Open(connect_);
        payengine::CNomina n;
        n.INIT(init);
        run(n);
    }
    const std::string afterRun = State(path_);
    const std::string processedRows = ResultRows(path_);
    const std::string processed = Keep("processed.mdb");
    ASSERT_NE(afterRun, beforeRun);
    {
        auto init = testsupport::CompanyFiles::Open(connect_);
        payengine::CNomina n;
        n.INIT(init);
        close(n);
    }
    const std::string afterClose = State(path_);
    ASSERT_NE(afterClose, afterRun);

    Restore(fresh);
    EveryFailure(run, beforeRun, afterRun, noRows);
    Restore(processed);
    EveryFailure(close, afterRun, afterClose, processedRows);
}

PAYDESK_BOTH_KINDS(Faults);
