#include "trabajadores.h"
#include "../base/screenkit.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysfuncs/format.h"

namespace paydesk {
namespace {

using Listing = payreports::CListadoTrabajadores;
constexpr const char* kFilter = "Definiciones de listado (*.def)|*.def";

}  // namespace

FRepTrab::FRepTrab(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FRepTrab::LoadScreen() {
    listing_.INIT(FMain::Instance()->INIT());
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(" Campos a Seleccionar"), 0, 0);
    grid->addWidget(new QLabel("Campos a Imprimir"), 0, 2);
    fields_ = new QListWidget;
    fields_->setObjectName("lstCampos");
    chosen_ = new QListWidget;
    chosen_->setObjectName("lstImprimir");
    grid->addWidget(fields_, 1, 0, 2, 1);
    grid->addWidget(chosen_, 1, 2, 2, 1);
    auto* middle = new QVBoxLayout;
    const auto button = [&](QBoxLayout* box, const char* caption, const char* name) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        box->addWidget(b);
        return b;
    };
    auto* add = button(middle, "Agregar >>", "btnAgregar");
    auto* remove = button(middle, "<< Quitar", "btnQuitar");
    auto* form = new QFormLayout;
    order_ = new QLineEdit;
    order_->setObjectName("txtOrden");
    order_->setMaxLength(1);
    condition_ = new QLineEdit;
    condition_->setObjectName("txtCondicion");
    concept_ = new QComboBox;
    concept_->setObjectName("cboConcepto");
    concept_->addItem("");
    auto init = FMain::Instance()->INIT();
    for (auto rs = init->DBO().OpenRS("SELECT ID, Descripcion FROM " + init->GLB().TblConceptos() +
                                      " WHERE Acum = 's' ORDER BY ID");
         !rs->IsEOF(); rs->MoveNext())
        concept_->addItem(Q(sysfuncs::Format(rs->Fields(0), "000") + " " +
                            (rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString())),
                          static_cast<int>(rs->Fields(0).ToLong()));
    period_ = new QComboBox;
    period_->setObjectName("cboPeriodo");
    for (int p = 0; p <= 18; ++p)
        period_->addItem(Q(Listing::PeriodName(p)));
    form->addRow("&Orden:", order_);
    form->addRow("Con&dición:", condition_);
    form->addRow("Co&ncepto:", concept_);
    form->addRow("&Periodo:", period_);
    middle->addLayout(form);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    auto* bottom = new QHBoxLayout;
    auto* save = button(bottom, "&Guardar Def...", "btnGuardar");
    auto* open = button(bottom, "&Abrir Def...", "btnAbrir");
    bottom->addStretch();
    auto* print = button(bottom, "&Imprimir...", "btnImprimir");
    auto* close = button(bottom, "&Cerrar", "btnCerrar");
    grid->addLayout(bottom, 3, 0, 1, 3);
    connect(add, &QPushButton::clicked, this, [this] { Agregar(); });
    connect(remove, &QPushButton::clicked, this, [this] { Quitar(); });
    connect(save, &QPushButton::clicked, this, [this] { GuardarDef(); });
    connect(open, &QPushButton::clicked, this, [this] { AbrirDef(); });
    connect(print, &QPushButton::clicked, this, [this] { Imprimir(); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(fields_, &QListWidget::currentRowChanged, this, [this] {
        QListWidgetItem* item = fields_->currentItem();
        const bool acum = item && item->data(Qt::UserRole).toInt() == Listing::kAcumulado;
        concept_->setEnabled(acum);
        period_->setEnabled(acum);
    });
    Refill();
    resize(720, 420);
}

void FRepTrab::Refill() {
    fields_->clear();
    chosen_->clear();
    const auto& all = Listing::Fields();
    for (int code = 0; code <= Listing::kAcumulado; ++code) {
        bool taken = false;
        for (const auto& e : listing_.Entries())
            taken = taken || (e.code == code && code != Listing::kAcumulado);
        if (taken) continue;
        auto* item = new QListWidgetItem(
            Q(code == Listing::kAcumulado ? "Acumulado" : all[static_cast<size_t>(code)].name));
        item->setData(Qt::UserRole, code);
        fields_->addItem(item);
    }
    for (const auto& e : listing_.Entries())
        chosen_->addItem(Q(e.Text()));
    concept_->setEnabled(false);
    period_->setEnabled(false);
}

bool FRepTrab::Agregar() {
    QListWidgetItem* item = fields_->currentItem();
    const int code = item ? item->data(Qt::UserRole).toInt() : -1;
    const std::string order = S(order_->text());
    if (!order.empty() && (order.size() != 1 || order[0] < '0' || order[0] > '9')) {
        Say("Dato no es valido: " + order);
        return false;
    }
    try {
        listing_.Agregar(code, order.empty() ? 0 : order[0] - '0', S(condition_->text()),
                         concept_->currentData().toInt(), period_->currentIndex());
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
    order_->clear();
    condition_->clear();
    Refill();
    return true;
}

bool FRepTrab::Quitar() {
    const int at = chosen_->currentRow();
    if (at < 0) {
        Say("Debe seleccionar de la lista");
        return false;
    }
    const auto entry = listing_.Entries().at(static_cast<size_t>(at));
    listing_.Quitar(static_cast<size_t>(at));
    Refill();
    order_->setText(entry.orden ? QString::number(entry.orden) : QString());
    condition_->setText(Q(entry.condicion));
    return true;
}

bool FRepTrab::GuardarDef() {
    sysforms::FileBox box;
    box.title = "Guardar Definición";
    box.filter = kFilter;
    box.overwritePrompt = true;
    const auto path = sysforms::CurrentPrompts().SaveFile(box);
    if (!path) return false;
    return Guarded([&] { listing_.GuardarDef(*path); }) == Step::kDone;
}

bool FRepTrab::AbrirDef() {
    sysforms::FileBox box;
    box.title = "Abrir Definición";
    box.filter = kFilter;
    box.mustExist = true;
    const auto path = sysforms::CurrentPrompts().OpenFile(box);
    if (!path) return false;
    try {
        listing_.AbrirDef(*path);
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
    Refill();
    return true;
}

bool FRepTrab::Imprimir() {
    if (listing_.Entries().empty()) {
        Say("Debe escoger un campo");
        return false;
    }
    bool done = false;
    Report([&](payreports::CPrinter& p, const std::shared_ptr<sysforms::CProgBar>& bar) {
        listing_.ProgressBar(bar);
        listing_.Imprimir(p);
        listing_.ProgressBar(nullptr);
        done = true;
    });
    return done;
}

}  // namespace paydesk
