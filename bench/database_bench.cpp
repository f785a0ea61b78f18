// 300,000 payroll result rows inserted on a keyed company file: as SQL text
// through the database layer (one statement per row, one transaction), and
// with a raw prepared statement in the same run. The layer must reach at
// least half of the raw rate.
#define SQLITE_HAS_CODEC
#include <sqlite3.h>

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
    const double layer = LayerRate((dir / "layer.db").string());
    std::filesystem::remove_all(dir);
    const double ratio = layer / raw;
    std::printf("%-44s %12.0f rows/s\n", "raw prepared statement (keyed file)", raw);
    std::printf("%-44s %12.0f rows/s\n", "database layer, SQL text (keyed file)", layer);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "layer / raw", ratio);
    return ratio >= 0.5 ? 0 : 1;
}
