// Arbitrary bytes as SQL text sent to a desktop company file through the
// database layer, both as a statement and as a query, inside a transaction
// that is rolled back. Only the system's own error may come out.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "sysfuncs/database.h"
#include "sysfuncs/error.h"

namespace {

sysfuncs::CDataBase& Db() {
    static sysfuncs::CDataBase* db = [] {
        const std::string path = "/tmp/sql_fuzz_" + std::to_string(::getpid()) + ".mdb";
        ::unlink(path.c_str());
        sysfuncs::CDataBase::CreateDatabase(path, "clave");
        auto* d = new sysfuncs::CDataBase;
        d->OpenDB(path + ";PWD=clave");
        d->Execute("CREATE TABLE t (a int, b money, s varchar(20), d datetime)");
        d->Execute("INSERT INTO t (a, b, s, d) VALUES (1, 2.5, 'uno', #jan 5, 2008#)");
        return d;
    }();
    return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string sql(reinterpret_cast<const char*>(data), size);
    auto& db = Db();
    db.BeginTrans();
    try {
        db.Execute(sql);
    } catch (const sysfuncs::Error&) {
    }
    try {
        auto rs = db.OpenRS(sql, 4);
        for (int n = 0; n < 100 && !rs->IsEOF(); ++n, rs->MoveNext())
            for (int c = 0; c < rs->FieldCount(); ++c)
                rs->Fields(c);
    } catch (const sysfuncs::Error&) {
    }
    try {
        db.RollBack();
    } catch (const sysfuncs::Error&) {
    }
    return 0;
}
