// A company database for engine tests: its own settings folder, a resource
// folder with the factory seed files, and the database itself built by the
// schema builder on the kind under test. Header-only: only programs that
// link the engine include it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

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
    std::string NewCompany(Kind kind, std::string* why = nullptr) {
        if (kind == Kind::kFile) return NewKeyedCompany();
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

  private:
    TempDir dir_;
    ScopedEnv config_;
    std::string res_;
};

}  // namespace testsupport
