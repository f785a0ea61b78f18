// The viewer's toolkit-free parts: the command line, the line table, the
// sheet layout and the settings with their "Startup" fallback.
#include <gtest/gtest.h>

#include <fstream>

#include "repview/cmdline.h"
#include "repview/linetable.h"
#include "repview/pages.h"
#include "repview/viewersettings.h"
#include "sysfuncs/error.h"
#include "sysfuncs/settings.h"
#include "testsupport/tempdir.h"

namespace {

using repview::CLineTable;
using repview::CommandLine;

// Each case is one whole text, with the values expected from it. The number after the file name is
// the delete flag. The word after it is skipped, and some text must follow that word or the parse
// fails.
TEST(CommandLineText, IsParsedByThePositionsOfItsSpaces) {
    struct Case {
        const char* text;
        bool ok;
        int flag;
        const char* module;
        bool printOnly;
        const char* why;
    } cases[] = {
        {"/tmp/1459.TMP", false, 0, "", false, "only a file name"},
        {"/tmp/1459.TMP 1", false, 1, "", false, "a flag with nothing after it"},
        {"/tmp/1459.TMP 1 Nomina", false, 1, "", false, "the skipped word ends the text"},
        {"/tmp/1459.TMP 1 Nomina 6.5", true, 1, "", false, "as the report writer starts it"},
        {"/tmp/1459.TMP 1 Nomina 6.5 -s 'Nomina - Listado' -p", true, 1, "Nomina - Listado", true,
         "module and print only"},
        {"/tmp/1459.TMP 0 Nomina 6.5 -p", true, 0, "", true, "keep the file, print only"},
        {"/tmp/1459.TMP Nomina 6.5", true, 0, "", false, "a word that is no number is skipped"},
        {"/tmp/1459.TMP Nomina", false, 0, "", false, "the word that is no number ends it"},
        {"/tmp/1459.TMP 1 Nomina 6.5 -s 'Listado", true, 1, "", false, "no closing apostrophe"},
        {"/tmp/1459.TMP 1 Nomina 6.5 -s Listado", true, 1, "", false, "no apostrophes"},
        {"/tmp/1459.TMP 1 Nomi-sa 6.5 -s 'M'", true, 1, "M", false,
         "\"-s\" inside a skipped word does not count"},
        {"/tmp/re-port.TMP 1 Nomina 6.5", true, 1, "", false,
         "\"-p\" inside the file name does not ask for print only"},
    };
    for (const Case& c : cases) {
        const CommandLine cmd = repview::ParseCommandLine(c.text);
        EXPECT_EQ(cmd.ok, c.ok) << c.why;
        // After a failed parse only ok is checked, so the other values in the failing rows have no
        // effect on the result.
        if (!c.ok) continue;
        // In a single text the file name ends at the first space, so the expected name is cut
        // there.
        EXPECT_EQ(cmd.file, std::string(c.text).substr(0, std::string(c.text).find(' '))) << c.why;
        EXPECT_EQ(cmd.deleteFlag, c.flag) << c.why;
        EXPECT_EQ(cmd.module, c.module) << c.why;
        EXPECT_EQ(cmd.printOnly, c.printOnly) << c.why;
    }
}

// Separate arguments need no splitting at spaces, so the folder "mis reportes" stays in the file
// name and the module needs no apostrophes.
TEST(CommandLineText, ProgramArgumentsKeepAFileNameWithSpaces) {
    CommandLine c = repview::ParseArguments(
        {"/tmp/mis reportes/1459.TMP", "1", "Nomina", "6.5", "-s", "Nomina - Listado", "-p"});
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.file, "/tmp/mis reportes/1459.TMP");
    EXPECT_EQ(c.deleteFlag, 1);
    EXPECT_EQ(c.module, "Nomina - Listado");
    EXPECT_TRUE(c.printOnly);

    c = repview::ParseArguments({"/tmp/x-p.TMP", "1", "Nomina", "6.5"});
    EXPECT_TRUE(c.ok);
    EXPECT_FALSE(c.printOnly);
    EXPECT_FALSE(repview::ParseArguments({"/tmp/1459.TMP"}).ok);
    EXPECT_FALSE(repview::ParseArguments({}).ok);
    // One argument holding the whole text, as another program may pass it.
    c = repview::ParseArguments({"/no/existe.TMP 1 Nomina 6.5 -s 'Recibos'"});
    EXPECT_EQ(c.file, "/no/existe.TMP");
    EXPECT_EQ(c.module, "Recibos");

    EXPECT_EQ(repview::UsageMessage(),
              "Ejecutar: repview Archivo [Borrar][-s 'Modulo'] [-p]\r\n\r\n"
              "  Archivo: Nombre del archivo a imprimir\r\n"
              "  [Borrar]: Opcional, 1 = Elimina el archivo al terminar\r\n"
              "  [-s 'Modulo']: Configuración del 'Modulo'\r\n"
              "  [-p]: Imprimir, no visualizar");
}

class LineTable : public ::testing::Test {
  protected:
    // Binary mode keeps the CR, LF and form feed bytes exactly as given. The temporary stream
    // closes at the end of its statement, so the file is complete before its path is returned.
    std::string Write(const std::string& bytes, const char* name = "r.TMP") {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    testsupport::TempDir dir_;
};

TEST_F(LineTable, RecordsEveryLineAndReadsThemOnDemand) {
    CLineTable t;
    t.Load(Write("Primera\r\n\r\nTercera linea larga\nCuarta\r\n\fQuinta sin fin"));
    ASSERT_EQ(t.Count(), 5u);
    EXPECT_EQ(t.Line(1), "Primera");
    EXPECT_EQ(t.Line(2), "");
    EXPECT_EQ(t.Line(3), "Tercera linea larga");
    EXPECT_EQ(t.Line(5), "\fQuinta sin fin");
    EXPECT_EQ(t.Line(6), "");
    EXPECT_EQ(t.Line(0), "");
    EXPECT_EQ(t.Widest(), 19u);

    CLineTable empty;
    empty.Load(Write("", "vacio.TMP"));
    EXPECT_EQ(empty.Count(), 0u);

    // Without an exception the test must fail by itself, which is what ADD_FAILURE does; the
    // handler then accepts error number 53 only.
    try {
        CLineTable missing;
        missing.Load(dir_.file("no.TMP"));
        ADD_FAILURE() << "a missing file loaded";
    } catch (const sysfuncs::Error& e) {
        EXPECT_EQ(e.Number(), 53);
    }
}

TEST_F(LineTable, ALargeReportOpensWholeAndLinesAcrossReadBlocksStayWhole) {
    // 40,000 lines: more than an old 32,000-line limit allowed. One line
    // ends with its CR in one read block and its LF in the next.
    std::string bytes;
    for (int i = 1; i <= 40000; ++i)
        bytes += "Linea " + std::to_string(i) + " " + std::string(20, 'x') + "\r\n";
    const size_t block = 1 << 20;
    // Sizes the filler so that the text ends one byte short of a multiple of 1 MiB. The numbered
    // lines take 1,348,894 bytes, the filler 1,796,833, together 3 * 1,048,576 - 1. The CR is then
    // the last byte of the third block and the LF the first of the fourth. The filler is also
    // longer than a whole block.
    std::string filler(block - bytes.size() % block - 1 + block, 'y');
    bytes += filler + "\r\nFinal\r\n";
    std::vector<int> progress;
    CLineTable t;
    t.Load(Write(bytes), [&](int p) { progress.push_back(p); });
    ASSERT_EQ(t.Count(), 40002u);
    EXPECT_EQ(t.Line(40000), "Linea 40000 " + std::string(20, 'x'));
    EXPECT_EQ(t.Line(40001), filler);
    EXPECT_EQ(t.Line(40002), "Final");
    EXPECT_EQ(t.Widest(), filler.size());
    ASSERT_FALSE(progress.empty());
    // Progress may repeat a value but must not go back, and it has to end at 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    size_t visited = 0;
    // The range holds four lines, but the callback returns false on its third call, which must
    // stop the walk. It also calls Line on the same table, so such a read must not disturb the
    // walk.
    t.ForEach(39999, 40002, [&](size_t n, const std::string& line) {
        EXPECT_EQ(line, t.Line(n));
        return ++visited < 3;
    });
    EXPECT_EQ(visited, 3u);
}

TEST_F(LineTable, FindsTextFromALineOnIgnoringCaseWhenAsked) {
    // Windows-1252 bytes: "NÓMINA" and "nómina".
    CLineTable t;
    t.Load(Write("TOTAL\r\nN\xD3MINA quincenal\r\notra\r\nla n\xF3mina\r\n"));
    struct Case {
        std::string text;
        size_t from;
        bool ignoreCase;
        size_t line, column;
    } cases[] = {
        {"n\xF3mina", 1, true, 2, 0}, {"n\xF3mina", 3, true, 4, 3}, {"n\xF3mina", 1, false, 4, 3},
        {"TOTAL", 2, true, 0, 0},     {"", 1, true, 0, 0},          {"quincenal", 5, true, 0, 0},
    };
    for (const auto& c : cases) {
        const auto f = t.Find(c.text, c.from, c.ignoreCase);
        EXPECT_EQ(f.line, c.line) << c.text << " from " << c.from;
        if (c.line) {
            EXPECT_EQ(f.column, c.column) << c.text;
        }
    }
}

TEST_F(LineTable, SheetsHold66LinesAndFormFeedsStartThem) {
    // Returns the number of rows on each sheet. The list starts with one sheet at 0 because the
    // second callback runs only between sheets. Row numbers must restart at 0 there, and lines
    // must arrive without their form feed.
    const auto sheets = [&](const std::string& bytes) {
        CLineTable t;
        t.Load(Write(bytes));
        std::vector<int> rows{0};
        int expectedRow = 0;
        repview::LayOutSheets(
            t,
            [&](int row, const std::string& line) {
                EXPECT_EQ(row, expectedRow++);
                EXPECT_TRUE(line.empty() || line[0] != '\f');
                ++rows.back();
            },
            [&] {
                rows.push_back(0);
                expectedRow = 0;
            });
        return rows;
    };
    // The 150 plain lines split as 66 + 66 + 18. In the paged text a line with only a form feed
    // starts a sheet without using a row, so the sheets hold 60 each. In the last text the form
    // feed follows a full sheet and must not add an empty one.
    std::string plain, paged, exact;
    for (int i = 0; i < 150; ++i)
        plain += "linea\r\n";
    for (int page = 0; page < 3; ++page) {
        if (page) paged += "\f\r\n";
        for (int i = 0; i < 60; ++i)
            paged += "cuerpo\r\n";
    }
    for (int i = 0; i < 66; ++i)
        exact += "linea\r\n";
    exact += "\f\r\nsiguiente\r\n";
    EXPECT_EQ(sheets(plain), (std::vector<int>{66, 66, 18}));
    EXPECT_EQ(sheets(paged), (std::vector<int>{60, 60, 60}));
    EXPECT_EQ(sheets(exact), (std::vector<int>{66, 1}));
}

TEST(ViewerSettings, AMissingKeyIsReadFromStartupThenTheDefault) {
    testsupport::TempDir dir;
    // Set before the first settings object is used, so that the test works on its own folder.
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    repview::CViewerSettings startup("");
    EXPECT_EQ(startup.Module(), "Startup");
    startup.Save("FontSize", "9");
    startup.Save("FontBold", "Si");
    repview::CViewerSettings nomina("Nomina - Listado");
    nomina.Save("FontItalic", "No");
    EXPECT_EQ(nomina.GetInt("FontSize", 7), 9);
    EXPECT_TRUE(nomina.GetYes("FontBold", false));  // anything but "No"
    EXPECT_FALSE(nomina.GetYes("FontItalic", true));
    EXPECT_EQ(nomina.Get("FontName", "Courier New"), "Courier New");
    // The module's own value now hides the shared one without changing it: the module reads 11
    // while "Startup" keeps 9.
    nomina.Save("FontSize", "11");
    EXPECT_EQ(nomina.GetInt("FontSize", 7), 11);
    EXPECT_EQ(startup.GetInt("FontSize", 7), 9);
}

}  // namespace
