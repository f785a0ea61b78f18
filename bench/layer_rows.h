// The payroll result rows the database benchmarks insert through the
// database layer, whatever the database kind.
#pragma once

#include <cstdio>

#include "bench_util.h"
#include "sysfuncs/database.h"

namespace bench {

// Inserts `rows` payroll result rows into `table` (created by the caller) as
// SQL text, one statement per row in one transaction; returns rows per second.
inline double LayerInsertRate(sysfuncs::CDataBase& db, const char* table, int rows) {
    const auto start = std::chrono::steady_clock::now();
    db.BeginTrans();
    char sql[512];
    for (int i = 0; i < rows; ++i) {
        std::snprintf(
            sql, sizeof sql,
            "INSERT INTO %s ( TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt, SdoNvo,"
            " ValNoApl, CveNoApl, Folio ) VALUES (%d, 'A%d', %d, 'A%d', %d.5, %d.25, 0, 0, 0, 'n', "
            "'')",
            table, i / 30 + 1, i % 7, i % 30 + 1, i % 7, i % 15, i % 9000);
        db.Execute(sql);
    }
    db.CommitTrans();
    return rows / SecondsSince(start);
}

}  // namespace bench
