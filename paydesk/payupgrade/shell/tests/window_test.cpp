// The migration window: it opens on the settings' company, takes the
// control file, asks before replacing and for the administrator's key,
// shows errors with the choice of going back, and sums up what it did.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "payengine/acceso.h"
#include "payupgrade/fmain.h"
#include "sysfuncs/settings.h"
#include "testsupport/company.h"
#include "testsupport/oldcompany.h"
#include "testsupport/qtdrive.h"
#include "testsupport/tempdir.h"

namespace {

using testsupport::ModalDriver;

// Each test starts from a fresh keyed company without workers, named by the settings, and from an
// old company written under the zarvo folder. The settings have to be stored before a test builds
// FMain, because the window opens on the company they name.
class Window : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::App();
        connect_ = files_.NewKeyedCompany("destino.mdb", "k");
        sysfuncs::CSettings s;
        s.OpenSettings("paydesk", "6.0");
        s.DataBase(connect_);
        s.DataBaseType(2);
        root_ = files_.Dir().file("zarvo");
        control_ = testsupport::OldCompany::Write(root_);
        // Maps the DOS drive C to the old company's root, so that a control file entry such as
        // C:\X is looked for under that folder.
        s.SaveSettings("Migracion", "Unidad C", root_);
        // Counts the requests to end the program instead of ending the test run; the error test
        // checks that the count stays at 0.
        payupgrade::SetEndProgram([this] { ++ended_; });
    }
    // The hook captures this fixture, so it has to be cleared before the fixture is destroyed.
    void TearDown() override { payupgrade::SetEndProgram({}); }
    // Opens the company again through a connection of its own, so the count shows what was
    // committed and not what the window holds in memory.
    long Workers() {
        auto init = testsupport::CompanyFiles::Open(connect_);
        return init->DBO().OpenRS("SELECT COUNT(*) FROM nomTrabajadores")->Fields(0).ToLong();
    }
    // A step that types a key into the access dialog and accepts it.
    static ModalDriver::Step Key(const std::string& key) {
        // The key is captured by value because the step runs later, when the dialog is already
        // open and Key has returned.
        return [key](QWidget* w) {
            w->findChild<QLineEdit*>("txtPassword")->setText(QString::fromStdString(key));
            for (auto* b : w->findChildren<QPushButton*>())
                if (b->text().contains("Aceptar")) b->click();
        };
    }

    // Has to stay ahead of state_, whose initializer calls files_.Dir(): members are built in the
    // order they are declared.
    testsupport::CompanyFiles files_;
    // Sends the program's state folder into the test's own directory, where the first test then
    // reads payupgradeerr.log.
    testsupport::ScopedEnv state_{"XDG_STATE_HOME", files_.Dir().file("state")};
    std::string connect_, root_, control_;
    int ended_ = 0;
};

// Walks the normal path twice over the same window: first with No, which must leave the company as
// it was, then with Yes, which migrates the four sample workers.
TEST_F(Window, ChosenControlFileReplacesTheCompanyAfterAsking) {
    testsupport::ScriptedPrompts prompts;
    payupgrade::FMain w;
    EXPECT_EQ(w.windowTitle().toStdString(), "Actualización Nómina (" PAYDESK_TEST_VERSION ")");
    EXPECT_NE(w.findChild<QLabel*>("lblBase")->text().toStdString().find("destino.mdb"),
              std::string::npos);
    EXPECT_EQ(w.DataBase(), files_.Dir().file("destino.mdb"));
    // The help book's page of this program is there.
    const std::string help = payupgrade::HelpUrl();
    const std::string book = help.substr(7, help.find('#') - 7);
    EXPECT_NE(testsupport::ReadFile(book).find("id=\"actualizacion\""), std::string::npos) << help;

    EXPECT_FALSE(w.findChild<QCheckBox*>("chkImpuestos")->isChecked())
        << "the company's own tax tables stay unless asked";
    // Scripted answers are queued before the click, since the click returns only after the prompt
    // has been answered.
    prompts.files.push_back(control_);
    testsupport::Click(&w, "cmdExaminar");
    ASSERT_EQ(prompts.fileBoxes.size(), 1u);
    EXPECT_NE(prompts.fileBoxes[0].filter.find("ZARVO*.DRV"), std::string::npos);
    EXPECT_EQ(w.findChild<QLineEdit*>("txtPath")->text().toStdString(), control_);

    prompts.answers.push_back(sysforms::Answer::kNo);
    testsupport::Click(&w, "cmdAceptar");
    EXPECT_EQ(Workers(), 0) << "No changes nothing";
    EXPECT_EQ(prompts.beeps, 1);
    EXPECT_EQ(prompts.messages.back().text,
              "Esta operación elmina los datos actuales de la Base de Datos.\r\n\r\nEsta seguro "
              "que desea continuar?");

    prompts.answers.push_back(sysforms::Answer::kYes);
    testsupport::Click(&w, "cmdAceptar");
    EXPECT_EQ(Workers(), 4);
    EXPECT_FALSE(w.Busy());
    // The last message is the closing summary, whose first line Summary::Lines builds from the
    // worker count.
    EXPECT_NE(prompts.messages.back().text.find("Trabajadores: 4"), std::string::npos)
        << prompts.messages.back().text;
    const std::string log =
        testsupport::ReadFile(files_.Dir().file("state/paydesk/payupgradeerr.log"));
    EXPECT_NE(log.find("Migración terminada"), std::string::npos);
    // The accumulator step composes this name from the letter q and month 3, so the log carries
    // details of single files besides the totals.
    EXPECT_NE(log.find("nomacq03.dbf"), std::string::npos);
}

// A required file is missing, so the migration stops while it is still gathering files, before its
// first transaction. The window must then be usable again.
TEST_F(Window, AnErrorGoesBackToTheWindowWithNothingChanged) {
    testsupport::ScriptedPrompts prompts;
    payupgrade::FMain w;
    std::filesystem::remove(root_ + "/DAT/nomcatdb.dbf");
    testsupport::Type(&w, "txtPath", control_);
    prompts.answers.push_back(sysforms::Answer::kYes);
    std::string shown;
    // The error dialog is modal and blocks the click on cmdAceptar, so the step that reads it and
    // presses btnContinue is registered beforehand.
    ModalDriver driver({[&](QWidget* d) {
        shown = d->findChild<QWidget*>("txtError")->property("plainText").toString().toStdString();
        testsupport::Click(d, "btnContinue");
    }});
    testsupport::Click(&w, "cmdAceptar");
    // The first text comes from StageData, which names the file it lacks; the second is the error
    // source that Stop sets.
    EXPECT_NE(shown.find("No se encontro Trabajadores: nomcatdb.dbf"), std::string::npos) << shown;
    EXPECT_NE(shown.find("nomUpgrade"), std::string::npos) << shown;
    EXPECT_FALSE(w.Busy());
    EXPECT_TRUE(w.findChild<QPushButton*>("cmdAceptar")->isEnabled());
    EXPECT_EQ(Workers(), 0);
    // Going back must not reach the hook that ends the program.
    EXPECT_EQ(ended_, 0);
}

// Covers three moments of the same window: the key refused when it opens, refused again on
// accepting, and finally given.
TEST_F(Window, OnlyTheAdministratorsKeyLetsItReplace) {
    {
        // The block closes this connection before the window opens the same company.
        auto init = testsupport::CompanyFiles::Open(connect_);
        // The column holds the stored form of the key, so the plain text adm1 has to go through
        // StoreAccessKey first.
        init->DBO().Execute("UPDATE nomEmpresa SET CveAccesoADM = '" +
                            payengine::StoreAccessKey("adm1") + "'");
    }
    testsupport::ScriptedPrompts prompts;
    // Held by pointer because the constructor itself opens the access dialog and must run inside a
    // driver's scope, while the window has to outlive that scope.
    std::unique_ptr<payupgrade::FMain> w;
    {
        ModalDriver driver({[](QWidget* d) { testsupport::Click(d, "btnCancel"); }});
        w = std::make_unique<payupgrade::FMain>();
    }
    testsupport::Type(w.get(), "txtPath", control_);
    {
        // Cancelling here refuses only the replacement: the window stays open and the same button
        // is tried again below.
        ModalDriver driver({[](QWidget* d) { testsupport::Click(d, "btnCancel"); }});
        testsupport::Click(w.get(), "cmdAceptar");
    }
    EXPECT_EQ(prompts.messages.back().text,
              "Se necesita la clave del administrador de la empresa para reemplazar sus datos.");
    EXPECT_EQ(Workers(), 0);
    // Answers the question about replacing the data, which still comes even with the right key.
    prompts.answers.push_back(sysforms::Answer::kYes);
    {
        ModalDriver driver({Key("adm1")});
        testsupport::Click(w.get(), "cmdAceptar");
    }
    EXPECT_EQ(Workers(), 4);
}

// Switches the window to a database that does not exist yet and migrates into it, then checks that
// the company of the settings was not the one filled.
TEST_F(Window, AnotherDatabaseWithoutTablesIsOfferedTheirCreation) {
    testsupport::ScriptedPrompts prompts;
    payupgrade::FMain w;
    const std::string fresh = files_.Dir().file("nueva.mdb");
    // The file does not exist: created; it has no tables: they are created.
    prompts.answers = {sysforms::Answer::kYes, sysforms::Answer::kYes, sysforms::Answer::kYes};
    {
        ModalDriver driver({[&](QWidget* d) {
            testsupport::Type(d, "txtDataBase", fresh);
            testsupport::Click(d, "btnOK");
        }});
        testsupport::Click(&w, "cmdAbrir");
    }
    EXPECT_EQ(w.DataBase(), fresh);
    EXPECT_NE(w.findChild<QLabel*>("lblBase")->text().toStdString().find("nueva.mdb"),
              std::string::npos);
    const auto texts = prompts.Texts();
    ASSERT_GE(texts.size(), 2u);
    // Index 1 is the second prompt; the first one offered to create the file itself. The third Yes
    // is left for the replacement question below.
    EXPECT_EQ(texts[1],
              "La Base de Datos no tiene todos los componentes del sistema de Nómina. Desea "
              "crearlos?");
    testsupport::Type(&w, "txtPath", control_);
    testsupport::Click(&w, "cmdAceptar");
    auto init = testsupport::CompanyFiles::Open(fresh);
    EXPECT_EQ(init->DBO().OpenRS("SELECT COUNT(*) FROM nomTrabajadores")->Fields(0).ToLong(), 4);
    EXPECT_EQ(Workers(), 0) << "the first company is untouched";
}

}  // namespace
