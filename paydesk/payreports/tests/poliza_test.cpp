// The accounting link on each database kind: a worker's account links kept
// whole, the vouchers of a processed payroll by worker, department or in
// summary, balanced or refused, and their proof report line for line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "payreports/poliza.h"
#include "sysfuncs/error.h"
#include "sysfuncs/textcodec.h"
#include "testsupport/company.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"

using payreports::CCuentasTrabajador;
using payreports::CPolizaNomina;
using payreports::TipoPoliza;
using sysfuncs::Date;
using testsupport::ErrorOf;

class Vouchers : public PayrollTest {
  protected:
    void SetUp() override {
        PayrollTest::SetUp();
        if (HasFatalFailure()) return;
        // The ledger: a file of its own, or a database of its own on the server.
        std::string location;
        if (GetParam() == testsupport::Kind::kFile) {
            sysfuncs::CDataBase::CreateDatabase(tmp_.file("conta.mdb"), "libro");
            location = tmp_.file("conta.mdb") + ";PWD=libro";
        } else {
            location = testsupport::PgServer::Shared().NewDatabase();
        }
        con_ = std::make_shared<ledgerengine::CInitLedgra>();
        con_->SetInit("paydesk", "6.0", location);
        ledgerengine::CLibroLedgra book(con_);
        book.Crear("PAPELERA DEL NORTE SA DE CV");
        book.AgregarCuentas(ledgerengine::CLibroLedgra::CatalogoNomina());

        Formulas({"t0t:p101 = p1 * 0.1", "t0t:p205 = 50"});
        Accumulate("1, 101, 205");
        Worker(7, "q", "300", Date::FromYMD(1990, 1, 1), 1, "ADM");
        Worker(3, "q", "200", Date::FromYMD(1990, 1, 1), 1, "VEN");
        Worker(5, "q", "100", Date::FromYMD(1990, 1, 1), 1, "ADM");
        // 7 and 3 are linked; 5 has no accounts and posts nothing.
        for (int w : {7, 3}) {
            Link(w, 1, w == 7 ? "61000001001000" : "61000001002000");
            Link(w, 101, "21000001000000");
            Link(w, 400, "22000001000000");
        }
        Link(7, 205, "22000002000000");
        Link(7, 405, "11500001000000");
        Process("q");
    }
    void Link(int w, int id, const char* code) {
        Exec("INSERT INTO nomTrabContab (TrabID, Concepto, KontraID) VALUES (" + std::to_string(w) +
             ", " + std::to_string(id) + ", '" + code + "')");
    }
    std::string One(const std::string& sql) {
        auto rs = Db().OpenRS(sql);
        std::string row;
        for (; !rs->IsEOF(); rs->MoveNext())
            for (int c = 0; c < rs->FieldCount(); ++c)
                row += (rs->Fields(c).IsNull() ? "" : rs->Fields(c).ToString()) + "|";
        return row;
    }
    CPolizaNomina Builder() {
        CPolizaNomina p;
        p.INIT(init_);
        p.INITcon(con_);
        return p;
    }
    std::string Ledger(const std::string& sql) {
        auto rs = con_->DBO().OpenRS(sql, sysfuncs::dbOpenSnapshot);
        std::string out;
        for (; !rs->IsEOF(); rs->MoveNext()) {
            for (int c = 0; c < rs->FieldCount(); ++c)
                out += (c ? "|" : "") + (rs->Fields(c).IsNull() ? "" : rs->Fields(c).ToString());
            out += "\n";
        }
        return out;
    }
    testsupport::TempDir tmp_;
    testsupport::ScopedEnv temp_{"TEMP", tmp_.path()};
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
};

// A fortnight: 7 earns 4,500, ISR 450, net 4,050, special 205 of 50; 3
// earns 3,000, ISR 300, net 2,700.
TEST_P(Vouchers, RowsCarryTheRunningNet) {
    std::string text;
    for (const auto& r : Builder().Renglones("q", TipoPoliza::kTrabajador))
        text += std::to_string(r.trabID) + " " + r.depto + " " + std::to_string(r.grupo) + " " +
                r.kontraID + " " + r.importe.ToString() + (r.Cargo() ? " C" : " A") + "\n";
    EXPECT_EQ(text,
              "3 VEN 0 61000001002000 3000 C\n"
              "3 VEN 100 21000001000000 300 A\n"
              "3 VEN 200 22000001000000 2700 A\n"
              "7 ADM 0 61000001001000 4500 C\n"
              "7 ADM 100 21000001000000 450 A\n"
              "7 ADM 200 22000001000000 4050 A\n"
              "7 ADM 205 22000002000000 50 A\n"
              "7 ADM 405 11500001000000 50 C\n");
    EXPECT_EQ(
        ErrorOf([&] { Builder().Renglones("q", TipoPoliza::kTrabajador, "9", "1"); }).Description(),
        "El rango es incorrecto");
    EXPECT_EQ(ErrorOf([&] {
                  Builder().Renglones("q", TipoPoliza::kDepartamento, "VEN", "ADM");
              }).Description(),
              "El rango es incorrecto");
    EXPECT_EQ(ErrorOf([&] { Builder().Renglones("s", TipoPoliza::kResumen); }).Description(),
              "No se proceso la Nómina");
}

TEST_P(Vouchers, OneVoucherAWorkerADepartmentOrTheWhole) {
    payreports::Encabezado h;
    h.concepto = "Quincena No.: 01";
    h.fecha = Date::FromYMD(1997, 1, 15);
    con_->DBO().BeginTrans();
    EXPECT_EQ(Builder().Generar("q", TipoPoliza::kTrabajador, h), 2) << "5 has no accounts";
    EXPECT_EQ(Builder().Generar("q", TipoPoliza::kDepartamento, h), 2);
    EXPECT_EQ(Builder().Generar("q", TipoPoliza::kResumen, h), 1);
    con_->DBO().CommitTrans();
    EXPECT_EQ(Ledger("SELECT Poliza, Referencia, Fuente, Cargos, Abonos FROM ctbPolizas ORDER BY "
                     "Poliza"),
              "1|NOMINA|d|3000|3000\n2|NOMINA|d|4550|4550\n3|NOMINA|d|4550|4550\n"
              "4|NOMINA|d|3000|3000\n5|NOMINA|d|7550|7550\n")
        << "by worker 3 then 7; by department ADM then VEN";
    // The summary adds the ISR and the net pay of both workers into one line each.
    EXPECT_EQ(Ledger("SELECT Cuenta, SCuenta, SSCuenta, Importe FROM ctbMovPolizas WHERE "
                     "Poliza = 5 ORDER BY Linea"),
              "1150|1|0|-50\n6100|1|1|-4500\n6100|1|2|-3000\n2100|1|0|750\n2200|1|0|6750\n"
              "2200|2|0|50\n")
        << "debits first, then credits, each by account";
}

TEST_P(Vouchers, AnUnbalancedVoucherIsRefusedNamingItsWorker) {
    Exec("DELETE FROM nomTrabContab WHERE TrabID = 7 AND Concepto = 405");
    con_->DBO().BeginTrans();
    EXPECT_EQ(ErrorOf([&] {
                  payreports::Encabezado h;
                  Builder().Generar("q", TipoPoliza::kTrabajador, h);
              }).Description(),
              "La póliza del trabajador 7 no cuadra: cargos 4,500.00, abonos 4,550.00");
    con_->DBO().RollBack();
    EXPECT_EQ(Ledger("SELECT COUNT(*) FROM ctbPolizas"), "0\n");
}

TEST_P(Vouchers, ProofReportByDepartment) {
    Link(3, 30, "99990000000000");  // an account the ledger does not have
    Exec(
        "INSERT INTO nomNominaq (TrabID, Concepto, Folio, DepMov, DepOri, Tiempo, Valor) VALUES "
        "(3, 30, 0, 'VEN', 'VEN', 0, 25)");
    payreports::CPrinter p;
    p.Empresa({"PAPELERA DEL NORTE SA DE CV", "PNO010101AB1", "AV. JUAREZ 100", "R-123"});
    p.Today(Date::FromYMD(1997, 1, 16));
    Builder().Reporte(p, "q", TipoPoliza::kDepartamento, "", "zzz", "Quincena No.: 01");
    p.ClosePrn(false);
    std::string text = sysfuncs::Cp1252ToUtf8(testsupport::ReadFile(p.FileName()));
    std::string lines;
    for (char c : text)
        if (c != '\r') lines += c;
    EXPECT_EQ(lines, testsupport::ReadFile(std::string(PAYREPORTS_TESTDATA) + "/poliza_depto.txt"));
}

TEST_P(Vouchers, AWorkersLinksAreCheckedAndStoredWhole) {
    CCuentasTrabajador links;
    links.INIT(init_);
    links.INITcon(con_);
    links.Cargar(7);
    ASSERT_FALSE(links.Cuentas().empty());
    EXPECT_EQ(links.Cuentas()[0].ID, 1);
    EXPECT_EQ(links.Cuentas()[0].Descripcion(), "SUELDOS ADMINISTRACION");
    EXPECT_EQ(links.ContraCuentas()[0].Concepto, "NETO A PAGAR");
    EXPECT_EQ(links.ContraCuentas()[0].KontraID(), "22000001000000");
    auto& salary = links.Cuentas()[0];
    EXPECT_EQ(ErrorOf([&] { salary.Cuenta(6100, 1, 0, 0); }).Description(), "Cuenta no afectable");
    EXPECT_EQ(ErrorOf([&] { salary.Cuenta(6100, 9, 0, 0); }).Description(), "Cuenta no encontrada");
    EXPECT_EQ(ErrorOf([&] { salary.Cuenta(61000, 0, 0, 0); }).Description(),
              "Cuenta no encontrada");
    salary.Cuenta(6100, 1, 2, 0);
    EXPECT_EQ(salary.Descripcion(), "SUELDOS VENTAS");

    links.ContraCuentas()[0].SinCuenta();
    EXPECT_EQ(ErrorOf([&] { links.Guardar(7); }).Description(),
              "La contracuenta NETO A PAGAR no esta definida");
    links.ContraCuentas()[0].Cuenta(2200, 1, 0, 0);
    for (auto& r : links.ContraCuentas())
        if (r.ID == 205) r.SinCuenta();
    EXPECT_EQ(ErrorOf([&] { links.Guardar(7); }).Description(),
              "La contracuenta de 205-Dato 205 no esta definida");
    EXPECT_EQ(One("SELECT KontraID FROM nomTrabContab WHERE TrabID = 7 AND Concepto = 1"),
              "61000001001000|")
        << "nothing stored on a refusal";
    for (auto& r : links.ContraCuentas())
        if (r.ID == 205) r.Cuenta(1150, 1, 0, 0);
    // Another desktop stores the worker's accounts first: refused, nothing written.
    Exec("UPDATE nomTrabContab SET KontraID = '61000003000000' WHERE TrabID = 7 AND Concepto = 1");
    EXPECT_EQ(ErrorOf([&] { links.Guardar(7); }).Description(),
              "Las cuentas contables del trabajador cambiaron en otro equipo; se leen de nuevo");
    EXPECT_EQ(One("SELECT KontraID FROM nomTrabContab WHERE TrabID = 7 AND Concepto = 1"),
              "61000003000000|");
    Exec("UPDATE nomTrabContab SET KontraID = '61000001001000' WHERE TrabID = 7 AND Concepto = 1");
    links.Guardar(7);
    EXPECT_EQ(One("SELECT Concepto, KontraID FROM nomTrabContab WHERE TrabID = 7 ORDER BY "
                  "Concepto"),
              "1|61000001002000|101|21000001000000|205|22000002000000|400|22000001000000|405|"
              "11500001000000|");
}

// With the link, the close writes its vouchers and closes, or does neither.
TEST_P(Vouchers, TheCloseWritesItsVouchersOrNothing) {
    payreports::Encabezado h;
    h.concepto = "Quincena No.: 01";
    const auto close = [&] {
        payengine::CNomina n;
        n.INIT(init_);
        n.CierrePreparar();
        return payreports::CerrarConPoliza(init_, n, "Quincena", con_, TipoPoliza::kResumen, h);
    };
    files_.FailWhen(kind(), connect_, "nomProceso", "UPDATE", "NEW.ID = 'q'");
    EXPECT_EQ(ErrorOf([&] { close(); }).Number() != 0, true);
    EXPECT_EQ(Ledger("SELECT COUNT(*) FROM ctbPolizas"), "0\n") << "no voucher for an open period";
    EXPECT_EQ(One("SELECT COUNT(*) FROM nomMovimientos WHERE TrabID = 7") != "", true);
    files_.Heal(kind(), connect_, "nomProceso", "UPDATE");
    EXPECT_EQ(close(), "");
    EXPECT_EQ(Ledger("SELECT Poliza, Cargos FROM ctbPolizas"), "1|7550\n");
    payengine::CNomina after;
    after.INIT(init_);
    EXPECT_EQ(after.NoPeriodo(sysfuncs::Variant("q")), 2);
}

PAYDESK_BOTH_KINDS(Vouchers);

// A ledger's password stays with the user, never in the company.
TEST(LedgerLocation, ThePasswordGoesToTheUsersSettings) {
    struct Case {
        const char* location;
        const char* kept;
        const char* password;
    } cases[] = {
        {"/datos/conta.mdb;PWD=libro", "/datos/conta.mdb", "libro"},
        {"/datos/conta.mdb", "/datos/conta.mdb", ""},
        {"ODBC;DSN=conta;UID=ana;PWD=s3;cret", "ODBC;DSN=conta;UID=ana;cret", "s3"},
        {"ODBC;DSN=conta;pwd=x", "ODBC;DSN=conta", "x"},
    };
    for (const auto& c : cases) {
        const auto [kept, password] = payreports::SinClave(c.location);
        EXPECT_EQ(kept, c.kept) << c.location;
        EXPECT_EQ(password, c.password) << c.location;
    }
    testsupport::CompanyFiles files;
    const std::string connect = files.NewKeyedCompany();
    auto init = testsupport::CompanyFiles::Open(connect);
    const std::string ledger = files.Dir().file("conta.mdb");
    sysfuncs::CDataBase::CreateDatabase(ledger, "libro");
    {
        auto con = std::make_shared<ledgerengine::CInitLedgra>();
        con->SetInit("paydesk", "6.0", ledger + ";PWD=libro");
        ledgerengine::CLibroLedgra(con).Crear("CONTA");
    }
    EXPECT_EQ(payreports::AbrirContabilidad(*init), nullptr) << "no link";
    payengine::CEmpresa e;
    e.INIT(init);
    e.GetData();
    e.UbicacionLedgra = payreports::GuardarUbicacion(ledger + ";PWD=libro");
    EXPECT_EQ(e.UbicacionLedgra, ledger);
    e.Actualizar();
    auto con = payreports::AbrirContabilidad(*init);
    ASSERT_NE(con, nullptr);
    ledgerengine::CEmpresaLedgra company;
    company.INIT(con);
    company.GetData();
    EXPECT_EQ(company.Nombre(), "CONTA");
    std::string stored;
    for (const auto& f : std::filesystem::directory_iterator(files.Dir().file("config/paydesk")))
        stored += testsupport::ReadFile(f.path().string());
    EXPECT_NE(stored.find("Contabilidad"), std::string::npos);
    EXPECT_EQ(stored.find("libro"), std::string::npos) << "not in the clear";
}
