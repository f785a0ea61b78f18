/*
 * Lists one worker's fixed earnings and deductions for a chosen range of concepts and lets the
 * user add, change or delete them one at a time. The list screen remembers the worker of its last
 * search, opens a modal dialog to add or change an item, and searches again when the dialog
 * reports OK. Inside the dialog, two maps of closures keyed by widget tie the fields to the engine
 * item: one copies a field into the item, the other shows the item in the field. Text fields are
 * checked when left, every registered field is taken again on accept, and only then is the item
 * saved.
 */
#include "pydfijas.h"
#include "../base/screenkit.h"

#include <QApplication>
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
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "sysforms/prompts.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace paydesk {
namespace {

using sysfuncs::Currency;
using sysfuncs::Variant;

std::string Title() {
    return "PyD Fijas - " + CompanyName();
}

}  // namespace

FPyD::FPyD(int from, int to, QWidget* parent) : QDialog(parent) {
    setObjectName("FPyD");
    auto init = FMain::Instance()->INIT();
    item_.INIT(init);
    auto* layout = new QVBoxLayout(this);
    worker_ = new QLabel;
    worker_->setObjectName("lblTrabajador");
    layout->addWidget(worker_);
    auto* top = new QFormLayout;
    concept_ = new QComboBox;
    concept_->setObjectName("cboConcepto");
    // The blank first entry stands for "no concept chosen": Aceptar refuses index 0 and GetPyD
    // starts its search at 1.
    concept_->addItem("");
    // The number is padded to three digits because GetPyD and Aceptar read it back from the first
    // three characters: concept 7 is listed as "007 ...", and left(3).toInt() gives 7 again. This
    // holds up to 999; the view's ranges end at 300.
    for (auto rs = init->DBO().OpenRS("SELECT ID, Descripcion FROM " + init->GLB().TblConceptos() +
                                      " WHERE ID >= " + std::to_string(from) + " AND ID <= " +
                                      std::to_string(to) + " AND Descripcion <> '' ORDER BY ID");
         !rs->IsEOF(); rs->MoveNext())
        concept_->addItem(
            Q(sysfuncs::Format(rs->Fields(0), "000") + " " + rs->Fields(1).ToString()));
    top->addRow("&Concepto:", concept_);
    folio_ = new QLineEdit;
    folio_->setObjectName("txtFolio");
    folio_->setMaxLength(2);
    folio_->installEventFilter(this);
    top->addRow("&Folio:", folio_);
    layout->addLayout(top);
    // The folio has a take closure but no show closure, so GetPyD fills the field itself. Text
    // that is no number is thrown as an error for Take to report; otherwise the item's own value
    // is written back in two digits, so "7" becomes "07".
    take_[folio_] = [this] {
        const auto v = payengine::SheetAmount(S(folio_->text()));
        if (!v) throw sysfuncs::Error(13, "paydesk", "Dato no es valido: " + S(folio_->text()));
        item_.Folio(static_cast<int>(v->ToDouble()));
        folio_->setText(Q(sysfuncs::Format(Variant(item_.Folio()), "00")));
    };
    auto* obligation = new QGroupBox(" Obligación ");
    auto* of = new QFormLayout(obligation);
    // The closures stored below go on using this reference after the constructor ends; that works
    // because item_ is a member and lives as long as the dialog.
    auto& it = item_;
    // Adds a money row and registers both its closures. The stored closures capture e, get and put
    // by value, since those locals are gone once the constructor returns. Taking a field writes it
    // and then rereads the getter, so the user sees what the item kept rather than what was typed.
    const auto money = [&](const char* label, const char* name, std::function<Currency()> get,
                           std::function<void(Currency)> put) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight);
        e->installEventFilter(this);
        of->addRow(label, e);
        take_[e] = [e, get, put] {
            put(Amount(S(e->text())));
            e->setText(Q(Money(get())));
        };
        show_[e] = [e, get] { e->setText(Q(Money(get()))); };
    };
    money(
        "&Saldo:", "txtSaldo", [&it] { return it.Saldo(); },
        [&it](Currency c) { it.Saldo(Variant(c)); });
    money(
        "&Abono:", "txtAbono", [&it] { return it.Abono(); },
        [&it](Currency c) { it.Abono(Variant(c)); });
    money(
        "&Abono Pendiente:", "txtPendXApl", [&it] { return it.PendXApl(); },
        [&it](Currency c) { it.PendXApl(Variant(c)); });
    const auto whole = [&](const char* label, const char* name, std::function<int()> get,
                           std::function<void(int)> put) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        e->setMaxLength(2);
        e->installEventFilter(this);
        of->addRow(label, e);
        take_[e] = [e, get, put] {
            put(static_cast<int>(Amount(S(e->text())).ToDouble()));
            e->setText(QString::number(get()));
        };
        show_[e] = [e, get] { e->setText(QString::number(get())); };
    };
    whole(
        "&Frecuencia:", "txtFrecuencia", [&it] { return it.Frecuencia(); },
        [&it](int v) { it.Frecuencia(Variant(v)); });
    whole(
        "&Período", "txtSigPeriodo", [&it] { return it.SigPeriodo(); },
        [&it](int v) { it.SigPeriodo(Variant(v)); });
    auto* ref = new QLineEdit;
    ref->setObjectName("txtReferencia");
    ref->setMaxLength(10);
    ref->installEventFilter(this);
    of->addRow("&Referencia:", ref);
    take_[ref] = [ref, &it] { it.Referencia = S(ref->text()); };
    show_[ref] = [ref, &it] { ref->setText(Q(it.Referencia)); };
    layout->addWidget(obligation);
    auto* initial = new QGroupBox(" Inicial ");
    auto* inf = new QFormLayout(initial);
    auto* fecha = new QDateEdit;
    fecha->setObjectName("dtpFeInicio");
    fecha->setCalendarPopup(true);
    fecha->setDisplayFormat("dd/MM/yyyy");
    inf->addRow("&Fecha:", fecha);
    // No event filter is installed on the date, so this closure runs only from Aceptar, not when
    // the field is left.
    take_[fecha] = [fecha, &it] {
        const QDate d = fecha->date();
        it.FeInicio(Variant(sysfuncs::Date::FromYMD(d.year(), d.month(), d.day())));
    };
    // A year of 1900 or earlier counts as no date and shows today instead. Aceptar takes this
    // field too, so today is what gets saved unless the user picks another day.
    show_[fecha] = [fecha, &it] {
        const sysfuncs::Date d = it.FeInicio();
        fecha->setDate(d.Year() > 1900 ? QDate(d.Year(), d.Month(), d.Day())
                                       : QDate::currentDate());
    };
    auto* saldoInic = new QLabel;
    saldoInic->setObjectName("lblSaldoInicio");
    auto* periodoInic = new QLabel;
    periodoInic->setObjectName("lblPeriodoInicio");
    inf->addRow("Saldo:", saldoInic);
    inf->addRow("Período:", periodoInic);
    // The initial balance and period have a show closure but no take closure: they are displayed
    // and not written back.
    show_[saldoInic] = [saldoInic, &it] { saldoInic->setText(Q(Money(it.SaldoInicio()))); };
    show_[periodoInic] = [periodoInic, &it] {
        periodoInic->setText(QString::number(it.PeriodoInicio()));
    };
    layout->addWidget(initial);
    layout->addLayout(ButtonRow(this, {{"&Aceptar", "btnAceptar"}, {"&Cancelar", "btnCancelar"}}));
    connect(findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, this,
            [this] { Aceptar(); });
    connect(findChild<QPushButton*>("btnCancelar"), &QPushButton::clicked, this, [this] {
        ok_ = false;
        reject();
    });
    new EnterKey(this, "PyDFijas");
}

// The item has to be loaded or prepared before the show closures run, because they read item_.
// GetData comes before any widget is touched, so an error there leaves the form as it was.
void FPyD::GetPyD(int trabID, int concepto, int folio) {
    if (concepto > 0) {
        item_.GetData(trabID, concepto, folio);
        for (int i = 1; i < concept_->count(); ++i)
            if (concept_->itemText(i).left(3).toInt() == concepto) concept_->setCurrentIndex(i);
        folio_->setText(Q(sysfuncs::Format(Variant(folio), "00")));
    } else {
        // Without GetData nothing else sets the worker, so it is set here. Folio "01" is only text
        // at this point; the item receives it when Aceptar takes the field.
        item_.TrabID(Variant(trabID));
        item_.Frecuencia(Variant(1));
        folio_->setText("01");
    }
    for (auto& [w, show] : show_)
        show();
    auto init = FMain::Instance()->INIT();
    auto rs = init->DBO().OpenRS("SELECT Nombre FROM " + init->GLB().TblTrab() +
                                 " WHERE TrabID = " + std::to_string(trabID));
    worker_->setText(Q(sysfuncs::Format(Variant(trabID), "000000") + " " +
                       (rs->IsEOF() ? "" : rs->Fields(0).ToString())));
}

// Runs the field's take closure. False means the error has already been shown, and the caller only
// has to put the focus back. A widget with no closure counts as valid.
bool FPyD::Take(QWidget* field) {
    auto it = take_.find(field);
    if (it == take_.end()) return true;
    try {
        it->second();
        return true;
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
}

bool FPyD::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (auto* f = qobject_cast<QLineEdit*>(w); f && e->type() == QEvent::FocusIn) f->selectAll();
    // checking_ stops reentry: the message box shown by Take and the setFocus call both move the
    // focus, which would otherwise start a second check while the first is still running.
    if (w && e->type() == QEvent::FocusOut && !checking_ && take_.count(w)) {
        if (CheckOnLeave(e)) {
            checking_ = true;
            if (!Take(w)) w->setFocus();
            checking_ = false;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool FPyD::Aceptar() {
    if (concept_->currentIndex() <= 0) {
        Say("Debe seleccionar un concepto");
        return false;
    }
    // Fields the user never left, and the date, have not been taken yet, so all are taken here.
    // The map is ordered by pointer, not by screen position, so no closure may depend on another
    // having run before it.
    for (auto& [field, take] : take_) {
        (void)take;
        if (!Take(field)) {
            field->setFocus();
            return false;
        }
    }
    try {
        item_.Concepto(concept_->currentText().left(3).toInt());
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
    // ok_ is set only after the save went through, so the view searches again only for a stored
    // change. On failure the dialog stays open with the input still in it.
    if (Guarded([&] { item_.Actualizar(); }) != Step::kDone) return false;
    ok_ = true;
    accept();
    return true;
}

FPyDView::FPyDView(ScreenInfo info) : ScreenBase(std::move(info)) {}

// Both ends are included. The same pair limits the list query in Buscar and the concepts offered
// in the dialog.
std::pair<int, int> FPyDView::Concepts() const {
    if (ranges_[1]->isChecked()) return {100, 199};
    if (ranges_[2]->isChecked()) return {200, 300};
    return {0, 99};
}

// The value indexes ranges_ directly, so it must be 0 to 2, and LoadScreen must have run, since
// the buttons are null before that. Only the button changes; the list waits for Buscar.
void FPyDView::Range(int which) {
    ranges_[which]->setChecked(true);
}

void FPyDView::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    workers_ = WorkerList();
    layout->addWidget(workers_);
    auto* middle = new QHBoxLayout;
    const char* names[] = {"optPercepciones", "optDeducciones", "optEspeciales"};
    const char* captions[] = {"Percepciones", "Deducciones", "Especiales"};
    for (int i = 0; i < 3; ++i) {
        ranges_[i] = new QRadioButton(captions[i]);
        ranges_[i]->setObjectName(names[i]);
        middle->addWidget(ranges_[i]);
    }
    ranges_[1]->setChecked(true);
    auto* find = new QPushButton("&Buscar >>");
    find->setObjectName("btnBuscar");
    middle->addWidget(find);
    middle->addStretch();
    layout->addLayout(middle);
    auto* bottom = new QHBoxLayout;
    items_ = new QTreeWidget;
    items_->setObjectName("lstPyD");
    items_->setRootIsDecorated(false);
    items_->setHeaderLabels({"No", "Descripción", "Fol", "Saldo", "Abono", "Fr", "Per", "Ab.Pend"});
    items_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {45, 140, 35, 85, 85, 30, 35, 85};
    for (int c = 0; c < 8; ++c)
        items_->setColumnWidth(c, widths[c]);
    bottom->addWidget(items_);
    auto* buttons = ButtonColumn({{"&Agregar...", "btnAgregar"},
                                  {"&Cambiar...", "btnCambiar"},
                                  {"&Quitar", "btnQuitar"},
                                  {"C&errar", "btnCerrar"}});
    bottom->addLayout(buttons);
    layout->addLayout(bottom);
    // ButtonColumn gets no parent, so its buttons become children of this screen only once their
    // layout has been added above; a findChild placed earlier would not find them.
    connect(find, &QPushButton::clicked, this, [this] { Buscar(); });
    connect(findChild<QPushButton*>("btnAgregar"), &QPushButton::clicked, this,
            [this] { Agregar(); });
    connect(findChild<QPushButton*>("btnCambiar"), &QPushButton::clicked, this,
            [this] { Cambiar(); });
    connect(findChild<QPushButton*>("btnQuitar"), &QPushButton::clicked, this,
            [this] { Quitar(); });
    connect(findChild<QPushButton*>("btnCerrar"), &QPushButton::clicked, this, &QWidget::close);
    connect(items_, &QTreeWidget::itemDoubleClicked, this, [this] { Cambiar(); });
    // Highlighting the first worker does not search: worker_ stays 0 and the list empty until
    // Buscar runs.
    if (workers_->topLevelItemCount() > 0) workers_->setCurrentItem(workers_->topLevelItem(0));
    resize(720, 560);
}

void FPyDView::Buscar() {
    QTreeWidgetItem* w = workers_->currentItem();
    items_->clear();
    // Agregar, Cambiar and Quitar use this stored number, so they act on the worker whose items
    // are listed even if another row has been highlighted since. With no row selected it becomes
    // 0, matching the emptied list.
    worker_ = w ? w->text(0).toInt() : 0;
    if (!worker_) return;
    const auto [from, to] = Concepts();
    auto init = FMain::Instance()->INIT();
    const std::string p = init->GLB().TblPyDFijas(), c = init->GLB().TblConceptos();
    Guarded([&] {
        // The SELECT order is the column order of the tree: field n fills column n. A column added
        // to one must be added to the other at the same place.
        for (auto rs = init->DBO().OpenRS(
                 "SELECT " + p + ".Concepto, " + c + ".Descripcion, " + p + ".Folio, " + p +
                 ".Saldo, " + p + ".Abono, " + p + ".Frecuencia, " + p + ".SigPeriodo, " + p +
                 ".PendXApl FROM " + p + ", " + c + " WHERE " + p +
                 ".TrabID = " + std::to_string(worker_) + " AND " + c + ".ID = " + p +
                 ".Concepto AND " + p + ".Concepto >= " + std::to_string(from) + " AND " + p +
                 ".Concepto <= " + std::to_string(to) + " ORDER BY " + p + ".Concepto, " + p +
                 ".Folio");
             !rs->IsEOF(); rs->MoveNext()) {
            auto* item = new QTreeWidgetItem(items_);
            item->setText(0, Q(sysfuncs::Format(rs->Fields(0), "000")));
            item->setText(1, Q(rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString()));
            item->setText(2, Q(sysfuncs::Format(rs->Fields(2), "00")));
            // The money columns: balance, payment and pending payment. A NULL amount is shown as a
            // default Currency.
            for (int col : {3, 4, 7}) {
                item->setText(
                    col,
                    Q(Money(rs->Fields(col).IsNull() ? Currency() : rs->Fields(col).ToCurrency())));
                item->setTextAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
            }
            item->setText(5, Q(rs->Fields(5).ToString()));
            item->setText(6, Q(rs->Fields(6).ToString()));
        }
    });
}

void FPyDView::Agregar() {
    if (!worker_) {
        Say("Debe seleccionar un Trabajador de la lista", "Agragar " + Title());
        return;
    }
    const auto [from, to] = Concepts();
    FPyD dialog(from, to, this);
    dialog.setWindowTitle(Q("Agragar " + Title()));
    dialog.GetPyD(worker_, 0, 0);
    dialog.exec();
    if (dialog.OK()) Buscar();
}

void FPyDView::Cambiar() {
    QTreeWidgetItem* item = items_->currentItem();
    // A current row is not enough: it can hold the keyboard focus without being selected.
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Cambiar " + Title());
        return;
    }
    const auto [from, to] = Concepts();
    FPyD dialog(from, to, this);
    dialog.setWindowTitle(Q("Cambiar " + Title()));
    // The padded cells are the item's key and convert back as decimals, "007" to 7 and "01" to 1.
    // If loading fails, the dialog is not opened.
    if (Guarded([&] { dialog.GetPyD(worker_, item->text(0).toInt(), item->text(2).toInt()); }) !=
        Step::kDone)
        return;
    dialog.exec();
    if (dialog.OK()) Buscar();
}

void FPyDView::Quitar() {
    QTreeWidgetItem* item = items_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Eliminar " + Title());
        return;
    }
    if (!ConfirmDelete("Eliminar " + Title())) return;
    // The item is loaded by worker, concept and folio first, so that the engine object knows which
    // one Quitar removes.
    if (Guarded([&] {
            payengine::CPyDFija f;
            f.INIT(FMain::Instance()->INIT());
            f.GetData(worker_, item->text(0).toInt(), item->text(2).toInt());
            f.Quitar();
        }) != Step::kDone)
        return;
    // Deleting the row object also takes it out of the tree, so no new search is needed. This is
    // reached only when the engine's deletion succeeded.
    delete item;
}

}  // namespace paydesk
