// Form files of hostile shape: one 10 MB line of page settings, and 10 MB of
// blank lines. Each is parsed, next to the floor of reading the same file
// once; a parse must end well under a second, and the memory it adds is
// reported.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_util.h"
#include "formprint/parser.h"
#include "sysfuncs/error.h"
#include "sysfuncs/textfile.h"

namespace {

class FixedCanvas : public formprint::TextMeasure {
  public:
    double TextWidth(const std::string& text, const formprint::CFont&) override {
        return 0.1 * static_cast<double>(text.size());
    }
    double TextHeight(const formprint::CFont&) override { return 0.2; }
};

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Seconds to read the file once, and to parse it; the memory the parse adds.
void Measure(const std::string& name, const std::string& path, bool& ok) {
    auto start = std::chrono::steady_clock::now();
    std::string text;
    sysfuncs::ReadTextFile(path, text);
    const double floor = bench::SecondsSince(start);
    text.clear();
    text.shrink_to_fit();
    const long before = PeakKb();
    start = std::chrono::steady_clock::now();
    formprint::CLex lex;
    auto form = std::make_shared<formprint::CForm>();
    formprint::PageSettings page;
    FixedCanvas canvas;
    std::string outcome = "parsed";
    try {
        lex.FileName(path);
        formprint::FormParser(lex, form, page, {&canvas, {}}).Parse();
    } catch (const sysfuncs::Error& e) {
        outcome = e.Description();
    }
    const double seconds = bench::SecondsSince(start);
    std::printf("%-36s read %6.3f s  parse %6.3f s  +%6ld KB  (%s)\n", name.c_str(), floor, seconds,
                PeakKb() - before, outcome.c_str());
    ok = ok && seconds < 1.0;
}

}  // namespace

int main() {
    const auto dir =
        std::filesystem::temp_directory_path() / ("paydesk-form-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string oneLine = (dir / "one-line.txt").string();
    const std::string blanks = (dir / "blank-lines.txt").string();
    {
        std::ofstream f(oneLine);
        const std::string piece = "ScaleMode = 5 ";
        for (size_t n = 0; n < 10 * 1024 * 1024 / piece.size(); ++n)
            f << piece;
        f << "BeginForm EndForm\n";
    }
    {
        std::ofstream f(blanks);
        f << std::string(10 * 1024 * 1024, '\n');
    }
    bool ok = true;
    Measure("10 MB on one line", oneLine, ok);
    Measure("10 MB of blank lines", blanks, ok);
    std::filesystem::remove_all(dir);
    std::printf("%-36s %s (target: each parse < 1 s)\n", "form files", ok ? "ok" : "TOO SLOW");
    return ok ? 0 : 1;
}
