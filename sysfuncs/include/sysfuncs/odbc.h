// The ODBC driver manager as the connection dialogs need it: registered data
// sources and drivers, registering a data source, and telling why a
// connection failed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sysfuncs/error.h"

namespace sysfuncs {

struct OdbcDataSource {
    std::string Name;
    std::string Driver;  // the driver's name (its description in the list)
};

// The user and system data sources, in the driver manager's order.
std::vector<OdbcDataSource> OdbcDataSources();
// The installed drivers' names.
std::vector<std::string> OdbcDrivers();
// Registers (or rewrites) a user data source for a driver with its
// attributes ("Servername", "Port", "Database", ...). Error 3146 when the
// driver manager refuses.
void OdbcRegisterDataSource(const std::string& dsn, const std::string& driver,
                            const std::vector<std::pair<std::string, std::string>>& attributes);

// Why a connection or statement failed, from the SQLSTATE the driver gave.
enum class OdbcFailure {
    kNone,           // not an ODBC failure
    kNotRegistered,  // data source or driver unknown (IM002, IM003)
    kLoginFailed,    // account or password refused (28xxx)
    kCancelled,      // the operator cancelled (HY008)
    kUnreachable,    // the server could not be reached (08xxx)
    kOther,
};
OdbcFailure ClassifyOdbcError(const Error& e);
// The SQLSTATE of an ODBC error ("" for other errors). ODBC errors carry it
// at the start of their description: "[28P01] ...".
std::string OdbcState(const Error& e);

}  // namespace sysfuncs
