// The company database, whatever its kind: open it, run statements, read
// rows, bracket work in transactions. Every failure is an Error with the
// engine's number and description and the operation as source.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sysfuncs/connection.h"
#include "sysfuncs/dbtype.h"
#include "sysfuncs/recordset.h"

namespace sysfuncs {

// Execute option bits of the callers.
enum ExecuteOption : int {
    dbDenyWrite = 1,
    dbInconsistent = 16,
    dbConsistent = 32,
    dbSQLPassThrough = 64,
    dbFailOnError = 128,
    dbSeeChanges = 512,
    dbRunAsync = 1024,
    dbExecDirect = 2048,
};

// The session on a database engine.
struct Workspace {
    std::string Name = "MainWS";
    std::string UserName;  // account in use ("Admin" by default)
    int Type = cmUseAccess;
};

// The engine instance: its workgroup file and default account.
struct DBEngine {
    std::string SystemDB;  // workgroup file; "" for none
    std::string DefaultUser;
    std::string DefaultPassword;
};

// The kind of a database named by a connect string or file path, before it
// is opened: a string beginning "ODBC;" (any case) is client/server, kind 3
// when it names "IBMDB2" and 1 otherwise; anything else is a desktop file
// (kind 2), whatever its name. A PostgreSQL server is told apart only once
// it answers: OpenDB then makes the kind 4.
int DataBaseKindOf(const std::string& dataBase);

class CDataBase {
  public:
    CDataBase();
    ~CDataBase();
    CDataBase(const CDataBase&) = delete;
    CDataBase& operator=(const CDataBase&) = delete;

    // The workspace, or nullptr before CreateWS/OpenDB.
    const Workspace* WS() const;
    // The open database, or nullptr before OpenDB (for stored queries).
    Connection* DB() const;

    // Uses a private engine with the workgroup file `systemDB` and this
    // default account.
    void SetDBEngine(const std::string& systemDB, const std::string& user,
                     const std::string& password);
    // Creates the workspace (once): kind, account and password are optional.
    // On the desktop kind the account is checked against the workgroup file
    // (3029 "No es una cuenta o contraseña válida." when it does not match).
    const Workspace& CreateWS(std::optional<int> dataBaseType = std::nullopt,
                              const std::string& user = "", const std::string& password = "");
    // Opens the database named by a connect string or file path. The kind is
    // decided from the text when no workspace exists yet.
    Connection& OpenDB(const std::string& dataBase, bool exclusive = false);
    // Runs a statement that returns no rows; returns the rows affected.
    long Execute(const std::string& query, int options = 0);
    // Inserts rows of values into the named columns of a table (names are
    // the caller's own); returns the rows inserted.
    long InsertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<Variant>>& rows, int options = 0);
    // Opens a recordset (type 8 becomes a snapshot on the desktop kind).
    std::unique_ptr<CRecordset> OpenRS(const std::string& query, int rsType = dbOpenForwardOnly);
    // Transactions; on the client/server kinds only the outermost level
    // reaches the server and a rollback at any level undoes all of it.
    void BeginTrans(const std::string& name = "");
    void CommitTrans(const std::string& name = "");
    void RollBack(const std::string& name = "");
    // True when the table exists (False when no database is open).
    bool TableExist(const std::string& name);
    int DataBaseType() const { return kind_; }
    // Let `handler` run while an asynchronous statement runs (window events).
    void BusyHandler(std::function<void(bool busy)> handler) {
        if (db_) db_->BusyHandler(std::move(handler));
    }
    // The opened connect string without its user and password parts.
    std::string DBPath() const;

    // Rows affected by the last Execute.
    long RecordsAffected() const { return recordsAffected_; }
    // Statements sent through Execute and OpenRS since the database opened.
    long StatementCount() const { return statements_; }
    // Open transaction levels as counted for the client/server kinds.
    int TransactionDepth() const { return depth_; }
    // The engine in use (nullptr before one is chosen).
    const DBEngine* Engine() const { return engine_ ? &*engine_ : nullptr; }

    // Opens a database through an engine connection made elsewhere (another
    // engine, or a test double). Creates the workspace of `kind` if needed.
    Connection& Attach(int kind, std::unique_ptr<Connection> connection,
                       const std::string& connectString);

    // Creates a new, empty desktop database file, keyed with `password` when
    // not empty. Error 3204 "La base de datos ya existe." when the file is
    // there.
    static void CreateDatabase(const std::string& path, const std::string& password = "");
    // Changes the password of the open desktop database (it must be open
    // exclusively): 3031 when `oldPassword` is not the current one.
    void NewPassword(const std::string& oldPassword, const std::string& newPassword);

  private:
    void ChooseEngine();
    template <typename F>
    auto Guard(const char* source, F&& body) -> decltype(body());

    int kind_ = cmUseAccess;
    std::optional<DBEngine> engine_;
    std::optional<Workspace> ws_;
    std::unique_ptr<Connection> db_;
    std::string userName_;
    std::string password_;
    std::string connect_;
    int depth_ = 0;
    long recordsAffected_ = 0;
    long statements_ = 0;
};

// The parts of a desktop connect string: path[;PWD=..][;USER=..][;UPWD=..].
class CjetConnectParts {
  public:
    const std::string& DataBase() const { return dataBase_; }
    void DataBase(const std::string& v) { dataBase_ = v, Rebuild(); }
    const std::string& DataBasePassword() const { return dataBasePassword_; }
    void DataBasePassword(const std::string& v) { dataBasePassword_ = v, Rebuild(); }
    const std::string& UserName() const { return userName_; }
    void UserName(const std::string& v) { userName_ = v, Rebuild(); }
    const std::string& Password() const { return password_; }
    void Password(const std::string& v) { password_ = v, Rebuild(); }
    const std::string& Connect() const { return connect_; }
    // Takes a whole string apart into the fields (malformed pairs skipped).
    void Connect(const std::string& v);

  private:
    void Rebuild();
    std::string dataBase_, dataBasePassword_, userName_, password_, connect_;
};

// The parts of an ODBC connect string ("ODBC;DSN=..;UID=..;PWD=..;Database=..;").
class CODBCConnectParts {
  public:
    const std::string& DataSource() const { return dataSource_; }
    void DataSource(const std::string& v) { dataSource_ = v, Rebuild(); }
    const std::string& DataBase() const { return dataBase_; }
    void DataBase(const std::string& v) { dataBase_ = v, Rebuild(); }
    const std::string& UserName() const { return userName_; }
    void UserName(const std::string& v) { userName_ = v, Rebuild(); }
    const std::string& Password() const { return password_; }
    void Password(const std::string& v) { password_ = v, Rebuild(); }
    const std::string& Driver() const { return driver_; }
    void Driver(const std::string& v) { driver_ = v, Rebuild(); }
    const std::string& Server() const { return server_; }
    void Server(const std::string& v) { server_ = v, Rebuild(); }
    const std::string& Connect() const { return connect_; }
    // Takes a whole string apart; a string without "=" sets nothing.
    // Connect keeps the string unchanged.
    void Connect(const std::string& v);

  private:
    void Rebuild();
    std::string dataSource_, dataBase_, userName_, password_, driver_, server_, connect_;
};

}  // namespace sysfuncs
