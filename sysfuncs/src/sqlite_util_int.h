// Small helpers over the SQLite C interface for the library's own files
// (workgroup file, maintenance statements).
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace sysfuncs::sqlite {

// Closes a handle when it goes out of scope.
class Db {
  public:
    explicit Db(sqlite3* db) : db_(db) {}
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

  private:
    sqlite3* db_;
};

// Runs statements (several allowed when `args` is empty) binding `args` as
// text; returns the rows changed by the last one. Throws Error 3000 with
// SQLite's message and `source`.
int Exec(sqlite3* db, const std::string& sql, const char* source,
         const std::vector<std::string>& args = {});
// Runs a query binding `args` as text; every value is read as text.
std::vector<std::vector<std::string>> Query(sqlite3* db, const std::string& sql, const char* source,
                                            const std::vector<std::string>& args = {});

}  // namespace sysfuncs::sqlite
