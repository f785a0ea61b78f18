// The engine context, its constants, option rights and access keys.
#include <gtest/gtest.h>

#include "payengine/acceso.h"
#include "payengine/init.h"
#include "sysfuncs/error.h"
#include "sysfuncs/workgroup.h"
#include "testsupport/errors.h"
#include "testsupport/recording_connection.h"
#include "testsupport/tempdir.h"

using payengine::CInit;
using sysfuncs::Error;
using testsupport::ErrorOf;

namespace {

std::shared_ptr<CInit> Recorded(int kind, std::shared_ptr<testsupport::Recording> r) {
    auto init = std::make_shared<CInit>();
    init->SetInit("paydesk", "6.0", kind, std::make_unique<testsupport::RecordingConnection>(r),
                  "ODBC;DSN=x;");
    return init;
}

class Context : public ::testing::Test {
  protected:
    Context() : config_("XDG_CONFIG_HOME", dir_.file("config")) {}
    std::string NewCompany(const std::string& name = "e.db") {
        const std::string path = dir_.file(name);
        sysfuncs::CDataBase::CreateDatabase(path);
        sysfuncs::CDataBase db;
        db.OpenDB(path);
        db.Execute(
            "CREATE TABLE nomEmpresa (Nombre varchar(60), CveAccesoADM varchar(128), CveAccesoUSR "
            "varchar(128))");
        return path;
    }
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_;
};

}  // namespace

TEST(Kinds, DecidedFromTheConnectString) {
    struct Case {
        const char* text;
        int kind;
    } cases[] = {
        {"ODBC;DSN=Nomina;", 1},   {"odbc;dsn=x;DRIVER={IBMDB2};", 3},
        {"oDbC;DSN=ibmdb2x", 3},   {"ODBC;DSN=IBM DB2;", 1},
        {"/datos/empresa.mdb", 2}, {"/datos/odbc.db", 2},
        {"ODBCX;DSN=x", 2},        {"", 2},
        {"ODBCdata.db", 2},        {"odbc;Driver=x", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sysfuncs::DataBaseKindOf(c.text), c.kind) << c.text;
}

TEST(ContextAlone, AccessorsNeedSetInit) {
    CInit init;
    for (auto f :
         {+[](CInit& i) { i.GLB(); }, +[](CInit& i) { i.INI(); }, +[](CInit& i) { i.DBO(); },
          +[](CInit& i) { i.FN(); }, +[](CInit& i) { i.AccessOpcion(0); }}) {
        const Error e = ErrorOf([&] { f(init); });
        EXPECT_EQ(e.Number(), 1010);
        EXPECT_EQ(e.Source(), "CInit");
        EXPECT_EQ(e.Description(), "No se inicializo la clase (Sub SetInit)");
    }
}

TEST_F(Context, AFileWhoseNameBeginsWithOdbcIsADesktopFile) {
    const std::string path = NewCompany("ODBCdata.db");
    CInit init;
    init.SetInit("paydesk", "6.0", path);
    EXPECT_EQ(init.DBO().DataBaseType(), 2);
    EXPECT_EQ(init.FN().DataBaseType(), 2);
    EXPECT_EQ(init.GLB().TblControl(), "nomEmpresa");
}

TEST_F(Context, TablesAndConstantsPerKind) {
    CInit file;
    file.SetInit("paydesk", "6.0", NewCompany());
    EXPECT_EQ(file.DBO().DataBaseType(), 2);
    EXPECT_EQ(file.FN().DataBaseType(), 2);
    EXPECT_EQ(file.INI().AppName(), "paydesk");
    auto& g = file.GLB();
    EXPECT_EQ(g.TblControl(), "nomEmpresa");
    EXPECT_EQ(g.TblTrabLedgra(), "nomTrabContab");
    EXPECT_EQ(g.TblImpC(), "nomImpCRED");
    EXPECT_EQ(g.AppName(), "paydesk");
    EXPECT_EQ(g.AppDescription(), "Nómina");
    EXPECT_EQ(g.MAXConceptos(), "300");
    EXPECT_EQ(g.PrimerConceptoAcumulableAdicional(), "291");
    EXPECT_EQ(g.SrvVersion().find_first_not_of("0123456789."), std::string::npos);

    auto db2 = Recorded(3, std::make_shared<testsupport::Recording>());
    auto& d = db2->GLB();
    const std::pair<std::string, const char*> names[] = {
        {d.TblControl(), "PEMIX.NOMEMP"},    {d.TblTrab(), "PEMIX.NOMTRB"},
        {d.TblPyDFijas(), "PEMIX.NOMPYD"},   {d.TblAcum(), "PEMIX.NOMACM"},
        {d.TblMovim(), "PEMIX.NOMMOV"},      {d.TblNomina(), "PEMIX.NOMNOM"},
        {d.TblFormulas(), "PEMIX.NOMFNOM"},  {d.TblFormIMSS(), "PEMIX.NOMFIMSS"},
        {d.TblConceptos(), "PEMIX.NOMTCON"}, {d.TblImp(), "PEMIX.NOMTISPT"},
        {d.TblImpC(), "PEMIX.NOMTCRE"},      {d.TblCategorias(), "PEMIX.NOMCTG"},
        {d.TblProc(), "PEMIX.NOMPRO"},       {d.TblTrabLedgra(), "PEMIX.NOMTCTB"},
    };
    for (const auto& [got, want] : names)
        EXPECT_EQ(got, want);
    EXPECT_EQ(payengine::CGlobals::ResourceName(43), "nomTrabContab");
    EXPECT_EQ(payengine::CGlobals::ResourceName(113), "PEMIX.NOMTCTB");
}

TEST_F(Context, OptionRightsOnTheDesktopKind) {
    const std::string wg = dir_.file("System.mdw");
    sysfuncs::CWorkgroup::Create(wg, "");
    {
        sysfuncs::CWorkgroup w(wg);
        w.AddAccount("ana", "x");
        w.Refuse("paydeskOpcion8", "ana");
    }
    const std::string path = NewCompany();
    {
        sysfuncs::CDataBase db;
        db.OpenDB(path);
        db.DB()->CreateQueryDef("paydeskOpcion8", "SELECT Nombre FROM nomEmpresa");
    }
    sysfuncs::CSettings settings;
    settings.OpenSettings("paydesk", "6.0");
    settings.SystemDB(wg);
    settings.UserName("ana");
    settings.Password("x");
    CInit ana;
    ana.SetInit("paydesk", "6.0", path);
    EXPECT_NO_THROW(ana.AccessOpcion(9)) << "no object for the option: granted";
    const Error refused = ErrorOf([&] { ana.AccessOpcion(8); });
    EXPECT_EQ(refused.Number(), 1);
    EXPECT_EQ(refused.Source(), "");
    EXPECT_EQ(refused.Description(), "No tiene permiso para ejecutar esta opcion (3112)");

    settings.UserName("Admin");
    settings.Password("");
    CInit admin;
    admin.SetInit("paydesk", "6.0", path);
    EXPECT_NO_THROW(admin.AccessOpcion(8));
}

TEST(ContextAlone, OptionRightsOnTheServerKinds) {
    auto r = std::make_shared<testsupport::Recording>();
    r->fail = [](const std::string& sql) -> long {
        if (sql.find("Opcion2") != std::string::npos) return 2812;  // no such procedure
        if (sql.find("Opcion3") != std::string::npos) return 229;   // permission denied
        return 0;
    };
    auto sql = Recorded(1, r);
    EXPECT_NO_THROW(sql->AccessOpcion(1));
    EXPECT_NO_THROW(sql->AccessOpcion(2));
    EXPECT_EQ(ErrorOf([&] { sql->AccessOpcion(3); }).Description(),
              "No tiene permiso para ejecutar esta opcion (229)");
    auto db2 = Recorded(3, r);
    EXPECT_NO_THROW(db2->AccessOpcion(4));
    EXPECT_EQ(r->log,
              (std::vector<std::string>{"open {CALL paydeskOpcion1}", "open {CALL paydeskOpcion2}",
                                        "open {CALL paydeskOpcion3}",
                                        "open SELECT * FROM PEMIX.paydeskOpcion4"}));
}

TEST_F(Context, AccessKeysAreStoredHashed) {
    auto init = std::make_shared<CInit>();
    init->SetInit("paydesk", "6.0", NewCompany());
    payengine::CAcceso none;
    none.INIT(init);
    EXPECT_EQ(none.CveAccesoADM(), "") << "no company row";

    init->DBO().Execute(
        "INSERT INTO nomEmpresa (Nombre, CveAccesoADM, CveAccesoUSR) VALUES ('E', NULL, ' clave "
        "')");
    payengine::CAcceso typed;
    typed.INIT(init);
    EXPECT_EQ(typed.CveAccesoADM(), "") << "Null reads as empty";
    EXPECT_EQ(typed.CveAccesoUSR(), "clave") << "trimmed";
    EXPECT_TRUE(payengine::CheckAccessKey(typed.CveAccesoUSR(), "clave"))
        << "a key stored as typed still checks";
    EXPECT_FALSE(payengine::CheckAccessKey(typed.CveAccesoUSR(), "CLAVE"));

    const std::string stored = payengine::StoreAccessKey(typed.CveAccesoUSR());
    EXPECT_TRUE(payengine::IsHashedAccessKey(stored));
    EXPECT_LE(stored.size(), static_cast<size_t>(payengine::kAccessKeyWidth));
    EXPECT_EQ(payengine::StoreAccessKey(stored), stored) << "a hashed key is kept";
    EXPECT_EQ(payengine::StoreAccessKey(""), "");
    init->DBO().Execute("UPDATE nomEmpresa SET CveAccesoUSR = " + init->FN().Quotes(stored));
    payengine::CAcceso hashed;
    hashed.INIT(init);
    EXPECT_EQ(hashed.CveAccesoUSR(), stored);
    EXPECT_TRUE(payengine::CheckAccessKey(hashed.CveAccesoUSR(), "clave"));
    EXPECT_FALSE(payengine::CheckAccessKey(hashed.CveAccesoUSR(), "otra"));
    EXPECT_FALSE(payengine::CheckAccessKey(hashed.CveAccesoUSR(), stored))
        << "the stored text is not the key";

    payengine::CAcceso missing;
    missing.INIT(nullptr);
    EXPECT_EQ(missing.CveAccesoADM(), "");
}

TEST(ContextAlone, NarrowKeyColumnsAreWidened) {
    for (int kind : {1, 3}) {
        auto r = std::make_shared<testsupport::Recording>();
        r->answer = [](const std::string& sql) -> std::vector<sysfuncs::Variant> {
            if (sql.find("ADM") != std::string::npos) return {sysfuncs::Variant(15LL)};
            return {sysfuncs::Variant(128LL)};
        };
        auto init = Recorded(kind, r);
        payengine::WidenAccessKeyColumns(*init);
        std::vector<std::string> alters;
        for (const auto& l : r->log)
            if (l.rfind("exec", 0) == 0) alters.push_back(l);
        ASSERT_EQ(alters.size(), 1u) << kind;
        EXPECT_EQ(alters[0],
                  kind == 1 ? "exec 0 ALTER TABLE nomEmpresa ALTER COLUMN CveAccesoADM varchar(128)"
                            : "exec 0 ALTER TABLE PEMIX.NOMEMP ALTER COLUMN CveAccesoADM SET DATA "
                              "TYPE varchar(128)");
    }
}
