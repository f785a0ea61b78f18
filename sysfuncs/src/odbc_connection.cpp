#include "odbc_connection_int.h"

#include "sysfuncs/error.h"

namespace sysfuncs {

std::unique_ptr<Connection> OpenOdbcConnection(const std::string&) {
    throw Error(3151, "", "Error al conectar con ODBC: el controlador no está disponible.");
}

}  // namespace sysfuncs
