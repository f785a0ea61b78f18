/*
 * Builds the main window around a ReportView and turns menu, tool bar and dialog actions into
 * changes of the shared ViewerState. User choices go into that state and its settings first, then
 * to the view or the actions that show them. Searches read the line table from below the view's
 * top line and hand the match back to the view. Closing releases the table, removes the report if
 * the delete item is checked, and then stores the placement. The window and its view keep raw
 * pointers into the state, so the state must outlive them.
 */
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <algorithm>
#include <filesystem>

#include "formprint/printers.h"
#include "reportview.h"
#include "sysforms/prompts.h"
#include "sysforms/waitcursor.h"
#include "sysfuncs/error.h"
#include "sysfuncs/textcodec.h"
#include "viewer.h"

namespace repview {

namespace {

// Twips are 1/1440 inch, so the limits follow the screen's resolution: at 96 dpi a pixel is 15
// twips, which gives a minimum of 200 by 166 pixels.
constexpr int kMinWidthTwips = 3000, kMinHeightTwips = 2500;
constexpr int kSmallestFont = 5, kLargestFont = 12;

enum class Glyph { kSave, kPrint, kFind, kFontUp, kFontDown };

// The tool bar's pictures, drawn so they need no image files.
QIcon IconOf(Glyph glyph) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x30, 0x40, 0x55), blue(0x1f, 0x5f, 0x99);
    p.setPen(QPen(ink, 1.5));
    switch (glyph) {
        case Glyph::kSave:
            p.setBrush(blue);
            p.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 4, 10, 6));
            p.drawRect(QRectF(6.5, 13.5, 11, 7));
            break;
        case Glyph::kPrint:
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 3.5, 10, 6));
            p.setBrush(QColor(0x9a, 0xae, 0xc4));
            p.drawRoundedRect(QRectF(3.5, 9.5, 17, 8), 2, 2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(7, 14.5, 10, 6));
            break;
        case Glyph::kFind:
            p.setPen(QPen(ink, 2.2));
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(10, 10), 6, 6);
            p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
            break;
        case Glyph::kFontUp:
        case Glyph::kFontDown: {
            QFont f = p.font();
            f.setPixelSize(glyph == Glyph::kFontUp ? 17 : 13);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 2, 16, 22), Qt::AlignCenter, "A");
            p.setPen(QPen(blue, 2.2));
            p.drawLine(QPointF(15, 7), QPointF(22, 7));
            // Both font icons share the horizontal bar; this upright stroke turns the minus into a
            // plus.
            if (glyph == Glyph::kFontUp) p.drawLine(QPointF(18.5, 3.5), QPointF(18.5, 10.5));
            break;
        }
    }
    return QIcon(pm);
}

// A reported resolution of 0 counts as 1, which keeps the division defined.
double TwipsPerPixel(const QWidget* w) {
    return 1440.0 / std::max(1, w->logicalDpiX());
}

}  // namespace

FMain::FMain(ViewerState* state, QWidget* parent) : QMainWindow(parent), state_(state) {
    setObjectName("FMain");
    setWindowTitle(QString::fromStdString("[" + state->cmd.file + "] - " + kTitle));
    view_ = new ReportView(&state->table, this);
    setCentralWidget(view_);
    view_->setFocus();

    // Returns the action so that a caller can chain a shortcut onto it. The object name is the key
    // that Action() looks up, so it must stay unique in the window.
    const auto add = [this](QMenu* menu, const char* text, const char* name, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar()->addMenu("&Archivo");
    add(file, "Guardar como...", "mnuSaveAs", [this] { SaveAs(); });
    actPrintMenu_ = add(file, "&Imprimir", "mnuPrint", [this] { Print(); });
    // No slot is connected here: the check mark itself is the state, and closeEvent reads it when
    // the window goes.
    actDelete_ = file->addAction("&Eliminar al salir");
    actDelete_->setObjectName("mnuDelete");
    actDelete_->setCheckable(true);
    actPrinter_ = add(file, "I&mpresora...", "mnuPrinter", [this] { ChoosePrinter(); });
    file->addSeparator();
    add(file, "&Salir", "mnuExit", [this] { close(); });
    QMenu* search = menuBar()->addMenu("&Busqueda");
    add(search, "&Buscar...", "mnuFind", [this] { Find(); })->setShortcut(QKeySequence("Ctrl+F"));
    add(search, "&Buscar Siguiente", "mnuFindNext", [this] {
        FindNext();
    })->setShortcut(QKeySequence(Qt::Key_F3));

    QToolBar* bar = addToolBar("Herramientas");
    bar->setObjectName("tbrTools");
    bar->setMovable(false);
    const auto tool = [&](Glyph g, const char* key, const char* tip, auto slot) {
        QAction* a = bar->addAction(IconOf(g), tip);
        a->setObjectName(key);
        a->setToolTip(tip);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actSave_ = tool(Glyph::kSave, "Save", "Guardar documento", [this] { SaveAs(); });
    actPrint_ = tool(Glyph::kPrint, "Print", "", [this] { Print(); });
    tool(Glyph::kFind, "Find", "Buscar", [this] { Find(); });
    tool(Glyph::kFontUp, "FontUp", "Aumentar tamaño del texto", [this] { FontUp(); });
    tool(Glyph::kFontDown, "FontDown", "Disminuir tamaño del texto", [this] { FontDown(); });

    // Without the flag the item is hidden and also unchecked, so closing keeps the file.
    const bool deleting = state->cmd.deleteFlag == 1;
    actDelete_->setVisible(deleting);
    actDelete_->setChecked(deleting);
    // Needs the menu and tool bar actions created above, since it sets tips and enabled states on
    // them.
    PrinterChanged();
    view_->SetFontSize(state->screenFontSize);
    resize(800, 600);
    // Comes after the default size so that a stored placement replaces it.
    LoadPlacement();
    // Ending the session closes the window as the close box does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { close(); });
}

// Finds an action by its object name and gives null when no child has that name.
QAction* FMain::Action(const char* name) const {
    return findChild<QAction*>(name);
}

// Brings the print actions in line with the state's printer name, where an empty name means no
// printer. Call it after each change of that name.
void FMain::PrinterChanged() {
    const bool any = !state_->printer.empty();
    actPrint_->setToolTip(QString::fromStdString(state_->printer));
    actPrint_->setEnabled(any);
    actPrintMenu_->setEnabled(any);
    actPrinter_->setEnabled(any);
}

// Stored values are twips and are divided by the current twips per pixel: a width of 12000 becomes
// 800 pixels at 96 dpi and 1000 at 120 dpi.
void FMain::LoadPlacement() {
    setMinimumSize(static_cast<int>(kMinWidthTwips / TwipsPerPixel(this)),
                   static_cast<int>(kMinHeightTwips / TwipsPerPixel(this)));
    const double tpp = TwipsPerPixel(this);
    const int width = state_->settings.GetInt("Width", 0),
              height = state_->settings.GetInt("Height", 0),
              top = state_->settings.GetInt("Top", 0), left = state_->settings.GetInt("Left", 0);
    // A missing setting reads as 0 and fails this test, so the size set by the constructor stays.
    // Width and height are taken together or not at all.
    if (width >= kMinWidthTwips && height >= kMinHeightTwips)
        resize(static_cast<int>(width / tpp), static_cast<int>(height / tpp));
    // The position also needs both values above 0; otherwise the window is not moved from here.
    if (top > 0 && left > 0) move(static_cast<int>(left / tpp), static_cast<int>(top / tpp));
}

void FMain::SavePlacement() {
    const double tpp = TwipsPerPixel(this);
    // For a maximized window the normal geometry is the size it returns to, which is the one worth
    // storing. The plain geometry serves when there is none.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    // The first failed save skips those after it.
    try {
        state_->settings.Save("Width", std::to_string(std::lround(g.width() * tpp)));
        state_->settings.Save("Height", std::to_string(std::lround(g.height() * tpp)));
        state_->settings.Save("Top", std::to_string(std::lround(g.y() * tpp)));
        state_->settings.Save("Left", std::to_string(std::lround(g.x() * tpp)));
    } catch (const sysfuncs::Error&) {
        // The placement is a comfort; the window still closes.
    }
}

// Can run more than once, by the close box and again when the application quits. The closed_ flag
// lets the clean-up happen a single time, while each event is still accepted.
void FMain::closeEvent(QCloseEvent* e) {
    if (!closed_) {
        closed_ = true;
        state_->table.Close();
        if (actDelete_->isChecked()) {
            // The error code overload does not throw on a file system error, so a file that cannot
            // be removed does not stop the closing.
            std::error_code ec;
            std::filesystem::remove(state_->cmd.file, ec);
        }
        SavePlacement();
    }
    e->accept();
}

// Shared by Find and FindNext. The search runs from the line below the top one to the end and does
// not wrap. ShowFound puts each match on top, so a repeated call moves on to the next matching
// line.
void FMain::Search() {
    if (state_->searchText.empty()) return;
    // The table compares raw Windows-1252 bytes, so the text must be in the same encoding; its
    // byte count is then also the length to highlight.
    const std::string needle = sysfuncs::Utf8ToCp1252(state_->searchText);
    CLineTable::Found found;
    {
        // The inner scope ends the wait cursor before a message box can open.
        sysforms::WaitCursor wait;
        found = state_->table.Find(needle, view_->TopLine() + 1, state_->ignoreCase);
    }
    if (found.line == 0) {
        sysforms::CurrentPrompts().Beep();
        sysforms::CurrentPrompts().Message("Texto no encontrado", kTitle,
                                           sysforms::Icon::kInformation);
        return;
    }
    view_->ShowFound(found.line, found.column, needle.size());
}

// Cancelling leaves the previous text and case choice in place, so FindNext goes on with them.
void FMain::Find() {
    FBusqueda dialog(state_->searchText, state_->ignoreCase, this);
    if (dialog.exec() != QDialog::Accepted) return;
    state_->searchText = dialog.Text();
    state_->ignoreCase = dialog.IgnoreCase();
    Search();
}

void FMain::FindNext() {
    Search();
}

// The state, the settings and the view change together, so the next start can take up the same
// size.
void FMain::SetFontSize(int points) {
    state_->screenFontSize = points;
    state_->settings.Save("WinFontSize", std::to_string(points));
    view_->SetFontSize(points);
}

// At the largest size the step has no effect: 12 + 1 is cut back to 12.
void FMain::FontUp() {
    SetFontSize(std::min(state_->screenFontSize + 1, kLargestFont));
}

void FMain::FontDown() {
    SetFontSize(std::max(state_->screenFontSize - 1, kSmallestFont));
}

// Copies the report file on disk byte for byte, not the text as shown, so form feeds and the
// encoding are kept.
void FMain::SaveAs() {
    sysforms::FileBox box;
    box.title = "Guardar como";
    box.filter = "Archivos de texto (*.txt)|*.txt";
    box.overwritePrompt = true;
    const auto chosen = sysforms::CurrentPrompts().SaveFile(box);
    if (!chosen) return;
    std::error_code ec;  // a failed copy leaves things as they were
    std::filesystem::copy_file(state_->cmd.file, *chosen,
                               std::filesystem::copy_options::overwrite_existing, ec);
}

void FMain::ChoosePrinter() {
    const std::vector<std::string> printers = formprint::SystemPrinters();
    if (printers.empty()) {
        sysforms::CurrentPrompts().Beep();
        sysforms::CurrentPrompts().Message("No hay impresoras definidas", kTitle,
                                           sysforms::Icon::kWarning);
        return;
    }
    FImprimir dialog(printers, state_->printer, state_->font, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // Reached after the dialog is accepted; a cancelled dialog changes neither state nor settings.
    state_->printer = dialog.Printer();
    state_->font = dialog.Font();
    CViewerSettings& s = state_->settings;
    s.Save("Printer", state_->printer);
    s.Save("FontName", state_->font.name);
    s.Save("FontSize", std::to_string(state_->font.size));
    // Yes and No are the stored forms of the flags that LoadSettings reads back with GetYes.
    s.Save("FontBold", state_->font.bold ? "Yes" : "No");
    s.Save("FontItalic", state_->font.italic ? "Yes" : "No");
    PrinterChanged();
}

void FMain::Print() {
    if (state_->printer.empty()) return;
    // A printer failure arrives as an exception and ends as a message, so the window stays open.
    try {
        sysforms::WaitCursor wait;
        PrintReport(*state_);
    } catch (const sysfuncs::Error& e) {
        sysforms::CurrentPrompts().Message(e.Description(), kTitle, sysforms::Icon::kError);
    }
}

}  // namespace repview
