#include "contabilidad.h"
#include "../base/screenkit.h"
#include "proceso.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/registros.h"
#include "sysforms/ferror.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysforms/widgets.h"
#include "sysfuncs/format.h"

namespace paydesk {
namespace {

using sysfuncs::Variant;

constexpr int kCodeRole = Qt::UserRole;
constexpr int kLoadedRole = Qt::UserRole + 1;

std::string Part(long v, int width) {
    return sysfuncs::Format(Variant(v), std::string(static_cast<size_t>(width), '0'));
}

QPushButton* Button(const char* caption, const char* name) {
    return sysforms::Button(caption, name, nullptr);
}

// An account part's cell with a small button at its right that opens the
// chart picker, as F2 does.
class PartDelegate : public QStyledItemDelegate {
  public:
    PartDelegate(std::function<void(const QModelIndex&)> pick, QObject* parent)
        : QStyledItemDelegate(parent), pick_(std::move(pick)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        QStyleOptionButton button;
        button.rect = ButtonRect(option.rect);
        button.text = "...";
        button.state = QStyle::State_Enabled;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
    }
    bool editorEvent(QEvent* e, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        if (e->type() == QEvent::MouseButtonRelease &&
            ButtonRect(option.rect).contains(static_cast<QMouseEvent*>(e)->pos())) {
            pick_(index);
            return true;
        }
        return QStyledItemDelegate::editorEvent(e, model, option, index);
    }

  private:
    static QRect ButtonRect(const QRect& cell) {
        return QRect(cell.right() - 14, cell.top() + 1, 14, cell.height() - 2);
    }
    std::function<void(const QModelIndex&)> pick_;
};

}  // namespace

// --- the chart picker ----------------------------------------------------------------

FListCatCon::FListCatCon() : QFrame(nullptr, Qt::Popup) {
    setObjectName("FListCatCon");
    setFrameStyle(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    tree_ = new QTreeWidget;
    tree_->setObjectName("tvwCuentas");
    tree_->setHeaderHidden(true);
    layout->addWidget(tree_);
    resize(360, 300);
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { Expand(i); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* i) { Expand(i); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* i) { Choose(i); });
}

void FListCatCon::INIT(std::shared_ptr<ledgerengine::CInitLedgra> con) {
    con_ = std::move(con);
    Reload();
}

void FListCatCon::Reload() {
    tree_->clear();
    if (!con_) return;
    try {
        ledgerengine::CEmpresaLedgra company;
        company.INIT(con_);
        company.GetData();
        auto* root = new QTreeWidgetItem(tree_, {Q(company.Nombre())});
        root->setData(0, kLoadedRole, true);
        for (const auto& c : ledgerengine::Subcuentas(*con_, nullptr)) {
            auto* item = new QTreeWidgetItem(root, {Q(Part(c.cuenta, 4) + " " + c.descripcion)});
            item->setData(0, kCodeRole,
                          Q(ledgerengine::KontraID(c.cuenta, c.sCuenta, c.ssCuenta, c.analisis)));
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        root->setExpanded(true);
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
    }
}

void FListCatCon::Expand(QTreeWidgetItem* item) {
    if (!item || item->data(0, kLoadedRole).toBool() || !con_) return;
    item->setData(0, kLoadedRole, true);
    long p[4];
    if (!ledgerengine::SplitKontraID(S(item->data(0, kCodeRole).toString()), p)) return;
    ledgerengine::Cuenta parent;
    parent.cuenta = p[0], parent.sCuenta = p[1], parent.ssCuenta = p[2], parent.analisis = p[3];
    try {
        for (const auto& c : ledgerengine::Subcuentas(*con_, &parent)) {
            const long own = c.analisis ? c.analisis : c.ssCuenta ? c.ssCuenta : c.sCuenta;
            const int width = c.analisis || c.ssCuenta ? 3 : 4;
            auto* child = new QTreeWidgetItem(item, {Q(Part(own, width) + " " + c.descripcion)});
            child->setData(0, kCodeRole,
                           Q(ledgerengine::KontraID(c.cuenta, c.sCuenta, c.ssCuenta, c.analisis)));
            if (c.analisis == 0)
                child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            else
                child->setData(0, kLoadedRole, true);
        }
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
    }
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    item->setExpanded(true);
}

bool FListCatCon::Choose(QTreeWidgetItem* item) {
    if (!item) return false;
    Expand(item);
    long p[4];
    if (item->childCount() > 0 ||
        !ledgerengine::SplitKontraID(S(item->data(0, kCodeRole).toString()), p))
        return false;
    std::copy(p, p + 4, parts_);
    const QString text = item->text(0);
    descripcion_ = S(text.mid(text.indexOf(' ') + 1));
    ok_ = true;
    hide();
    return true;
}

bool FListCatCon::Popup(const QPoint& where) {
    ok_ = false;
    move(where);
    show();
    tree_->setFocus();
    QEventLoop loop;
    while (isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return ok_;
}

void FListCatCon::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        ok_ = false;
        hide();
        return;
    }
    if (e->key() == Qt::Key_F3) return Reload();
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Choose(tree_->currentItem());
        return;
    }
    QFrame::keyPressEvent(e);
}

// --- a worker's accounts -------------------------------------------------------------

FTrabLedgra::FTrabLedgra(std::shared_ptr<ledgerengine::CInitLedgra> con, QWidget* parent)
    : QDialog(parent), con_(std::move(con)) {
    setObjectName("FTrabLedgra");
    setWindowTitle("Cuentas Contables");
    links_.INIT(FMain::Instance()->INIT());
    links_.INITcon(con_);
    auto* layout = new QVBoxLayout(this);
    worker_ = new QLabel;
    worker_->setObjectName("lblTrabajador");
    layout->addWidget(worker_);
    const auto grid = [&](const char* name) {
        auto* g = new QTableWidget(0, 8);
        g->setObjectName(name);
        g->setHorizontalHeaderLabels(
            {"No", "Concepto", "Acum", "Cta", "SCta", "SSCt", "An", "Descripcion"});
        g->verticalHeader()->hide();
        const int widths[] = {40, 120, 45, 62, 62, 55, 55, 190};
        for (int c = 0; c < 8; ++c)
            g->setColumnWidth(c, widths[c]);
        g->installEventFilter(this);
        auto* parts = new PartDelegate(
            [this, g](const QModelIndex& i) {
                g->setCurrentCell(i.row(), i.column());
                Pick(g == lower_ ? 1 : 0);
            },
            g);
        for (int c = 3; c <= 6; ++c)
            g->setItemDelegateForColumn(c, parts);
        connect(g, &QTableWidget::itemChanged, this, [this, g](QTableWidgetItem* item) {
            if (filling_ || item->column() < 3 || item->column() > 6) return;
            Type(g == lower_ ? 1 : 0, item->row(), item->column(), S(item->text()));
        });
        return g;
    };
    upper_ = grid("grdCuentas");
    lower_ = grid("grdContraCuentas");
    layout->addWidget(upper_, 3);
    layout->addWidget(new QLabel("Contra Cuentas"));
    layout->addWidget(lower_, 2);
    auto* buttons = new QHBoxLayout;
    auto* copy = Button("C&opiar Cuentas", "btnCopiar");
    auto* numberLabel = new QLabel("&Numero:");
    other_ = new QLineEdit;
    other_->setObjectName("txtNumero");
    other_->setMaxLength(6);
    numberLabel->setBuddy(other_);
    auto* ok = Button("&Aceptar", "btnAceptar");
    auto* cancel = Button("&Cancelar", "btnCancelar");
    buttons->addWidget(copy);
    buttons->addWidget(numberLabel);
    buttons->addWidget(other_);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, [this] { Copiar(); });
    connect(ok, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        ok_ = false;
        reject();
    });
    resize(720, 560);
}

std::vector<payreports::CTrabLedgra>& FTrabLedgra::Rows(int grid) {
    return grid ? links_.ContraCuentas() : links_.Cuentas();
}

void FTrabLedgra::TrabID(int id, const std::string& name) {
    trabID_ = id;
    worker_->setText(Q(sysfuncs::Format(Variant(id), "000000") + " " + name));
    links_.Cargar(id);
    Fill();
}

void FTrabLedgra::Fill() {
    for (int grid : {0, 1}) {
        QTableWidget* g = Grid(grid);
        filling_ = true;
        g->setRowCount(static_cast<int>(Rows(grid).size()));
        for (int r = 0; r < g->rowCount(); ++r) {
            const auto& row = Rows(grid)[static_cast<size_t>(r)];
            const std::string cells[] = {Part(row.ID, 3), row.Concepto,
                                         row.Acum == "s" ? "Sí" : "No"};
            for (int c = 0; c < 3; ++c) {
                auto* item = new QTableWidgetItem(Q(cells[c]));
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                g->setItem(r, c, item);
            }
            g->setVerticalHeaderItem(r,
                                     new QTableWidgetItem(Q((grid ? "k" : "x") + Part(row.ID, 3))));
        }
        filling_ = false;
        for (int r = 0; r < g->rowCount(); ++r)
            Show(grid, r);
    }
}

void FTrabLedgra::Show(int grid, int r) {
    QTableWidget* g = Grid(grid);
    const auto& row = Rows(grid)[static_cast<size_t>(r)];
    filling_ = true;
    const long parts[] = {row.NoCta(), row.NoSCta(), row.NoSSCta(), row.NoAnl()};
    for (int c = 0; c < 4; ++c)
        g->setItem(
            r, 3 + c,
            new QTableWidgetItem(row.TieneCuenta() ? Q(Part(parts[c], c < 2 ? 4 : 3)) : QString()));
    auto* d = new QTableWidgetItem(Q(row.Descripcion()));
    d->setFlags(d->flags() & ~Qt::ItemIsEditable);
    g->setItem(r, 7, d);
    filling_ = false;
}

bool FTrabLedgra::Type(int grid, int r, int column, const std::string& text) {
    QTableWidget* g = Grid(grid);
    if (r < 0 || r >= g->rowCount() || column < 3 || column > 6) return false;
    if (S(g->item(r, column) ? g->item(r, column)->text() : QString()) != text) {
        filling_ = true;
        g->setItem(r, column, new QTableWidgetItem(Q(text)));
        filling_ = false;
    }
    auto& row = Rows(grid)[static_cast<size_t>(r)];
    // The four parts as typed; all empty means no account.
    long parts[4] = {0, 0, 0, 0};
    bool any = false;
    for (int c = 0; c < 4; ++c) {
        const std::string t = g->item(r, 3 + c) ? S(g->item(r, 3 + c)->text()) : "";
        if (t.empty()) continue;
        any = true;
        const size_t width = c < 2 ? 4 : 3;
        if (t.size() > width || t.find_first_not_of("0123456789") != std::string::npos) {
            Say("Dato no es valido: " + t);
            Show(grid, r);
            return false;
        }
        parts[c] = std::stol(t);
    }
    if (!any) {
        row.SinCuenta();
        Show(grid, r);
        return true;
    }
    // The account is looked up once its analysis part is typed.
    if (column != 6) return true;
    try {
        row.Cuenta(parts[0], parts[1], parts[2], parts[3]);
    } catch (const sysfuncs::Error& e) {
        if (!row.lastError().empty())
            sysforms::AppendErrorLog(sysforms::ErrorLogPath(payengine::CGlobals().AppName()),
                                     "Cuentas Contables: " + row.lastError());
        Say(e.Description());
        Show(grid, r);
        return false;
    }
    Show(grid, r);
    // On to the next row's first account cell.
    if (r + 1 < g->rowCount()) g->setCurrentCell(r + 1, 3);
    return true;
}

bool FTrabLedgra::Pick(int grid) {
    QTableWidget* g = Grid(grid);
    const int r = g->currentRow();
    if (r < 0) return false;
    FListCatCon picker;
    picker.INIT(con_);
    QRect cell = g->visualItemRect(g->item(r, std::max(3, g->currentColumn())));
    if (!picker.Popup(g->viewport()->mapToGlobal(cell.bottomLeft()))) return false;
    // As if typed part after part.
    const long parts[] = {picker.NoCta(), picker.NoSCta(), picker.NoSSCta(), picker.NoAn()};
    filling_ = true;
    for (int c = 0; c < 4; ++c)
        g->setItem(r, 3 + c, new QTableWidgetItem(Q(Part(parts[c], c < 2 ? 4 : 3))));
    filling_ = false;
    return Type(grid, r, 6, Part(parts[3], 3));
}

bool FTrabLedgra::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2) {
        auto* g = qobject_cast<QTableWidget*>(watched);
        if (g && g->currentColumn() >= 3 && g->currentColumn() <= 6) {
            Pick(g == lower_ ? 1 : 0);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool FTrabLedgra::Copiar() {
    const std::string t = S(other_->text());
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) {
        Say("Numero de trabajador no valido: " + t);
        return false;
    }
    if (Guarded([&] {
            payengine::CTrabajador other;
            other.INIT(FMain::Instance()->INIT());
            other.GetData(std::stoi(t));
            links_.Copiar(std::stoi(t));
        }) != Step::kDone)
        return false;
    Fill();
    return true;
}

bool FTrabLedgra::Aceptar() {
    // A cell still being edited is taken first.
    if (QWidget* f = focusWidget()) f->clearFocus();
    std::string refused;
    const Step step = Guarded([&] {
        try {
            links_.Guardar(trabID_);
        } catch (const sysfuncs::Error& e) {
            // A missing counter-account is the clerk's to mend, and accounts
            // stored meanwhile by another desktop are read again: no failure.
            if ((e.Number() != 1 && e.Number() != 2) || e.Source() != "payreports") throw;
            refused = e.Description();
            if (e.Number() == 2) {
                links_.Cargar(trabID_);
                Fill();
            }
        }
    });
    if (step != Step::kDone) return false;
    if (!refused.empty()) {
        sysforms::CurrentPrompts().Beep();
        sysforms::CurrentPrompts().Message(refused, "", sysforms::Icon::kWarning);
        return false;
    }
    ok_ = true;
    accept();
    return true;
}

// --- the proof report ----------------------------------------------------------------

FRepLedgra::FRepLedgra(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FRepLedgra::LoadScreen() {
    auto init = FMain::Instance()->INIT();
    const auto names = ProcessedPayForms();
    auto* layout = new QFormLayout(this);
    list_ = new QComboBox;
    list_->setObjectName("cboFPago");
    for (const auto& name : names)
        list_->addItem(Q(name));
    layout->addRow("&Forma de Pago:", list_);
    auto* order = new QHBoxLayout;
    byWorker_ = new QRadioButton("&Trabajador");
    byWorker_->setObjectName("optTrabajador");
    byWorker_->setToolTip("Ordenado por No. de Trabajador");
    byDepartment_ = new QRadioButton("De&partamento");
    byDepartment_->setObjectName("optDepartamento");
    byDepartment_->setToolTip("Ordenado por No. de Departamento");
    summary_ = new QRadioButton("&Resumen");
    summary_->setObjectName("optResumen");
    summary_->setChecked(true);
    for (auto* r : {byWorker_, byDepartment_, summary_}) {
        order->addWidget(r);
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on) Option();
        });
    }
    layout->addRow(order);
    from_ = new QLineEdit;
    from_->setObjectName("txtDel");
    to_ = new QLineEdit;
    to_->setObjectName("txtAl");
    for (QLineEdit* e : {from_, to_})
        e->installEventFilter(this);
    RangeRow(layout, from_, to_);
    concept_ = new QLineEdit;
    concept_->setObjectName("txtConcepto");
    concept_->setMaxLength(50);
    concept_->setMinimumWidth(340);
    layout->addRow("Concepto:", concept_);
    auto* buttons = new QHBoxLayout;
    auto* ok = Button("&Aceptar", "btnAceptar");
    auto* close = Button("&Cerrar", "btnCerrar");
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);
    layout->addRow(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(list_, &QComboBox::currentIndexChanged, this, [this] {
        payengine::CNomina n;
        n.INIT(FMain::Instance()->INIT());
        concept_->setText(Q(payreports::ConceptoPoliza(n, S(list_->currentText()))));
    });
    Option();
    payengine::CEmpresa e;
    e.INIT(init);
    e.GetData();
    if (e.UbicacionLedgra.empty()) {
        Say("Configure la conexión a Brantel Contabilidad en Empresa>Opciones.");
        CloseWhenActivated();
        return;
    }
    if (names.empty()) {
        Say("No se proceso la Nómina");
        CloseWhenActivated();
        return;
    }
    payengine::CNomina n;
    n.INIT(init);
    concept_->setText(Q(payreports::ConceptoPoliza(n, names[0])));
}

void FRepLedgra::Option() {
    const bool worker = byWorker_->isChecked(), department = byDepartment_->isChecked();
    from_->setEnabled(worker || department);
    to_->setEnabled(worker || department);
    from_->setText(worker ? "000000" : "");
    to_->setText(worker ? "999999" : department ? "zzz" : "");
    from_->setMaxLength(worker ? 6 : 4);
    to_->setMaxLength(worker ? 6 : 4);
}

bool FRepLedgra::eventFilter(QObject* watched, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Worker numbers show as "000000" once left.
    if (field && e->type() == QEvent::FocusOut && byWorker_->isChecked()) {
        const std::string t = S(field->text());
        if (!t.empty() && t.size() <= 6 && t.find_first_not_of("0123456789") == std::string::npos)
            field->setText(Q(sysfuncs::Format(Variant(std::stol(t)), "000000")));
    }
    return ScreenBase::eventFilter(watched, e);
}

bool FRepLedgra::Aceptar() {
    if (list_->count() == 0) return false;
    const std::string from = S(from_->text()), to = S(to_->text());
    if (from > to) {
        Say("El rango es incorrecto");
        return false;
    }
    const payreports::TipoPoliza tipo = byWorker_->isChecked() ? payreports::TipoPoliza::kTrabajador
                                        : byDepartment_->isChecked()
                                            ? payreports::TipoPoliza::kDepartamento
                                            : payreports::TipoPoliza::kResumen;
    bool done = false;
    Report([&](payreports::CPrinter& p, const std::shared_ptr<sysforms::CProgBar>& bar) {
        payreports::CPolizaNomina poliza;
        poliza.INIT(FMain::Instance()->INIT());
        poliza.INITcon(FMain::Instance()->INITcon());
        poliza.ProgressBar(bar);
        poliza.Reporte(p, S(list_->currentText()), tipo, from, to, S(concept_->text()));
        done = true;
    });
    return done;
}

}  // namespace paydesk
