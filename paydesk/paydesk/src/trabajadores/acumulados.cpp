#include "acumulados.h"
#include "../base/screenkit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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

const char* kMonths[] = {"Anual",   "Enero",     "Febrero",  "Marzo",  "Abril",
                         "Mayo",    "Junio",     "Julio",    "Agosto", "Septiembre",
                         "Octubre", "Noviembre", "Diciembre"};

}  // namespace

FAcum::FAcum(QWidget* parent) : QDialog(parent) {
    setObjectName("FAcum");
    acum_.INIT(FMain::Instance()->INIT());
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    concept_ = new QLineEdit;
    concept_->setObjectName("txtConcepto");
    concept_->setMaxLength(3);
    amount_ = new QLineEdit;
    amount_->setObjectName("txtAcumulado");
    amount_->setAlignment(Qt::AlignRight);
    form->addRow("C&oncepto:", concept_);
    form->addRow("&Acumulado:", amount_);
    layout->addLayout(form);
    layout->addLayout(ButtonRow(this, {{"&Aceptar", "btnAceptar"}, {"&Cancelar", "btnCancelar"}}));
    connect(findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, this,
            [this] { Aceptar(); });
    connect(findChild<QPushButton*>("btnCancelar"), &QPushButton::clicked, this, [this] {
        ok_ = false;
        reject();
    });
}

void FAcum::GetAcum(int trabID, int concepto, int mes) {
    existing_ = concepto > 0;
    if (existing_) {
        acum_.GetData(trabID, concepto, mes);
        concept_->setText(Q(sysfuncs::Format(Variant(concepto), "000")));
        concept_->setReadOnly(true);
    } else {
        acum_.TrabID(Variant(trabID));
        acum_.Mes(mes);
    }
    amount_->setText(Q(sysfuncs::Format(Variant(acum_.Acumulado()), "###,##0.00")));
}

bool FAcum::Aceptar() {
    try {
        if (!existing_) {
            const auto c = payengine::SheetAmount(S(concept_->text()));
            if (!c)
                throw sysfuncs::Error(13, "paydesk", "Dato no es valido: " + S(concept_->text()));
            acum_.Concepto(static_cast<int>(c->ToDouble()));
        }
        const auto v = payengine::SheetAmount(S(amount_->text()));
        if (!v) throw sysfuncs::Error(13, "paydesk", "Dato no es valido: " + S(amount_->text()));
        acum_.Acumulado(Variant(*v));
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
    if (Guarded([&] { acum_.Actualizar(); }) != Step::kDone) return false;
    ok_ = true;
    accept();
    return true;
}

FAcumView::FAcumView(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FAcumView::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    workers_ = WorkerList();
    layout->addWidget(workers_);
    if (workers_->topLevelItemCount() > 0) workers_->setCurrentItem(workers_->topLevelItem(0));
    auto* middle = new QHBoxLayout;
    months_ = new QComboBox;
    months_->setObjectName("cboMes");
    for (const char* m : kMonths)
        months_->addItem(m);
    middle->addWidget(months_);
    auto* find = new QPushButton("&Buscar >>");
    find->setObjectName("btnBuscar");
    middle->addWidget(find);
    auto* print = new QPushButton("&Imprimir");
    print->setObjectName("btnImprimir");
    print->setToolTip("Imprimir Acumulados del Trabajador");
    middle->addWidget(print);
    connect(print, &QPushButton::clicked, this, [this] { Imprimir(); });
    middle->addStretch();
    layout->addLayout(middle);
    auto* bottom = new QHBoxLayout;
    items_ = new QTreeWidget;
    items_->setObjectName("lstAcumulados");
    items_->setRootIsDecorated(false);
    items_->setHeaderLabels({"No", "Descripción", "Acumulado"});
    items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    items_->setColumnWidth(1, 180);
    bottom->addWidget(items_);
    auto* buttons = ButtonColumn({{"&Agregar...", "btnAgregar"},
                                  {"&Cambiar...", "btnCambiar"},
                                  {"&Quitar", "btnQuitar"},
                                  {"C&errar", "btnCerrar"}});
    bottom->addLayout(buttons);
    layout->addLayout(bottom);
    connect(find, &QPushButton::clicked, this, [this] { Buscar(); });
    connect(findChild<QPushButton*>("btnAgregar"), &QPushButton::clicked, this,
            [this] { Agregar(); });
    connect(findChild<QPushButton*>("btnCambiar"), &QPushButton::clicked, this,
            [this] { Cambiar(); });
    connect(findChild<QPushButton*>("btnQuitar"), &QPushButton::clicked, this,
            [this] { Quitar(); });
    connect(findChild<QPushButton*>("btnCerrar"), &QPushButton::clicked, this, &QWidget::close);
    connect(items_, &QTreeWidget::itemDoubleClicked, this, [this] { Cambiar(); });
    resize(640, 560);
}

void FAcumView::Month(int month) {
    months_->setCurrentIndex(month);
}

void FAcumView::Buscar() {
    items_->clear();
    QTreeWidgetItem* w = workers_->currentItem();
    worker_ = w ? w->text(0).toInt() : 0;
    if (!worker_) return;
    auto init = FMain::Instance()->INIT();
    const std::string a = init->GLB().TblAcum(), c = init->GLB().TblConceptos();
    const int month = months_->currentIndex();
    const std::string sql =
        month == 0 ? "SELECT " + c + ".ID, " + c + ".Descripcion, SUM(" + a + ".Acum) FROM " + a +
                         ", " + c + " WHERE " + a + ".TrabID = " + std::to_string(worker_) +
                         " AND " + c + ".ID = " + a + ".Concepto GROUP BY " + c + ".ID, " + c +
                         ".Descripcion ORDER BY " + c + ".ID"
                   : "SELECT " + c + ".ID, " + c + ".Descripcion, " + a + ".Acum FROM " + a + ", " +
                         c + " WHERE " + a + ".TrabID = " + std::to_string(worker_) + " AND " + c +
                         ".ID = " + a + ".Concepto AND " + a + ".Mes = " + std::to_string(month) +
                         " ORDER BY " + c + ".ID";
    Guarded([&] {
        for (auto rs = init->DBO().OpenRS(sql); !rs->IsEOF(); rs->MoveNext()) {
            auto* item = new QTreeWidgetItem(items_);
            item->setText(0, Q(sysfuncs::Format(rs->Fields(0), "000")));
            item->setText(1, Q(rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString()));
            item->setText(2, Q(sysfuncs::Format(rs->Fields(2), "###,##0.00")));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        }
    });
}

bool FAcumView::Ready(const std::string& action) {
    if (months_->currentIndex() == 0) {
        Say("Seleccione un mes", action + " Acumulados");
        return false;
    }
    if (!worker_) {
        Say("Debe seleccionar un Trabajador de la lista", action + " Acumulados");
        return false;
    }
    return true;
}

void FAcumView::Agregar() {
    if (!Ready("Agregar")) return;
    FAcum dialog(this);
    dialog.setWindowTitle("Agregar Acumulados");
    dialog.GetAcum(worker_, 0, months_->currentIndex());
    dialog.exec();
    if (dialog.OK()) Buscar();
}

void FAcumView::Cambiar() {
    if (!Ready("Cambiar")) return;
    QTreeWidgetItem* item = items_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Cambiar Acumulados");
        return;
    }
    FAcum dialog(this);
    dialog.setWindowTitle("Cambiar Acumulados");
    if (Guarded([&] { dialog.GetAcum(worker_, item->text(0).toInt(), months_->currentIndex()); }) !=
        Step::kDone)
        return;
    dialog.exec();
    if (dialog.OK()) Buscar();
}

void FAcumView::Quitar() {
    if (!Ready("Eliminar")) return;
    QTreeWidgetItem* item = items_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Eliminar Acumulados");
        return;
    }
    if (!ConfirmDelete("Eliminar Acumulados")) return;
    if (Guarded([&] {
            payengine::CAcumulado a;
            a.INIT(FMain::Instance()->INIT());
            a.GetData(worker_, item->text(0).toInt(), months_->currentIndex());
            a.Quitar();
        }) != Step::kDone)
        return;
    delete item;
}

void FAcumView::Imprimir() {
    QTreeWidgetItem* w = workers_->currentItem();
    if (!w) {
        Say("Debe seleccionar un Trabajador de la lista", "Acumulados");
        return;
    }
    const int worker = w->text(0).toInt(), month = months_->currentIndex();
    Listing(
        [&](payreports::CListados& l, payreports::CPrinter& p) { l.Acumulados(p, worker, month); });
}

}  // namespace paydesk
