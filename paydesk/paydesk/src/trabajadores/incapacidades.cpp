#include "incapacidades.h"
#include "../base/screenkit.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "../parametros/pickers.h"
#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "payreports/listados.h"
#include "sysforms/prompts.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace paydesk {
namespace {

using sysfuncs::Variant;

std::string Title() {
    return "Incapacidades - " + CompanyName();
}

}  // namespace

FIncap::FIncap(const std::string& payForm, QWidget* parent) : QDialog(parent) {
    setObjectName("FIncap");
    setWindowTitle("Incapacidad");
    incap_.INIT(FMain::Instance()->INIT());
    workers_ = std::make_unique<FListTrab>();
    workers_->FPago(payForm);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* row = new QHBoxLayout;
    worker_ = new QLineEdit;
    worker_->setObjectName("txtTrabajador");
    worker_->setMaxLength(6);
    worker_->setToolTip("No. de Trabajador [F2=Buscar]");
    worker_->installEventFilter(this);
    auto* find = new QToolButton;
    find->setObjectName("btnBuscar");
    find->setText("...");
    connect(find, &QToolButton::clicked, this, [this] { Pick(); });
    name_ = new QLabel;
    name_->setObjectName("lblNombre");
    name_->setMinimumWidth(240);
    row->addWidget(worker_);
    row->addWidget(find);
    row->addWidget(name_);
    auto* label = new QLabel("&Trabajador:");
    label->setBuddy(worker_);
    form->addRow(label, row);
    inicio_ = new QDateEdit(QDate::currentDate());
    inicio_->setObjectName("dtpInicio");
    inicio_->setCalendarPopup(true);
    inicio_->setDisplayFormat("dd/MM/yyyy");
    form->addRow("Fe. &Inicio:", inicio_);
    folio_ = new QLineEdit;
    folio_->setObjectName("txtFolio");
    folio_->setMaxLength(8);
    folio_->setToolTip("Folio (2 letras y 6 números)");
    form->addRow("&Folio:", folio_);
    dias_ = new QLineEdit;
    dias_->setObjectName("txtDias");
    dias_->setMaxLength(3);
    form->addRow("&Dias:", dias_);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(this, {{"&Aceptar", "btnAceptar"}, {"&Cancelar", "btnCancelar"}}));
    connect(findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, this,
            [this] { Aceptar(); });
    connect(findChild<QPushButton*>("btnCancelar"), &QPushButton::clicked, this, [this] {
        ok_ = false;
        reject();
    });
    new EnterKey(this, "Incapacidad");
}

FIncap::~FIncap() = default;

void FIncap::GetIncap(int trabID, const std::string& folio) {
    if (trabID <= 0) return;
    incap_.GetData(trabID, folio);
    worker_->setText(Q(sysfuncs::Format(Variant(trabID), "000000")));
    TakeWorker();
    const sysfuncs::Date d = incap_.FeInicio();
    inicio_->setDate(QDate(d.Year(), d.Month(), d.Day()));
    folio_->setText(Q(incap_.Folio()));
    dias_->setText(QString::number(incap_.Dias()));
}

bool FIncap::TakeWorker() {
    const std::string text = S(worker_->text());
    const bool numeric = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    workers_->ID(numeric ? std::to_string(std::stol(text)) : "");
    if (workers_->ID().empty()) {
        Say("Trabajador no existe");
        return false;
    }
    try {
        incap_.TrabID(Variant(std::stol(text)));
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
    worker_->setText(Q(sysfuncs::Format(Variant(incap_.TrabID()), "000000")));
    name_->setText(Q(workers_->Descripcion()));
    return true;
}

void FIncap::Pick() {
    workers_->ID(
        S(worker_->text()).empty() ? "" : std::to_string(std::atol(S(worker_->text()).c_str())));
    if (!workers_->Popup(worker_)) return;
    worker_->setText(Q(workers_->ID()));
    TakeWorker();
}

bool FIncap::eventFilter(QObject* watched, QEvent* e) {
    if (watched == worker_ && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2) {
        Pick();
        return true;
    }
    if (watched == worker_ && e->type() == QEvent::FocusOut && !checking_) {
        if (CheckOnLeave(e) && !S(worker_->text()).empty()) {
            checking_ = true;
            if (!TakeWorker()) worker_->setFocus();
            checking_ = false;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool FIncap::Aceptar() {
    if (!TakeWorker()) {
        worker_->setFocus();
        return false;
    }
    try {
        const QDate d = inicio_->date();
        incap_.FeInicio(Variant(sysfuncs::Date::FromYMD(d.year(), d.month(), d.day())));
        incap_.Folio(sysfuncs::Upper(S(folio_->text())));
        const auto days = payengine::SheetAmount(S(dias_->text()));
        if (!days || *days <= sysfuncs::Currency())
            throw sysfuncs::Error(13, "paydesk", "Los días deben ser un número mayor que cero");
        incap_.Dias(Variant(*days));
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
    if (Guarded([&] { incap_.Actualizar(); }) != Step::kDone) return false;
    ok_ = true;
    accept();
    return true;
}

FIncapView::FIncapView(ScreenInfo info) : ScreenBase(std::move(info)) {}

std::string FIncapView::PayForm() const {
    return payForms_->currentText().left(1).toLower().toStdString();
}

void FIncapView::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    payForms_ = new QComboBox;
    payForms_->setObjectName("cboFormaPago");
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    for (int i = 1; i <= pagos.Count(); ++i)
        payForms_->addItem(Q(pagos.Item(Variant(i)).ToString()));
    layout->addWidget(payForms_);
    auto* body = new QHBoxLayout;
    list_ = new QTreeWidget;
    list_->setObjectName("lstIncapacidades");
    list_->setRootIsDecorated(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHeaderLabels({"No", "Nombre", "FeInicio", "Folio", "Dias"});
    list_->setColumnWidth(0, 70);
    list_->setColumnWidth(1, 220);
    body->addWidget(list_);
    auto* buttons = ButtonColumn({{"&Agregar...", "btnAgregar"},
                                  {"&Cambiar...", "btnCambiar"},
                                  {"&Quitar", "btnQuitar"},
                                  {"&Listado...", "btnListado"},
                                  {"C&errar", "btnCerrar"}});
    body->addLayout(buttons);
    layout->addLayout(body);
    connect(findChild<QPushButton*>("btnAgregar"), &QPushButton::clicked, this,
            [this] { Agregar(); });
    connect(findChild<QPushButton*>("btnCambiar"), &QPushButton::clicked, this,
            [this] { Cambiar(); });
    connect(findChild<QPushButton*>("btnQuitar"), &QPushButton::clicked, this,
            [this] { Quitar(); });
    connect(findChild<QPushButton*>("btnListado"), &QPushButton::clicked, this,
            [this] { Listado(); });
    connect(findChild<QPushButton*>("btnCerrar"), &QPushButton::clicked, this, &QWidget::close);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Cambiar(); });
    connect(payForms_, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    Reload();
    resize(640, 400);
}

void FIncapView::Reload() {
    list_->clear();
    auto init = FMain::Instance()->INIT();
    const std::string t = init->GLB().TblTrab(), p = init->GLB().TblPyDFijas();
    for (auto rs = init->DBO().OpenRS(
             "SELECT " + p + ".TrabID, " + t + ".Nombre, " + p + ".FeInicio, " + p +
             ".Referencia, " + p + ".Saldo FROM " + t + ", " + p + " WHERE " + t +
             ".FPago = " + init->FN().Quotes(PayForm()) + " AND " + t + ".TrabID = " + p +
             ".TrabID AND " + p + ".Concepto = 201 ORDER BY " + p + ".TrabID, " + p + ".FeInicio");
         !rs->IsEOF(); rs->MoveNext()) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, Q(sysfuncs::Format(rs->Fields(0), "000000")));
        item->setText(1, Q(rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString()));
        item->setText(2, Q(sysfuncs::Format(rs->Fields(2), "dd/mm/yy")));
        item->setText(3, Q(rs->Fields(3).IsNull() ? "" : rs->Fields(3).ToString()));
        item->setText(4, Q(sysfuncs::Format(rs->Fields(4), "##0")));
    }
}

void FIncapView::Agregar() {
    FIncap dialog(PayForm(), this);
    dialog.exec();
    if (dialog.OK()) Reload();
}

void FIncapView::Cambiar() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Cambiar " + Title());
        return;
    }
    FIncap dialog(PayForm(), this);
    if (Guarded([&] { dialog.GetIncap(item->text(0).toInt(), S(item->text(3))); }) != Step::kDone)
        return;
    dialog.exec();
    if (dialog.OK()) Reload();
}

void FIncapView::Quitar() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Eliminar " + Title());
        return;
    }
    if (!ConfirmDelete("Eliminar " + Title())) return;
    if (Guarded([&] {
            payengine::CIncapacidad c;
            c.INIT(FMain::Instance()->INIT());
            c.GetData(item->text(0).toInt(), S(item->text(3)));
            c.Quitar();
        }) != Step::kDone)
        return;
    delete item;
}

void FIncapView::Listado() {
    Listing([this](payreports::CListados& l, payreports::CPrinter& p) {
        l.Incapacidades(p, PayForm());
    });
}

}  // namespace paydesk
