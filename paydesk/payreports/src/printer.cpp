/*
 * Writes a report as plain text lines to a temporary file and hands that file to an external
 * viewer program. OpenPrn creates the file; the caller then announces each block of lines with
 * Check, which starts pages and writes their headers, and sends the lines with Print. ClosePrn
 * ends the report and may start the viewer, while ExitPrn throws the report away. An open file_
 * marks a running report: Print, Check, ClosePrn and ExitPrn do nothing without it.
 */
#include "payreports/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/textcodec.h"

extern char** environ;

namespace payreports {
namespace {

std::string TempFolder() {
    for (const char* v : {"TEMP", "TMP", "TMPDIR"})
        if (const char* p = std::getenv(v); p && *p) return p;
    return "/tmp";
}

// The column (from 1) where a text of `length` starts centred: (width -
// length) / 2 rounded to the nearest, halves to even.
size_t Centre(int width, size_t length) {
    const double half = (width - static_cast<double>(length)) / 2;
    const double r = std::nearbyint(half);
    // Text wider than the line would start at a negative column: 90 characters in 80 columns give
    // -5, so it begins at 1.
    return r < 1 ? 1 : static_cast<size_t>(r);
}

// Places `text` into `line` from column `col` (1-based), widening it.
void Put(std::string& line, size_t col, const std::string& text) {
    const size_t have = sysfuncs::Utf8Length(line);
    // `col` must be at least 1, since col - 1 is unsigned. With line "ab", col 5 and text "xy",
    // two blanks are added first and the result is "ab  xy".
    if (have < col - 1) line += std::string(col - 1 - have, ' ');
    const std::string before = sysfuncs::Utf8Substr(line, 0, static_cast<int64_t>(col - 1));
    const size_t len = sysfuncs::Utf8Length(text);
    const std::string after = sysfuncs::Utf8Length(line) > col - 1 + len
                                  ? sysfuncs::Utf8Substr(line, static_cast<int64_t>(col - 1 + len))
                                  : "";
    line = before + text + after;
}

// Starts `program` with `args` without a shell, not waited for.
void Spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of `all`, so `all` must not change once the pointers are taken.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw sysfuncs::Error(1, "CPrinter", "No se pudo ejecutar repview - Visor de Reportes");
}

}  // namespace

std::string PrivateTempFile(const std::string& stem) {
    std::string name = TempFolder() + "/" + stem + "XXXXXX.TMP";
    // mkstemps fills in the six X in place and leaves the last 4 characters, ".TMP", alone. The
    // file exists from here on, and removing it is left to the caller.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        throw sysfuncs::Error(75, "CPrinter", "Error de acceso a la ruta o el archivo: " + name);
    ::fchmod(fd, 0600);
    ::close(fd);
    return name;
}

void StartViewer(const std::string& application, const std::string& version,
                 const std::vector<std::string>& args) {
    sysfuncs::CSettings s;
    s.OpenSettings(application.empty() ? "paydesk" : application,
                   version.empty() ? "6.0" : version);
    const sysfuncs::Variant v = s.GetSettings("General", "VisorReportes", "repview");
    Spawn(v.IsEmpty() || v.ToString().empty() ? "repview" : v.ToString(), args);
}

// Text that is too long keeps its first characters here, while PadLeft keeps the last: "abcdef" at
// width 4 gives "abcd" here and "cdef" there.
std::string Pad(const std::string& text, size_t width) {
    const size_t len = sysfuncs::Utf8Length(text);
    if (len >= width) return sysfuncs::Utf8Substr(text, 0, static_cast<int64_t>(width));
    return text + std::string(width - len, ' ');
}

std::string PadLeft(const std::string& text, size_t width) {
    const size_t len = sysfuncs::Utf8Length(text);
    if (len >= width) return sysfuncs::Utf8Substr(text, static_cast<int64_t>(len - width));
    return std::string(width - len, ' ') + text;
}

// The picture's length is the column width, so amounts line up on the right. Longer text is
// returned whole, because cutting it would change the number.
std::string Amount(const sysfuncs::Variant& value, const std::string& picture) {
    const std::string text = sysfuncs::Format(value, picture);
    const size_t width = sysfuncs::Utf8Length(picture), len = sysfuncs::Utf8Length(text);
    return len >= width ? text : std::string(width - len, ' ') + text;
}

CPrinter::CPrinter() = default;

CPrinter::~CPrinter() {
    ExitPrn();
}

void CPrinter::Empresa(const CompanyHeader& company) {
    company_ = company;
    hasCompany_ = true;
}

void CPrinter::OpenPrn(const std::string& application, const std::string& version,
                       const std::string& module) {
    ExitPrn();
    used_ = 0;
    page_ = 1;
    width_ = 80;
    started_ = false;
    application_ = application;
    version_ = version;
    configName_ = module.empty() ? "" : application + " - " + module;
    const sysfuncs::Date now = sysfuncs::Date::Now();
    // The numbers are joined without leading zeros, so different times can share a stem: 1:23:04
    // and 12:03:04 both give "1234".
    const std::string stem = TempFolder() + "/" + std::to_string(now.Hour()) +
                             std::to_string(now.Minute()) + std::to_string(now.Second());
    // Two reports of the same second get files of their own.
    for (int n = 1;; ++n) {
        const std::string name = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".TMP";
        // O_EXCL makes the call fail if the name is taken, so an existing file is not overwritten
        // and the loop tries the next suffix.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file_ = ::fdopen(fd, "wb");
            fileName_ = name;
            break;
        }
        if (errno != EEXIST || n > 10000)
            throw sysfuncs::Error(75, "CPrinter",
                                  "Error de acceso a la ruta o el archivo: " + name);
    }
}

void CPrinter::Raw(const std::string& line) {
    const std::string bytes = sysfuncs::Utf8ToCp1252(line);
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    std::fputs("\r\n", file_);
}

void CPrinter::Print(const std::string& line) {
    if (file_) Raw(line);
}

// Must be called before the n lines are printed, because Print does not count. A block that would
// pass kLinesPerPage moves whole to a new page; one that fills the page exactly stays.
void CPrinter::Check(int n) {
    if (!file_) return;
    if (started_) {
        used_ += n;
        if (used_ <= kLinesPerPage) return;
        Raw("\f");
    }
    used_ = 0;
    // Header lines use up the page too: a company name, its second line and a title take 1 + 1 +
    // 2, and the closing blank line makes 5 before the block's own n.
    if (hasHeader_) {
        if (hasCompany_) {
            std::string line;
            Put(line, Centre(width_, sysfuncs::Utf8Length(company_.Nombre)), company_.Nombre);
            Raw(line);
            ++used_;
            if (!company_.RFC.empty() || !company_.Direccion1.empty() || !company_.RegEdo.empty()) {
                std::string second = company_.RFC;
                Put(second, Centre(width_, sysfuncs::Utf8Length(company_.Direccion1)),
                    company_.Direccion1);
                const size_t regLen = sysfuncs::Utf8Length(company_.RegEdo);
                if (!company_.RegEdo.empty())
                    Put(second,
                        static_cast<size_t>(std::max<int>(1, width_ - static_cast<int>(regLen))),
                        company_.RegEdo);
                Raw(second);
                ++used_;
            }
        }
        for (size_t i = 0; i < header_.size(); ++i) {
            const std::string& h = header_[i];
            if (i == 0) {
                if (h.empty()) continue;
                const sysfuncs::Date today = todaySet_ ? today_ : sysfuncs::Date::Today();
                std::string line = sysfuncs::Format(today, "dd/mm/yyyy");
                Put(line, Centre(width_, sysfuncs::Utf8Length(h)), h);
                // At width 80 this starts at column 73: "Pag: 1 " ends at 79, and a two-digit
                // number still fits.
                Put(line, static_cast<size_t>(width_ - 7), "Pag: " + std::to_string(page_) + " ");
                Raw(line);
                Raw("");
                used_ += 2;
            } else {
                Raw(h);
                ++used_;
            }
        }
        Raw("");
        ++used_;
    }
    used_ += n;
    // The header has already used page_, so it now holds the next page's number.
    ++page_;
    started_ = true;
}

void CPrinter::Close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void CPrinter::ClosePrn(bool show) {
    if (!file_) return;
    Close();
    // The file stays on disk, since the viewer runs on its own and may read it after this returns.
    if (!started_ || !show) return;
    std::vector<std::string> args = {fileName_, "1", application_, version_};
    if (!configName_.empty()) args.insert(args.end(), {"-s", configName_});
    if (toPrint_) args.push_back("-p");
    if (viewer_.empty()) return StartViewer(application_, version_, args);
    Spawn(viewer_, args);
}

void CPrinter::ExitPrn() {
    if (!file_) return;
    Close();
    ::unlink(fileName_.c_str());
}

}  // namespace payreports
