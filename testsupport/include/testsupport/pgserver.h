// A throwaway PostgreSQL cluster for the ODBC tests: created in a temporary
// folder, started on a free loopback port (as the user "nobody" when the
// tests run as root, since initdb refuses root), with a private ODBC driver
// and data-source configuration that ODBCSYSINI/ODBCINI point at. Stopped
// and removed with everything when the object goes; if the test program
// dies, the server receives SIGQUIT (parent-death signal) and stops too.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class PgServer {
  public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // False when the server could not be started; Error() says why.
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }

    int Port() const { return port_; }
    // The registered data source, its account and database.
    const std::string& Dsn() const { return dsn_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Database() const { return database_; }
    // The driver name registered in the private odbcinst.ini.
    const std::string& Driver() const { return driver_; }
    // The folder that holds odbcinst.ini and odbc.ini.
    const std::string& OdbcDir() const { return odbcDir_; }

    // "ODBC;DSN=...;UID=...;PWD=...;Database=...;" for the system.
    std::string ConnectString() const;
    // The DSN-less form "ODBC;Driver=...;Server=...;Port=...;..." .
    std::string DsnlessConnectString() const;
    // A new, empty database of its own (a company per test); its connect
    // string through the data source.
    std::string NewDatabase();
    // The connect string of a database for another account.
    std::string ConnectStringFor(const std::string& database, const std::string& user,
                                 const std::string& password) const;
    // Runs statements as the administrator in a database ("postgres" when
    // empty), outside any transaction.
    void Admin(const std::string& sql, const std::string& database = "");

    // The one server of a test program, started on first use.
    static PgServer& Shared();

  private:
    bool Start();
    void Stop();

    std::string dir_, odbcDir_, error_;
    std::string dsn_ = "paydesk_test", user_ = "paydesk", password_ = "clave",
                database_ = "postgres";
    std::string driver_ = "PostgreSQL Unicode";
    int port_ = 0;
    pid_t pid_ = -1;
    int databases_ = 0;
};

}  // namespace testsupport
