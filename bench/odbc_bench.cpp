// 30,000 payroll result rows inserted in one transaction on a local
// PostgreSQL server: as SQL text through the database layer (one row a
// statement, and 100 rows a statement as the payroll run writes them), and
// with a raw prepared ODBC statement in the same run. The layer must reach
// half of the raw rate.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "layer_rows.h"
#include "sysfuncs/database.h"
#include "testsupport/pgserver.h"

namespace {

constexpr int kRows = 30000;
const char* kCreate =
    "CREATE TABLE %s (TrabID int NOT NULL, DepOri varchar(4), Concepto smallint NOT NULL,"
    " DepMov varchar(4) NOT NULL, Tiempo numeric(15,4), Valor numeric(15,4), SdoAnt numeric(15,4),"
    " SdoNvo numeric(15,4), ValNoApl numeric(15,4), CveNoApl varchar(1), Folio varchar(10) NOT "
    "NULL,"
    " PRIMARY KEY (TrabID, Concepto, DepMov, Folio))";

double LayerRate(const testsupport::PgServer& pg) {
    sysfuncs::CDataBase db;
    db.OpenDB(pg.ConnectString());
    char sql[512];
    std::snprintf(sql, sizeof sql, kCreate, "nomNominaL");
    db.Execute(sql);
    return bench::LayerInsertRate(db, "nomNominaL", kRows);
}

// Rows written 100 to a statement, as the payroll run's row writer does on
// the client/server kinds.
double LayerBatchRate(const testsupport::PgServer& pg) {
    sysfuncs::CDataBase db;
    db.OpenDB(pg.ConnectString());
    char sql[512];
    std::snprintf(sql, sizeof sql, kCreate, "nomNominaB");
    db.Execute(sql);
    const auto start = std::chrono::steady_clock::now();
    db.BeginTrans();
    std::string batch;
    char row[160];
    for (int i = 0; i < kRows; ++i) {
        if (batch.empty())
            batch =
                "INSERT INTO nomNominaB ( TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt,"
                " SdoNvo, ValNoApl, CveNoApl, Folio ) VALUES ";
        else
            batch += ", ";
        std::snprintf(row, sizeof row, "(%d, 'A%d', %d, 'A%d', %d.5, %d.25, 0, 0, 0, 'n', '')",
                      i / 30 + 1, i % 7, i % 30 + 1, i % 7, i % 15, i % 9000);
        batch += row;
        if ((i + 1) % 100 == 0 || i + 1 == kRows) {
            db.Execute(batch);
            batch.clear();
        }
    }
    db.CommitTrans();
    return kRows / bench::SecondsSince(start);
}

double RawRate(const testsupport::PgServer& pg) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string cs = pg.ConnectString().substr(5);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr,
                     SQL_DRIVER_NOPROMPT);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    char sql[512];
    std::snprintf(sql, sizeof sql, kCreate, "nomNominaR");
    SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS);
    const auto start = std::chrono::steady_clock::now();
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                      0);
    SQLPrepare(st,
               (SQLCHAR*)"INSERT INTO nomNominaR (TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt, SdoNvo,"
                         " ValNoApl, CveNoApl, Folio) VALUES (?, ?, ?, ?, ?, ?, 0, 0, 0, 'n', '')",
               SQL_NTS);
    SQLINTEGER trab, concepto;
    char dep[8];
    double tiempo, valor;
    SQLLEN nts = SQL_NTS;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &trab, 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, dep, sizeof dep, &nts);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &concepto, 0, nullptr);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 4, 0, dep, sizeof dep, &nts);
    SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &tiempo, 0, nullptr);
    SQLBindParameter(st, 6, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &valor, 0, nullptr);
    for (int i = 0; i < kRows; ++i) {
        trab = i / 30 + 1;
        concepto = i % 30 + 1;
        std::snprintf(dep, sizeof dep, "A%d", i % 7);
        tiempo = i % 15 + 0.5;
        valor = i % 9000 + 0.25;
        SQLExecute(st);
    }
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
    const double rate = kRows / bench::SecondsSince(start);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rate;
}

}  // namespace

int main() {
    testsupport::PgServer pg;
    if (!pg.Ok()) {
        std::fprintf(stderr, "odbc_bench: %s\n", pg.Error().c_str());
        return 1;
    }
    const double raw = RawRate(pg);
    const double layer = LayerRate(pg);
    const double batch = LayerBatchRate(pg);
    std::printf("%-44s %12.0f rows/s\n", "raw prepared ODBC statement (PostgreSQL)", raw);
    std::printf("%-44s %12.0f rows/s\n", "database layer, SQL text (PostgreSQL)", layer);
    std::printf("%-44s %12.0f rows/s\n", "database layer, 100 rows a statement", batch);
    std::printf("%-44s %12.2f (target >= 0.50)\n", "layer / raw", layer / raw);
    std::printf("%-44s %12.2f\n", "layer batches / raw", batch / raw);
    return layer / raw >= 0.5 ? 0 : 1;
}
