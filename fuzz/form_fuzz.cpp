// Arbitrary bytes as a form file: lexed and parsed into a form, whose fields
// are then laid out on a fixed-width canvas. Errors are fine; crashes and
// hangs are not.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formprint/parser.h"
#include "sysfuncs/error.h"

namespace {

// Supplies the measurements that parsing and layout need and discards the drawing, so a run
// exercises the form code without any real output device.
class FixedCanvas : public formprint::Canvas {
  public:
    double TextWidth(const std::string& text, const formprint::CFont&) override {
        return 0.1 * text.size();
    }
    double TextHeight(const formprint::CFont&) override { return 0.2; }
    bool IsPrinter() const override { return false; }
    bool UsesColor() const override { return true; }
    void DrawLine(double, double, double, double, const Pen&) override {}
    void DrawBox(double, double, double, double, const Pen&) override {}
    void DrawCircle(double, double, double, double, bool, double, double, const Pen&) override {}
    void DrawImage(double, double, double, double, const formprint::Image&) override {}
    void DrawText(double, double, const std::string&, const formprint::CFont&,
                  const uint32_t*) override {}
    void DrawBarCode(double, double, double, double, const formprint::CBarCode&,
                     const uint32_t*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id keeps fuzzers running side by side from overwriting each other's input. The
    // name is built once and the file reused for each input.
    static const std::string path = "/tmp/form_fuzz_" + std::to_string(::getpid()) + ".txt";
    // "wb" empties the file first, so a short input is not followed by the tail of a longer
    // earlier one.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    formprint::CLex lex;
    // Created outside the try block, so that elements added before a parse error are still laid
    // out below.
    auto form = std::make_shared<formprint::CForm>();
    formprint::PageSettings page;
    FixedCanvas canvas;
    // Pictures "load" without touching the disk.
    formprint::ImageLoader loader = [](const std::string&) {
        return std::make_shared<formprint::Image>();
    };
    try {
        lex.FileName(path);
        formprint::FormParser(lex, form, page, {&canvas, loader}).Parse();
    } catch (const sysfuncs::Error&) {
    }
    // A separate try block, so layout also runs after a failed parse.
    try {
        for (const auto& f : form->Fields())
            f->Value = sysfuncs::Variant("uno dos tres cuatro cinco seis siete");
        // By now each field holds a text of several words, so line breaking and shortening are
        // reached whatever value the input gave.
        form->PrintForm(canvas, 0, 0);
    } catch (const sysfuncs::Error&) {
    }
    return 0;
}
