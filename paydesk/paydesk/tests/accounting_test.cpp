// The accounting link on the desktop, on both database kinds: the ledger
// chosen in the company options, a worker's accounts with the chart picker,
// the close posting its voucher, and the voucher proof report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <chrono>
#include <fstream>
#include <thread>

#include "../src/empresa/opciones.h"
#include "../src/nomina/contabilidad.h"
#include "../src/nomina/proceso.h"
#include "payengine/nomina.h"
#include "payengine/registros.h"
#include "screen_fixture.h"
#include "sysfuncs/settings.h"
#include "testsupport/tempdir.h"

using testsupport::Child;
using testsupport::Type;

class Accounting : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ledger_ = files_.Dir().file("conta.mdb");
        sysfuncs::CDataBase::CreateDatabase(ledger_, "libro");
        auto con = std::make_shared<ledgerengine::CInitLedgra>();
        con->SetInit("paydesk", "6.0", ledger_ + ";PWD=libro");
        ledgerengine::CLibroLedgra(con).Crear("CONTABILIDAD DEL NORTE");
        ledgerengine::CLibroLedgra(con).AgregarCuentas(
            ledgerengine::CLibroLedgra::CatalogoNomina());
        main_->INIT()->DBO().Execute("UPDATE nomEmpresa SET SalMinDF = 113.14");
        payengine::CTrabajador t;
        t.INIT(main_->INIT());
        t.TrabID(1);
        t.Nombre = "ALBA RUIZ ANA";
        t.FormaPago("q");
        t.PercBase(sysfuncs::Variant(sysfuncs::Currency(300)));
        t.SalDiaInt(sysfuncs::Variant(sysfuncs::Currency(320)));
        t.FeIngreso(sysfuncs::Date::FromYMD(1990, 1, 1));
        t.Depto = "ADM";
        t.Activo = true;
        t.Actualizar();
        ViewerStandIn();
    }
    // The ledger chosen in the company options and stored.
    void Link() {
        auto* options = Open<paydesk::FEmpOpc>(0, 2);
        ASSERT_NE(options, nullptr);
        Child<QComboBox>(options, "cboContabilidad")->setCurrentIndex(2);
        if (GetParam() == testsupport::Kind::kFile) {
            std::string own = main_->INIT()->DBO().DBPath();
            EXPECT_FALSE(options->Ubicar(own.substr(0, own.find(';'))));
            EXPECT_EQ(prompts_.messages.back().text,
                      "La contabilidad no puede estar en la base de datos de la nómina");
        }
        prompts_.inputs = {"libro"};
        ASSERT_TRUE(options->Ubicar(ledger_)) << prompts_.messages.back().text;
        EXPECT_EQ(prompts_.inputBoxes.back()[0], "Contraseña de la contabilidad:");
        EXPECT_EQ(Child<QLineEdit>(options, "txtNombreConta")->text().toStdString(),
                  "CONTABILIDAD DEL NORTE");
        ASSERT_TRUE(options->Aceptar());
        main_->Refresh();
    }
    std::string ledger_;
};

TEST_P(Accounting, LinkAccountsCloseAndProof) {
    // Without the link the worker's accounts and the proof report say so.
    auto* proof = Open<paydesk::FRepLedgra>(3, 26);
    EXPECT_EQ(prompts_.messages.back().text,
              "Configure la conexión a Brantel Contabilidad en Empresa>Opciones.");
    if (proof) proof->close();

    Link();
    EXPECT_EQ(One("SELECT UbicacionKontra FROM nomEmpresa").find("libro"), std::string::npos)
        << "no password in the company";
    ASSERT_NE(main_->INITcon(), nullptr);

    // The chart picker walks the accounts level by level.
    paydesk::FListCatCon picker;
    picker.INIT(main_->INITcon());
    QTreeWidgetItem* root = picker.Tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0).toStdString(), "CONTABILIDAD DEL NORTE");
    QTreeWidgetItem* expenses = root->child(root->childCount() - 1);
    EXPECT_EQ(expenses->text(0).toStdString(), "6100 GASTOS DE ADMINISTRACION");
    EXPECT_FALSE(picker.Choose(expenses)) << "it has sub-accounts";
    QTreeWidgetItem* salaries = expenses->child(0);
    picker.Expand(salaries);
    ASSERT_EQ(salaries->childCount(), 2);
    EXPECT_EQ(salaries->child(0)->text(0).toStdString(), "001 SUELDOS ADMINISTRACION");
    ASSERT_TRUE(picker.Choose(salaries->child(0)));
    EXPECT_EQ(picker.NoCta(), 6100);
    EXPECT_EQ(picker.NoSSCta(), 1);
    EXPECT_EQ(picker.Descripcion(), "SUELDOS ADMINISTRACION");

    // A worker's accounts.
    paydesk::FTrabLedgra accounts(main_->INITcon());
    accounts.TrabID(1, "ALBA RUIZ ANA");
    QTableWidget* upper = accounts.Grid(0);
    ASSERT_GT(upper->rowCount(), 0);
    EXPECT_EQ(upper->item(0, 1)->text().toStdString(), "Sueldo");
    const auto row = [&](QTableWidget* g, int id) {
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 0)->text().toInt() == id) return r;
        return -1;
    };
    const int salary = row(upper, 1), isr = row(upper, 101), imss = row(upper, 111);
    const auto type = [&](int grid, int r, const char* c, const char* s, const char* ss) {
        return accounts.Type(grid, r, 3, c) && accounts.Type(grid, r, 4, s) &&
               accounts.Type(grid, r, 5, ss) && accounts.Type(grid, r, 6, "000");
    };
    EXPECT_FALSE(type(0, salary, "6100", "0001", "000"));
    EXPECT_EQ(prompts_.messages.back().text, "Cuenta no afectable");
    EXPECT_FALSE(type(0, salary, "6100", "0009", "000"));
    EXPECT_EQ(prompts_.messages.back().text, "Cuenta no encontrada");
    EXPECT_FALSE(accounts.Type(0, salary, 3, "61x"));
    EXPECT_EQ(prompts_.messages.back().text, "Dato no es valido: 61x");
    ASSERT_TRUE(type(0, salary, "6100", "0001", "001"));
    EXPECT_EQ(upper->item(salary, 7)->text().toStdString(), "SUELDOS ADMINISTRACION");
    ASSERT_TRUE(type(0, isr, "2100", "0001", "000"));
    ASSERT_TRUE(type(0, imss, "2100", "0002", "000"));
    EXPECT_FALSE(accounts.Aceptar());
    EXPECT_EQ(prompts_.messages.back().text, "La contracuenta NETO A PAGAR no esta definida");
    EXPECT_EQ(One("SELECT COUNT(*) FROM nomTrabContab"), "0|");
    ASSERT_TRUE(type(1, 0, "2200", "0001", "000"));
    ASSERT_TRUE(accounts.Aceptar());
    EXPECT_EQ(One("SELECT Concepto, KontraID FROM nomTrabContab ORDER BY Concepto"),
              "1|61000001001000|101|21000001000000|111|21000002000000|400|22000001000000|");

    // The run, then its proof and the close that posts it.
    payengine::CNomina n;
    n.INIT(main_->INIT());
    n.ProcesoPreparar();
    n.Procesar("q");
    proof = Open<paydesk::FRepLedgra>(3, 26);
    ASSERT_NE(proof, nullptr);
    Child<QRadioButton>(proof, "optTrabajador")->setChecked(true);
    Type(proof, "txtDel", "000009");
    Type(proof, "txtAl", "000002");
    EXPECT_FALSE(proof->Aceptar());
    EXPECT_EQ(prompts_.messages.back().text, "El rango es incorrecto");
    Type(proof, "txtDel", "000000");
    Type(proof, "txtAl", "999999");
    ASSERT_TRUE(proof->Aceptar());
    const std::string text = Viewed();
    EXPECT_NE(text.find("POLIZA CONTABLE"), std::string::npos) << text;
    EXPECT_NE(text.find("Trabajador: 000001"), std::string::npos) << text;
    EXPECT_NE(text.find("6100-0001-001-000 SUELDOS ADMINISTRACION"), std::string::npos) << text;
    proof->close();

    QPointer<paydesk::FCierreNOM> close = Open<paydesk::FCierreNOM>(3, 3);
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->findChild<QGroupBox*>()->isEnabled()) << "the voucher frame";
    Child<QRadioButton>(close, "optTrabajador")->setChecked(true);
    Type(close, "txtReferencia", "NOM-01");
    ASSERT_TRUE(close->Aceptar());
    auto con = main_->INITcon();
    auto rs = con->DBO().OpenRS("SELECT Referencia, Cargos, Abonos FROM ctbPolizas",
                                sysfuncs::dbOpenSnapshot);
    ASSERT_FALSE(rs->IsEOF());
    EXPECT_EQ(rs->Fields(0).ToString(), "NOM-01");
    EXPECT_EQ(rs->Fields(1).ToString(), "4500");
    EXPECT_EQ(rs->Fields(2).ToString(), "4500");
    sysfuncs::CSettings s;
    s.OpenSettings("paydesk", "6.0");
    EXPECT_EQ(s.GetSettings("CierreNOM", "TipoPoliza").ToString(), "T");
    EXPECT_EQ(s.GetSettings("CierreNOM", "Referencia").ToString(), "NOM-01");
}

PAYDESK_BOTH_KINDS(Accounting);
