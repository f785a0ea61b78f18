// The progress display that long operations drive: a caption, a message
// line, a value in percent, an optional cancel, and a way to let pending
// window events run. The desktop program implements it with a window;
// headless callers use the no-op or the terminal implementation.
#pragma once

#include <cstdio>
#include <string>

#include "sysfuncs/variant.h"

namespace sysfuncs {

class ProgressBar {
  public:
    virtual ~ProgressBar() = default;

    // The bar's maximum (100 by default); ignored unless numeric.
    virtual void Max(const Variant& value) = 0;
    // The window's title.
    virtual void Caption(const std::string& text) = 0;
    // The message line.
    virtual void CaptionBar(const std::string& text) = 0;
    virtual std::string CaptionBar() const = 0;
    // The bar's value (truncated, at most the maximum); ignored unless numeric.
    virtual void ProgessBarValue(const Variant& value) = 0;
    // Offers cancelling to the operator.
    virtual void AllowCancel(bool allow) = 0;
    // True once the operator confirmed cancelling.
    virtual bool Canceled() const = 0;
    virtual void ShowForm() = 0;
    virtual void HideForm() = 0;
    // Lets pending window events run (repaint, the cancel button).
    virtual void DoEvents() = 0;
};

// Remembers what it is told and shows nothing.
class NullProgressBar : public ProgressBar {
  public:
    void Max(const Variant& value) override;
    void Caption(const std::string& text) override { caption_ = text; }
    void CaptionBar(const std::string& text) override { bar_ = text; }
    std::string CaptionBar() const override { return bar_; }
    void ProgessBarValue(const Variant& value) override;
    void AllowCancel(bool allow) override { allowCancel_ = allow; }
    bool Canceled() const override { return canceled_; }
    void ShowForm() override { visible_ = true; }
    void HideForm() override { visible_ = false; }
    void DoEvents() override {}

    // What it holds (for tests and for the terminal display).
    const std::string& Caption() const { return caption_; }
    int Value() const { return value_; }
    int Maximum() const { return max_; }
    bool Visible() const { return visible_; }
    // Marks the operation as cancelled by the operator.
    void Cancel() { canceled_ = allowCancel_; }

  private:
    std::string caption_, bar_ = "Un momento por favor...";
    int value_ = 0, max_ = 100;
    bool allowCancel_ = false, canceled_ = false, visible_ = false;
};

// Writes "<message> [#####     ]  50%" on one line of a terminal.
class TerminalProgressBar : public NullProgressBar {
  public:
    explicit TerminalProgressBar(std::FILE* out = stderr) : out_(out) {}
    using NullProgressBar::CaptionBar;
    void CaptionBar(const std::string& text) override;
    void ProgessBarValue(const Variant& value) override;
    void HideForm() override;

  private:
    void Draw();
    std::FILE* out_;
    bool drawn_ = false;
};

}  // namespace sysfuncs
