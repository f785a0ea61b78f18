#include "sqlite_connection_int.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "jetfunctions_int.h"
#include "snapshot_int.h"
#include "sysfuncs/error.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"

namespace sysfuncs {
namespace {

constexpr size_t kCacheSize = 64;
constexpr int kBusyTimeoutMs = 30000;

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The text after `marker` in an SQLite message ("no such table: x").
std::string After(const std::string& msg, const std::string& marker) {
    const auto at = msg.find(marker);
    return at == std::string::npos ? "" : msg.substr(at + marker.size());
}

// The engine error for a failed SQLite call, in the numbers the callers test.
Error EngineError(sqlite3* db, int rc, const std::string& sql, jetsql::StatementKind kind) {
    const std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int primary = rc & 0xFF;
    if (!msg.empty() && msg[0] == '#') {  // from a registered function
        const auto second = msg.find('#', 1);
        if (second != std::string::npos) {
            try {
                return Error(static_cast<long>(ReadInteger(msg.substr(1, second - 1))), "",
                             msg.substr(second + 1));
            } catch (const Error&) {
            }
        }
    }
    switch (rc) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE:
            return Error(
                3022, "",
                "Los cambios solicitados en la tabla no se realizaron correctamente porque "
                "crearían valores duplicados en el índice, clave principal o relación.");
        case SQLITE_CONSTRAINT_FOREIGNKEY:
            if (kind == jetsql::StatementKind::kDelete || kind == jetsql::StatementKind::kDrop)
                return Error(3200, "",
                             "No se puede eliminar o cambiar el registro porque hay registros "
                             "relacionados en otra tabla.");
            return Error(3201, "",
                         "No se puede agregar o cambiar el registro porque se necesita un registro "
                         "relacionado en otra tabla.");
        case SQLITE_CONSTRAINT_NOTNULL:
            return Error(
                3314, "",
                "El campo '" + After(msg, "failed: ") + "' no puede contener un valor Null.");
        default:
            break;
    }
    switch (primary) {
        case SQLITE_NOTADB:
            return Error(3031, "", "No es una contraseña válida.");
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Error(3260, "",
                         "No se pudo actualizar; bloqueado actualmente por otro usuario.");
        case SQLITE_CORRUPT:
            return Error(3343, "", "Formato de base de datos no reconocido.");
        case SQLITE_FULL:
            return Error(3026, "", "No hay suficiente espacio en el disco.");
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return Error(3051, "",
                         "El motor de base de datos no puede abrir o escribir el archivo.");
        case SQLITE_NOMEM:
            return Error(7, "", "Memoria insuficiente");
        case SQLITE_MISMATCH:
            return Error(3464, "", "No coinciden los tipos de datos en la expresión de criterios.");
        case SQLITE_TOOBIG:
            return Error(3163, "",
                         "El campo es demasiado pequeño para aceptar la cantidad de datos.");
        default:
            break;
    }
    if (msg.find("already exists") != std::string::npos) {
        std::string name = msg.substr(0, msg.find(" already exists"));
        const bool table = name.rfind("table ", 0) == 0;
        name = name.substr(name.find(' ') + 1);
        if (table) return Error(3010, "", "La tabla '" + name + "' ya existe.");
        return Error(3012, "", "El objeto '" + name + "' ya existe.");
    }
    if (msg.rfind("no such table: ", 0) == 0 || msg.rfind("no such view: ", 0) == 0) {
        const std::string name = After(msg, ": ");
        if (kind == jetsql::StatementKind::kDrop)
            return Error(3376, "", "La tabla '" + name + "' no existe.");
        return Error(
            3078, "",
            "El motor de base de datos no puede encontrar la tabla o consulta de entrada '" + name +
                "'.");
    }
    if (msg.rfind("no such column: ", 0) == 0)
        return Error(3061, "", "Pocos parámetros. Se esperaba 1: '" + After(msg, ": ") + "'.");
    if (msg.find("syntax error") != std::string::npos ||
        msg.find("incomplete input") != std::string::npos)
        return Error(3075, "", "Error de sintaxis en la expresión de consulta '" + sql + "'.");
    if (msg.rfind("no such function: ", 0) == 0)
        return Error(3085, "", "Función '" + After(msg, ": ") + "' no definida en la expresión.");
    return Error(3000, "", "Error del motor de base de datos: " + msg);
}

// Resets a statement when leaving a scope.
struct Bound {
    SqliteConnection* owner;
    sqlite3_stmt* st;
    bool cached;
};

void Bind(sqlite3_stmt* st, const std::vector<jetsql::Param>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const auto& p = params[i];
        const int at = static_cast<int>(i + 1);
        switch (p.kind) {
            case jetsql::Param::kInteger:
                sqlite3_bind_int64(st, at, p.i);
                break;
            case jetsql::Param::kReal:
                sqlite3_bind_double(st, at, p.r);
                break;
            case jetsql::Param::kText:
                sqlite3_bind_text(st, at, p.text.c_str(), static_cast<int>(p.text.size()),
                                  SQLITE_STATIC);
                break;
        }
    }
}

bool ValidObjectName(const std::string& name) {
    return !name.empty() && name.find_first_of("[]`\"'") == std::string::npos && name.size() <= 64;
}

}  // namespace

SqliteConnection::SqliteConnection(const Options& options) : options_(options) {}

SqliteConnection::~SqliteConnection() {
    CloseHandle();
}

void SqliteConnection::ClearCache() {
    for (auto& [key, entry] : cache_)
        sqlite3_finalize(entry.st);
    cache_.clear();
    lru_.clear();
}

void SqliteConnection::CloseHandle() {
    ClearCache();
    moneyColumns_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    depth_ = 0;
}

void SqliteConnection::Simple(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        throw EngineError(db_, sqlite3_extended_errcode(db_), sql, jetsql::StatementKind::kOther);
}

void SqliteConnection::OpenHandle() {
    const std::string& path = options_.path;
    if (!FileExists(path)) throw Error(3024, "", "No se pudo encontrar el archivo '" + path + "'.");
    // CREATE lets ATTACH make the re-keyed copy; the file itself was checked above.
    if (sqlite3_open_v2(path.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        const Error e(3051, "",
                      "El motor de base de datos no puede abrir el archivo '" + path + "'.");
        CloseHandle();
        throw e;
    }
    sqlite3_extended_result_codes(db_, 1);
    try {
        if (!options_.password.empty() &&
            sqlite3_key(db_, options_.password.data(),
                        static_cast<int>(options_.password.size())) != SQLITE_OK)
            throw Error(3031, "", "No es una contraseña válida.");
        // A short wait while checking the file: an exclusive owner holds it for good.
        sqlite3_busy_timeout(db_, 2000);
        if (options_.exclusive) Simple("PRAGMA locking_mode = EXCLUSIVE");
        try {
            Simple("SELECT count(*) FROM sqlite_master");
        } catch (const Error& e) {
            if (e.Number() == 3260)
                throw Error(3045, "", "No se pudo usar '" + path + "'; el archivo ya está en uso.");
            throw;
        }
        Simple("PRAGMA journal_mode = WAL");
        Simple("PRAGMA synchronous = FULL");
        Simple("PRAGMA foreign_keys = ON");
        Simple("PRAGMA cache_size = -65536");
        if (options_.exclusive) {
            try {
                Simple("BEGIN EXCLUSIVE");
                Simple("COMMIT");
            } catch (const Error& e) {
                if (e.Number() == 3260)
                    throw Error(3045, "",
                                "No se pudo usar '" + path + "'; el archivo ya está en uso.");
                throw;
            }
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        jetfunctions::Register(db_);
    } catch (...) {
        CloseHandle();
        throw;
    }
}

std::unique_ptr<SqliteConnection> SqliteConnection::Open(const Options& options) {
    std::unique_ptr<SqliteConnection> c(new SqliteConnection(options));
    if (!options.systemDB.empty()) c->workgroup_ = std::make_unique<CWorkgroup>(options.systemDB);
    c->OpenHandle();
    return c;
}

void SqliteConnection::Create(const std::string& path, const std::string& password) {
    if (FileExists(path)) throw Error(3204, "", "La base de datos ya existe.");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        throw Error(3044, "", "'" + path + "' no es una ruta válida.");
    }
    int rc = SQLITE_OK;
    if (!password.empty()) rc = sqlite3_key(db, password.data(), static_cast<int>(password.size()));
    // Writing the header makes the file a database (keyed from its first page).
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA user_version = 1;", nullptr,
                          nullptr, nullptr);
    const Error failure = EngineError(db, rc, "", jetsql::StatementKind::kCreate);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        ::unlink(path.c_str());
        throw failure;
    }
    ::chmod(path.c_str(), 0600);
}

bool SqliteConnection::IsMoney(const std::string& table, const std::string& column) {
    const std::string key = Lower(table);
    auto it = moneyColumns_.find(key);
    if (it == moneyColumns_.end()) {
        std::set<std::string> cols;
        sqlite3_stmt* st = nullptr;
        const std::string sql = "PRAGMA table_info(\"" + ReplaceAll(table, "\"", "\"\"") + "\")";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
                if (name && type &&
                    SnapshotRecordset::KindOfDeclaredType(type) ==
                        SnapshotRecordset::ColumnKind::kMoney)
                    cols.insert(Lower(name));
            }
        }
        sqlite3_finalize(st);
        it = moneyColumns_.emplace(key, std::move(cols)).first;
    }
    return it->second.count(Lower(column)) > 0;
}

void SqliteConnection::SchemaChanged() {
    moneyColumns_.clear();
    ClearCache();  // plans may depend on column types
}

SqliteConnection::Prepared SqliteConnection::Prepare(const std::string& sql,
                                                     std::vector<jetsql::Param>& params) {
    Prepared p;
    const bool shaped = jetsql::ScanShape(sql, shape_);
    if (shaped) {
        auto it = cache_.find(shape_.key);
        if (it != cache_.end() && jetsql::ParamsFromShape(shape_, it->second.plan, params)) {
            lru_.splice(lru_.end(), lru_, it->second.lru);
            p.st = it->second.st;
            p.cached = true;
            p.kind = it->second.kind;
            p.sql = it->second.sql;
            Bind(p.st, params);
            return p;
        }
    }
    jetsql::Plan plan;
    jetsql::Translated t = jetsql::Translate(
        sql,
        [this](const std::string& table, const std::string& column) {
            return IsMoney(table, column);
        },
        &plan);
    params = std::move(t.params);
    p.kind = t.kind;
    p.selectInto = t.selectInto;
    p.target = t.target;
    p.sql = t.sql;
    const char* tail = nullptr;
    const int rc =
        sqlite3_prepare_v2(db_, t.sql.c_str(), static_cast<int>(t.sql.size()), &p.st, &tail);
    if (rc != SQLITE_OK) throw EngineError(db_, sqlite3_extended_errcode(db_), sql, t.kind);
    if (!p.st) throw Error(3129, "", "Instrucción SQL no válida.");
    const bool dml =
        t.kind == jetsql::StatementKind::kSelect || t.kind == jetsql::StatementKind::kInsert ||
        t.kind == jetsql::StatementKind::kUpdate || t.kind == jetsql::StatementKind::kDelete;
    if (dml && shaped && plan.valid) {
        if (auto old = cache_.find(shape_.key); old != cache_.end()) {
            sqlite3_finalize(old->second.st);
            lru_.erase(old->second.lru);
            cache_.erase(old);
        }
        if (cache_.size() >= kCacheSize) {
            auto victim = cache_.find(lru_.front());
            sqlite3_finalize(victim->second.st);
            cache_.erase(victim);
            lru_.pop_front();
        }
        lru_.push_back(shape_.key);
        cache_.emplace(shape_.key,
                       Entry{p.st, std::move(plan), t.kind, t.sql, std::prev(lru_.end())});
        p.cached = true;
    }
    Bind(p.st, params);
    return p;
}

void SqliteConnection::Release(const Prepared& p) {
    if (p.cached) {
        sqlite3_reset(p.st);
        sqlite3_clear_bindings(p.st);
    } else {
        sqlite3_finalize(p.st);
    }
}

long SqliteConnection::RunOne(const std::string& sql) {
    std::vector<jetsql::Param> params;
    const Prepared p = Prepare(sql, params);
    if (sqlite3_column_count(p.st) > 0) {
        Release(p);
        throw Error(3065, "", "No se puede ejecutar una consulta de selección.");
    }
    const int before = sqlite3_total_changes(db_);
    const int rc = sqlite3_step(p.st);
    if (rc != SQLITE_DONE) {
        const Error e = EngineError(db_, sqlite3_extended_errcode(db_), p.sql, p.kind);
        Release(p);
        throw e;
    }
    Release(p);
    switch (p.kind) {
        case jetsql::StatementKind::kInsert:
        case jetsql::StatementKind::kUpdate:
        case jetsql::StatementKind::kDelete:
            return sqlite3_total_changes(db_) - before;
        default:
            break;
    }
    SchemaChanged();
    if (!p.selectInto) return 0;
    auto rs = OpenRecordset("SELECT COUNT(*) FROM [" + p.target + "]", dbOpenSnapshot);
    return static_cast<long>(rs->Fields(0).ToLong());
}

long SqliteConnection::Execute(const std::string& sql, int /*options*/) {
    if (sql.find(';') == std::string::npos) return RunOne(sql);
    long affected = 0;
    for (const std::string& one : jetsql::SplitStatements(sql))
        affected = RunOne(one);
    return affected;
}

std::unique_ptr<CRecordset> SqliteConnection::OpenRecordset(const std::string& sql, int /*type*/) {
    std::string one = sql;
    if (sql.find(';') != std::string::npos) {
        const auto parts = jetsql::SplitStatements(sql);
        if (parts.size() != 1) throw Error(3129, "", "Instrucción SQL no válida.");
        one = parts[0];
    }
    std::vector<jetsql::Param> params;
    const Prepared p = Prepare(one, params);
    sqlite3_stmt* st = p.st;
    const int columns = sqlite3_column_count(st);
    if (columns == 0) {
        Release(p);
        throw Error(3219, "", "Operación no válida.");
    }
    std::vector<std::string> names;
    std::vector<SnapshotRecordset::ColumnKind> kinds;
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(st, c);
        const char* decl = sqlite3_column_decltype(st, c);
        names.emplace_back(name ? name : "");
        kinds.push_back(SnapshotRecordset::KindOfDeclaredType(decl ? decl : ""));
    }
    auto rs = std::make_unique<SnapshotRecordset>(std::move(names), std::move(kinds));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        rs->BeginRow();
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(st, c)) {
                case SQLITE_NULL:
                    rs->AddNull();
                    break;
                case SQLITE_INTEGER:
                    rs->AddInteger(sqlite3_column_int64(st, c));
                    break;
                case SQLITE_FLOAT:
                    rs->AddReal(sqlite3_column_double(st, c));
                    break;
                case SQLITE_BLOB: {
                    const void* b = sqlite3_column_blob(st, c);
                    rs->AddBlob(b, static_cast<size_t>(sqlite3_column_bytes(st, c)));
                    break;
                }
                default: {
                    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    rs->AddText(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
                }
            }
        }
    }
    if (rc != SQLITE_DONE) {
        const Error e = EngineError(db_, sqlite3_extended_errcode(db_), p.sql, p.kind);
        Release(p);
        throw e;
    }
    Release(p);
    return rs;
}

void SqliteConnection::BeginTrans() {
    if (depth_ == 0)
        Simple("BEGIN IMMEDIATE");
    else
        Simple(("SAVEPOINT sp" + std::to_string(depth_)).c_str());
    ++depth_;
}

void SqliteConnection::CommitTrans() {
    if (depth_ == 0)
        throw Error(
            3034, "",
            "Ha intentado confirmar o deshacer una transacción sin antes haber iniciado una.");
    if (depth_ == 1)
        Simple("COMMIT");
    else
        Simple(("RELEASE sp" + std::to_string(depth_ - 1)).c_str());
    --depth_;
}

void SqliteConnection::Rollback() {
    if (depth_ == 0)
        throw Error(
            3034, "",
            "Ha intentado confirmar o deshacer una transacción sin antes haber iniciado una.");
    if (depth_ == 1) {
        Simple("ROLLBACK");
    } else {
        const std::string sp = "sp" + std::to_string(depth_ - 1);
        Simple(("ROLLBACK TO " + sp).c_str());
        Simple(("RELEASE " + sp).c_str());
    }
    --depth_;
    SchemaChanged();
}

std::vector<std::string> SqliteConnection::TableNames() {
    std::vector<std::string> out;
    auto rs = OpenRecordset(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'",
        dbOpenSnapshot);
    for (; !rs->IsEOF(); rs->MoveNext())
        out.push_back(rs->Fields(0).ToString());
    return out;
}

void SqliteConnection::CreateQueryDef(const std::string& name, const std::string& sql) {
    if (!ValidObjectName(name)) throw Error(3125, "", "'" + name + "' no es un nombre válido.");
    auto rs = OpenRecordset("SELECT name FROM sqlite_master WHERE name = " + std::string("'") +
                                ReplaceAll(name, "'", "''") + "'",
                            dbOpenSnapshot);
    if (!rs->IsEOF()) throw Error(3012, "", "El objeto '" + name + "' ya existe.");
    RunOne("CREATE VIEW [" + name + "] AS " + sql);
}

std::unique_ptr<CRecordset> SqliteConnection::OpenQueryDef(const std::string& name, int type) {
    if (!ValidObjectName(name)) throw Error(3265, "", "Elemento no encontrado en esta colección.");
    auto rs = OpenRecordset("SELECT name FROM sqlite_master WHERE type = 'view' AND name = '" +
                                ReplaceAll(name, "'", "''") + "'",
                            dbOpenSnapshot);
    if (rs->IsEOF()) throw Error(3265, "", "Elemento no encontrado en esta colección.");
    if (workgroup_ && !workgroup_->MayRead(name, options_.account))
        throw Error(
            3112, "",
            "No se pueden leer los registros; no tiene permiso de lectura en '" + name + "'.");
    return OpenRecordset("SELECT * FROM [" + name + "]", type);
}

void SqliteConnection::DeleteQueryDef(const std::string& name) {
    if (!ValidObjectName(name)) throw Error(3265, "", "Elemento no encontrado en esta colección.");
    auto rs = OpenRecordset("SELECT name FROM sqlite_master WHERE type = 'view' AND name = '" +
                                ReplaceAll(name, "'", "''") + "'",
                            dbOpenSnapshot);
    if (rs->IsEOF()) throw Error(3265, "", "Elemento no encontrado en esta colección.");
    RunOne("DROP VIEW [" + name + "]");
}

void SqliteConnection::Rekey(const std::string& oldPassword, const std::string& newPassword) {
    if (oldPassword != options_.password) throw Error(3031, "", "No es una contraseña válida.");
    if (!options_.exclusive)
        throw Error(3621, "",
                    "No se puede cambiar la contraseña de una base de datos compartida abierta.");
    if (depth_ > 0) throw Error(3001, "", "Argumento no válido: hay una transacción abierta.");
    const std::string tmp = options_.path + ".rekey";
    ::unlink(tmp.c_str());
    // Copy every object into a file keyed with the new password, then put it
    // in place of the old one: a plain file cannot be keyed in place.
    int version = 0;
    {
        auto rs = OpenRecordset("PRAGMA user_version", dbOpenSnapshot);
        if (!rs->IsEOF()) version = static_cast<int>(rs->Fields(0).ToLong());
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, "ATTACH DATABASE ? AS rekeyed KEY ?", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(st, 1, tmp.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 2, newPassword.c_str(), -1, SQLITE_STATIC);
        rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db_);
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        const Error e = EngineError(db_, rc, "ATTACH", jetsql::StatementKind::kOther);
        ::unlink(tmp.c_str());
        throw e;
    }
    try {
        Simple("SELECT sqlcipher_export('rekeyed')");
        Simple(("PRAGMA rekeyed.user_version = " + std::to_string(version)).c_str());
        Simple("DETACH DATABASE rekeyed");
    } catch (...) {
        sqlite3_exec(db_, "DETACH DATABASE rekeyed", nullptr, nullptr, nullptr);
        ::unlink(tmp.c_str());
        throw;
    }
    Simple("PRAGMA wal_checkpoint(TRUNCATE)");
    CloseHandle();
    if (::rename(tmp.c_str(), options_.path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        OpenHandle();
        throw Error(
            3051, "",
            "El motor de base de datos no puede escribir el archivo '" + options_.path + "'.");
    }
    ::unlink((options_.path + "-wal").c_str());
    ::unlink((options_.path + "-shm").c_str());
    ::chmod(options_.path.c_str(), 0600);
    options_.password = newPassword;
    OpenHandle();
}

}  // namespace sysfuncs
