#include "sysfuncs/progress.h"

#include <cmath>

namespace sysfuncs {

void NullProgressBar::Max(const Variant& value) {
    if (value.IsNumeric() && !value.IsEmpty())
        max_ = static_cast<int>(std::trunc(value.ToDouble()));
}

void NullProgressBar::ProgessBarValue(const Variant& value) {
    if (!value.IsNumeric() || value.IsEmpty()) return;
    double v = std::trunc(value.ToDouble());
    if (std::fabs(v) > std::abs(max_)) v = max_;
    value_ = static_cast<int>(v);
}

void TerminalProgressBar::CaptionBar(const std::string& text) {
    NullProgressBar::CaptionBar(text);
    Draw();
}

void TerminalProgressBar::ProgessBarValue(const Variant& value) {
    const int before = Value();
    NullProgressBar::ProgessBarValue(value);
    if (Value() != before) Draw();
}

void TerminalProgressBar::HideForm() {
    NullProgressBar::HideForm();
    if (drawn_) std::fputc('\n', out_);
    drawn_ = false;
}

void TerminalProgressBar::Draw() {
    const int width = 30;
    const int max = Maximum() > 0 ? Maximum() : 100;
    int filled = Value() * width / max;
    if (filled < 0) filled = 0;
    if (filled > width) filled = width;
    std::fprintf(out_, "\r%-40.40s [%s%s] %3d%%", CaptionBar().c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), ' ').c_str(), Value());
    std::fflush(out_);
    drawn_ = true;
}

}  // namespace sysfuncs
