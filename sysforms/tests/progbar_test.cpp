// The progress window as long work drives it, and the splash window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "sysforms/progbar.h"
#include "sysforms/splash.h"
#include "testsupport/qtdrive.h"

namespace {

using sysfuncs::Variant;

class Progress : public ::testing::Test {
  protected:
    Progress() { testsupport::App(); }
    testsupport::ScriptedPrompts prompts_;
};

TEST_F(Progress, ValuesAreTruncatedKeptWithinTheMaximumAndShownWithPercent) {
    sysforms::CProgBar bar;
    sysfuncs::ProgressBar& work = bar;  // as an engine operation holds it
    work.Caption("Cálculo de nómina");
    work.AllowCancel(false);
    work.ShowForm();
    EXPECT_TRUE(bar.Visible());
    EXPECT_EQ(bar.Title(), "Cálculo de nómina");
    EXPECT_EQ(work.CaptionBar(), "Un momento por favor...");
    EXPECT_EQ(bar.ValueLine(), "0%");
    struct Case {
        const char* why;
        Variant value;
        int max;  // set before the value (0: leave)
        std::string line;
    } cases[] = {
        {"truncated toward zero", Variant(42.9), 0, "42%"},
        {"above the maximum shows the maximum", Variant(250), 0, "100%"},
        {"text that is no number changes nothing", Variant(std::string("mucho")), 0, "100%"},
        {"a numeric text counts", Variant(std::string("7")), 0, "7%"},
        {"the value itself, not a share of a larger maximum", Variant(300), 1000, "300%"},
        {"a non-numeric maximum is ignored", Variant(1500), -1, "1000%"},
    };
    for (const Case& c : cases) {
        if (c.max > 0) work.Max(Variant(c.max));
        if (c.max < 0) work.Max(Variant(std::string("x")));
        work.ProgessBarValue(c.value);
        EXPECT_EQ(bar.ValueLine(), c.line) << c.why;
    }
    work.HideForm();
    EXPECT_FALSE(bar.Visible());
}

TEST_F(Progress, MinimisedTheTitleCarriesTheProgress) {
    sysforms::CProgBar bar;
    bar.Caption("Cierre de nómina");
    bar.ShowForm();
    bar.ProgessBarValue(Variant(10));
    bar.Window()->close();  // the close box only minimises
    EXPECT_TRUE(bar.Window()->isMinimized());
    EXPECT_EQ(bar.Title(), "10% Completado");
    bar.ProgessBarValue(Variant(35));
    EXPECT_EQ(bar.Title(), "35% Completado");
    bar.Window()->showNormal();
    EXPECT_EQ(bar.Title(), "Cierre de nómina");
}

TEST_F(Progress, CancellingAsksAndOnlyYesStopsTheWork) {
    sysforms::CProgBar bar;
    int abandoned = 0;
    bar.QueryAbandon([&] { ++abandoned; });
    bar.Caption("Recibos");
    const int small = bar.Window()->height();
    bar.AllowCancel(true);
    EXPECT_TRUE(bar.CancelVisible());
    EXPECT_GT(bar.Window()->height(), small);
    bar.ShowForm();

    auto* cancel = testsupport::Child<QPushButton>(bar.Window(), "btnCancel");
    prompts_.answers = {sysforms::Answer::kNo};
    cancel->click();
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, "Esta seguro que desea cancelar?");
    EXPECT_EQ(prompts_.messages[0].title, "Recibos");
    EXPECT_EQ(prompts_.messages[0].icon, sysforms::Icon::kQuestion);
    EXPECT_FALSE(bar.Canceled());
    EXPECT_TRUE(bar.Visible());
    EXPECT_EQ(abandoned, 0);

    prompts_.answers = {sysforms::Answer::kYes};
    cancel->click();
    EXPECT_TRUE(bar.Canceled());
    EXPECT_EQ(abandoned, 1);
    EXPECT_EQ(bar.Window(), nullptr);
    // The work goes on polling and reporting without a window.
    bar.ProgessBarValue(Variant(80));
    bar.CaptionBar("sigue");
    EXPECT_TRUE(bar.Canceled());

    sysforms::CProgBar hidden;
    hidden.AllowCancel(true);
    hidden.AllowCancel(false);
    EXPECT_FALSE(hidden.CancelVisible());
    EXPECT_EQ(hidden.Window()->height(), small);
}

TEST_F(Progress, TheSplashShowsItsLinesAndShrinksALongName) {
    sysforms::CSplash splash;
    EXPECT_EQ(splash.VersionText(), "");
    EXPECT_EQ(splash.StateText(), "");
    splash.ProductName("paydesk");
    const int full = splash.NamePointSize();
    EXPECT_TRUE(splash.NameFits());
    splash.ProductVersion("6.5");
    splash.ProductState("Versión de evaluación");
    EXPECT_EQ(splash.VersionText(), "Versión 6.5");
    EXPECT_EQ(splash.StateText(), "Versión de evaluación");
    splash.ShowForm();
    EXPECT_TRUE(splash.Window()->isVisible());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    splash.ProductName("paydesk Nómina, Seguro Social y Dispersión Bancaria Empresarial");
    EXPECT_LT(splash.NamePointSize(), full);
    EXPECT_TRUE(splash.NameFits());
    splash.ProductName("paydesk");
    EXPECT_EQ(splash.NamePointSize(), full);
}

}  // namespace
