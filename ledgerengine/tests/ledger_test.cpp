// The ledger on a company file and on PostgreSQL: made with its chart,
// accounts looked up, balanced vouchers stored and every other one refused
// with nothing written.
#include "ledgerengine/ledger.h"

#include <gtest/gtest.h>

#include "sysfuncs/error.h"
#include "sysfuncs/transaction.h"
#include "testsupport/pgserver.h"
#include "testsupport/tempdir.h"

using ledgerengine::CCuentaLedgra;
using ledgerengine::CEmpresaLedgra;
using ledgerengine::CInitLedgra;
using ledgerengine::CLibroLedgra;
using ledgerengine::CPolizaLedgra;
using sysfuncs::Currency;

namespace {

sysfuncs::Error ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const sysfuncs::Error& e) {
        return e;
    }
    return sysfuncs::Error(0, "", "no error");
}

}  // namespace

class Ledger : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        std::string location;
        if (GetParam()) {
            auto& pg = testsupport::PgServer::Shared();
            if (!pg.Ok()) GTEST_SKIP() << pg.Error();
            location = pg.NewDatabase();
        } else {
            location = dir_.file("contabilidad.mdb") + ";PWD=libro";
            sysfuncs::CDataBase::CreateDatabase(dir_.file("contabilidad.mdb"), "libro");
        }
        init_ = std::make_shared<CInitLedgra>();
        init_->SetInit("paydesk", "6.0", location);
        CLibroLedgra book(init_);
        book.Crear("COMERCIAL DEL BAJIO SA DE CV");
        book.AgregarCuentas(CLibroLedgra::CatalogoNomina());
    }
    std::string One(const std::string& sql) {
        auto rs = init_->DBO().OpenRS(sql, sysfuncs::dbOpenSnapshot);
        std::string out;
        for (; !rs->IsEOF(); rs->MoveNext())
            for (int c = 0; c < rs->FieldCount(); ++c)
                out += (rs->Fields(c).IsNull() ? "" : rs->Fields(c).ToString()) + "|";
        return out;
    }
    static void Line(CPolizaLedgra& p, long c, long s, long ss, const char* amount) {
        auto& m = p.NuevoMovimiento();
        m.Cuenta = c, m.SCuenta = s, m.SSCuenta = ss, m.Analisis = 0;
        m.Importe = *Currency::Parse(amount);
        m.Concepto = "Quincena No.: 01";
        m.Actualizar();
    }
    testsupport::TempDir dir_;
    std::shared_ptr<CInitLedgra> init_;
};

TEST_P(Ledger, CompanyAndAccounts) {
    CEmpresaLedgra company;
    company.INIT(init_);
    company.GetData();
    EXPECT_EQ(company.Nombre(), "COMERCIAL DEL BAJIO SA DE CV");
    CCuentaLedgra account;
    account.INIT(init_);
    account.GetData(6100, 1, 1, 0);
    EXPECT_EQ(account.Descripcion(), "SUELDOS ADMINISTRACION");
    EXPECT_TRUE(account.Afectable());
    account.GetData(6100, 1, 0, 0);
    EXPECT_FALSE(account.Afectable()) << "a heading takes no postings";
    EXPECT_EQ(ErrorOf([&] { account.GetData(9999, 0, 0, 0); }).Description(),
              "Cuenta no encontrada");
    // The chart walked level by level.
    const auto top = ledgerengine::Subcuentas(*init_, nullptr);
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[4].descripcion, "GASTOS DE ADMINISTRACION");
    const auto under = ledgerengine::Subcuentas(*init_, &top[4]);
    ASSERT_EQ(under.size(), 5u);
    EXPECT_EQ(under[0].descripcion, "SUELDOS Y SALARIOS");
    const auto third = ledgerengine::Subcuentas(*init_, &under[0]);
    ASSERT_EQ(third.size(), 2u);
    EXPECT_EQ(third[1].descripcion, "SUELDOS VENTAS");
    EXPECT_TRUE(ledgerengine::Subcuentas(*init_, &third[1]).empty());
    CLibroLedgra again(init_);
    EXPECT_EQ(ErrorOf([&] { again.Crear("OTRA"); }).Number(), 1) << "one ledger a database";
}

TEST_P(Ledger, BalancedVouchersOnlyWithNothingLeftOfARefusal) {
    CPolizaLedgra p;
    p.INIT(init_);
    p.Referencia = "NOMINA";
    p.Concepto = "Quincena No.: 01 Del 01/ene/26 Al 15/ene/26";
    p.Fuente = "d";
    p.Fecha = sysfuncs::Date::FromYMD(2026, 1, 15);
    struct Case {
        std::vector<std::tuple<long, long, long, const char*>> lines;
        const char* error;
    } refused[] = {
        {{}, "La póliza no tiene movimientos"},
        {{{6100, 1, 1, "-1000"}, {2100, 1, 0, "100"}, {2200, 1, 0, "899.99"}},
         "La póliza no cuadra: cargos 1000, abonos 999.99"},
        {{{6100, 1, 0, "-1000"}, {2200, 1, 0, "1000"}}, "Cuenta no afectable: 6100-0001-000-000"},
        {{{6100, 9, 0, "-1000"}, {2200, 1, 0, "1000"}}, "Cuenta no encontrada: 6100-0009-000-000"},
    };
    for (const auto& c : refused) {
        for (const auto& [a, s, ss, amount] : c.lines)
            Line(p, a, s, ss, amount);
        EXPECT_EQ(ErrorOf([&] { p.Actualizar(); }).Description(), c.error);
        EXPECT_EQ(One("SELECT COUNT(*) FROM ctbMovPolizas"), "0|") << c.error;
        p = CPolizaLedgra();
        p.INIT(init_);
    }
    // Inside the caller's transaction: gone with its rollback, kept with its commit.
    for (bool commit : {false, true}) {
        init_->DBO().BeginTrans();
        Line(p, 6100, 1, 1, "-1000");
        Line(p, 2100, 1, 0, "100.50");
        Line(p, 2200, 1, 0, "899.50");
        EXPECT_EQ(p.Actualizar(), 1);
        EXPECT_TRUE(p.Movimientos().empty()) << "a new voucher starts";
        if (commit)
            init_->DBO().CommitTrans();
        else
            init_->DBO().RollBack();
    }
    EXPECT_EQ(One("SELECT Poliza, Cargos, Abonos FROM ctbPolizas"), "1|1000|1000|");
    EXPECT_EQ(One("SELECT Linea, Cuenta, SCuenta, SSCuenta, Importe FROM ctbMovPolizas ORDER BY "
                  "Linea"),
              "1|6100|1|1|-1000|2|2100|1|0|100.5|3|2200|1|0|899.5|");
}

TEST(LedgerCodes, StoredShownAndRead) {
    EXPECT_EQ(ledgerengine::KontraID(6100, 1, 2, 30), "61000001002030");
    EXPECT_EQ(ledgerengine::ShowKontraID("61000001002030"), "6100-0001-002-030");
    long p[4];
    EXPECT_FALSE(ledgerengine::SplitKontraID("6100-0001", p));
    EXPECT_FALSE(ledgerengine::SplitKontraID("6100000100203X", p));
    EXPECT_EQ(ledgerengine::ShowKontraID("bad"), "bad");
    const auto chart = CLibroLedgra::LeerCatalogo(
        {"Cuenta,SCuenta,SSCuenta,Analisis,Descripcion,Afectable", "1100,1,0,0,BANCO,s", ""});
    ASSERT_EQ(chart.size(), 1u);
    EXPECT_EQ(chart[0].descripcion, "BANCO");
    EXPECT_EQ(ErrorOf([] {
                  CLibroLedgra::LeerCatalogo({"h", "1100,1,0,0,BANCO"});
              }).Description(),
              "Línea 2: se esperaban 6 columnas");
    EXPECT_EQ(ErrorOf([] {
                  CLibroLedgra::LeerCatalogo({"h", "11000,1,0,0,BANCO,s"});
              }).Description(),
              "Línea 2: número de cuenta no valido: 11000");
}

INSTANTIATE_TEST_SUITE_P(Kinds, Ledger, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "File"; });
