#include "impuestos.h"
#include "../base/screenkit.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "sysforms/prompts.h"
#include "sysfuncs/format.h"

namespace paydesk {
namespace {

struct Entry {
    const char* caption;
    const char* suffix;  // of TblImp or TblImpC
    bool credit;
};
const Entry kTables[] = {{"LISR-113 (Impuesto Mensual)", "M", false},
                         {"LIEPS-8 (Subsidio para el empleo Mensual)", "M", true},
                         {"LISR-177 (Impuesto Anual)", "A", false}};

std::string Standard(const sysfuncs::Currency& c) {
    return sysfuncs::Format(sysfuncs::Variant(c), "#,##0.00");
}

}  // namespace

FImptos::FImptos(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FImptos::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    tables_ = new QComboBox;
    tables_->setObjectName("cboTablas");
    for (const Entry& e : kTables)
        tables_->addItem(e.caption);
    layout->addWidget(tables_);
    grid_ = new QTableWidget;
    grid_->setObjectName("grdTabla");
    grid_->setWordWrap(false);
    grid_->verticalHeader()->setDefaultSectionSize(22);
    grid_->installEventFilter(this);
    layout->addWidget(grid_);
    auto* buttons = new QHBoxLayout;
    auto* paste = new QPushButton("Importar del Portapapeles");
    paste->setObjectName("btnImportar");
    paste->setToolTip("Importar desde la hoja de cálculo");
    auto* close = new QPushButton("C&errar");
    close->setObjectName("btnCerrar");
    buttons->addWidget(paste);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(paste, &QPushButton::clicked, this, [this] { Paste(); });
    connect(close, &QPushButton::clicked, this, [this] {
        // A cell being edited is taken first.
        grid_->setCurrentItem(nullptr);
        this->close();
    });
    connect(grid_, &QTableWidget::cellChanged, this, [this](int r, int c) { CellChanged(r, c); });
    table_.INIT(FMain::Instance()->INIT());
    Select(0);
    connect(tables_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i != shown_ && !Select(i)) {
            const QSignalBlocker block(tables_);
            tables_->setCurrentIndex(shown_);
        }
    });
    resize(560, 420);
}

bool FImptos::Store() {
    if (!modified_) return true;
    bool changedBehind = false;
    const Step s = Guarded([&] {
        try {
            table_.Store();
        } catch (const sysfuncs::Error& e) {
            if (e.Number() != 3197) throw;
            changedBehind = true;
            Say(e.Description());
        }
    });
    if (changedBehind) {
        // Another desktop changed the table: what it holds now is shown.
        modified_ = false;
        Guarded([&] { table_.Load(table_.Table()); });
        Show();
        return false;
    }
    if (s == Step::kDone) {
        modified_ = false;
        return true;
    }
    return false;
}

bool FImptos::Select(int index) {
    if (!Store()) return false;
    const Entry& e = kTables[index];
    auto init = FMain::Instance()->INIT();
    const std::string name = (e.credit ? init->GLB().TblImpC() : init->GLB().TblImp()) + e.suffix;
    if (Guarded([&] { table_.Load(name); }) != Step::kDone) return false;
    shown_ = index;
    modified_ = false;
    Show();
    return true;
}

void FImptos::Show() {
    const QSignalBlocker block(grid_);
    filling_ = true;
    const auto columns = table_.Columns();
    grid_->clear();
    grid_->setColumnCount(static_cast<int>(columns.size()));
    QStringList headers;
    for (const auto& c : columns)
        headers << Q(c == "PctExedente" ? "%I.M." : c == "Credito" ? "Subsidio" : c);
    grid_->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < grid_->columnCount(); ++c)
        grid_->setColumnWidth(c, c < 2 ? 130 : c == 2 ? 110 : 80);
    // The rows, and an empty one at the end to add another.
    grid_->setRowCount(static_cast<int>(table_.rows.size()) + 1);
    for (size_t r = 0; r < table_.rows.size(); ++r)
        for (size_t c = 0; c < table_.rows[r].size(); ++c) {
            auto* item = new QTableWidgetItem(Q(Standard(table_.rows[r][c])));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    filling_ = false;
}

void FImptos::CellChanged(int row, int column) {
    if (filling_) return;
    const size_t width = table_.Columns().size();
    const bool adding = row >= static_cast<int>(table_.rows.size());
    std::vector<sysfuncs::Currency> values =
        adding ? std::vector<sysfuncs::Currency>(width) : table_.rows[static_cast<size_t>(row)];
    const std::string text = grid_->item(row, column)->text().trimmed().toStdString();
    if (!text.empty()) {
        const auto v = payengine::SheetAmount(text);
        if (!v) {
            Say("No es una cantidad: " + text);
            Show();
            return;
        }
        values[static_cast<size_t>(column)] = *v;
    }
    const std::vector<sysfuncs::Currency>* previous =
        adding && !table_.rows.empty() ? &table_.rows.back() : nullptr;
    // A row being added has no upper limit yet: only its place after the
    // previous row is checked until it has one.
    std::vector<sysfuncs::Currency> probe = values;
    if (adding && probe[1] == sysfuncs::Currency()) probe[1] = probe[0];
    if (const std::string why = payengine::TaxRowProblem(probe, previous); !why.empty()) {
        Say(why);
        Show();
        return;
    }
    if (adding)
        table_.rows.push_back(values);
    else
        table_.rows[static_cast<size_t>(row)] = values;
    modified_ = true;
    Show();
    // The cursor moves on to the next cell.
    const int next = column + 1 < static_cast<int>(width) ? column + 1 : 0;
    grid_->setCurrentCell(next == 0 ? row + 1 : row, next);
}

void FImptos::DeleteRow(int row) {
    if (row < 0 || row >= static_cast<int>(table_.rows.size())) return;
    table_.rows.erase(table_.rows.begin() + row);
    modified_ = true;
    Show();
}

bool FImptos::eventFilter(QObject* watched, QEvent* e) {
    // Keys reach the grid itself only while no cell is being edited.
    if (watched == grid_ && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        DeleteRow(grid_->currentRow());
        return true;
    }
    return ScreenBase::eventFilter(watched, e);
}

void FImptos::Paste() {
    const std::string text = QApplication::clipboard()->text().toStdString();
    const auto rows = payengine::ParseTaxClipboard(text);
    if (!rows || rows->front().size() != table_.Columns().size()) {
        Say("En la hoja de cálculo seleccione y copie al Portapapeles \r\nlas celdas que "
            "contienen la tabla de impuestos y\r\ndespués oprima este Botón");
        return;
    }
    table_.rows = *rows;
    modified_ = true;
    Show();
}

void FImptos::closeEvent(QCloseEvent* e) {
    // A failed store keeps the screen open with the edits.
    if (!Store()) {
        e->ignore();
        return;
    }
    ScreenBase::closeEvent(e);
}

}  // namespace paydesk
