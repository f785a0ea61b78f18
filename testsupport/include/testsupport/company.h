// A company database for engine tests: its own settings folder, a resource
// folder with the factory seed files, and the database itself built by the
// schema builder on the kind under test. Header-only: only programs that
// link the engine include it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "payengine/tablas.h"
#include "testsupport/pgserver.h"
#include "testsupport/tempdir.h"

#ifndef PAYDESK_RESOURCES
#error "PAYDESK_RESOURCES must name the resources folder of the source tree"
#endif

namespace testsupport {

// The database kinds every engine test runs on.
enum class Kind { kFile, kPostgres };

inline std::string KindName(Kind k) {
    return k == Kind::kFile ? "File" : "PostgreSQL";
}

class CompanyFiles {
  public:
    CompanyFiles() : config_("XDG_CONFIG_HOME", dir_.file("config")) {
        res_ = dir_.file("res");
        std::filesystem::create_directories(res_);
        std::filesystem::copy(std::string(PAYDESK_RESOURCES) + "/Default", res_ + "/Default",
                              std::filesystem::copy_options::recursive);
        sysfuncs::CSettings s;
        s.OpenSettings("paydesk", "6.0");
        s.ResourcePath(res_);
    }
    const TempDir& Dir() const { return dir_; }
    const std::string& Resources() const { return res_; }

    // A keyed company file built by the schema builder; its connect string.
    std::string NewKeyedCompany(const std::string& name = "empresa.mdb",
                                const std::string& password = "clave") {
        const std::string path = dir_.file(name);
        sysfuncs::CDataBase::CreateDatabase(path, password);
        const std::string connect = path + ";PWD=" + password;
        auto init = std::make_shared<payengine::CInit>();
        init->SetInit("paydesk", "6.0", connect);
        payengine::CTablas t;
        t.INIT(init);
        t.CrearTodas();
        return connect;
    }
    // A company on the kind: a keyed file, or a database of its own on the
    // test program's PostgreSQL server. Its connect string; "" with `why`
    // when the server could not be started.
    std::string NewCompany(Kind kind, std::string* why = nullptr,
                           const std::string& fileName = "empresa.mdb") {
        if (kind == Kind::kFile) return NewKeyedCompany(fileName);
        PgServer& pg = PgServer::Shared();
        if (!pg.Ok()) {
            if (why) *why = pg.Error();
            return "";
        }
        const std::string connect = pg.NewDatabase();
        auto init = Open(connect);
        payengine::CTablas t;
        t.INIT(init);
        t.CrearTodas();
        return connect;
    }
    // An engine context opened on a connect string.
    static std::shared_ptr<payengine::CInit> Open(const std::string& connect) {
        auto init = std::make_shared<payengine::CInit>();
        init->SetInit("paydesk", "6.0", connect);
        return init;
    }

    // Makes every `event` ("INSERT", "UPDATE" or "DELETE") on `table` whose
    // row meets `when` (SQL over NEW./OLD. valid on both kinds; "" for every
    // row) fail inside the database, as a full disk or a lost server would.
    // Installed behind the engine's back: the file through the sqlcipher
    // shell, the server as its administrator.
    void FailWhen(Kind kind, const std::string& connect, const std::string& table,
                  const std::string& event, const std::string& when = "") {
        const std::string name = "falla_" + table + "_" + event;
        if (kind == Kind::kFile) {
            Shell(connect, "CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                               " FOR EACH ROW" + (when.empty() ? "" : " WHEN " + when) +
                               " BEGIN SELECT RAISE(ABORT, 'falla provocada'); END;");
        } else {
            PgServer& pg = PgServer::Shared();
            const std::string db = DatabaseOf(connect);
            pg.Admin(
                "CREATE OR REPLACE FUNCTION falla_provocada() RETURNS trigger LANGUAGE "
                "plpgsql AS $$BEGIN RAISE EXCEPTION 'falla provocada'; END$$",
                db);
            pg.Admin("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
                         " FOR EACH ROW" + (when.empty() ? "" : " WHEN (" + when + ")") +
                         " EXECUTE FUNCTION falla_provocada()",
                     db);
        }
    }
    // Removes what FailWhen installed.
    void Heal(Kind kind, const std::string& connect, const std::string& table,
              const std::string& event) {
        const std::string name = "falla_" + table + "_" + event;
        if (kind == Kind::kFile)
            Shell(connect, "DROP TRIGGER " + name + ";");
        else
            PgServer::Shared().Admin("DROP TRIGGER " + name + " ON " + table, DatabaseOf(connect));
    }
    // Runs statements behind the engine's back: on a keyed file through the
    // sqlcipher shell, on a server as its administrator.
    void Raw(Kind kind, const std::string& connect, const std::string& sql) {
        if (kind == Kind::kFile)
            Shell(connect, sql + ";");
        else
            PgServer::Shared().Admin(sql, DatabaseOf(connect));
    }
    // Runs SQL on a keyed company file through the sqlcipher shell; what the
    // shell wrote.
    std::string Shell(const std::string& connect, const std::string& sql) {
        const std::string path = connect.substr(0, connect.find(';'));
        const auto at = connect.find("PWD=");
        const std::string key = connect.substr(at + 4, connect.find(';', at + 4) - at - 4);
        const std::string script = dir_.file("shell.sql");
        {
            std::ofstream out(script);
            out << "PRAGMA key = '" << key << "';\n" << sql << "\n";
        }
        const std::string cmd = "sqlcipher -bail '" + path + "' < '" + script + "' > '" +
                                dir_.file("shell.out") + "' 2>&1";
        if (std::system(cmd.c_str()) != 0)
            throw std::runtime_error("sqlcipher: " + ReadFile(dir_.file("shell.out")));
        return ReadFile(dir_.file("shell.out"));
    }
    // The database name of a server connect string.
    static std::string DatabaseOf(const std::string& connect) {
        const auto at = connect.find("Database=");
        return connect.substr(at + 9, connect.find(';', at) - at - 9);
    }

  private:
    TempDir dir_;
    ScopedEnv config_;
    std::string res_;
};

}  // namespace testsupport
