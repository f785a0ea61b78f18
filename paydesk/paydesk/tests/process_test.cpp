// The period cycle's screens on both database kinds: a run with its private
// trace handed to the viewer, the close that empties its list, and the
// screens that have nothing to offer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <chrono>
#include <fstream>
#include <thread>

#include "../src/nomina/proceso.h"
#include "payengine/nomina.h"
#include "payengine/registros.h"
#include "screen_fixture.h"
#include "sysfuncs/settings.h"
#include "testsupport/tempdir.h"

using testsupport::Child;
using testsupport::Click;
using testsupport::Type;

class Process : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        temp_ = std::make_unique<testsupport::ScopedEnv>("TEMP", files_.Dir().path());
        // The viewer's stand-in writes down its arguments.
        args_ = files_.Dir().file("visor.args");
        const std::string viewer = files_.Dir().file("visor.sh");
        std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << args_
                              << ".tmp' && mv '" << args_ << ".tmp' '" << args_ << "'\n";
        ::chmod(viewer.c_str(), 0700);
        sysfuncs::CSettings s;
        s.OpenSettings("paydesk", "6.0");
        s.SaveSettings("General", "VisorReportes", viewer);
        auto& db = main_->INIT()->DBO();
        db.Execute("UPDATE nomEmpresa SET SalMinDF = 113.14");
        for (int id : {1, 2}) {
            payengine::CTrabajador t;
            t.INIT(main_->INIT());
            t.TrabID(id);
            t.Nombre = "TRABAJADOR " + std::to_string(id);
            t.FormaPago("q");
            t.PercBase(sysfuncs::Variant(sysfuncs::Currency(300 + 100 * id)));
            t.SalDiaInt(sysfuncs::Variant(sysfuncs::Currency(320 + 100 * id)));
            t.FeIngreso(sysfuncs::Date::FromYMD(1990, 1, 1));
            t.Depto = "ADM";
            t.Activo = true;
            t.Actualizar();
        }
    }
    // The viewer's arguments, one "[arg]" a line (waits for them).
    std::string ViewerArgs() {
        for (int i = 0; i < 1000 && !std::ifstream(args_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::string text = testsupport::ReadFile(args_);
        std::remove(args_.c_str());
        return text;
    }
    std::unique_ptr<testsupport::ScopedEnv> temp_;
    std::string args_;
};

TEST_P(Process, RunWithItsTraceThenCloseTheList) {
    auto* run = Open<paydesk::FProceso>(3, 1);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->windowTitle().toStdString(), "[8]Proceso de Nómina");
    const std::string period = Child<QLabel>(run, "lblPeriodo")->text().toStdString();
    EXPECT_EQ(period.rfind("Período No. 01 Del ", 0), 0u) << period;
    EXPECT_TRUE(Child<QLabel>(run, "lblStatus")->isHidden()) << "nothing pending";
    EXPECT_TRUE(Child<QPushButton>(run, "btnRegistro")->isHidden()) << "no trace yet";

    Type(run, "txtFactor", "0");
    EXPECT_FALSE(run->Aceptar());
    EXPECT_EQ(prompts_.messages.back().text, "Debe ser mayor que cero");
    Type(run, "txtFactor", "2.0000");
    Child<QCheckBox>(run, "chkRegistro")->setChecked(true);
    ASSERT_TRUE(run->Aceptar());
    EXPECT_EQ(One("SELECT COUNT(DISTINCT TrabID) FROM nomNominaq"), "2|");
    // A private trace of its own, opened in the viewer.
    const std::string trace = run->Trace();
    ASSERT_FALSE(trace.empty());
    struct stat st {};
    ASSERT_EQ(::stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(trace.substr(trace.size() - 4), ".TMP");
    EXPECT_EQ(ViewerArgs(),
              "[" + trace + "]\n[paydesk]\n[6.0]\n[-s]\n[paydesk - Proceso de Nómina]\n");
    EXPECT_FALSE(Child<QPushButton>(run, "btnRegistro")->isHidden());
    EXPECT_EQ(Child<QLabel>(run, "lblStatus")->text().toStdString(), "Reproceso");
    EXPECT_FALSE(Child<QCheckBox>(run, "chkAjuste")->isChecked()) << "a re-run adjusts nothing";
    // A second run without a trace opens nothing.
    Child<QCheckBox>(run, "chkRegistro")->setChecked(false);
    ASSERT_TRUE(run->Aceptar());
    EXPECT_TRUE(run->Trace().empty());
    run->close();

    QPointer<paydesk::FCierreNOM> close = Open<paydesk::FCierreNOM>(3, 3);
    ASSERT_NE(close, nullptr);
    auto* list = Child<QComboBox>(close, "cboFPago");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0).toStdString(), "Quincena");
    EXPECT_FALSE(close->findChild<QGroupBox*>()->isEnabled()) << "no accounting link: no voucher";
    const std::string caption = Child<QLineEdit>(close, "txtConcepto")->text().toStdString();
    EXPECT_EQ(caption.rfind("Quincena No.: 01 Del ", 0), 0u) << caption;
    ASSERT_TRUE(close->Aceptar());
    QApplication::processEvents();
    EXPECT_TRUE(close.isNull() || !close->isVisible()) << "its list is empty";
    EXPECT_EQ(One("SELECT COUNT(*) FROM nomMovimientos"), "0|");

    // Nothing processed: the close says so and goes away when activated.
    QPointer<paydesk::FCierreNOM> again = Open<paydesk::FCierreNOM>(3, 3);
    EXPECT_EQ(prompts_.messages.back().text, "No se proceso Nómina");
    if (again) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(again, &activate);
        QApplication::processEvents();
    }
    EXPECT_TRUE(again.isNull() || !again->isVisible());
}

TEST_P(Process, AYearWaitingForItsAnnualClose) {
    QPointer<paydesk::FActSDI> sdi = Open<paydesk::FActSDI>(3, 4);
    EXPECT_EQ(prompts_.messages.back().text,
              "No hay períodos que se encuentren en Fin de Bimestre");
    QPointer<paydesk::FCierreAnual> none = Open<paydesk::FCierreAnual>(0, 3);
    EXPECT_EQ(prompts_.messages.back().text, "No hay Períodos en Cierre Anual");
    for (QWidget* w : {static_cast<QWidget*>(sdi.data()), static_cast<QWidget*>(none.data())})
        if (w) w->close();

    main_->INIT()->DBO().Execute("UPDATE nomProceso SET CveProc = 2026 WHERE ID = 'q'");
    auto* run = Open<paydesk::FProceso>(3, 1);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(Child<QLabel>(run, "lblStatus")->text().toStdString(),
              "NO HA EFECTUADO EL CIERRE ANUAL");
    EXPECT_FALSE(Child<QPushButton>(run, "btnAceptar")->isEnabled());
    run->close();

    auto* year = Open<paydesk::FCierreAnual>(0, 3);
    ASSERT_NE(year, nullptr);
    auto* list = Child<QComboBox>(year, "cboFPago");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->itemText(0).toStdString(), "Quincena");
    prompts_.answers = {sysforms::Answer::kNo};
    EXPECT_FALSE(year->Aceptar());
    EXPECT_EQ(prompts_.messages.back().text, "Este proceso actualiza el sistema, desea continuar?");
    EXPECT_EQ(prompts_.messages.back().helpContext, 140);
    EXPECT_EQ(One("SELECT CveProc FROM nomProceso WHERE ID = 'q'"), "2026|")
        << "No changes nothing";
}

// Another desktop closed the period after the list was made: the close
// says so and drops the pay form instead of closing the next period.
TEST_P(Process, ThePayFormIsCheckedAgainBeforeTheClose) {
    payengine::CNomina n;
    n.INIT(main_->INIT());
    n.ProcesoPreparar();
    n.Procesar("q");
    QPointer<paydesk::FCierreNOM> close = Open<paydesk::FCierreNOM>(3, 3);
    ASSERT_NE(close, nullptr);
    payengine::CNomina other;
    other.INIT(testsupport::CompanyFiles::Open(connect_));
    other.CierrePreparar();
    other.Cerrar("q");
    EXPECT_FALSE(close->Aceptar());
    EXPECT_EQ(prompts_.messages.back().text,
              "La nómina de Quincena ya no está procesada: se quita de la lista");
    QApplication::processEvents();
    EXPECT_TRUE(close.isNull() || !close->isVisible());
    payengine::CNomina after;
    after.INIT(main_->INIT());
    EXPECT_EQ(after.NoPeriodo(sysfuncs::Variant("q")), 2) << "closed once";
}

PAYDESK_BOTH_KINDS(Process);
