#include "sysfuncs/workgroup.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "sqlite_util_int.h"
#include "sysfuncs/error.h"
#include "sysfuncs/passwordhash.h"

namespace sysfuncs {
namespace {

constexpr const char* kSource = "Workgroup";

const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts (name TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS refusals (object TEXT COLLATE NOCASE, account TEXT COLLATE NOCASE,"
    " PRIMARY KEY (object, account));";

[[noreturn]] void Unusable(const std::string& path) {
    throw Error(3028, kSource,
                "No se puede usar el archivo de información del grupo de trabajo '" + path + "'.");
}

}  // namespace

void CWorkgroup::Create(const std::string& path, const std::string& adminPassword) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) throw Error(3204, kSource, "La base de datos ya existe.");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        Unusable(path);
    }
    sqlite::Db guard(db);
    sqlite::Exec(db, kSchema, kSource);
    sqlite::Exec(db, "INSERT INTO accounts VALUES (?, ?)", kSource,
                 {"Admin", HashPassword(adminPassword)});
    ::chmod(path.c_str(), 0600);
}

CWorkgroup::CWorkgroup(const std::string& path) : path_(path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 ||
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        Unusable(path);
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
        sqlite::Exec(db_, kSchema, kSource);
    } catch (const Error&) {
        sqlite3_close(db_);
        db_ = nullptr;
        Unusable(path);
    }
}

CWorkgroup::~CWorkgroup() {
    sqlite3_close(db_);
}

void CWorkgroup::AddAccount(const std::string& name, const std::string& password) {
    if (!sqlite::Query(db_, "SELECT name FROM accounts WHERE name = ?", kSource, {name}).empty())
        throw Error(3390, kSource, "El nombre de cuenta ya existe.");
    sqlite::Exec(db_, "INSERT INTO accounts VALUES (?, ?)", kSource,
                 {name, HashPassword(password)});
}

void CWorkgroup::DropAccount(const std::string& name) {
    if (sqlite::Exec(db_, "DELETE FROM accounts WHERE name = ?", kSource, {name}) == 0)
        throw Error(3265, kSource, "Elemento no encontrado en esta colección.");
    sqlite::Exec(db_, "DELETE FROM refusals WHERE account = ?", kSource, {name});
}

void CWorkgroup::SetPassword(const std::string& name, const std::string& password) {
    if (sqlite::Exec(db_, "UPDATE accounts SET hash = ? WHERE name = ?", kSource,
                     {HashPassword(password), name}) == 0)
        throw Error(3265, kSource, "Elemento no encontrado en esta colección.");
}

bool CWorkgroup::CheckAccount(const std::string& name, const std::string& password) const {
    const auto rows =
        sqlite::Query(db_, "SELECT hash FROM accounts WHERE name = ?", kSource, {name});
    return !rows.empty() && VerifyPassword(rows[0][0], password);
}

std::vector<std::string> CWorkgroup::Accounts() const {
    std::vector<std::string> out;
    for (const auto& r : sqlite::Query(db_, "SELECT name FROM accounts ORDER BY name", kSource))
        out.push_back(r[0]);
    return out;
}

void CWorkgroup::Grant(const std::string& object, const std::string& account) {
    sqlite::Exec(db_, "DELETE FROM refusals WHERE object = ? AND account = ?", kSource,
                 {object, account});
}

void CWorkgroup::Refuse(const std::string& object, const std::string& account) {
    if (sqlite::Query(db_, "SELECT name FROM accounts WHERE name = ?", kSource, {account}).empty())
        throw Error(3265, kSource, "Elemento no encontrado en esta colección.");
    sqlite::Exec(db_, "INSERT OR IGNORE INTO refusals VALUES (?, ?)", kSource, {object, account});
}

bool CWorkgroup::MayRead(const std::string& object, const std::string& account) const {
    return sqlite::Query(db_, "SELECT 1 FROM refusals WHERE object = ? AND account = ?", kSource,
                         {object, account})
        .empty();
}

}  // namespace sysfuncs
