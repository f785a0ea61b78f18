// The progress window: a small modeless window with a title, a message line,
// a bar, the value in percent and an optional "Cancelar" button. Long engine
// operations drive it through the progress interface; screens use it as it
// stands. Every member except Max, AllowCancel and Canceled lets pending
// window events run, so the window repaints while the caller works.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sysfuncs/progress.h"

class QWidget;

namespace sysforms {

class CProgBar : public sysfuncs::ProgressBar {
  public:
    CProgBar();
    ~CProgBar() override;  // unloads the window
    CProgBar(const CProgBar&) = delete;
    CProgBar& operator=(const CProgBar&) = delete;

    // The bar's maximum (100 unless changed); ignored unless numeric.
    void Max(const sysfuncs::Variant& value) override;
    // The window's title (applied when shown or restored).
    void Caption(const std::string& text) override;
    // The message line ("Un momento por favor..." at first).
    void CaptionBar(const std::string& text) override;
    std::string CaptionBar() const override;
    // The bar's value, truncated toward zero and at most the maximum; the
    // value line shows it followed by "%". Ignored unless numeric.
    void ProgessBarValue(const sysfuncs::Variant& value) override;
    // Shows or hides "Cancelar", growing or shrinking the window.
    void AllowCancel(bool allow) override;
    // True once the operator confirmed cancelling; stays so.
    bool Canceled() const override { return canceled_; }
    // Shows the window without blocking the caller.
    void ShowForm() override;
    void HideForm() override;
    void DoEvents() override;
    // Called when the operator confirms cancelling (the QueryAbandon event).
    void QueryAbandon(std::function<void()> handler) { queryAbandon_ = std::move(handler); }

    // What the window shows (for the screens that embed it and for tests).
    std::string Title() const;
    std::string ValueLine() const;
    int Value() const;
    int Maximum() const;
    bool Visible() const;
    bool CancelVisible() const;
    // The window itself, or nullptr once a cancel unloaded it.
    QWidget* Window() const;

  private:
    friend class FProgBar;
    // "Cancelar" was pressed: ask, and on Yes unload and raise QueryAbandon.
    void CancelPressed();

    class FProgBar* form_;
    bool canceled_ = false;
    std::function<void()> queryAbandon_;
};

}  // namespace sysforms
