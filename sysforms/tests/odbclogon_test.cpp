// The ODBC connection dialog against a real PostgreSQL server reached through
// a private unixODBC configuration: data sources listed, a refused account,
// an unregistered data source registered from the dialog, the driver's
// prompt cancelled, and a PostgreSQL server answering as kind 4.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "dialogs_int.h"
#include "sysforms/logon.h"
#include "sysfuncs/settings.h"
#include "testsupport/pgserver.h"
#include "testsupport/qtdrive.h"
#include "testsupport/tempdir.h"

namespace {

using sysforms::Icon;
using testsupport::Child;
using testsupport::Click;
using testsupport::ModalDriver;
using testsupport::Type;

class OdbcLogon : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::App();
        if (!Server().Ok()) GTEST_SKIP() << Server().Error();
    }
    static testsupport::PgServer& Server() { return testsupport::PgServer::Shared(); }
    sysfuncs::CSettings Settings() {
        sysfuncs::CSettings s;
        s.OpenSettings("Nomina", "6.5");
        return s;
    }
    // Fills the account of the test server and accepts.
    static ModalDriver::Step Login(const std::string& password) {
        return [password](QWidget* w) {
            Type(w, "txtUid", Server().User());
            Type(w, "txtPassword", password);
            Type(w, "txtDataBase", Server().Database());
            Click(w, "btnOK");
        };
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path()};
    testsupport::ScriptedPrompts prompts_;
};

TEST_F(OdbcLogon, TheListsAndTheFieldsFollowTheChosenDataSource) {
    sysforms::FODBCLogon form;
    auto* dsn = Child<QComboBox>(&form, "cboDsn");
    auto* drivers = Child<QComboBox>(&form, "cboDriver");
    EXPECT_EQ(dsn->itemText(0), "(None)");
    EXPECT_GE(dsn->findText(QString::fromStdString(Server().Dsn())), 0);
    EXPECT_GE(drivers->findText(QString::fromStdString(Server().Driver())), 0);
    EXPECT_EQ(dsn->currentText(), "(None)");
    EXPECT_TRUE(Child<QWidget>(&form, "txtServer")->isEnabled());

    sysfuncs::CODBCConnectParts parts;
    parts.Connect("ODBC;DSN=" + Server().Dsn() + ";UID=nomina;PWD=x;Database=empresa;");
    form.Connect(parts);
    EXPECT_EQ(dsn->currentText().toStdString(), Server().Dsn());
    EXPECT_EQ(Child<QLineEdit>(&form, "txtUid")->text(), "nomina");
    EXPECT_EQ(Child<QLineEdit>(&form, "txtDataBase")->text(), "empresa");
    EXPECT_FALSE(Child<QWidget>(&form, "txtServer")->isEnabled());
    EXPECT_FALSE(drivers->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&form, "btnRegister")->isEnabled());

    Type(&form, "cboDsn", "sin_registrar");
    EXPECT_TRUE(Child<QWidget>(&form, "btnRegister")->isEnabled());
    Type(&form, "cboDsn", "(None)");
    EXPECT_TRUE(Child<QWidget>(&form, "txtServer")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(&form, "btnRegister")->isEnabled());
    Type(&form, "cboDsn", "");
    Click(&form, "btnRegister");
    EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{"Escriba un DSN"});
}

TEST_F(OdbcLogon, ARefusedAccountIsAskedAgainAndAPostgreSQLServerIsKindFour) {
    ModalDriver driver({
        [](QWidget* w) {
            Type(w, "cboDsn", Server().Dsn());
            Login("equivocada")(w);
        },
        Login(Server().Password()),
    });
    sysforms::CODBCLogon odbc;
    odbc.OpenSettings("Nomina", "6.5");
    odbc.ShowForm();
    ASSERT_TRUE(odbc.LogonOK());
    EXPECT_EQ(driver.Titles()[0], "Conexión ODBC");
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "Parámetros no válidos, inténtelo de nuevo");
    EXPECT_EQ(prompts_.messages[0].icon, Icon::kWarning);
    EXPECT_EQ(prompts_.beeps, 1);
    EXPECT_EQ(odbc.DataBaseType(), 4);
    EXPECT_EQ(odbc.DataSource(), Server().Dsn());
    EXPECT_EQ(Settings().DataBase(), odbc.Connect());
    EXPECT_EQ(Settings().UserName(), Server().User());

    // At the next start-up the stored data source needs only the account.
    Settings().DataBaseType(4);
    ModalDriver again({[](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Inicio de sesión");
        Type(w, "txtPassword", Server().Password());
        Click(w, "btnOK");
    }});
    sysforms::CLogon logon;
    logon.OpenSettings("Nomina", "6.5");
    logon.ShowForm();
    EXPECT_TRUE(logon.LogonOK());
    EXPECT_EQ(logon.DataBaseType(), 4);
}

TEST_F(OdbcLogon, AnUnregisteredDataSourceIsRegisteredFromTheDialog) {
    prompts_.inputs = {Server().Driver()};
    ModalDriver driver({
        [](QWidget* w) {
            Type(w, "cboDsn", "nomina_nueva");
            Login(Server().Password())(w);
        },
        [](QWidget* w) {  // the driver's settings
            Type(w, "txtServer", "127.0.0.1");
            Type(w, "txtPort", std::to_string(Server().Port()));
            Type(w, "txtDataBase", Server().Database());
            Click(w, "btnOK");
        },
        [](QWidget* w) {
            EXPECT_EQ(Child<QLineEdit>(w, "txtUid")->text(), "");  // emptied
            EXPECT_FALSE(Child<QWidget>(w, "btnRegister")->isEnabled());
            Login(Server().Password())(w);
        },
    });
    sysforms::CODBCLogon odbc;
    odbc.ShowForm();
    EXPECT_EQ(driver.Left(), 0u);
    ASSERT_TRUE(odbc.LogonOK());
    EXPECT_EQ(odbc.DataSource(), "nomina_nueva");
    EXPECT_EQ(odbc.DataBaseType(), 4);
    EXPECT_EQ(prompts_.Texts(),
              (std::vector<std::string>{
                  "El origen de datos no está registrado, deberá hacerlo manualmente",
                  "El origen de datos se ha registrado con éxito, se procederá a abrir"}));
    ASSERT_EQ(prompts_.inputBoxes.size(), 1u);
    EXPECT_EQ(prompts_.inputBoxes[0],
              (std::vector<std::string>{
                  "Introduzca el nombre del controlador desde el archivo ODBCINST.INI:",
                  "Nombre del controlador", "SQL Server"}));
}

TEST_F(OdbcLogon, CancellingTheDriversPromptClosesTheDialogAsCancelled) {
    Settings().DataBase("ODBC;DSN=anterior;UID=a;PWD=b;");
    prompts_.inputs = {Server().Driver()};
    ModalDriver driver({
        [](QWidget* w) {
            Type(w, "cboDsn", "otra_nueva");
            Login(Server().Password())(w);
        },
        [](QWidget* w) { Click(w, "btnCancel"); },
    });
    sysforms::CODBCLogon odbc;
    odbc.OpenSettings("Nomina", "6.5");
    odbc.ShowForm();
    EXPECT_FALSE(odbc.LogonOK());
    EXPECT_EQ(driver.Left(), 0u);
    EXPECT_EQ(driver.Abandoned(), 0);
    EXPECT_EQ(Settings().DataBase(), "ODBC;DSN=anterior;UID=a;PWD=b;");
}

}  // namespace
