// The client/server kinds: a connection through the ODBC driver manager.
#pragma once

#include <memory>
#include <string>

#include "sysfuncs/connection.h"

namespace sysfuncs {

// Opens an ODBC connection from a connect string of the system (with or
// without its leading "ODBC;" marker).
std::unique_ptr<Connection> OpenOdbcConnection(const std::string& connect);

}  // namespace sysfuncs
