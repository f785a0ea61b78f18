// The start-up splash window: logo, product name, version, state, rights
// line, web address and the copying warning, white and centred. It belongs
// to its owner, who releases it when start-up is done.
#pragma once

#include <string>

class QWidget;

namespace sysforms {

class CSplash {
  public:
    // Creates the window with the version and state lines empty.
    CSplash();
    // Brings the window to the front, unloads it and restores the pointer.
    ~CSplash();
    CSplash(const CSplash&) = delete;
    CSplash& operator=(const CSplash&) = delete;

    // The product name line; a name too wide for the window is drawn one
    // point smaller at a time until it fits on one line.
    void ProductName(const std::string& name);
    // The version line: "Versión " + the value.
    void ProductVersion(const std::string& version);
    // The product-state line (large red type).
    void ProductState(const std::string& state);
    // Shows the window without blocking the caller; the pointer becomes an
    // hourglass until the splash closes.
    void ShowForm();

    // What the window shows (for tests and the screenshots).
    std::string NameText() const;
    int NamePointSize() const;
    std::string VersionText() const;
    std::string StateText() const;
    // True when the name line fits between its left edge and the frame.
    bool NameFits() const;
    // The window itself.
    QWidget* Window() const;

  private:
    class FSplash* form_;
    bool shown_ = false;
};

}  // namespace sysforms
