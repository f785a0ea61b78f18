// The database kinds of the system.
#pragma once

namespace sysfuncs {

enum DBType : int {
    cmUseSQLServer = 1,   // client/server through ODBC, SQL Server dialect
    cmUseAccess = 2,      // desktop database file
    cmUseDB2 = 3,         // client/server through ODBC, IBM DB2 dialect
    cmUsePostgreSQL = 4,  // client/server through ODBC, a PostgreSQL server
};

// The collation of text columns on PostgreSQL: Spanish order, case ignored
// (created by the schema builder).
constexpr const char* kPgTextCollation = "es_ci";

}  // namespace sysfuncs
