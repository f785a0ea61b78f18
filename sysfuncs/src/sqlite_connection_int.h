// The desktop database kind: one SQLCipher file (the database password is
// its key), reached with the file engine's SQL dialect.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "jetsql_int.h"
#include "sysfuncs/connection.h"
#include "sysfuncs/workgroup.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sysfuncs {

class SqliteConnection : public Connection {
  public:
    struct Options {
        std::string path;
        std::string password;  // the key; "" for a plain file
        bool exclusive = false;
        std::string account;   // the workspace account, for grants
        std::string systemDB;  // workgroup file; "" for none
    };

    // Opens an existing file: 3024 missing, 3031 wrong password, 3045 in use.
    static std::unique_ptr<SqliteConnection> Open(const Options& options);
    // Creates an empty database file: 3204 when it exists.
    static void Create(const std::string& path, const std::string& password);

    ~SqliteConnection() override;

    long Execute(const std::string& sql, int options) override;
    std::unique_ptr<CRecordset> OpenRecordset(const std::string& sql, int type) override;
    void BeginTrans() override;
    void CommitTrans() override;
    void Rollback() override;
    std::vector<std::string> TableNames() override;
    void CreateQueryDef(const std::string& name, const std::string& sql) override;
    std::unique_ptr<CRecordset> OpenQueryDef(const std::string& name, int type) override;
    void DeleteQueryDef(const std::string& name) override;

    // Re-keys the file (it must be open exclusively, outside a transaction).
    void Rekey(const std::string& oldPassword, const std::string& newPassword);
    // Levels of transaction open.
    int Depth() const { return depth_; }
    // Prepared statements kept for reuse.
    size_t CachedStatements() const { return cache_.size(); }

  private:
    explicit SqliteConnection(const Options& options);
    void OpenHandle();
    void CloseHandle();
    // A statement ready to step, with what the caller needs to know of it.
    struct Prepared {
        sqlite3_stmt* st = nullptr;
        bool cached = false;
        jetsql::StatementKind kind = jetsql::StatementKind::kOther;
        bool selectInto = false;
        std::string target;
        std::string sql;  // SQLite text, for messages
    };
    // Translates (or finds by shape), prepares and binds `sql`; `params`
    // must outlive the step.
    Prepared Prepare(const std::string& sql, std::vector<jetsql::Param>& params);
    void Release(const Prepared& p);
    void ClearCache();
    long RunOne(const std::string& sql);
    bool IsMoney(const std::string& table, const std::string& column);
    void SchemaChanged();
    void Simple(const char* sql);

    Options options_;
    sqlite3* db_ = nullptr;
    int depth_ = 0;
    std::unique_ptr<CWorkgroup> workgroup_;
    // Prepared statements by the shape of their text (literals cut out),
    // least recently used first.
    struct Entry {
        sqlite3_stmt* st;
        jetsql::Plan plan;
        jetsql::StatementKind kind;
        std::string sql;
        std::list<std::string>::iterator lru;
    };
    std::list<std::string> lru_;
    std::unordered_map<std::string, Entry> cache_;
    jetsql::Shape shape_;  // scratch, reused between statements
    std::map<std::string, std::set<std::string>> moneyColumns_;  // lower-case names
};

}  // namespace sysfuncs
