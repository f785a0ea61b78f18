// The base of every screen opened from the main window: its title form,
// help context, access option, centring, the closing protocol and one
// instance per screen.
#pragma once

#include <QWidget>
#include <string>

namespace paydesk {

enum class TitleForm { kPlain, kNumbered, kNumberedCompany };

// What the menu table says of a screen.
struct ScreenInfo {
    std::string key;    // one instance per key
    std::string title;  // "Proceso de Nómina"
    TitleForm form = TitleForm::kPlain;
    int option = 0;  // the access option checked when it loads
    int help = 0;    // the help context F1 opens
};

class ScreenBase : public QWidget {
  public:
    explicit ScreenBase(ScreenInfo info);
    ~ScreenBase() override;

    // The load protocol: title, icon, help context, centred, the access
    // option checked and then LoadScreen, each under the error dialog. An
    // abandoned load marks the screen, which closes itself when next
    // activated. False when it was abandoned or the program is ending.
    bool Load();
    const ScreenInfo& Info() const { return info_; }
    // The window title its form gives ("[8]Proceso de Nómina - EMPRESA").
    static std::string TitleOf(const ScreenInfo& info, const std::string& company);

  protected:
    // The screen's own loading (after the access check).
    virtual void LoadScreen() {}
    // The screen's engine objects are released here when it closes.
    virtual void ReleaseEngine() {}
    // The screen has nothing to offer (its message was shown): it closes
    // itself as soon as it is activated.
    void CloseWhenActivated() { abandoned_ = true; }
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    ScreenInfo info_;
    bool abandoned_ = false;
};

}  // namespace paydesk
