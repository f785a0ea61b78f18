// The logon classes and their dialogs, driven as an operator would: the
// company file chosen, created on the spot or re-keyed, the file password
// asked twice at most, the workgroup account checked, the access key.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <filesystem>

#include "dialogs_int.h"
#include "sysforms/logon.h"
#include "sysfuncs/error.h"
#include "sysfuncs/passwordhash.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/workgroup.h"
#include "testsupport/qtdrive.h"
#include "testsupport/tempdir.h"

namespace {

using sysforms::Icon;
using testsupport::Child;
using testsupport::Click;
using testsupport::ModalDriver;
using testsupport::Type;

// Gives each test its own settings directory, a recorder for the prompts and helpers that make
// real database files. The application object is created in the constructor, before any test body
// builds a widget.
class Logon : public ::testing::Test {
  protected:
    Logon() { testsupport::App(); }

    // Opens the settings afresh on each call, so an expectation reads what was stored and not what
    // an earlier object remembers. The name and version must match those the tests pass to the
    // logon classes.
    sysfuncs::CSettings Settings() {
        sysfuncs::CSettings s;
        s.OpenSettings("Nomina", "6.5");
        return s;
    }
    // A company file with one table, keyed with `password` when given.
    std::string CompanyFile(const std::string& name, const std::string& password = "") {
        const std::string path = dir_.file(name);
        // The password is given at creation, so the file has to be reopened with the same one
        // before the table can be added.
        sysfuncs::CDataBase::CreateDatabase(path, password);
        sysfuncs::CDataBase db;
        db.OpenDB(path + (password.empty() ? "" : ";PWD=" + password));
        db.Execute("CREATE TABLE nomPrueba (Id INTEGER)");
        return path;
    }
    // The error number of opening a connect string (0 when it opens).
    static long OpenError(const std::string& connect) {
        try {
            sysfuncs::CDataBase db;
            db.SetDBEngine("", "", "");
            db.OpenDB(connect);
            return 0;
        } catch (const sysfuncs::Error& e) {
            return e.Number();
        }
    }

    // Declared before config_, whose initialiser takes its path. Members are destroyed in reverse
    // order, so the variable is restored before the directory goes.
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path()};
    testsupport::ScriptedPrompts prompts_;
};

TEST_F(Logon, AccessKeyAcceptsTheUserKeyTheAdministratorKeyAndOldPlainKeys) {
    // Hashed here as the program would store them; the last two cases use a plain "Clave" instead
    // to reach the comparison for old keys.
    const std::string user = sysfuncs::HashPassword("nomina"), adm = sysfuncs::HashPassword("jefe");
    struct Case {
        const char* why;
        std::string key, admKey;
        // Each entry is one turn at the dialog, so {"otra", "nomina"} means a refusal followed by
        // a second try in the same dialog.
        std::vector<std::string> typed;  // "" after the tries: Cancelar
        bool logon;
        size_t refusals;
    } cases[] = {
        {"no key asks nothing", "", adm, {}, true, 0},
        {"the user key", user, adm, {"nomina"}, true, 0},
        {"the administrator key opens whatever was asked", user, adm, {"jefe"}, true, 0},
        {"a wrong key is refused and the dialog stays", user, adm, {"otra", "nomina"}, true, 1},
        {"an old key stored as typed is compared exactly", "Clave", "", {"clave", ""}, false, 1},
        {"an old key stored as typed", "Clave", "", {"Clave"}, true, 0},
    };
    for (const Case& c : cases) {
        // The recorder lives as long as the fixture, so without this the refusals of earlier cases
        // would be counted again.
        prompts_.messages.clear();
        std::vector<ModalDriver::Step> steps;
        for (const std::string& t : c.typed)
            steps.push_back([t](QWidget* w) {
                if (t.empty()) return Click(w, "btnCancel");
                Type(w, "txtPassword", t);
                Click(w, "btnOK");
            });
        ModalDriver driver(steps);
        sysforms::CAccessDB access;
        access.CveAcceso(c.key);
        access.CveAccesoADM(c.admKey);
        access.ShowForm();
        EXPECT_EQ(access.LogonOK(), c.logon) << c.why;
        // No step may be left over: that would mean the dialog closed earlier than the case
        // describes.
        EXPECT_EQ(driver.Left(), 0u) << c.why;
        EXPECT_EQ(prompts_.messages.size(), c.refusals) << c.why;
        for (const auto& m : prompts_.messages) {
            EXPECT_EQ(m.text, "Contraseña es incorrecta") << c.why;
            EXPECT_EQ(m.icon, Icon::kInformation) << c.why;
        }
        // The case without a key opens no dialog, so there is no first title to look at.
        if (!c.typed.empty()) {
            EXPECT_EQ(driver.Titles()[0], "Acceso a Base de Datos") << c.why;
        }
    }
}

TEST_F(Logon, AMissingFileIsCreatedOnTheSpotWithTheConfirmedPassword) {
    const std::string base = dir_.file("empresa");
    // The steps run in the order the dialogs ask for input: the file dialog, then the new password
    // dialog twice, because the first confirmation is refused. None is needed afterwards, since
    // creating the file also completes the logon.
    ModalDriver driver({
        [&](QWidget* w) {  // FOpenDB: a name without extension and a password
            Type(w, "txtDataBase", base);
            Type(w, "txtDBPassword", "secreta");
            Click(w, "btnOK");
        },
        [&](QWidget* w) {  // FNewPwd: pre-filled, the confirmation typed wrong first
            EXPECT_EQ(w->windowTitle(), "Nueva Contraseña");
            EXPECT_EQ(Child<QLineEdit>(w, "txtPassword")->text(), "secreta");
            EXPECT_TRUE(Child<QLineEdit>(w, "txtConfirm")->hasFocus());
            // Differs from "secreta" only in the case of the last letter, so the confirmation has
            // to be compared exactly.
            Type(w, "txtConfirm", "secretA");
            Click(w, "btnOK");
        },
        [&](QWidget* w) {
            Type(w, "txtConfirm", "secreta");
            Click(w, "btnOK");
        },
    });
    // Answers the question whether to create the missing file, which comes up between the first
    // and second steps.
    prompts_.answers = {sysforms::Answer::kYes};
    sysforms::COpenDB open;
    open.OpenSettings("Nomina", "6.5");
    open.ShowForm();

    ASSERT_TRUE(open.LogonOK());
    EXPECT_EQ(driver.Titles()[0], "Conexión con Base de Datos");
    ASSERT_EQ(prompts_.messages.size(), 2u);
    EXPECT_EQ(prompts_.messages[0].text,
              "No se encontro la base de datos:" + base + ".mdb\r\nDesea Crearla?");
    EXPECT_EQ(prompts_.messages[0].icon, Icon::kError);
    EXPECT_EQ(prompts_.messages[1].text,
              "Comprueba la nueva contraseña volviendo a escribirla en el cuadro de Confirmar y "
              "haciendo click en Aceptar");
    // The extension missing from the typed name has been added, and the password is part of the
    // connect string.
    EXPECT_EQ(open.DataBase(), base + ".mdb;PWD=secreta");
    EXPECT_TRUE(std::filesystem::exists(base + ".mdb"));
    // Opening with another password must fail, which proves that the file was really keyed and not
    // just created.
    EXPECT_EQ(OpenError(base + ".mdb;PWD=otra"), 3031);
    EXPECT_EQ(OpenError(open.DataBase()), 0);
    // The settings must hold the same string that the object reports, password included.
    EXPECT_EQ(Settings().DataBase(), open.DataBase());
    EXPECT_EQ(open.DataBaseType(), 2);
}

TEST_F(Logon, TheFileDialogRefusesAnEmptyNameAWrongPasswordAndStoresNothingWhenCancelled) {
    const std::string path = CompanyFile("nomina.mdb", "buena");
    // A recognisable earlier value, so that the last expectation can tell an untouched setting
    // from a cleared one.
    Settings().DataBase("anterior.mdb");
    ModalDriver driver({
        [](QWidget* w) {
            EXPECT_EQ(Child<QLineEdit>(w, "txtDataBase")->text(), "anterior.mdb");
            // A single blank has to be refused just like an empty name.
            Type(w, "txtDataBase", " ");
            Click(w, "btnOK");
        },
        [&](QWidget* w) {
            Type(w, "txtDataBase", path);
            Type(w, "txtDBPassword", "mala");
            Click(w, "btnOK");
        },
        [](QWidget* w) {
            // After a wrong password the dialog stays open with the focus on the field to correct.
            EXPECT_TRUE(Child<QLineEdit>(w, "txtDBPassword")->hasFocus());
            Click(w, "btnCancel");
        },
    });
    sysforms::COpenDB open;
    open.OpenSettings("Nomina", "6.5");
    open.ShowForm();
    EXPECT_FALSE(open.LogonOK());
    // Compares the whole list, so an extra message or a different order fails too.
    EXPECT_EQ(prompts_.Texts(),
              (std::vector<std::string>{
                  "Debe proporcionar la ubicación y nombre de una la base de datos nueva o "
                  "existente",
                  "La contraseña no es valida"}));
    EXPECT_EQ(prompts_.messages[1].icon, Icon::kWarning);
    // The path typed in the second step was a real file, yet nothing of it may be stored after a
    // cancel.
    EXPECT_EQ(Settings().DataBase(), "anterior.mdb");
}

TEST_F(Logon, ChangingTheFilePasswordRekeysTheFile) {
    const std::string path = CompanyFile("nomina.mdb", "vieja");
    // Queued as the answer to the file box that the browse button opens, so the path is never
    // typed.
    prompts_.files = {path};
    ModalDriver driver({
        [&](QWidget* w) {
            Click(w, "btnBrowseDataBase");
            Type(w, "txtDBPassword", "vieja");
            // Opens the new password dialog on top of this one, so the next step receives that
            // window and the last step is back in the file dialog.
            Click(w, "btnChangePassword");
        },
        [](QWidget* w) {  // FNewPwd, empty: focus on the first field
            EXPECT_TRUE(Child<QLineEdit>(w, "txtPassword")->hasFocus());
            Type(w, "txtPassword", "nueva");
            Type(w, "txtConfirm", "nueva");
            Click(w, "btnOK");
        },
        [](QWidget* w) { Click(w, "btnOK"); },
    });
    sysforms::COpenDB open;
    open.OpenSettings("Nomina", "6.5");
    open.ShowForm();
    ASSERT_TRUE(open.LogonOK());
    ASSERT_EQ(prompts_.fileBoxes.size(), 1u);
    // The filter is checked as the caller passes it, in the form with bars and before any
    // conversion for Qt.
    EXPECT_EQ(prompts_.fileBoxes[0].filter, "Bases de Datos de la Empresa (*.mdb)|*.mdb");
    EXPECT_EQ(open.DataBase(), path + ";PWD=nueva");
    // Both directions matter: the old password must stop working and the new one must open the
    // file.
    EXPECT_EQ(OpenError(path + ";PWD=vieja"), 3031);
    EXPECT_EQ(OpenError(path + ";PWD=nueva"), 0);
}

TEST_F(Logon, StartUpAsksForTheFilePasswordTwiceAtMost) {
    const std::string path = CompanyFile("nomina.mdb", "buena");
    struct Case {
        const char* why;
        std::vector<std::string> typed;
        bool logon;
        std::vector<std::string> messages;
    } cases[] = {
        {"two wrong answers end the logon",
         {"mala", "peor"},
         false,
         {"Contraseña es incorrecta", "Contraseña es incorrecta"}},
        {"the second answer is right", {"mala", "buena"}, true, {"Contraseña es incorrecta"}},
        {"cancelled", {""}, false, {}},
    };
    for (const Case& c : cases) {
        // Stores a password that does not open the file, which is what makes the dialog appear. It
        // is written again for each case because a successful logon replaces it.
        Settings().DataBase(path + ";PWD=recordada");
        prompts_.messages.clear();
        std::vector<ModalDriver::Step> steps;
        for (const std::string& t : c.typed)
            steps.push_back([t](QWidget* w) {
                EXPECT_EQ(w->windowTitle(), "Acceso Base de Datos de la Empresa");
                if (t.empty()) return Click(w, "btnCancel");
                Type(w, "txtPassword", t);
                Click(w, "btnOK");
            });
        ModalDriver driver(steps);
        sysforms::CLogon logon;
        logon.OpenSettings("Nomina", "6.5");
        logon.ShowForm();
        EXPECT_EQ(logon.LogonOK(), c.logon) << c.why;
        EXPECT_EQ(prompts_.Texts(), c.messages) << c.why;
        // A successful logon stores the password that worked; a failed or cancelled one keeps the
        // old string, even though it is wrong.
        EXPECT_EQ(Settings().DataBase(), path + (c.logon ? ";PWD=buena" : ";PWD=recordada"))
            << c.why;
    }
}

TEST_F(Logon, StartUpOpensTheFileDialogOnlyWhenTheStoredNameIsNoCompanyFile) {
    const std::string plain = CompanyFile("abierta.mdb");
    struct Case {
        const char* why;
        std::string stored;
        bool dialog;
    } cases[] = {
        {"nothing stored", "", true},
        {"a name without MDB", dir_.file("datos.db"), true},
        {"a company file without password asks nothing", plain, false},
    };
    for (const Case& c : cases) {
        Settings().DataBase(c.stored);
        // The same step is queued for each case; where no dialog is expected it stays unused, and
        // that is how its absence is detected.
        ModalDriver driver({[](QWidget* w) { Click(w, "btnCancel"); }},
                           std::chrono::milliseconds(200));
        sysforms::CLogon logon;
        logon.OpenSettings("Nomina", "6.5");
        logon.ShowForm();
        // Left() is 0 when the dialog took the step and 1 when the logon went through without
        // asking.
        EXPECT_EQ(driver.Left(), c.dialog ? 0u : 1u) << c.why;
        // The one step cancels, so a case that shows the dialog must end without a logon.
        EXPECT_EQ(logon.LogonOK(), !c.dialog) << c.why;
        if (c.dialog) {
            EXPECT_EQ(driver.Titles()[0], "Conexión con Base de Datos") << c.why;
        }
        EXPECT_EQ(logon.DataBaseType(), 2) << c.why;
    }
}

TEST_F(Logon, TheWorkgroupAccountIsCheckedAndStoredOnlyWhenAccepted) {
    // Made without a password, so the account dialog is the only one the steps have to answer.
    const std::string path = CompanyFile("nomina.mdb");
    const std::string workgroup = dir_.file("System.mdw");
    sysfuncs::CWorkgroup::Create(workgroup, "admin");
    sysfuncs::CWorkgroup(workgroup).AddAccount("capturista", "nomina");
    Settings().DataBase(path);
    Settings().SystemDB(workgroup);
    Settings().UserName("capturista");
    ModalDriver driver({
        [](QWidget* w) {
            EXPECT_EQ(w->windowTitle(), "Inicio de sesión");
            EXPECT_EQ(Child<QLineEdit>(w, "txtUser")->text(), "capturista");
            // The stored user name is already filled in, so the focus starts on the password.
            EXPECT_TRUE(Child<QLineEdit>(w, "txtPassword")->hasFocus());
            Type(w, "txtPassword", "equivocada");
            Click(w, "btnOK");
        },
        [](QWidget* w) {
            // A refusal moves the focus back to the user field but keeps its text; only the
            // password is typed again.
            EXPECT_TRUE(Child<QLineEdit>(w, "txtUser")->hasFocus());
            Type(w, "txtPassword", "nomina");
            Click(w, "btnOK");
        },
    });
    sysforms::CLogon logon;
    logon.OpenSettings("Nomina", "6.5");
    logon.ShowForm();
    ASSERT_TRUE(logon.LogonOK());
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "No es una cuenta o contraseña válida.");
    EXPECT_EQ(prompts_.messages[0].icon, Icon::kError);
    // Read after the logon, these show that the accepted account was written; the refused password
    // must not be found there.
    EXPECT_EQ(Settings().UserName(), "capturista");
    EXPECT_EQ(Settings().Password(), "nomina");
    // The account travels in the connect string as USER and UPWD, apart from the PWD that a file
    // password would use.
    EXPECT_EQ(Settings().DataBase(), path + ";USER=capturista;UPWD=nomina");

    // Cancelled: nothing stored changes.
    Settings().Password("");
    ModalDriver cancel({[](QWidget* w) { Click(w, "btnCancel"); }});
    sysforms::CLogon again;
    again.OpenSettings("Nomina", "6.5");
    again.ShowForm();
    EXPECT_FALSE(again.LogonOK());
    EXPECT_EQ(Settings().Password(), "");
}

TEST_F(Logon, TheWorkgroupFieldsFollowTheWorkgroupFile) {
    // Used without being shown or run as a dialog, which is enough because enabled states and
    // texts do not depend on visibility.
    sysforms::FOpenDB form;
    auto enabled = [&](const char* name) { return Child<QWidget>(&form, name)->isEnabled(); };
    form.Load("", "", "");
    EXPECT_FALSE(enabled("txtUser"));
    EXPECT_FALSE(enabled("txtPassword"));
    // Typing a workgroup path enables the account fields at once, while the path field stays open
    // so that the operator can go on editing it.
    Type(&form, "txtSystemDB", "/tmp/System.mdw");
    EXPECT_TRUE(enabled("txtUser"));
    EXPECT_TRUE(enabled("txtSystemDB"));

    sysforms::FOpenDB stored;
    stored.Load("/datos/nomina.mdb;PWD=x", "/datos/System.mdw", "capturista");
    // The connect string is cut at the password, so the field shows the bare path.
    EXPECT_EQ(Child<QLineEdit>(&stored, "txtDataBase")->text(), "/datos/nomina.mdb");
    // A workgroup file that comes from the settings is locked, unlike one typed into the field
    // above.
    EXPECT_FALSE(Child<QWidget>(&stored, "txtSystemDB")->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(&stored, "txtUser")->text(), "capturista");
    EXPECT_EQ(Child<QLineEdit>(&stored, "txtPassword")->echoMode(), QLineEdit::Password);
}

}  // namespace
