// 300,000 payroll result rows on a keyed company file.
// Writing: inserted as SQL text through the database layer (one statement per
// row, one transaction), and with a raw prepared statement in the same run.
// Reading: every column of every row through a forward-only (streamed) and a
// snapshot recordset, against raw sqlite3_step reading the same columns.
// Each layer rate must reach at least half of its raw floor; the peak memory
// that each read adds is reported per 100,000 rows.
#define SQLITE_HAS_CODEC
#include <sqlite3.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "layer_rows.h"
#include "sysfuncs/database.h"

namespace {

constexpr int kRows = 300000;
const char* kCreate =
    "CREATE TABLE nomNominaq (TrabID int NOT NULL, DepOri varchar(4), Concepto smallint NOT NULL,"
    " DepMov varchar(4) NOT NULL, Tiempo money, Valor money, SdoAnt money, SdoNvo money, ValNoApl "
    "money,"
    " CveNoApl varchar(1), Folio varchar(10) NOT NULL,"
    " CONSTRAINT PKnomNominaq PRIMARY KEY (TrabID, Concepto, DepMov, Folio))";

double LayerRate(const std::string& path) {
    sysfuncs::CDataBase::CreateDatabase(path, "clave");
    sysfuncs::CDataBase db;
    db.OpenDB(path + ";PWD=clave");
    db.Execute(kCreate);
    return bench::LayerInsertRate(db, "nomNominaq", kRows);
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Rows per second reading every column through the layer.
double LayerReadRate(const std::string& path, int type, long& addedKb) {
    sysfuncs::CDataBase db;
    db.OpenDB(path + ";PWD=clave");
    const long before = PeakKb();
    const auto start = std::chrono::steady_clock::now();
    long rows = 0;
    double sink = 0;
    auto rs = db.OpenRS("SELECT * FROM nomNominaq", type);
    const int n = rs->FieldCount();
    for (; !rs->IsEOF(); rs->MoveNext(), ++rows)
        for (int c = 0; c < n; ++c) {
            const sysfuncs::Variant v = rs->Fields(c);
            if (v.type() == sysfuncs::Variant::Type::Currency) sink += v.AsCurrency().ToDouble();
        }
    rs.reset();
    const double rate = rows / bench::SecondsSince(start);
    addedKb = PeakKb() - before;
    if (sink < 0) std::printf("?");
    return rows == kRows ? rate : 0;
}

// The floor: the same rows and columns read with sqlite3_step.
double RawReadRate(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_key(db, "clave", 5);
    sqlite3_exec(db, "PRAGMA cache_size = -65536;", nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM nomNominaq", -1, &st, nullptr);
    long rows = 0;
    double sink = 0;
    size_t bytes = 0;
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    sink += static_cast<double>(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_FLOAT:
                    sink += sqlite3_column_double(st, c);
                    break;
                case SQLITE_TEXT:
                    bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                         static_cast<size_t>(sqlite3_column_bytes(st, c)))
                                 .size();
                    break;
                default:
                    break;
            }
        }
    }
    sqlite3_finalize(st);
    const double rate = rows / bench::SecondsSince(start);
    sqlite3_close(db);
    if (sink < 0 || bytes == 0) std::printf("?");
    return rate;
}

double RawRate(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_key(db, "clave", 5);
    sqlite3_exec(
        db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA cache_size = -65536;",
        nullptr, nullptr, nullptr);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        "INSERT INTO nomNominaq (TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt, SdoNvo,"
        " ValNoApl, CveNoApl, Folio) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0, 'n', '')",
        -1, &st, nullptr);
    char dep[8];
    for (int i = 0; i < kRows; ++i) {
        std::snprintf(dep, sizeof dep, "A%d", i % 7);
        sqlite3_bind_int(st, 1, i / 30 + 1);
        sqlite3_bind_text(st, 2, dep, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 3, i % 30 + 1);
        sqlite3_bind_text(st, 4, dep, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 5, i % 15 + 0.5);
        sqlite3_bind_double(st, 6, i % 9000 + 0.25);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double rate = kRows / bench::SecondsSince(start);
    sqlite3_close(db);
    return rate;
}

}  // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("paydesk-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const double raw = RawRate((dir / "raw.db").string());
    const std::string layerFile = (dir / "layer.db").string();
    const double layer = LayerRate(layerFile);
    const double rawRead = RawReadRate(layerFile);
    long streamKb = 0, snapshotKb = 0;
    const double streamRead = LayerReadRate(layerFile, sysfuncs::dbOpenForwardOnly, streamKb);
    const double snapshotRead = LayerReadRate(layerFile, sysfuncs::dbOpenSnapshot, snapshotKb);
    std::filesystem::remove_all(dir);
    const double ratio = layer / raw;
    const double streamRatio = streamRead / rawRead, snapshotRatio = snapshotRead / rawRead;
    const double per100k = 100000.0 / kRows;
    std::printf("%-44s %12.0f rows/s\n", "raw prepared statement (keyed file)", raw);
    std::printf("%-44s %12.0f rows/s\n", "database layer, SQL text (keyed file)", layer);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "layer / raw", ratio);
    std::printf("%-44s %12.0f rows/s\n", "raw sqlite3_step read", rawRead);
    std::printf("%-44s %12.0f rows/s  %6.0f KB peak per 100,000 rows\n",
                "layer read, forward-only (streamed)", streamRead, streamKb * per100k);
    std::printf("%-44s %12.0f rows/s  %6.0f KB peak per 100,000 rows\n", "layer read, snapshot",
                snapshotRead, snapshotKb * per100k);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "forward-only read / raw", streamRatio);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "snapshot read / raw", snapshotRatio);
    return ratio >= 0.5 && streamRatio >= 0.5 && snapshotRatio >= 0.5 ? 0 : 1;
}
