// The three database kinds of the system.
#pragma once

namespace sysfuncs {

enum DBType : int {
    cmUseSQLServer = 1,  // client/server through ODBC, SQL Server dialect
    cmUseAccess = 2,     // desktop database file
    cmUseDB2 = 3,        // client/server through ODBC, IBM DB2 dialect
};

}  // namespace sysfuncs
