/*
 * Takes the program from its arguments to a printed report or an open window, and holds the
 * printing used by both ways. CViewer::Start parses the arguments, creates the state, loads the
 * table and the settings, and then prints or hands the state to FMain. PrintReport draws the
 * table's lines through LayOutSheets, which decides where sheets end. Errors thrown on the way are
 * shown as a message by Start and become an exit code.
 */
#include "viewer.h"

#include <QApplication>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "formprint/printers.h"
#include "repview/pages.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysforms/waitcursor.h"
#include "sysfuncs/error.h"
#include "sysfuncs/textcodec.h"

namespace repview {

// Fills the state from the stored settings, with font sizes held within 1 to 72 whatever was
// stored. Case is ignored at each start, as that choice is not read from the settings.
void ViewerState::LoadSettings() {
    screenFontSize = std::clamp(settings.GetInt("WinFontSize", 8), 1, 72);
    const std::vector<std::string> printers = formprint::SystemPrinters();
    const std::string wanted = settings.Get("Printer", "");
    // A stored printer that is no longer installed gives way to the first one in the list, or to
    // an empty name when there is none. With no stored name the current printer is used.
    if (!wanted.empty())
        printer = std::find(printers.begin(), printers.end(), wanted) != printers.end()
                      ? wanted
                      : (printers.empty() ? "" : printers.front());
    else
        printer = formprint::CurrentPrinter();
    font.name = settings.Get("FontName", "Courier New");
    font.size = std::clamp(settings.GetInt("FontSize", 7), 1, 72);
    font.bold = settings.GetYes("FontBold", false);
    font.italic = settings.GetYes("FontItalic", false);
    ignoreCase = true;
}

// Prints the whole table and returns the path of the PDF written, or an empty string for any other
// printer. Throws when the printer cannot be started.
std::string PrintReport(const ViewerState& state) {
    QPrinter printer(QPrinter::HighResolution);
    const std::string docName =
        QFileInfo(QString::fromStdString(state.cmd.file)).completeBaseName().toStdString();
    std::string pdf;
    if (state.printer == formprint::kBuiltinPdfPrinter) {
        pdf = formprint::PdfPrinterFile(docName);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printer.setPageSize(QPageSize(QPageSize::Letter));  // the office's paper
    } else {
        printer.setPrinterName(QString::fromStdString(state.printer));
    }
    printer.setDocName(QString::fromStdString(docName));
    QPainter p;
    if (!p.begin(&printer))
        throw sysfuncs::Error(482, "repview", "Error de impresora: " + state.printer);
    // Sized in device pixels: point sizes would be scaled twice on a printer.
    QFont font(QString::fromStdString(state.font.name));
    font.setStyleHint(QFont::TypeWriter);
    // One point is 1/72 inch: at 600 dots per inch a size of 7 gives 58.33, rounded to 58 pixels.
    font.setPixelSize(static_cast<int>(std::lround(state.font.size * printer.resolution() / 72.0)));
    font.setBold(state.font.bold);
    font.setItalic(state.font.italic);
    p.setFont(font);
    // Measured against the printer, so that the line height is in the same pixels as the drawing.
    const QFontMetrics fm(font, &printer);
    const int lineHeight = fm.lineSpacing();
    LayOutSheets(
        state.table,
        [&](int row, const std::string& line) {
            // drawText takes the baseline, so the ascent is added to keep row 0 inside the sheet.
            p.drawText(0, row * lineHeight + fm.ascent(),
                       QString::fromStdString(sysfuncs::Cp1252ToUtf8(line)));
        },
        [&] { printer.newPage(); });
    p.end();
    return pdf;
}

namespace {

// An unexpected failure at start-up ends the program after saying why.
int Critical(const std::string& text) {
    sysforms::CurrentPrompts().Message("Ocurrió el siguiente error:\r\n\r\n" + text + "\r\n",
                                       "Falla Critica", sysforms::Icon::kWarning);
    return 1;
}

}  // namespace

CViewer::CViewer() = default;

// The window goes first because it and its view hold pointers into the state.
CViewer::~CViewer() {
    window_.reset();
}

void CViewer::Load(bool withProgress) {
    if (!withProgress) return state_->table.Load(state_->cmd.file);
    sysforms::CProgBar bar;
    bar.Caption(kTitle);
    bar.CaptionBar("Cargando Archivo...");
    // The load takes no cancel request, so the bar offers none.
    bar.AllowCancel(false);
    bar.ShowForm();
    state_->table.Load(state_->cmd.file, [&](int percent) { bar.ProgessBarValue(percent); });
    bar.HideForm();
}

// Gives an exit code when the program is finished: 0 after printing, 2 for wrong arguments, 1
// after an error. No value means the window is open and the state must stay alive for it.
std::optional<int> CViewer::Start(const std::vector<std::string>& args) {
    auto& prompts = sysforms::CurrentPrompts();
    try {
        const CommandLine cmd = ParseArguments(args);
        if (!cmd.ok) {
            prompts.Beep();
            prompts.Message(UsageMessage(), kTitle, sysforms::Icon::kInformation);
            return 2;
        }
        // Must exist before Load and LoadSettings, which both work on it.
        state_ = std::make_unique<ViewerState>(cmd);
        if (!cmd.printOnly) Load(true);
        state_->LoadSettings();
        if (cmd.printOnly) {
            // Read first: printed now, or shown when there is no printer.
            Load(false);
            // Without a printer the run falls through to the window, with the table already
            // loaded.
            if (!state_->printer.empty()) {
                {
                    sysforms::WaitCursor wait;
                    PrintReport(*state_);
                }
                // The table gives up its descriptor before the file may be removed; nothing reads
                // lines after this point.
                state_->table.Close();
                if (cmd.deleteFlag == 1) std::filesystem::remove(cmd.file);
                return 0;
            }
        }
        window_ = std::make_unique<FMain>(state_.get());
        window_->show();
        return std::nullopt;
    } catch (const sysfuncs::Error& e) {
        return Critical(e.Description());
    } catch (const std::exception& e) {
        return Critical(e.what());
    }
}

}  // namespace repview
