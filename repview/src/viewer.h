// The viewer program: start-up, the main window and its two dialogs, and
// printing. Screens are thin over the line table, the command line, the
// settings and the sheet layout.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "repview/cmdline.h"
#include "repview/linetable.h"
#include "repview/viewersettings.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;

namespace repview {

class ReportView;

// The caption of the viewer's boxes.
inline constexpr const char* kTitle = "Vista Preliminar";

struct PrinterFont {
    std::string name = "Courier New";
    int size = 7;
    bool bold = false, italic = false;
};

// What one run of the viewer holds: its command line, the open report, the
// module's settings, the chosen printer and the last search.
struct ViewerState {
    explicit ViewerState(const CommandLine& c) : cmd(c), settings(c.module) {}
    // Reads the module's settings and selects the printer: the one named by
    // "Printer" (the first when none matches), else the current one.
    void LoadSettings();

    CommandLine cmd;
    CLineTable table;
    CViewerSettings settings;
    std::string printer;  // "" when the system has none
    PrinterFont font;
    int screenFontSize = 8;
    std::string searchText;
    bool ignoreCase = true;
};

// Prints the report with the state's printer and font: 66 lines per sheet,
// form feeds starting sheets. The built-in PDF printer writes a file named
// after the report; returns its path ("" for other printers). Error 482 when
// the printer cannot start.
std::string PrintReport(const ViewerState& state);

// "Busqueda": the text to find and whether case is ignored.
class FBusqueda : public QDialog {
  public:
    FBusqueda(const std::string& text, bool ignoreCase, QWidget* parent = nullptr);
    std::string Text() const;
    bool IgnoreCase() const;

  private:
    QLineEdit* txtFind_;
    QCheckBox* chkCase_;
};

// "Imprimir": a printer and the font to print with.
class FImprimir : public QDialog {
  public:
    FImprimir(const std::vector<std::string>& printers, const std::string& printer,
              const PrinterFont& font, QWidget* parent = nullptr);
    std::string Printer() const;
    PrinterFont Font() const;

  private:
    void FillFonts(const std::string& select);

    PrinterFont initial_;
    QListWidget *lstPrinters_, *lstFonts_, *lstStyle_, *lstSize_;
};

// The main window: menus, tool bar and the report panes.
class FMain : public QMainWindow {
  public:
    explicit FMain(ViewerState* state, QWidget* parent = nullptr);
    ReportView* View() const { return view_; }
    // A menu or tool bar action by object name.
    QAction* Action(const char* name) const;

    // What the menus and buttons do.
    void Find();
    void FindNext();
    void FontUp();
    void FontDown();
    void SaveAs();
    void ChoosePrinter();
    void Print();

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void LoadPlacement();
    void SavePlacement();
    void PrinterChanged();
    void Search();
    void SetFontSize(int points);

    ViewerState* state_;
    ReportView* view_;
    QAction *actSave_, *actPrint_, *actPrintMenu_, *actDelete_, *actPrinter_;
    bool closed_ = false;
};

// Start-up: parses the arguments, loads the report with the progress
// window, reads the settings, and prints (print only) or shows the window.
class CViewer {
  public:
    CViewer();
    ~CViewer();
    // The exit code when the program is to end now; nothing when the window
    // is shown and the event loop should run.
    std::optional<int> Start(const std::vector<std::string>& args);
    FMain* Window() const { return window_.get(); }
    ViewerState* State() const { return state_.get(); }

  private:
    void Load(bool withProgress);

    std::unique_ptr<ViewerState> state_;
    std::unique_ptr<FMain> window_;
};

}  // namespace repview
