#include "sysfuncs/workgroup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "sqlite_util_int.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/passwordhash.h"
#include "sysfuncs/strings.h"

namespace sysfuncs {
namespace {

constexpr const char* kSource = "Workgroup";

// Layout of the workgroup file (an SQLite file of its own):
//   accounts(name, hash, admin)   one row per account; admin 1 or 0
//   refusals(object, account)     reading the object is refused
//   writes(object, account)       changing the object's rows is refused
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts (name TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS refusals (object TEXT COLLATE NOCASE, account TEXT COLLATE NOCASE,"
    " PRIMARY KEY (object, account));"
    "CREATE TABLE IF NOT EXISTS writes (object TEXT COLLATE NOCASE, account TEXT COLLATE NOCASE,"
    " PRIMARY KEY (object, account));";

[[noreturn]] void Unusable(const std::string& path) {
    Raise(Err::kWorkgroupUnusable, kSource, path);
}

// Files written before administrators were kept get the column on open.
void AddAdminColumn(sqlite3* db) {
    const auto cols = sqlite::Query(db, "PRAGMA table_info(accounts)", kSource);
    for (const auto& c : cols)
        if (EqualsNoCase(c[1], "admin")) return;
    sqlite::Exec(db, "ALTER TABLE accounts ADD COLUMN admin INTEGER NOT NULL DEFAULT 0", kSource);
}

}  // namespace

struct CWorkgroup::Impl {
    sqlite3* db = nullptr;
    ~Impl() { sqlite3_close(db); }
    bool Exists(const std::string& account) const {
        return !sqlite::Query(db, "SELECT name FROM accounts WHERE name = ?", kSource, {account})
                    .empty();
    }
};

void CWorkgroup::Create(const std::string& path, const std::string& adminPassword) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) Raise(Err::kDatabaseExists, kSource);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        Unusable(path);
    }
    sqlite::Db guard(db);
    ::chmod(path.c_str(), 0600);
    sqlite::Exec(db, kSchema, kSource);
    AddAdminColumn(db);
    sqlite::Exec(db, "INSERT INTO accounts (name, hash, admin) VALUES (?, ?, 1)", kSource,
                 {"Admin", HashPassword(adminPassword)});
}

CWorkgroup::CWorkgroup(const std::string& path) : d_(std::make_unique<Impl>()) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 ||
        sqlite3_open_v2(path.c_str(), &d_->db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Unusable(path);
    sqlite3_busy_timeout(d_->db, 10000);
    try {
        sqlite::Exec(d_->db, kSchema, kSource);
        AddAdminColumn(d_->db);
    } catch (const Error&) {
        Unusable(path);
    }
}

CWorkgroup::~CWorkgroup() = default;

void CWorkgroup::AddAccount(const std::string& name, const std::string& password) {
    if (d_->Exists(name)) Raise(Err::kAccountExists, kSource);
    sqlite::Exec(d_->db, "INSERT INTO accounts (name, hash, admin) VALUES (?, ?, 0)", kSource,
                 {name, HashPassword(password)});
}

void CWorkgroup::DropAccount(const std::string& name) {
    if (sqlite::Exec(d_->db, "DELETE FROM accounts WHERE name = ?", kSource, {name}) == 0)
        Raise(Err::kItemNotFound, kSource);
    sqlite::Exec(d_->db, "DELETE FROM refusals WHERE account = ?", kSource, {name});
    sqlite::Exec(d_->db, "DELETE FROM writes WHERE account = ?", kSource, {name});
}

void CWorkgroup::SetPassword(const std::string& name, const std::string& password) {
    if (sqlite::Exec(d_->db, "UPDATE accounts SET hash = ? WHERE name = ?", kSource,
                     {HashPassword(password), name}) == 0)
        Raise(Err::kItemNotFound, kSource);
}

bool CWorkgroup::CheckAccount(const std::string& name, const std::string& password) const {
    const auto rows =
        sqlite::Query(d_->db, "SELECT hash FROM accounts WHERE name = ?", kSource, {name});
    return !rows.empty() && VerifyPassword(rows[0][0], password);
}

std::vector<std::string> CWorkgroup::Accounts() const {
    std::vector<std::string> out;
    for (const auto& r : sqlite::Query(d_->db, "SELECT name FROM accounts ORDER BY name", kSource))
        out.push_back(r[0]);
    return out;
}

void CWorkgroup::SetAdministrator(const std::string& name, bool administrator) {
    if (!d_->Exists(name)) Raise(Err::kItemNotFound, kSource);
    if (EqualsNoCase(name, "Admin")) return;
    sqlite::Exec(d_->db, "UPDATE accounts SET admin = ? WHERE name = ?", kSource,
                 {administrator ? "1" : "0", name});
}

bool CWorkgroup::IsAdministrator(const std::string& name) const {
    if (EqualsNoCase(name, "Admin")) return true;
    const auto rows =
        sqlite::Query(d_->db, "SELECT admin FROM accounts WHERE name = ?", kSource, {name});
    return !rows.empty() && rows[0][0] == "1";
}

void CWorkgroup::Grant(const std::string& object, const std::string& account) {
    sqlite::Exec(d_->db, "DELETE FROM refusals WHERE object = ? AND account = ?", kSource,
                 {object, account});
    sqlite::Exec(d_->db, "DELETE FROM writes WHERE object = ? AND account = ?", kSource,
                 {object, account});
}

void CWorkgroup::Refuse(const std::string& object, const std::string& account) {
    if (!d_->Exists(account)) Raise(Err::kItemNotFound, kSource);
    sqlite::Exec(d_->db, "INSERT OR IGNORE INTO refusals VALUES (?, ?)", kSource,
                 {object, account});
}

void CWorkgroup::RefuseWrite(const std::string& object, const std::string& account) {
    if (!d_->Exists(account)) Raise(Err::kItemNotFound, kSource);
    sqlite::Exec(d_->db, "INSERT OR IGNORE INTO writes VALUES (?, ?)", kSource, {object, account});
}

bool CWorkgroup::MayRead(const std::string& object, const std::string& account) const {
    return sqlite::Query(d_->db, "SELECT 1 FROM refusals WHERE object = ? AND account = ?", kSource,
                         {object, account})
        .empty();
}

bool CWorkgroup::MayWrite(const std::string& object, const std::string& account) const {
    return sqlite::Query(d_->db, "SELECT 1 FROM writes WHERE object = ? AND account = ?", kSource,
                         {object, account})
        .empty();
}

std::vector<std::string> CWorkgroup::Refused(const std::string& account, bool writing) const {
    std::vector<std::string> out;
    const std::string sql = std::string("SELECT lower(object) FROM ") +
                            (writing ? "writes" : "refusals") + " WHERE account = ?";
    for (const auto& r : sqlite::Query(d_->db, sql, kSource, {account}))
        out.push_back(r[0]);
    return out;
}

}  // namespace sysfuncs
