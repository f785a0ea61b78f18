// The text report writer: a fixed-width text file with a standard page
// header every 60 lines, handed to the report viewer when done.
//
// File: one report line per file line, CR LF line ends, Windows-1252; a page
// break is a line holding a form feed (code 12). It lives in $TEMP (or $TMP,
// else /tmp), named by the hour, minute and second without leading zeros
// plus ".TMP" ("1459.TMP" at 14:05:09); a second report in the same second
// gets "1459-2.TMP" and so on.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "sysfuncs/date.h"
#include "sysfuncs/variant.h"

namespace payreports {

// What heads each page about the company.
struct CompanyHeader {
    std::string Nombre, RFC, Direccion1, RegEdo;
};

class CPrinter {
  public:
    CPrinter();
    ~CPrinter();  // a file still open is closed and deleted
    CPrinter(const CPrinter&) = delete;
    CPrinter& operator=(const CPrinter&) = delete;

    // The company whose data heads each page (none: no company lines).
    void Empresa(const CompanyHeader& company);
    // The header lines; the first is the title.
    void Encabezado(const std::vector<std::string>& lines) { header_ = lines, hasHeader_ = true; }
    // Page width in characters (80, 112, 130); OpenPrn resets it to 80.
    void PageWidth(int width) { width_ = width; }
    int PageWidth() const { return width_; }
    // The viewer prints the file instead of showing it.
    void SentoToPrint(bool v) { toPrint_ = v; }
    // Starts a report: a report still open is closed and deleted; page 1,
    // width 80; the file is created. With a module name the viewer's
    // configuration name becomes "<application> - <module>".
    void OpenPrn(const std::string& application, const std::string& version,
                 const std::string& module = "");
    // Writes one body line (UTF-8; written as Windows-1252). Ignored with
    // no file open.
    void Print(const std::string& line = "");
    // Announces `n` lines: they go on a new page, after its header, when
    // they do not fit on this one (the first Check always writes a header).
    void Check(int n);
    // The next Check starts a new page.
    void NewPage() { used_ = kLinesPerPage; }
    // Closes the file; with `show` and at least one page written, starts the
    // viewer on it ("<viewer> <file> 1 <application> <version> [-s <name>]
    // [-p]"): error 1, source "CPrinter", "No se pudo ejecutar repview -
    // Visor de Reportes" when it cannot be started.
    void ClosePrn(bool show);
    // Closes and deletes the file (an abandoned report).
    void ExitPrn();
    const std::string& FileName() const { return fileName_; }
    bool IsOpen() const { return file_ != nullptr; }
    bool PageStarted() const { return started_; }

    // The viewer program: by default the setting General/VisorReportes of
    // the application's settings, else "repview" on the PATH. Tests give
    // their own.
    void Viewer(const std::string& program) { viewer_ = program; }
    // The date printed in the header (today unless set).
    void Today(const sysfuncs::Date& d) { today_ = d, todaySet_ = true; }

    static constexpr int kLinesPerPage = 60;

  private:
    void Raw(const std::string& line);
    void Close();

    std::vector<std::string> header_;
    bool hasHeader_ = false;
    bool hasCompany_ = false;
    CompanyHeader company_;
    int width_ = 80, page_ = 1, used_ = 0;
    bool started_ = false, toPrint_ = false;
    std::FILE* file_ = nullptr;
    std::string fileName_, application_, version_, configName_, viewer_;
    sysfuncs::Date today_;
    bool todaySet_ = false;
};

// A new private file (mode 0600) "<stem>XXXXXX.TMP" in the temporary folder
// (TEMP, TMP, TMPDIR, else /tmp); its name. Error 75 when it cannot be made.
std::string PrivateTempFile(const std::string& stem);
// Starts the report viewer on `args` without a shell and without waiting:
// the setting General/VisorReportes of the application, else "repview" on
// the PATH. Error 1 "No se pudo ejecutar repview - Visor de Reportes".
void StartViewer(const std::string& application, const std::string& version,
                 const std::vector<std::string>& args);

// A text padded with blanks or cut to `width` characters.
std::string Pad(const std::string& text, size_t width);
// A text right-aligned in `width` characters (cut on the left).
std::string PadLeft(const std::string& text, size_t width);
// A number in a picture, right-aligned in the picture's width; wider than
// the picture it keeps every digit (the line grows instead).
std::string Amount(const sysfuncs::Variant& value, const std::string& picture);

}  // namespace payreports
