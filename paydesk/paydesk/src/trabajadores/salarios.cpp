/*
 * Changes workers' base pay and integrated daily wage (S.D.I.) on three tabs: one worker at a
 * time, by category, or by a percentage for one pay form. All the tabs drive one shared salary
 * engine, which is created on first use and keeps its settings between calls. Each tab checks its
 * input first, then sets the date and values on the engine and starts the update through Run,
 * which locks the tab bar meanwhile. On the worker tab a worker must be loaded before a change,
 * and each successful change moves on to the next one in the list.
 */
#include "salarios.h"
#include "../base/screenkit.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "sysforms/progbar.h"
#include "sysforms/widgets.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace paydesk {
namespace {

using sysfuncs::Currency;
using sysfuncs::Variant;

QLineEdit* Field(const char* name, int length, const char* text = "", bool right = true) {
    auto* e = new QLineEdit(text);
    e->setObjectName(name);
    e->setMaxLength(length);
    if (right) e->setAlignment(Qt::AlignRight);
    return e;
}

// The worker numbers of a range ("000000" to "999999"); false (said, the
// field focused) when one is not a number.
bool Range(QLineEdit* from, QLineEdit* to, int* first, int* last) {
    // Accepts 0 to 999999 and drops a fraction, so 12.9 becomes 12. When the second field fails,
    // *first has already been written, so callers may use the results only on true.
    for (auto [e, out] : {std::pair{from, first}, std::pair{to, last}}) {
        const auto n = payengine::SheetAmount(S(e->text()));
        if (!n || *n < Currency() || n->ToDouble() > 999999) {
            Say("Numero de trabajador no valido: " + S(e->text()));
            e->setFocus();
            return false;
        }
        *out = static_cast<int>(n->ToDouble());
    }
    return true;
}

// The button is made without a parent; the layout it is added to gives it its owner.
QPushButton* Button(const char* caption, const char* name, const char* tip = "") {
    QPushButton* b = sysforms::Button(caption, name, nullptr);
    b->setToolTip(tip);
    return b;
}

}  // namespace

FSalarios::FSalarios(ScreenInfo info) : ScreenBase(std::move(info)) {}

// Creates and initialises the engine on the first call and returns the same one afterwards. Code
// that must not create it tests engine_ directly, as the event filter does.
payengine::CSalarios& FSalarios::Engine() {
    if (!engine_) {
        engine_ = std::make_unique<payengine::CSalarios>();
        engine_->INIT(FMain::Instance()->INIT());
    }
    return *engine_;
}

// The next Engine() call starts a fresh object on which no TrabID has been set, so a worker has to
// be loaded again before a change.
void FSalarios::ReleaseEngine() {
    engine_.reset();
}

void FSalarios::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->addTab(PorTrabajador(), "Por &Trabajador");
    tabs_->addTab(PorCategoria(), "Por &Categoria");
    tabs_->addTab(PorPorcentaje(), "Por &Porcentaje");
    layout->addWidget(tabs_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* close = Button("C&errar", "btnCerrar");
    bottom->addWidget(close);
    layout->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    Engine();
    resize(640, 520);
}

QWidget* FSalarios::PorTrabajador() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    workers_ = WorkerList();
    v->addWidget(workers_);
    worker_ = new QGroupBox(" Trabajador ");
    // The enabled state of this group doubles as the "worker loaded" flag: CargarTrabajador turns
    // it on, Siguiente turns it off at the end of the list, and Cambiar refuses to run while it is
    // off.
    worker_->setEnabled(false);
    auto* g = new QGridLayout(worker_);
    number_ = new QLabel;
    number_->setObjectName("lblNumero");
    name_ = new QLabel;
    name_->setObjectName("lblNombre");
    g->addWidget(number_, 0, 0);
    g->addWidget(name_, 0, 1, 1, 3);
    g->addWidget(new QLabel("Actual"), 1, 1);
    g->addWidget(new QLabel("Nuevo"), 1, 2);
    pbNow_ = Field("txtPBActual", 12);
    sdiNow_ = Field("txtSDIActual", 12);
    pbNow_->setReadOnly(true);
    sdiNow_->setReadOnly(true);
    pbNew_ = Field("txtPBNuevo", 12);
    sdiNew_ = Field("txtSDINuevo", 12);
    g->addWidget(new QLabel("P.B.:"), 2, 0);
    g->addWidget(pbNow_, 2, 1);
    g->addWidget(pbNew_, 2, 2);
    g->addWidget(new QLabel("S.D.I.:"), 3, 0);
    g->addWidget(sdiNow_, 3, 1);
    g->addWidget(sdiNew_, 3, 2);
    date_ = DateField("dtpFecha");
    auto* dateLabel = new QLabel("&Fecha:");
    dateLabel->setBuddy(date_);
    g->addWidget(dateLabel, 4, 0);
    g->addWidget(date_, 4, 1);
    auto* tipo = new QGroupBox("&Tipo de Salario");
    auto* t = new QHBoxLayout(tipo);
    fijo_ = new QRadioButton("Fijo");
    fijo_->setObjectName("optFijo");
    variable_ = new QRadioButton("Variable");
    variable_->setObjectName("optVariable");
    mixto_ = new QRadioButton("Mixto");
    mixto_->setObjectName("optMixto");
    for (auto* r : {fijo_, variable_, mixto_})
        t->addWidget(r);
    fijo_->setChecked(true);
    g->addWidget(tipo, 5, 0, 1, 3);
    auto* cambiar = Button("&Cambiar", "btnCambiar", "Actualiza la Base de Datos");
    auto* siguiente = Button("&Siguiente", "btnSiguiente", "Regresa el siguiente trabajador");
    g->addWidget(cambiar, 2, 3);
    g->addWidget(siguiente, 3, 3);
    v->addWidget(worker_);
    // Only the two new values are filtered; the current ones are read-only and need no check.
    for (QLineEdit* e : {pbNew_, sdiNew_})
        e->installEventFilter(this);
    connect(workers_, &QTreeWidget::itemDoubleClicked, this, [this] { CargarTrabajador(); });
    connect(cambiar, &QPushButton::clicked, this, [this] { Cambiar(); });
    connect(siguiente, &QPushButton::clicked, this, [this] { Siguiente(); });
    // clicked fires for the user's clicks but not for setChecked, so loading a worker does not
    // bring up this message. When the engine's type is not "f", the choice is moved on to Mixto.
    connect(fijo_, &QRadioButton::clicked, this, [this] {
        if (engine_ && engine_->TipoSDI() != "f") {
            Say("El Tipo de Salario debe ser 'Mixto', el Salario Diario Integrado contiene partes "
                "variables");
            mixto_->setChecked(true);
        }
    });
    return page;
}

QWidget* FSalarios::PorCategoria() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    categories_ = new QTreeWidget;
    categories_->setObjectName("lstCategorias");
    categories_->setRootIsDecorated(false);
    categories_->setHeaderLabels({"No", "Categoría", "P.Base"});
    categories_->setColumnWidth(1, 200);
    auto init = FMain::Instance()->INIT();
    for (auto rs = init->DBO().OpenRS("SELECT CatID, Descripcion, PerBase FROM " +
                                      init->GLB().TblCategorias() + " ORDER BY CatID");
         !rs->IsEOF(); rs->MoveNext()) {
        auto* item = new QTreeWidgetItem(categories_);
        // This text is the key: AceptarCategoria passes column 0 to the engine as it stands.
        item->setText(0, Q(rs->Fields(0).ToString()));
        item->setText(1, Q(rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString()));
        item->setText(2, Q(sysfuncs::Format(rs->Fields(2), "###,##0.00")));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    v->addWidget(categories_);
    category_ = new QGroupBox("Categoría");
    category_->setEnabled(false);
    auto* f = new QFormLayout(category_);
    categoryName_ = new QLabel;
    categoryName_->setObjectName("lblCategoria");
    f->addRow(categoryName_);
    categoryDate_ = DateField("dtpFechaCategoria");
    f->addRow("&Fecha:", categoryDate_);
    categoryFrom_ = Field("txtDelCategoria", 6, "000000");
    categoryTo_ = Field("txtAlCategoria", 6, "999999");
    RangeRow(f, categoryFrom_, categoryTo_, "&Al:");
    auto* ok = Button("Aceptar", "btnAceptarCategoria");
    f->addRow(ok);
    v->addWidget(category_);
    // Picking a category only fills and enables the group below; salaries change when its button
    // is pressed.
    connect(categories_, &QTreeWidget::itemClicked, this, [this] { CargarCategoria(); });
    connect(categories_, &QTreeWidget::itemDoubleClicked, this, [this] { CargarCategoria(); });
    connect(ok, &QPushButton::clicked, this, [this] { AceptarCategoria(); });
    return page;
}

QWidget* FSalarios::PorPorcentaje() {
    auto* page = new QWidget;
    auto* f = new QFormLayout(page);
    percent_ = Field("txtPorcentaje", 6, "0");
    percent_->setToolTip("Porcentaje de incremento/disminución (+/-)");
    f->addRow("&Porcentaje:", percent_);
    payForm_ = new QComboBox;
    payForm_->setObjectName("cboFPago");
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    // The collection counts from 1. The text added here is also what AceptarPorcentaje hands to
    // the engine to name the pay form.
    for (int i = 1; i <= pagos.Count(); ++i)
        payForm_->addItem(Q(pagos.Item(Variant(i)).ToString()));
    f->addRow("&Forma de Pago:", payForm_);
    percentDate_ = DateField("dtpFechaPorcentaje");
    f->addRow("&Fecha:", percentDate_);
    auto* redondeo = new QGroupBox("Redondeo");
    auto* r = new QFormLayout(redondeo);
    roundPB_ = Field("txtRedondeoPB", 3, "0");
    roundSDI_ = Field("txtRedondeoSDI", 3, "0");
    r->addRow("Perc.&Base:", roundPB_);
    r->addRow("&Sal.Diario Int.:", roundSDI_);
    f->addRow(redondeo);
    percentFrom_ = Field("txtDelPorcentaje", 6, "000000");
    percentTo_ = Field("txtAlPorcentaje", 6, "999999");
    RangeRow(f, percentFrom_, percentTo_, "&Al:");
    auto* ok = Button("Aceptar", "btnAceptarPorcentaje");
    f->addRow(ok);
    connect(ok, &QPushButton::clicked, this, [this] { AceptarPorcentaje(); });
    return page;
}

// Parses the field and, on success, rewrites it in money format. On failure it reports, returns
// the focus to the field and leaves *out untouched, so callers must test the result before using
// the value.
bool FSalarios::Number(QLineEdit* field, Currency* out) {
    const auto v = payengine::SheetAmount(S(field->text()));
    if (!v) {
        Say("Debe alimentar un número");
        field->setFocus();
        field->selectAll();
        return false;
    }
    *out = *v;
    field->setText(Q(Money(*v)));
    return true;
}

void FSalarios::CargarTrabajador() {
    QTreeWidgetItem* item = workers_->currentItem();
    if (!item) return;
    const int id = item->text(0).toInt();
    // The engine takes the worker before any widget changes, so a failed load leaves the previous
    // worker's data on the form. Cambiar later relies on this TrabID.
    if (Guarded([&] { Engine().TrabID(id); }) != Step::kDone) return;
    number_->setText(item->text(0));
    name_->setText(item->text(1));
    pbNow_->setText(Q(Money(Engine().PercBase())));
    sdiNow_->setText(Q(Money(Engine().SalDiaInt())));
    // The new values start equal to the current ones, so accepting without typing keeps both
    // amounts, apart from the S.D.I. being recomputed when its field is entered.
    pbNew_->setText(pbNow_->text());
    sdiNew_->setText(sdiNow_->text());
    // "v" and "m" select their own button; any other value falls to Fijo.
    const std::string& tipo = Engine().TipoSDI();
    (tipo == "v" ? variable_ : tipo == "m" ? mixto_ : fijo_)->setChecked(true);
    // Cleared for each worker, so that the next entry into the new S.D.I. field computes it again.
    sdiComputed_ = false;
    worker_->setEnabled(true);
    pbNew_->setFocus();
    pbNew_->selectAll();
}

bool FSalarios::eventFilter(QObject* watched, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && e->type() == QEvent::FocusIn) {
        // The SDI of the new base pay, computed the first time its field is
        // entered after a worker was loaded.
        if (field == sdiNew_ && !sdiComputed_ && engine_) {
            // Set before the work starts, so that focus coming back while a message is open does
            // not start the calculation twice. Later visits to the field keep what the user typed
            // over the computed value.
            sdiComputed_ = true;
            Currency pb;
            if (Number(pbNew_, &pb)) {
                // CalculaSDI works on the engine's base pay, so the typed amount has to be set
                // first. With 250 typed, the engine gets 250, computes, and its result replaces
                // the old S.D.I. on screen.
                Guarded([&] {
                    Engine().PercBase(pb);
                    Engine().CalculaSDI();
                    sdiNew_->setText(Q(Money(Currency::FromDouble(Engine().SDICalculado()))));
                    (Engine().TipoSDI() == "m" ? mixto_ : fijo_)->setChecked(true);
                });
            }
        }
        field->selectAll();
    }
    // Number is called here for its check and reformatting; the value itself is dropped. checking_
    // keeps the focus changes caused by its message from starting another check.
    if (field && e->type() == QEvent::FocusOut && !checking_ && CheckOnLeave(e)) {
        checking_ = true;
        Currency v;
        Number(field, &v);
        checking_ = false;
    }
    return ScreenBase::eventFilter(watched, e);
}

// Runs a change with the tab bar disabled, so the user cannot switch to another tab's input while
// it is under way. The result is true only when Guarded reports the step as done.
bool FSalarios::Run(const std::function<void()>& change) {
    tabs_->tabBar()->setEnabled(false);
    const Step step = Guarded(change);
    tabs_->tabBar()->setEnabled(true);
    return step == Step::kDone;
}

bool FSalarios::Cambiar() {
    if (!worker_->isEnabled()) {
        Say("Debe seleccionar de la lista", "Cambios de Salarios");
        return false;
    }
    Currency pb, sdi;
    // Both fields are read again, since the button can be reached without the leave check having
    // accepted them. The first bad one stops the change before the engine is touched.
    if (!Number(pbNew_, &pb) || !Number(sdiNew_, &sdi)) return false;
    const bool done = Run([&] {
        // No TrabID is set here: the engine still holds the one given by CargarTrabajador.
        // ActualizaSalario comes last because it works from the values set before it.
        payengine::CSalarios& s = Engine();
        s.FechaDeCambio(Variant(DateOf(date_->date())));
        s.TipoSDI(fijo_->isChecked() ? "f" : variable_->isChecked() ? "v" : "m");
        s.PercBase(pb);
        s.SalDiaInt(sdi);
        s.ActualizaSalario();
    });
    if (!done) return false;
    // Moves on only after a successful change, so a failed one stays on screen to be corrected.
    Siguiente();
    return true;
}

void FSalarios::Siguiente() {
    // With no current row the index is -1, so the first worker is loaded next. On the last of
    // three rows, 2 + 1 reaches the count of 3 and the group is disabled; an empty list ends the
    // same way, with 0 against 0.
    const int at = workers_->indexOfTopLevelItem(workers_->currentItem());
    if (at + 1 >= workers_->topLevelItemCount()) {
        worker_->setEnabled(false);
        return;
    }
    workers_->setCurrentItem(workers_->topLevelItem(at + 1));
    CargarTrabajador();
}

void FSalarios::CargarCategoria() {
    QTreeWidgetItem* item = categories_->currentItem();
    // Without a current row the group keeps its earlier state and name.
    if (!item) return;
    categoryName_->setText(item->text(0) + " " + item->text(1));
    category_->setEnabled(true);
}

bool FSalarios::AceptarCategoria() {
    QTreeWidgetItem* item = categories_->currentItem();
    // Both tests are needed: the group shows that a category was picked, and the row supplies its
    // number.
    if (!category_->isEnabled() || !item) {
        Say("Debe seleccionar de la lista", "Cambios de Salarios");
        return false;
    }
    int first = 0, last = 0;
    // The preset limits 000000 and 999999 span every number Range accepts, so leaving them alone
    // means no worker is excluded by number.
    if (!Range(categoryFrom_, categoryTo_, &first, &last)) return false;
    return Run([&] {
        Working work;
        payengine::CSalarios& s = Engine();
        s.ProgressBar(work.Bar());
        s.FechaDeCambio(Variant(DateOf(categoryDate_->date())));
        s.TrabInicial = first;
        s.TrabFinal = last;
        s.PorCategoria(S(item->text(0)));
        s.ProgressBar(nullptr);
    });
}

bool FSalarios::AceptarPorcentaje() {
    const auto percent = payengine::SheetAmount(S(percent_->text()));
    const auto roundPB = payengine::SheetAmount(S(roundPB_->text()));
    const auto roundSDI = payengine::SheetAmount(S(roundSDI_->text()));
    // The fields are tested in this order, and the first one that is not a number gets the message
    // and the focus. The sign is not tested, so a negative percentage such as -5 passes and lowers
    // the pay.
    for (auto [v, field] : {std::pair{percent, percent_}, std::pair{roundPB, roundPB_},
                            std::pair{roundSDI, roundSDI_}})
        if (!v) {
            Say("Debe alimentar un número");
            field->setFocus();
            return false;
        }
    int first = 0, last = 0;
    if (!Range(percentFrom_, percentTo_, &first, &last)) return false;
    return Run([&] {
        Working work;
        payengine::CSalarios& s = Engine();
        s.ProgressBar(work.Bar());
        s.FechaDeCambio(Variant(DateOf(percentDate_->date())));
        // The limits are set on every run because the engine is shared and would otherwise still
        // hold those of an earlier run, perhaps from the category tab.
        s.TrabInicial = first;
        s.TrabFinal = last;
        s.PorPorcentaje(percent->ToDouble(), S(payForm_->currentText()), roundPB->ToDouble(),
                        roundSDI->ToDouble());
        s.ProgressBar(nullptr);
    });
}

}  // namespace paydesk
