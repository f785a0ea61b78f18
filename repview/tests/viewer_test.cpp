// The viewer window and start-up driven as an operator would: the usage
// message, loading, search, keys, font steps, the printer dialog, printing
// to the built-in PDF printer (checked with pdftotext and pdffonts), saving
// a copy, deleting on exit, and the text report writer starting it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "formprint/printers.h"
#include "payreports/printer.h"
#include "reportview.h"
#include "sysfuncs/settings.h"
#include "testsupport/qtdrive.h"
#include "testsupport/tempdir.h"
#include "viewer.h"

namespace {

using testsupport::ModalDriver;
using testsupport::Shell;

// The text of each page of a PDF.
std::vector<std::string> PdfPages(const std::string& pdf) {
    // Error output is discarded, so a missing PDF gives no pages and shows up as a wrong page
    // count in the caller.
    const std::string text = Shell("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::vector<std::string> pages;
    size_t from = 0;
    // pdftotext ends each page with a form feed, so a page is the text before one, and whatever
    // follows the last form feed is not a page.
    for (size_t ff; (ff = text.find('\f', from)) != std::string::npos; from = ff + 1)
        pages.push_back(text.substr(from, ff - from));
    return pages;
}

size_t CountLines(const std::string& page) {
    return static_cast<size_t>(std::count(page.begin(), page.end(), '\n'));
}

// Gives each test its own folder for reports, settings and PDFs, and scripted answers in place of
// message and file boxes. The messages add up over a whole test, even across several viewers, so
// the tests check running totals.
class Viewer : public ::testing::Test {
  protected:
    Viewer() {
        testsupport::App();
        sysfuncs::CSettings printing;
        printing.OpenSettings("formprint", "1.0");
        // Sends the built-in printer's files to the folder where Pdf() looks for them.
        printing.SaveSettings("General", "PdfFolder", dir_.file("pdf"));
    }
    // A report of `lines` numbered lines ("Renglon n ...").
    std::string Report(int lines, const char* name = "1459.TMP") {
        std::string bytes;
        for (int i = 1; i <= lines; ++i)
            bytes +=
                "Renglon " + std::to_string(i) + (i % 10 == 0 ? " TOTAL parcial" : "") + "\r\n";
        return Write(bytes, name);
    }
    std::string Write(const std::string& bytes, const char* name) {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Starts the viewer on a report with the window shown.
    repview::FMain* Open(repview::CViewer& v, const std::string& file, const char* flag = "1",
                         const std::string& module = "") {
        // The arguments follow the order the report writer uses: file, delete flag, a skipped word
        // and a number. The flag defaults to "1", so a test that needs the file afterwards has to
        // pass "0".
        std::vector<std::string> args = {file, flag, "Nomina", "6.5"};
        if (!module.empty()) args.insert(args.end(), {"-s", module});
        // No exit code means that the window is up. The viewer owns that window, so the returned
        // pointer is good only while v lives.
        EXPECT_FALSE(v.Start(args).has_value());
        return v.Window();
    }
    // Reads the stored value straight from one section, without the fallback to "Startup", so a
    // test can tell which section was written. A missing key gives "".
    static std::string Setting(const std::string& module, const std::string& key) {
        sysfuncs::CSettings s;
        s.OpenSettings(repview::CViewerSettings::kApplication, "1.0");
        const sysfuncs::Variant v = s.GetSettings(module, key);
        return v.IsEmpty() ? "" : v.ToString();
    }
    std::string Pdf(const char* base = "1459") { return dir_.file("pdf") + "/" + base + ".pdf"; }

    // The folder has to be declared before config_, which takes its path while being built. Both
    // exist before the constructor body runs, so the settings saved there already go to the test's
    // folder.
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path()};
    testsupport::ScriptedPrompts prompts_;
};

// The two failures have different exit codes: 2 when the arguments do not parse, 1 when the report
// cannot be loaded. The second message is at index 1 because the first viewer's usage box is still
// in the list.
TEST_F(Viewer, StartUpShowsUsageOrTheFailureAndEnds) {
    repview::CViewer usage;
    EXPECT_EQ(usage.Start({Report(3)}), 2);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, repview::UsageMessage());
    EXPECT_EQ(prompts_.messages[0].title, "Vista Preliminar");
    EXPECT_EQ(prompts_.beeps, 1);

    repview::CViewer missing;
    const std::string absent = dir_.file("no.TMP");
    EXPECT_EQ(missing.Start({absent, "1", "Nomina", "6.5"}), 1);
    ASSERT_EQ(prompts_.messages.size(), 2u);
    EXPECT_EQ(prompts_.messages[1].title, "Falla Critica");
    EXPECT_EQ(prompts_.messages[1].text,
              "Ocurrió el siguiente error:\r\n\r\nNo se encontró el "
              "archivo: " +
                  absent + "\r\n");
    EXPECT_EQ(prompts_.messages[1].icon, sysforms::Icon::kWarning);
}

TEST_F(Viewer, TheFileIsDeletedOnExitOnlyWhenAskedAndThePlacementIsKept) {
    const std::string kept = Report(5, "kept.TMP"), dropped = Report(5, "dropped.TMP");
    {
        // Each viewer has its own block, so the first is gone before its results are checked and
        // the second one starts.
        repview::CViewer v;
        repview::FMain* w = Open(v, kept, "0");
        EXPECT_EQ(w->windowTitle().toStdString(), "[" + kept + "] - Vista Preliminar");
        EXPECT_FALSE(w->Action("mnuDelete")->isVisible());
        w->resize(700, 400);
        w->close();
    }
    EXPECT_TRUE(std::filesystem::exists(kept));
    // The width is stored converted: 700 * 1440 / 96 = 10500. It lands in "Startup" because this
    // viewer was opened without a module.
    EXPECT_EQ(Setting("Startup", "Width"), std::to_string(700 * 1440 / 96));
    {
        repview::CViewer v;
        repview::FMain* w = Open(v, dropped);
        EXPECT_TRUE(w->Action("mnuDelete")->isVisible());
        EXPECT_TRUE(w->Action("mnuDelete")->isChecked());
        EXPECT_EQ(w->width(), 700);  // the saved size comes back
        w->Action("mnuExit")->trigger();
    }
    EXPECT_FALSE(std::filesystem::exists(dropped));
}

TEST_F(Viewer, SearchGoesForwardFromTheLineAfterTheTopLine) {
    repview::CViewer v;
    repview::FMain* w = Open(v, Report(35));
    repview::ReportView* view = w->View();
    // The driver is set up before Find is called, because the dialog is modal and Find does not
    // return until it is closed.
    ModalDriver driver({[](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Busqueda");
        testsupport::Type(d, "txtFind", "total");
        testsupport::Click(d, "btnOK");
    }});
    w->Find();
    EXPECT_EQ(view->TopLine(), 10u);
    EXPECT_TRUE(view->Highlighted());
    w->FindNext();
    EXPECT_EQ(view->TopLine(), 20u);
    w->FindNext();
    w->FindNext();
    EXPECT_EQ(view->TopLine(), 30u);
    EXPECT_EQ(prompts_.Texts(), std::vector<std::string>{"Texto no encontrado"});
    EXPECT_EQ(prompts_.beeps, 1);

    // Text only on the top line is not found again.
    view->SetTopLine(20);
    v.State()->searchText = "Renglon 20 ";
    w->FindNext();
    EXPECT_EQ(view->TopLine(), 20u);
    EXPECT_EQ(prompts_.messages.size(), 2u);

    // Case counts when the box is unchecked.
    v.State()->searchText = "TOTAL";
    view->SetTopLine(1);
    ModalDriver exact({[](QWidget* d) {
        testsupport::Child<QCheckBox>(d, "chkIgnoreCase")->setChecked(false);
        testsupport::Type(d, "txtFind", "renglon");
        testsupport::Click(d, "btnOK");
    }});
    w->Find();
    EXPECT_EQ(view->TopLine(), 1u);
    EXPECT_EQ(prompts_.messages.size(), 3u);
    EXPECT_FALSE(v.State()->ignoreCase);
}

TEST_F(Viewer, KeysStopAtBothEndsAndTwoPanesScrollApart) {
    repview::CViewer v;
    repview::FMain* w = Open(v, Report(100));
    w->resize(640, 480);
    // Lets the resize take effect before the number of lines per screen is read, since the page
    // steps below are computed from it.
    QApplication::processEvents();
    repview::ReportView* view = w->View();
    const int page = view->LinesPerScreen();
    ASSERT_GT(page, 0);
    EXPECT_EQ(view->VerticalBar()->minimum(), 1);
    // The top line may go one past the last of the 100 lines, so the bar ends at 101.
    EXPECT_EQ(view->VerticalBar()->maximum(), 101);
    EXPECT_EQ(view->VerticalBar()->pageStep(), page);
    // The steps build on one another, so their order matters. End goes to 100, one short of the
    // limit; Down then reaches 101, where Down and PageDown have no further effect. PageUp counts
    // back from 101.
    struct Step {
        Qt::Key key;
        size_t top;
    } steps[] = {
        {Qt::Key_Up, 1},
        {Qt::Key_PageUp, 1},
        {Qt::Key_Down, 2},
        {Qt::Key_PageDown, 2 + static_cast<size_t>(page)},
        {Qt::Key_End, 100},
        {Qt::Key_Down, 101},
        {Qt::Key_Down, 101},
        {Qt::Key_PageDown, 101},
        {Qt::Key_PageUp, 101 - static_cast<size_t>(page)},
        {Qt::Key_Home, 1},
    };
    for (const Step& s : steps) {
        QTest::keyClick(view, s.key);
        EXPECT_EQ(view->TopLine(), s.top) << QKeySequence(s.key).toString().toStdString();
    }
    view->ShowFound(50, 0, 7);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_FALSE(view->Highlighted());
    EXPECT_EQ(view->TopLine(), 50u);

    EXPECT_EQ(view->Panes(), 1);
    // A divider inside the view makes two panes, and one at its full width goes back to a single
    // pane.
    view->SetDivider(view->width() / 2);
    EXPECT_EQ(view->Panes(), 2);
    // Only the second pane is moved. The first keeps offset 1, which shows that the panes scroll
    // sideways independently.
    view->SetHorizontalOffset(1, 5);
    EXPECT_EQ(view->HorizontalOffset(0), 1);
    EXPECT_EQ(view->HorizontalOffset(1), 5);
    view->SetDivider(view->width());
    EXPECT_EQ(view->Panes(), 1);
}

// Six steps up from 8 would pass 12 and nine down from there would pass 5, so both limits are
// reached. The settings are read while the window is still open, which shows that saving does not
// wait for it to close.
TEST_F(Viewer, FontStepsStopAt5And12AndAreSavedAtOnce) {
    repview::CViewer v;
    repview::FMain* w = Open(v, Report(5), "1", "Nomina - Listado");
    EXPECT_EQ(w->View()->FontSize(), 8);
    for (int i = 0; i < 6; ++i)
        w->Action("FontUp")->trigger();
    EXPECT_EQ(w->View()->FontSize(), 12);
    EXPECT_EQ(Setting("Nomina - Listado", "WinFontSize"), "12");
    for (int i = 0; i < 9; ++i)
        w->Action("FontDown")->trigger();
    EXPECT_EQ(w->View()->FontSize(), 5);
    EXPECT_EQ(Setting("Nomina - Listado", "WinFontSize"), "5");
}

TEST_F(Viewer, CursivaPrintsItalicAndSheetsHold66Lines) {
    repview::CViewer v;
    repview::FMain* w = Open(v, Report(150), "1", "Nomina");
    EXPECT_EQ(w->Action("Print")->toolTip().toStdString(), v.State()->printer);
    ModalDriver driver({[](QWidget* d) {
        EXPECT_EQ(d->windowTitle(), "Imprimir");
        auto select = [d](const char* list, const char* text) {
            auto* l = testsupport::Child<QListWidget>(d, list);
            // Picks the entry by its whole text, regardless of case. If the list has no such
            // entry, value(0) gives a null pointer instead of reading past the end of an empty
            // result.
            l->setCurrentItem(l->findItems(text, Qt::MatchFixedString).value(0));
        };
        select("lstPrinters", formprint::kBuiltinPdfPrinter);
        select("lstStyle", "Cursiva");
        select("lstSize", "9");
        testsupport::Click(d, "btnOK");
    }});
    w->Action("mnuPrinter")->trigger();
    // "Cursiva" is italic without bold, so both settings are checked, as well as the tool tip,
    // which must follow the newly chosen printer.
    EXPECT_EQ(Setting("Nomina", "Printer"), formprint::kBuiltinPdfPrinter);
    EXPECT_EQ(Setting("Nomina", "FontItalic"), "Yes");
    EXPECT_EQ(Setting("Nomina", "FontBold"), "No");
    EXPECT_EQ(Setting("Nomina", "FontSize"), "9");
    EXPECT_EQ(w->Action("Print")->toolTip().toStdString(), formprint::kBuiltinPdfPrinter);

    w->Action("Print")->trigger();
    const auto pages = PdfPages(Pdf());
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(CountLines(pages[0]), 66u);
    EXPECT_NE(pages[0].find("Renglon 66"), std::string::npos);
    EXPECT_NE(pages[1].find("Renglon 67"), std::string::npos);
    EXPECT_NE(pages[2].find("Renglon 150"), std::string::npos);
    const std::string fonts = Shell("pdffonts '" + Pdf() + "'");
    // The slanted face may be called Oblique or Italic, depending on the font that was embedded.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("Oblique|Italic"))) << fonts;
    EXPECT_EQ(fonts.find("Bold"), std::string::npos) << fonts;
}

// The distance between the first two text lines of a PDF, in points.
double LinePitch(const std::string& pdf) {
    // The -bbox output gives a position for each word, and yMin is the top of the word on its
    // page.
    const std::string html = Shell("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    std::regex word(R"re(yMin="([0-9.]+)")re");
    std::vector<double> tops;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word);
         it != std::sregex_iterator() && tops.size() < 40; ++it) {
        const double y = std::stod((*it)[1]);
        // Words of one line share a top, so a new line counts only when it lies more than half a
        // point below the last one kept. "Renglon" and "1" therefore add a single entry.
        if (tops.empty() || y > tops.back() + 0.5) tops.push_back(y);
    }
    // Measures from the second line to the third. With fewer than three lines the result is 0,
    // which the caller has to rule out before dividing.
    return tops.size() > 2 ? tops[2] - tops[1] : 0;
}

// "Nomina - Recibos" stores a font name but no size, so it must take 9 from "Startup", while
// "Nomina - Otro" has its own 7. Both runs print and end with exit code 0 without showing a
// window. Their delete flags differ, so one report goes and the other stays.
TEST_F(Viewer, PrintOnlyUsesTheStartupFontSizeWhenTheModuleHasNone) {
    repview::CViewerSettings("").Save("FontSize", "9");
    repview::CViewerSettings("Nomina - Recibos").Save("FontName", "Courier New");
    repview::CViewerSettings("Nomina - Otro").Save("FontSize", "7");
    const std::string nine = Report(20, "nueve.TMP"), seven = Report(20, "siete.TMP");
    repview::CViewer a, b;
    EXPECT_EQ(a.Start({nine, "1", "Nomina", "6.5", "-s", "Nomina - Recibos", "-p"}), 0);
    EXPECT_EQ(b.Start({seven, "0", "Nomina", "6.5", "-s", "Nomina - Otro", "-p"}), 0);
    EXPECT_EQ(a.State()->font.size, 9);
    EXPECT_FALSE(std::filesystem::exists(nine));  // printed and deleted
    EXPECT_TRUE(std::filesystem::exists(seven));
    const double p9 = LinePitch(Pdf("nueve")), p7 = LinePitch(Pdf("siete"));
    ASSERT_GT(p7, 0);
    // Line spacing grows with the font size, so the ratio should be near 9 / 7 = 1.286. Had the
    // first report been printed at 7 as well, the ratio would be 1, well outside the tolerance.
    EXPECT_NEAR(p9 / p7, 9.0 / 7.0, 0.08);
}

TEST_F(Viewer, PrintOnlyWithoutPrintersShowsTheLoadedReport) {
    // Switching off the built-in printer leaves none only on a machine without other printers, so
    // the test is skipped elsewhere.
    if (!formprint::SystemPrinters().empty() &&
        formprint::SystemPrinters().front() != formprint::kBuiltinPdfPrinter)
        GTEST_SKIP() << "this machine has system printers";
    sysfuncs::CSettings printing;
    printing.OpenSettings("formprint", "1.0");
    printing.SaveSettings("General", "BuiltinPdf", "0");
    repview::CViewer v;
    // Print only cannot be carried out without a printer, so Start gives no exit code and shows
    // the window instead. The report is loaded all the same, but the actions for printing and
    // choosing a printer are disabled.
    EXPECT_FALSE(v.Start({Report(12), "1", "Nomina", "6.5", "-p"}).has_value());
    ASSERT_NE(v.Window(), nullptr);
    EXPECT_EQ(v.State()->table.Count(), 12u);
    EXPECT_FALSE(v.Window()->Action("Print")->isEnabled());
    EXPECT_FALSE(v.Window()->Action("mnuPrint")->isEnabled());
    EXPECT_FALSE(v.Window()->Action("mnuPrinter")->isEnabled());
}

TEST_F(Viewer, SaveAsCopiesTheReport) {
    const std::string report = Report(7);
    repview::CViewer v;
    repview::FMain* w = Open(v, report);
    // Scripts a single answer for the file box, which is why the second save further down counts
    // as cancelled.
    prompts_.files = {dir_.file("copia.txt")};
    w->Action("Save")->trigger();
    ASSERT_EQ(prompts_.fileBoxes.size(), 1u);
    EXPECT_EQ(prompts_.fileBoxes[0].filter, "Archivos de texto (*.txt)|*.txt");
    EXPECT_TRUE(prompts_.fileBoxes[0].overwritePrompt);
    EXPECT_EQ(testsupport::ReadFile(dir_.file("copia.txt")), testsupport::ReadFile(report));
    w->Action("Save")->trigger();  // cancelled: nothing happens
}

TEST_F(Viewer, TheReportWriterStartsTheViewerThatPrintsItsPagesOnePerSheet) {
    // The writer's report file goes to the test's folder. The viewer it starts is a separate
    // process that inherits this environment, so its settings and its PDF are found there too.
    testsupport::ScopedEnv temp("TEMP", dir_.path());
    payreports::CPrinter printer;
    printer.Viewer(REPVIEW_EXE);
    printer.SentoToPrint(true);
    printer.Empresa({"INDUSTRIAS DEL NORTE", "INO850101AB1", "MONTERREY", ""});
    printer.Encabezado({"LISTADO DE PRUEBA"});
    printer.OpenPrn("Nomina", "6.5", "Listado");
    for (int i = 1; i <= 130; ++i) {
        printer.Check(1);
        printer.Print("Trabajador " + std::to_string(i));
    }
    const std::string file = printer.FileName();
    // The PDF is named after the report, so the base name is needed to find it once the report
    // itself has been deleted.
    const std::string base = std::filesystem::path(file).stem().string();
    printer.ClosePrn(true);
    // The viewer runs on its own; wait for it to print and delete the file.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deleted file is the sign that the viewer has finished printing. The file is checked
    // every 50 ms, for at most 30 seconds, so a viewer that fails cannot hang the test.
    while (std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Collects child processes that have already ended, without waiting for any still running. The
    // loop stops at 0 when none is ready and at -1 when none is left.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    ASSERT_FALSE(std::filesystem::exists(file));
    const auto pages = PdfPages(Pdf(base.c_str()));
    // The heading has to be on all three sheets, and the last worker on the third, so no rows were
    // lost between the writer and the PDF.
    ASSERT_EQ(pages.size(), 3u);
    for (const auto& page : pages)
        EXPECT_NE(page.find("INDUSTRIAS DEL NORTE"), std::string::npos);
    EXPECT_NE(pages[2].find("Trabajador 130"), std::string::npos);
}

}  // namespace
