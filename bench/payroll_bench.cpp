// The payroll run and the close of 10,000 workers of one pay form, each with
// 50 formulas, 3 movements and 2 fixed items, on a keyed company file and on
// a local PostgreSQL server.
//
// Each is set beside its floor measured in the same run: the same reads
// (the workers, each worker's values, movements and fixed items) and the
// same result rows inserted with raw prepared statements (sqlite3, or ODBC
// for PostgreSQL); for the close, the same accumulator and fixed-item
// updates and inserts. Target: at most 1.5 times the floor. The heap the
// run itself holds (outside the database library) is sampled per worker for
// 2,000 and 10,000 workers: it must not grow with the number of workers.
#include <malloc.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_util.h"
#include "payengine/nomina.h"
#include "payreports/listados.h"
#include "payroll_company.h"
#include "sysfuncs/progress.h"
#include "testsupport/company.h"

namespace {

// Samples the heap the run holds outside the database library, per worker.
class HeapWatch : public sysfuncs::NullProgressBar {
  public:
    void DoEvents() override {
        const long long heap = static_cast<long long>(mallinfo2().uordblks) - sqlite3_memory_used();
        if (heap > peak) peak = heap;
    }
    long long peak = 0;
};

struct RunResult {
    double seconds = 0;
    long long heapPeak = 0;
};

// The run's seconds; with `watchHeap`, also its heap (sampling costs time).
RunResult EngineRun(const std::string& connect, bool watchHeap = false) {
    auto init = testsupport::CompanyFiles::Open(connect);
    auto watch = std::make_shared<HeapWatch>();
    payengine::CNomina n;
    n.INIT(init);
    if (watchHeap) n.ProgressBar(watch);
    const auto start = std::chrono::steady_clock::now();
    n.ProcesoPreparar();
    n.Procesar("q");
    return {bench::SecondsSince(start), watch->peak};
}

double EngineClose(const std::string& connect) {
    auto init = testsupport::CompanyFiles::Open(connect);
    payengine::CNomina n;
    n.INIT(init);
    const auto start = std::chrono::steady_clock::now();
    n.CierrePreparar();
    n.Cerrar("q");
    return bench::SecondsSince(start);
}

// --- The statements both floors run -----------------------------------------------

const char* kWorkers =
    "SELECT TrabID, Depto, PercBase, Turno, FeIngreso, PtaEvt, Activo FROM nomTrabajadores "
    "WHERE FPago = 'q' ORDER BY TrabID";
const char* kWorker =
    "SELECT FPago, PercBase, SalDiaInt, PctInfonavit, PercAcumRU, DiasAcumRU, FeIngreso, "
    "FCTInfonavit FROM nomTrabajadores WHERE TrabID = ?";
const char* kAcum =
    "SELECT Concepto, (SELECT SUM(Acum) FROM nomAcum WHERE TrabID = ? AND Concepto = "
    "ACM.Concepto), (SELECT SUM(Acum) FROM nomAcum WHERE TrabID = ? AND Concepto = ACM.Concepto "
    "AND Mes >= 1 AND Mes <= 2), (SELECT SUM(Acum) FROM nomAcum WHERE TrabID = ? AND Concepto = "
    "ACM.Concepto AND Mes = 1) FROM nomAcum ACM WHERE TrabID = ? GROUP BY Concepto";
const char* kMovs = "SELECT * FROM nomMovimientos WHERE TrabID = ? ORDER BY Concepto";
const char* kItems = "SELECT * FROM nomPyDFijas WHERE TrabID = ? ORDER BY Concepto";
const char* kInsert =
    "INSERT INTO nomNominaRaw (TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt, SdoNvo, "
    "ValNoApl, CveNoApl, Folio) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* kAcumUpdate =
    "UPDATE nomAcum SET Acum = Acum + ? WHERE TrabID = ? AND Concepto = ? AND Mes = 1";
const char* kAcumInsert = "INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (?, ?, 1, ?)";
const char* kItemUpdate =
    "UPDATE nomPyDFijas SET Saldo = ?, PendXApl = ?, SigPeriodo = SigPeriodo + Frecuencia WHERE "
    "TrabID = ? AND Concepto = ? AND Folio = ?";

// A result row of the engine's run, as text columns.
using Row = std::vector<std::string>;

// --- The file kind's floor -----------------------------------------------------------

sqlite3* OpenRaw(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA key = 'clave'; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;",
                 nullptr, nullptr, nullptr);
    // Byte order stands in for the Spanish order: the floor does not pay for it.
    sqlite3_create_collation(
        db, "ES", SQLITE_UTF8, nullptr, [](void*, int n1, const void* a, int n2, const void* b) {
            const int c = std::memcmp(a, b, static_cast<size_t>(std::min(n1, n2)));
            return c ? c : n1 - n2;
        });
    sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    return st;
}

// Steps a statement to its end reading every column; rows read.
int Drain(sqlite3_stmt* st) {
    int rows = 0;
    volatile double sink = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                sink = sink + static_cast<double>(sqlite3_column_bytes(st, c));
            else
                sink = sink + sqlite3_column_double(st, c);
        }
    }
    sqlite3_reset(st);
    return rows;
}

std::map<int, std::vector<Row>> ResultRows(const std::string& path) {
    std::map<int, std::vector<Row>> out;
    sqlite3* db = OpenRaw(path);
    sqlite3_stmt* st = Prepare(db, "SELECT * FROM nomNominaq");
    while (sqlite3_step(st) == SQLITE_ROW) {
        Row r;
        for (int c = 0; c < 11; ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            r.push_back(t ? reinterpret_cast<const char*>(t) : "");
        }
        out[std::stoi(r[0])].push_back(r);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

double FileRunFloor(const std::string& path, const std::map<int, std::vector<Row>>& rows) {
    sqlite3* db = OpenRaw(path);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE nomNominaRaw (TrabID int NOT NULL, DepOri varchar(4), Concepto "
                 "smallint NOT NULL, DepMov varchar(4) NOT NULL COLLATE ES, Tiempo money, Valor "
                 "money, SdoAnt money, SdoNvo money, ValNoApl money, CveNoApl varchar(1), Folio "
                 "varchar(10) NOT NULL COLLATE ES, PRIMARY KEY (TrabID, Concepto, DepMov, Folio))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* workers = Prepare(db, kWorkers);
    sqlite3_stmt* worker = Prepare(db, kWorker);
    sqlite3_stmt* acum = Prepare(db, kAcum);
    sqlite3_stmt* movs = Prepare(db, kMovs);
    sqlite3_stmt* items = Prepare(db, kItems);
    sqlite3_stmt* insert = Prepare(db, kInsert);
    while (sqlite3_step(workers) == SQLITE_ROW) {
        const int id = sqlite3_column_int(workers, 0);
        sqlite3_bind_int(worker, 1, id);
        Drain(worker);
        for (int p = 1; p <= 4; ++p)
            sqlite3_bind_int(acum, p, id);
        Drain(acum);
        sqlite3_bind_int(movs, 1, id);
        Drain(movs);
        sqlite3_bind_int(items, 1, id);
        Drain(items);
        const auto it = rows.find(id);
        if (it == rows.end()) continue;
        for (const Row& r : it->second) {
            for (int c = 0; c < 11; ++c) {
                if (c == 1 || c == 3 || c == 9 || c == 10)
                    sqlite3_bind_text(insert, c + 1, r[c].c_str(), -1, SQLITE_STATIC);
                else
                    sqlite3_bind_int64(insert, c + 1,
                                       static_cast<sqlite3_int64>(std::stod(r[c]) * 10000));
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    }
    for (sqlite3_stmt* s : {workers, worker, acum, movs, items, insert})
        sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double seconds = bench::SecondsSince(start);
    sqlite3_close(db);
    return seconds;
}

double FileCloseFloor(const std::string& path, const std::map<int, std::vector<Row>>& rows) {
    sqlite3* db = OpenRaw(path);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* read = Prepare(db, "SELECT * FROM nomNominaq ORDER BY TrabID, Concepto");
    Drain(read);
    sqlite3_finalize(read);
    sqlite3_stmt* up = Prepare(db, kAcumUpdate);
    sqlite3_stmt* ins = Prepare(db, kAcumInsert);
    sqlite3_stmt* item = Prepare(db, kItemUpdate);
    for (const auto& [id, list] : rows) {
        for (const Row& r : list) {
            const double valor = std::stod(r[5]);
            sqlite3_bind_double(up, 1, valor);
            sqlite3_bind_int(up, 2, id);
            sqlite3_bind_int(up, 3, std::stoi(r[2]));
            sqlite3_step(up);
            sqlite3_reset(up);
            if (sqlite3_changes(db) == 0) {
                sqlite3_bind_int(ins, 1, id);
                sqlite3_bind_int(ins, 2, std::stoi(r[2]));
                sqlite3_bind_double(ins, 3, valor);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            const int folio = std::atoi(r[10].c_str());
            if (folio > 0) {
                sqlite3_bind_double(item, 1, std::stod(r[7]));
                sqlite3_bind_double(item, 2, std::stod(r[8]));
                sqlite3_bind_int(item, 3, id);
                sqlite3_bind_int(item, 4, std::stoi(r[2]));
                sqlite3_bind_int(item, 5, folio);
                sqlite3_step(item);
                sqlite3_reset(item);
            }
        }
    }
    for (sqlite3_stmt* s : {up, ins, item})
        sqlite3_finalize(s);
    sqlite3_exec(db,
                 "DELETE FROM nomMovimientos WHERE FPago = 'q'; UPDATE nomProceso SET CveProc = "
                 "0, NProc = 2 WHERE ID = 'q'; COMMIT; DROP TABLE nomNominaq;",
                 nullptr, nullptr, nullptr);
    const double seconds = bench::SecondsSince(start);
    sqlite3_close(db);
    return seconds;
}

// --- PostgreSQL's floor -------------------------------------------------------------

struct Odbc {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    explicit Odbc(const std::string& connect) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::string cs = connect.substr(5);
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                         SQL_DRIVER_NOPROMPT);
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    }
    ~Odbc() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHSTMT Prepare(const char* sql) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLPrepare(st, (SQLCHAR*)sql, SQL_NTS);
        return st;
    }
    void Direct(const char* sql) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    void Commit() { SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT); }
};

// Executes with the bound parameters and fetches every column as text.
void Drain(SQLHSTMT st) {
    SQLExecute(st);
    SQLSMALLINT cols = 0;
    SQLNumResultCols(st, &cols);
    char buf[256];
    SQLLEN ind;
    while (SQL_SUCCEEDED(SQLFetch(st)))
        for (SQLSMALLINT c = 1; c <= cols; ++c)
            SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
    SQLCloseCursor(st);
}

std::map<int, std::vector<Row>> ResultRows(Odbc& o) {
    std::map<int, std::vector<Row>> out;
    SQLHSTMT st = o.Prepare("SELECT * FROM nomNominaq");
    SQLExecute(st);
    char buf[64];
    SQLLEN ind;
    while (SQL_SUCCEEDED(SQLFetch(st))) {
        Row r;
        for (SQLSMALLINT c = 1; c <= 11; ++c) {
            SQLGetData(st, c, SQL_C_CHAR, buf, sizeof buf, &ind);
            r.push_back(ind == SQL_NULL_DATA ? "" : buf);
        }
        out[std::stoi(r[0])].push_back(r);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    o.Commit();
    return out;
}

double PgRunFloor(Odbc& o, const std::map<int, std::vector<Row>>& rows) {
    const auto start = std::chrono::steady_clock::now();
    o.Direct(
        "CREATE TABLE nomNominaRaw (TrabID int NOT NULL, DepOri varchar(4), Concepto smallint NOT "
        "NULL, DepMov varchar(4) NOT NULL, Tiempo numeric(19,4), Valor numeric(19,4), SdoAnt "
        "numeric(19,4), SdoNvo numeric(19,4), ValNoApl numeric(19,4), CveNoApl varchar(1), Folio "
        "varchar(10) NOT NULL, PRIMARY KEY (TrabID, Concepto, DepMov, Folio))");
    SQLHSTMT workers = o.Prepare(kWorkers);
    SQLHSTMT worker = o.Prepare(kWorker);
    SQLHSTMT acum = o.Prepare(kAcum);
    SQLHSTMT movs = o.Prepare(kMovs);
    SQLHSTMT items = o.Prepare(kItems);
    SQLHSTMT insert = o.Prepare(kInsert);
    SQLINTEGER id = 0;
    for (SQLHSTMT s : {worker, movs, items})
        SQLBindParameter(s, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    for (SQLUSMALLINT p = 1; p <= 4; ++p)
        SQLBindParameter(acum, p, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    char cols[11][32];
    SQLLEN nts[11];
    for (SQLUSMALLINT c = 0; c < 11; ++c) {
        nts[c] = SQL_NTS;
        SQLBindParameter(insert, c + 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, cols[c],
                         sizeof cols[c], &nts[c]);
    }
    // The workers' list is read whole first: one statement at a time.
    std::vector<int> ids;
    SQLExecute(workers);
    SQLINTEGER wid;
    SQLLEN ind;
    while (SQL_SUCCEEDED(SQLFetch(workers))) {
        SQLGetData(workers, 1, SQL_C_SLONG, &wid, 0, &ind);
        ids.push_back(wid);
    }
    SQLCloseCursor(workers);
    for (int w : ids) {
        id = w;
        Drain(worker);
        Drain(acum);
        Drain(movs);
        Drain(items);
        const auto it = rows.find(w);
        if (it == rows.end()) continue;
        for (const Row& r : it->second) {
            for (int c = 0; c < 11; ++c)
                std::snprintf(cols[c], sizeof cols[c], "%s", r[c].c_str());
            SQLExecute(insert);
        }
    }
    for (SQLHSTMT s : {workers, worker, acum, movs, items, insert})
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    o.Commit();
    return bench::SecondsSince(start);
}

double PgCloseFloor(Odbc& o, const std::map<int, std::vector<Row>>& rows) {
    const auto start = std::chrono::steady_clock::now();
    SQLHSTMT read = o.Prepare("SELECT * FROM nomNominaq ORDER BY TrabID, Concepto");
    Drain(read);
    SQLHSTMT up = o.Prepare(kAcumUpdate);
    SQLHSTMT ins = o.Prepare(kAcumInsert);
    SQLHSTMT item = o.Prepare(kItemUpdate);
    double valor = 0, saldo = 0, pend = 0;
    SQLINTEGER id = 0, concepto = 0, folio = 0;
    auto dbl = [](SQLHSTMT s, SQLUSMALLINT p, double* v) {
        SQLBindParameter(s, p, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, v, 0, nullptr);
    };
    auto integer = [](SQLHSTMT s, SQLUSMALLINT p, SQLINTEGER* v) {
        SQLBindParameter(s, p, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, v, 0, nullptr);
    };
    dbl(up, 1, &valor), integer(up, 2, &id), integer(up, 3, &concepto);
    integer(ins, 1, &id), integer(ins, 2, &concepto), dbl(ins, 3, &valor);
    dbl(item, 1, &saldo), dbl(item, 2, &pend), integer(item, 3, &id), integer(item, 4, &concepto),
        integer(item, 5, &folio);
    for (const auto& [w, list] : rows) {
        for (const Row& r : list) {
            id = w;
            concepto = std::stoi(r[2]);
            valor = std::stod(r[5]);
            SQLExecute(up);
            SQLLEN changed = 0;
            SQLRowCount(up, &changed);
            if (changed == 0) SQLExecute(ins);
            folio = std::atoi(r[10].c_str());
            if (folio > 0) {
                saldo = std::stod(r[7]);
                pend = std::stod(r[8]);
                SQLExecute(item);
            }
        }
    }
    for (SQLHSTMT s : {read, up, ins, item})
        SQLFreeHandle(SQL_HANDLE_STMT, s);
    o.Direct("DELETE FROM nomMovimientos WHERE FPago = 'q'");
    o.Direct("UPDATE nomProceso SET CveProc = 0, NProc = 2 WHERE ID = 'q'");
    o.Commit();
    o.Direct("DELETE FROM nomNominaq");
    o.Commit();
    return bench::SecondsSince(start);
}

// --- The report ----------------------------------------------------------------------

bool Report(const char* what, double engine, double floor) {
    const double ratio = engine / floor;
    std::printf("%-34s %8.2f s   floor %8.2f s   ratio %5.2f (target <= 1.50)\n", what, engine,
                floor, ratio);
    return ratio <= 1.5;
}

}  // namespace

int main(int argc, char** argv) {
    // "file": the file kind's run and close only (for profiling).
    const bool fileOnly = argc > 1 && std::string(argv[1]) == "file";
    bool ok = true;
    testsupport::CompanyFiles files;
    if (!fileOnly) {
        // The heap of the run, and of its payroll listing, for 2,000 and for
        // 10,000 workers.
        long long peaks[2] = {0, 0}, listing[2] = {0, 0};
        const int sizes[2] = {2000, 10000};
        std::string path;
        for (int i = 0; i < 2; ++i) {
            const std::string name = "heap" + std::to_string(i) + ".mdb";
            const std::string connect = files.NewKeyedCompany(name);
            Fill(*testsupport::CompanyFiles::Open(connect), sizes[i]);
            peaks[i] = EngineRun(connect, true).heapPeak;
            auto init = testsupport::CompanyFiles::Open(connect);
            auto watch = std::make_shared<HeapWatch>();
            payreports::CListados l;
            l.INIT(init);
            l.ProgressBar(watch);
            payreports::CPrinter out;
            l.Nomina(out, payreports::ListingScope{});
            out.ExitPrn();
            listing[i] = watch->peak;
        }
        std::printf("%-34s %8.1f MiB for 2,000 workers, %8.1f MiB for 10,000\n",
                    "heap the payroll listing holds", listing[0] / 1048576.0,
                    listing[1] / 1048576.0);
        ok = ok && listing[1] < listing[0] + (2 << 20);
        std::printf("%-34s %8.1f MiB for 2,000 workers, %8.1f MiB for 10,000\n",
                    "heap the run holds", peaks[0] / 1048576.0, peaks[1] / 1048576.0);
        ok = ok && peaks[1] < peaks[0] + (2 << 20);
    }
    {
        const std::string connect = files.NewKeyedCompany("empresa.mdb");
        const std::string path = connect.substr(0, connect.find(';'));
        Fill(*testsupport::CompanyFiles::Open(connect),
             fileOnly && argc > 2 ? std::atoi(argv[2]) : 10000);
        const std::string fresh = files.Dir().file("fresh.mdb");
        std::filesystem::copy_file(path, fresh);
        const RunResult run = EngineRun(connect);
        const auto rows = ResultRows(path);
        const std::string processed = files.Dir().file("processed.mdb");
        std::filesystem::copy_file(path, processed);
        const double close = EngineClose(connect);
        std::filesystem::copy_file(fresh, path, std::filesystem::copy_options::overwrite_existing);
        const double runFloor = FileRunFloor(path, rows);
        std::filesystem::copy_file(processed, path,
                                   std::filesystem::copy_options::overwrite_existing);
        const double closeFloor = FileCloseFloor(path, rows);
        ok = Report("run, 10,000 workers (file)", run.seconds, runFloor) && ok;
        ok = Report("close, 10,000 workers (file)", close, closeFloor) && ok;
    }
    if (!fileOnly) {
        std::string why;
        const std::string connect = files.NewCompany(testsupport::Kind::kPostgres, &why);
        if (connect.empty()) {
            std::fprintf(stderr, "payroll_bench: %s\n", why.c_str());
            return 1;
        }
        Fill(*testsupport::CompanyFiles::Open(connect), 10000);
        const RunResult run = EngineRun(connect);
        Odbc o(connect);
        const auto rows = ResultRows(o);
        const double runFloor = PgRunFloor(o, rows);
        const double close = EngineClose(connect);
        o.Direct("DROP TABLE nomNominaRaw");
        o.Commit();
        // The floor closes the same period again: the process state back.
        EngineRun(connect);
        const double closeFloor = PgCloseFloor(o, rows);
        ok = Report("run, 10,000 workers (PostgreSQL)", run.seconds, runFloor) && ok;
        ok = Report("close, 10,000 workers (PostgreSQL)", close, closeFloor) && ok;
    }
    return ok ? 0 : 1;
}
