#include "sqlite_util_int.h"

#include "sysfuncs/error.h"

namespace sysfuncs::sqlite {
namespace {

[[noreturn]] void Fail(sqlite3* db, const char* source) {
    throw Error(3000, source,
                std::string("Error del motor de base de datos: ") + sqlite3_errmsg(db));
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql, const char* source,
                      const std::vector<std::string>& args) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK)
        Fail(db, source);
    for (size_t i = 0; i < args.size(); ++i)
        sqlite3_bind_text(st, static_cast<int>(i + 1), args[i].c_str(),
                          static_cast<int>(args[i].size()), SQLITE_TRANSIENT);
    return st;
}

}  // namespace

int Exec(sqlite3* db, const std::string& sql, const char* source,
         const std::vector<std::string>& args) {
    if (args.empty()) {
        char* err = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err ? err : "";
            sqlite3_free(err);
            throw Error(3000, source, "Error del motor de base de datos: " + msg);
        }
        return sqlite3_changes(db);
    }
    sqlite3_stmt* st = Prepare(db, sql, source, args);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail(db, source);
    return sqlite3_changes(db);
}

std::vector<std::vector<std::string>> Query(sqlite3* db, const std::string& sql, const char* source,
                                            const std::vector<std::string>& args) {
    sqlite3_stmt* st = Prepare(db, sql, source, args);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            row.emplace_back(t ? t : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) Fail(db, source);
    return rows;
}

}  // namespace sysfuncs::sqlite
