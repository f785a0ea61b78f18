/*
 * Builds the viewer's search and print dialogs. Each constructor fills its controls from the
 * values passed in, and the caller reads the choice back through the getters once the dialog has
 * closed. Both end with the same accept and cancel row. In the print dialog the font list is
 * refilled whenever another printer is picked, and whatever has no selection falls back to the
 * font given at the start.
 */
#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "sysforms/widgets.h"
#include "viewer.h"

namespace repview {

namespace {

// The order matters: the row number is 2 for bold plus 1 for italic, and both the constructor and
// Font() rely on it.
constexpr const char* kStyles[] = {"Normal", "Cursiva", "Negrita", "Negrita Cursiva"};
// Font() turns the chosen text back into a number, so each entry must be a plain integer.
constexpr const char* kSizes[] = {"4", "5", "6", "7", "8", "9", "10", "11", "12", "14", "16", "18"};

// The accept/cancel row of a dialog that closes with either.
QHBoxLayout* OkCancel(QDialog* dialog) {
    const sysforms::OkCancel buttons = sysforms::OkCancelRow(dialog);
    QObject::connect(buttons.ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(buttons.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons.row;
}

// MatchFixedString compares whole texts without regard to case. When nothing matches, the current
// selection stays as it was, and callers test for that.
void Select(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchFixedString);
    if (!found.isEmpty()) list->setCurrentItem(found.first());
}

}  // namespace

FBusqueda::FBusqueda(const std::string& text, bool ignoreCase, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Busqueda");
    txtFind_ = new QLineEdit(QString::fromStdString(text), this);
    txtFind_->setObjectName("txtFind");
    txtFind_->setMinimumWidth(260);
    // With the old text selected, typing replaces it at once.
    txtFind_->selectAll();
    auto* label = new QLabel("&Buscar", this);
    // Makes the label's Alt+B shortcut move the focus to the text field.
    label->setBuddy(txtFind_);
    chkCase_ = new QCheckBox("&Mayúsculas/Minúsculas", this);
    chkCase_->setObjectName("chkIgnoreCase");
    // A checked box means that case is ignored; IgnoreCase() returns it unchanged.
    chkCase_->setChecked(ignoreCase);
    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(txtFind_, 0, 1);
    grid->addWidget(chkCase_, 1, 1);
    grid->addLayout(OkCancel(this), 2, 0, 1, 2);
    txtFind_->setFocus();
}

std::string FBusqueda::Text() const {
    return txtFind_->text().toStdString();
}

bool FBusqueda::IgnoreCase() const {
    return chkCase_->isChecked();
}

FImprimir::FImprimir(const std::vector<std::string>& printers, const std::string& printer,
                     const PrinterFont& font, QWidget* parent)
    : QDialog(parent), initial_(font) {
    setWindowTitle("Imprimir");
    lstPrinters_ = new QListWidget(this);
    lstPrinters_->setObjectName("lstPrinters");
    for (const auto& p : printers)
        lstPrinters_->addItem(QString::fromStdString(p));
    auto* frame = new QGroupBox(" Font Impresora ", this);
    lstFonts_ = new QListWidget(frame);
    lstFonts_->setObjectName("lstFonts");
    lstStyle_ = new QListWidget(frame);
    lstStyle_->setObjectName("lstStyle");
    for (const char* s : kStyles)
        lstStyle_->addItem(s);
    lstSize_ = new QListWidget(frame);
    lstSize_->setObjectName("lstSize");
    for (const char* s : kSizes)
        lstSize_->addItem(s);
    lstSize_->setMaximumWidth(60);
    lstStyle_->setMaximumWidth(130);
    auto* fontGrid = new QGridLayout(frame);
    fontGrid->addWidget(new QLabel("Nombre;", frame), 0, 0);
    fontGrid->addWidget(new QLabel("Estilo:", frame), 0, 1);
    fontGrid->addWidget(new QLabel("Tamaño:", frame), 0, 2);
    fontGrid->addWidget(lstFonts_, 1, 0);
    fontGrid->addWidget(lstStyle_, 1, 1);
    fontGrid->addWidget(lstSize_, 1, 2);

    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel("Impresora:", this));
    main->addWidget(lstPrinters_);
    main->addWidget(frame, 1);
    main->addLayout(OkCancel(this));
    lstPrinters_->setMaximumHeight(90);
    resize(520, 420);

    Select(lstPrinters_, QString::fromStdString(printer));
    // The remembered printer may be gone; the first one is taken then, and Printer() gives "" when
    // the list is empty.
    if (!lstPrinters_->currentItem() && lstPrinters_->count() > 0) lstPrinters_->setCurrentRow(0);
    FillFonts(font.name);
    // Bold and italic give 2 + 1 = row 3, "Negrita Cursiva"; neither gives row 0.
    lstStyle_->setCurrentRow((font.bold ? 2 : 0) + (font.italic ? 1 : 0));
    // A size that is not in the list, such as 13, selects nothing, and Font() then returns it
    // unchanged from initial_.
    Select(lstSize_, QString::number(font.size));
    // Another printer has its own fonts; the first is taken.
    connect(lstPrinters_, &QListWidget::currentRowChanged, this, [this] { FillFonts(""); });
}

// Refills the list and leaves a font selected if there is one. An empty name skips the search and
// ends on the first row; an unknown name is put in at the top, so it comes back from Font() unless
// the user picks another.
void FImprimir::FillFonts(const std::string& select) {
    lstFonts_->clear();
    lstFonts_->addItems(QFontDatabase::families());
    if (!select.empty()) {
        // A saved font the system lacks stays offered; printing substitutes it.
        Select(lstFonts_, QString::fromStdString(select));
        if (!lstFonts_->currentItem()) {
            lstFonts_->insertItem(0, QString::fromStdString(select));
            lstFonts_->setCurrentRow(0);
        }
    }
    if (!lstFonts_->currentItem() && lstFonts_->count() > 0) lstFonts_->setCurrentRow(0);
}

std::string FImprimir::Printer() const {
    return lstPrinters_->currentItem() ? lstPrinters_->currentItem()->text().toStdString() : "";
}

PrinterFont FImprimir::Font() const {
    // Starting from the initial font keeps its name and size where a list has no selection. Style
    // has no such fallback: without a current row both flags become false.
    PrinterFont f = initial_;
    if (lstFonts_->currentItem()) f.name = lstFonts_->currentItem()->text().toStdString();
    const int style = lstStyle_->currentRow();
    // Rows 2 and 3 are the bold ones, 1 and 3 the italic ones, the reverse of the sum in the
    // constructor.
    f.bold = style == 2 || style == 3;
    f.italic = style == 1 || style == 3;
    if (lstSize_->currentItem()) f.size = lstSize_->currentItem()->text().toInt();
    return f;
}

}  // namespace repview
