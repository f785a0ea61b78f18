// The text report writer: pages, headers, form feeds, file names and the
// viewer's command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "payreports/printer.h"
#include "sysfuncs/error.h"
#include "testsupport/errors.h"
#include "testsupport/tempdir.h"

using payreports::CPrinter;

namespace {

class Printer : public ::testing::Test {
  protected:
    Printer() : temp_("TEMP", dir_.path()) {}
    // The file's lines (CR LF ends).
    std::vector<std::string> Lines(const std::string& path) {
        const std::string text = testsupport::ReadFile(path);
        std::vector<std::string> out;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find("\r\n", at);
            out.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return out;
    }
    void Company(CPrinter& p) {
        p.Empresa({"PAPELERA DEL NORTE", "PNO010101AB1", "AV. JUAREZ 100", "R-123"});
        p.Today(sysfuncs::Date::FromYMD(2025, 1, 15));
    }
    testsupport::TempDir dir_;
    testsupport::ScopedEnv temp_;
};

}  // namespace

TEST_F(Printer, HeaderAndPageBreaks) {
    CPrinter p;
    Company(p);
    p.OpenPrn("paydesk", "6.0");
    p.Encabezado({"LISTADO", "COLUMNAS UNO", "COLUMNAS DOS"});
    p.PageWidth(40);
    EXPECT_EQ(p.FileName().rfind(dir_.path() + "/", 0), 0u);
    // The header: company (2), title and its blank line (2), two headings,
    // a blank line: 7 lines; a page then holds 53 body lines.
    for (int i = 0; i < 53; ++i) {
        p.Check(1);
        p.Print("linea " + std::to_string(i));
    }
    p.Check(1);
    p.Print("otra pagina");
    p.ClosePrn(false);
    const auto lines = Lines(p.FileName());
    ASSERT_GE(lines.size(), 62u);
    EXPECT_EQ(lines[0], "          PAPELERA DEL NORTE");  // (40 - 18) / 2 = 11
    // RFC from column 1, the address from (40 - 14) / 2 = 13, the state
    // register ending at the width.
    EXPECT_EQ(lines[1], "PNO010101AB1AV. JUAREZ 100        R-123");
    EXPECT_EQ(lines[2], "15/01/2025     LISTADO          Pag: 1 ");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "COLUMNAS UNO");
    EXPECT_EQ(lines[5], "COLUMNAS DOS");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "linea 0");
    EXPECT_EQ(lines[59], "linea 52");
    EXPECT_EQ(lines[60], "\f");
    EXPECT_EQ(lines[63], "15/01/2025     LISTADO          Pag: 2 ");
    EXPECT_EQ(lines[68], "otra pagina");
}

TEST_F(Printer, AGroupIsNeverSplitAndCentresRoundToEven) {
    CPrinter p;
    p.OpenPrn("paydesk", "6.0");
    p.Encabezado({"ABC"});  // odd: (80 - 3) / 2 = 38.5 -> 38
    p.Today(sysfuncs::Date::FromYMD(2025, 1, 15));
    p.Check(55);  // header 3 lines + 55 = 58
    for (int i = 0; i < 55; ++i)
        p.Print("x");
    p.Check(5);  // 63 > 60: a new page
    for (int i = 0; i < 5; ++i)
        p.Print("y");
    p.ClosePrn(false);
    const auto lines = Lines(p.FileName());
    EXPECT_EQ(lines[0].substr(0, 10), "15/01/2025");
    EXPECT_EQ(lines[0].find("ABC"), 37u) << "column 38";
    EXPECT_EQ(lines[58], "\f");
    EXPECT_EQ(lines[62], "y");

    CPrinter q;
    q.OpenPrn("paydesk", "6.0");
    q.Encabezado({"ABCD"});  // even: (80 - 4) / 2 = 38
    q.Check(1);
    q.ClosePrn(false);
    EXPECT_EQ(Lines(q.FileName())[0].find("ABCD"), 37u);
}

TEST_F(Printer, TheViewerGetsItsArgumentsAndOnlyForAReport) {
    const std::string log = dir_.file("viewer.log");
    const std::string viewer = dir_.file("viewer.sh");
    // Written aside and moved into place, so a reader never sees half of it.
    std::ofstream(viewer) << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > '" << log
                          << ".tmp' && mv '" << log << ".tmp' '" << log << "'\n";
    ::chmod(viewer.c_str(), 0700);
    auto waitFor = [&] {
        for (int i = 0; i < 1000 && testsupport::ReadFile(log).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return testsupport::ReadFile(log);
    };
    {
        CPrinter p;
        p.Viewer(viewer);
        p.OpenPrn("paydesk", "6.0", "Listado de Nomina");
        p.ClosePrn(true);  // nothing was written: no viewer
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(testsupport::ReadFile(log), "");
    }
    CPrinter p;
    p.Viewer(viewer);
    p.SentoToPrint(true);
    p.OpenPrn("paydesk", "6.0", "Listado de Nomina");
    p.Check(1);
    p.Print("x");
    p.ClosePrn(true);
    EXPECT_EQ(waitFor(),
              "[" + p.FileName() +
                  "]\n[1]\n[paydesk]\n[6.0]\n[-s]\n[paydesk - Listado de Nomina]\n[-p]\n");

    CPrinter missing;
    missing.Viewer(dir_.file("no-existe"));
    missing.OpenPrn("paydesk", "6.0");
    missing.Check(1);
    const auto e = testsupport::ErrorOf([&] { missing.ClosePrn(true); });
    EXPECT_EQ(e.Number(), 1);
    EXPECT_EQ(e.Source(), "CPrinter");
    EXPECT_EQ(e.Description(), "No se pudo ejecutar repview - Visor de Reportes");
}

TEST_F(Printer, FilesOfOneSecondDoNotClashAndAbandonedOnesGo) {
    CPrinter a, b;
    a.OpenPrn("paydesk", "6.0");
    b.OpenPrn("paydesk", "6.0");
    EXPECT_NE(a.FileName(), b.FileName());
    const std::string first = a.FileName();
    a.Check(1);
    a.Print("Peña");
    a.ExitPrn();
    EXPECT_FALSE(std::ifstream(first).good());
    b.Check(1);
    b.Print("Peña Ñandú");
    b.ClosePrn(false);
    EXPECT_EQ(Lines(b.FileName()).back(),
              "Pe\xF1"
              "a \xD1"
              "and\xFA")
        << "Windows-1252";
    {
        CPrinter c;
        c.OpenPrn("paydesk", "6.0");
        const std::string name = c.FileName();
        c.Check(1);
        c.Print("abandonado");
        c.OpenPrn("paydesk", "6.0");  // the open one is abandoned
        if (c.FileName() != name) {
            EXPECT_FALSE(std::ifstream(name).good());
        }
        c.ClosePrn(false);
        EXPECT_EQ(testsupport::ReadFile(c.FileName()), "") << "a fresh file";
    }
}
