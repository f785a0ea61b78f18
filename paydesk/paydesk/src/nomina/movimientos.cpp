/*
 * Lets a clerk add, change, delete and list the captured movements of one pay form, with a single
 * flag choosing between time and amount movements throughout. The view fills its list from the
 * database, and its rows are also its keys: changing or deleting parses worker, concept,
 * department and category back out of the cell texts. The dialog keeps the movement being edited,
 * and typed text reaches it through one routine that parses, stores and reformats a field. That
 * routine runs when a field loses focus, after a pick, while an existing movement is loaded and
 * again on accept. After an accepted dialog the view rewrites the one row from the dialog's
 * movement instead of querying again.
 */
#include "movimientos.h"
#include "../base/screenkit.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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

}  // namespace

// The department and category fields, with their pickers, are built for time movements alone. In a
// value dialog those pointers stay null, so code that walks all the fields must test them first.
FMovDialog::FMovDialog(bool time, const std::string& payForm, QWidget* parent)
    : QDialog(parent), time_(time) {
    setObjectName(time ? "FMovTpo" : "FMovVal");
    mov_.INIT(FMain::Instance()->INIT());
    mov_.TipoMovimiento(time ? "t" : "v");
    trabs_ = std::make_unique<FListTrab>();
    trabs_->FPago(payForm);
    concepts_ = std::make_unique<FListConc>();
    // Time movements may pick concepts 1 to 20; value movements may pick from 1 up to the
    // configured maximum.
    concepts_->SetRangos(1, time ? 20 : std::stoi(FMain::Instance()->INIT()->GLB().MAXConceptos()));
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Adds one labelled row to the grid and returns its edit. The label is the edit's buddy, so
    // its Alt key moves the focus there, and the event filter gives it F2 and the check on
    // leaving. With a non-null box, a third column shows the looked-up name.
    const auto field = [&](const char* label, const char* name, int length, const char* tip,
                           QLabel** box) {
        auto* e = new QLineEdit;
        e->setObjectName(name);
        e->setMaxLength(length);
        e->setToolTip(tip);
        e->setAlignment(Qt::AlignRight);
        e->installEventFilter(this);
        auto* l = new QLabel(label);
        l->setBuddy(e);
        grid->addWidget(l, row, 0);
        grid->addWidget(e, row, 1);
        if (box) {
            *box = new QLabel;
            (*box)->setObjectName(QString(name) + "Desc");
            (*box)->setMinimumWidth(220);
            (*box)->setFrameShape(QFrame::StyledPanel);
            grid->addWidget(*box, row, 2);
        }
        ++row;
        return e;
    };
    trab_ = field("&Trabajador:", "txtTrabajador", time ? 6 : 12, "No. de Trabajador [F2=Buscar]",
                  &trabName_);
    concepto_ = field("&Concepto:", "txtConcepto", time ? 3 : 12, "No. de Concepto [F2=Buscar]",
                      &conceptName_);
    if (time) {
        deptos_ = std::make_unique<FListDepto>();
        deptos_->FPago(payForm);
        categs_ = std::make_unique<FListCateg>();
        depto_ = field("&Departamento:", "txtDepto", 4,
                       "Departamento (solo si es cambio de departamento) [F2=Buscar]", nullptr);
        categ_ =
            field("Ca&tegoría:", "txtCategoria", 3,
                  "Categoría (solo si es cambio cambio de categoría) [F2=Buscar]", &categName_);
        amount_ = field("Tiempo &Laborado:", "txtTiempo", 8, "Tiempo Laborado [dd.hhcc]", nullptr);
    } else {
        amount_ = field("&Importe:", "txtImporte", 13, "", nullptr);
    }
    grid->addLayout(ButtonRow(this, {{"&Aceptar", "btnAceptar"}, {"&Cancelar", "btnCancelar"}}),
                    row, 0, 1, 3);
    connect(findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, this,
            [this] { Aceptar(); });
    connect(findChild<QPushButton*>("btnCancelar"), &QPushButton::clicked, this, [this] {
        ok_ = false;
        reject();
    });
    new EnterKey(this, time ? "MovTiempo" : "MovValor");
}

// Defined here because the header only forward-declares the picker classes, and unique_ptr needs
// the complete types to delete them.
FMovDialog::~FMovDialog() = default;

// With a trabID of 0 or less nothing is loaded and the keys stay editable. Otherwise the movement
// is read, the key texts are set in display form (worker 42 as 000042, concept 7 as 007), and Take
// runs on them to fill in the names beside them.
void FMovDialog::GetMov(int trabID, int concepto, const std::string& depto,
                        const std::string& categoria) {
    existing_ = trabID > 0;
    if (existing_) {
        mov_.GetData(trabID, concepto, depto, categoria);
        trab_->setText(Q(sysfuncs::Format(Variant(trabID), "000000")));
        concepto_->setText(Q(sysfuncs::Format(Variant(concepto), "000")));
        Take(trab_);
        Take(concepto_);
        if (time_) {
            depto_->setText(Q(depto));
            categ_->setText(Q(categoria));
            Take(categ_);
        }
        // The keys identify the stored movement, so they are locked. Being read-only also makes
        // the focus check and Aceptar pass over them.
        for (QLineEdit* key : {trab_, concepto_, depto_, categ_})
            if (key) key->setReadOnly(true);
    }
    amount_->setText(Q(time_ ? sysfuncs::Format(Variant(mov_.Tiempo()), "#0.0000")
                             : sysfuncs::Format(Variant(mov_.Valor()), "###,##0.00")));
}

std::string FMovDialog::NombreTrabajador() const {
    return S(trabName_->text());
}

std::string FMovDialog::DescripcionConcepto() const {
    return S(conceptName_->text());
}

// Parses one field, stores it in the movement and writes it back in display form. Returns false
// after telling the clerk why, leaving the caller to put the focus back. An empty worker or
// concept is let through so the clerk can move between fields; Aceptar is where they become
// required.
bool FMovDialog::Take(QLineEdit* field) {
    const std::string text = S(field->text());
    try {
        if (field == trab_) {
            if (text.empty()) return true;
            // Leading zeros are dropped for the lookup, so 000042 is sought as 42. Text with
            // anything but digits is sought as an empty ID, which ends in the not-found message
            // below.
            trabs_->ID(text.find_first_not_of("0123456789") == std::string::npos
                           ? std::to_string(std::stol(text))
                           : "");
            if (trabs_->ID().empty()) {
                Say("Trabajador no existe");
                return false;
            }
            // Reached once the worker is found, so a refused number leaves the movement's previous
            // worker in place.
            mov_.TrabID(Variant(std::stol(text)));
            trab_->setText(Q(sysfuncs::Format(Variant(mov_.TrabID()), "000000")));
            trabName_->setText(Q(trabs_->Descripcion()));
        } else if (field == concepto_) {
            if (text.empty()) return true;
            mov_.Concepto(Variant(Variant(text).ToLong()));
            concepts_->ID(std::to_string(mov_.Concepto()));
            concepto_->setText(Q(sysfuncs::Format(Variant(mov_.Concepto()), "000")));
            conceptName_->setText(Q(concepts_->Descripcion()));
        } else if (field == depto_) {
            mov_.Depto = sysfuncs::Upper(text);
            depto_->setText(Q(mov_.Depto));
        } else if (field == categ_) {
            mov_.Categoria(sysfuncs::Upper(text));
            categs_->Load();
            categs_->ID(mov_.Categoria());
            categ_->setText(Q(mov_.Categoria()));
            categName_->setText(Q(categs_->Descripcion()));
        } else if (field == amount_) {
            // An empty amount counts as 0. Text that gives no amount is thrown as an Error so that
            // it is reported by the same catch as the errors raised by the movement itself.
            const auto v = payengine::SheetAmount(text.empty() ? "0" : text);
            if (!v) throw sysfuncs::Error(13, "paydesk", "Dato no es valido: " + text);
            if (time_) {
                // The text is rebuilt from what the movement now holds, not from what was typed; a
                // time of 8.5 shows as 8.5000.
                mov_.Tiempo(Variant(*v));
                amount_->setText(Q(sysfuncs::Format(Variant(mov_.Tiempo()), "#0.0000")));
            } else {
                mov_.Valor(Variant(*v));
                amount_->setText(Q(sysfuncs::Format(Variant(mov_.Valor()), "###,##0.00")));
            }
        }
        return true;
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
}

// Opens the picker that belongs to the field, starting from its current text. It does nothing for
// the amount, or for an existing movement, whose keys are fixed. A cancelled picker leaves the
// field as it was.
void FMovDialog::Pick(QLineEdit* field) {
    if (existing_ || field == amount_) return;
    FListPicker* picker = field == trab_       ? static_cast<FListPicker*>(trabs_.get())
                          : field == concepto_ ? static_cast<FListPicker*>(concepts_.get())
                          : field == depto_    ? static_cast<FListPicker*>(deptos_.get())
                                               : static_cast<FListPicker*>(categs_.get());
    if (field == concepto_)
        static_cast<FListConc*>(picker)->ID(S(field->text()));
    else
        picker->ID(S(field->text()));
    if (!picker->Popup(field)) return;
    field->setText(Q(picker->ID()));
    // A picked value takes the same path as a typed one, which stores it and refreshes the name
    // beside it.
    Take(field);
}

// F2 is consumed here; focus events are acted on and then passed to the base class, so the edits
// still handle them.
bool FMovDialog::eventFilter(QObject* watched, QEvent* e) {
    auto* f = qobject_cast<QLineEdit*>(watched);
    if (f && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2) {
        Pick(f);
        return true;
    }
    if (f && e->type() == QEvent::FocusIn) f->selectAll();
    // checking_ stops a second check from starting while one is under way, since a message shown
    // by Take or the setFocus after it can raise further focus events.
    if (f && e->type() == QEvent::FocusOut && !checking_ && !f->isReadOnly()) {
        if (CheckOnLeave(e)) {
            checking_ = true;
            if (!Take(f)) f->setFocus();
            checking_ = false;
        }
    }
    return QDialog::eventFilter(watched, e);
}

// Takes every editable field again, so text not yet checked by a focus change is stored too. It
// stops at the first refusal with the focus on that field, and the dialog stays open.
bool FMovDialog::Aceptar() {
    for (QLineEdit* f : {trab_, concepto_, depto_, categ_, amount_}) {
        if (!f || f->isReadOnly()) continue;
        if (!Take(f)) {
            f->setFocus();
            return false;
        }
    }
    // Take accepts empty keys, so a new movement with no worker or concept is caught here, before
    // anything is stored.
    if (mov_.TrabID() <= 0 || mov_.Concepto() <= 0) {
        Say("Debe dar el trabajador y el concepto");
        return false;
    }
    // If storing does not complete, the dialog stays open with ok_ still false, and the view
    // leaves its list alone.
    if (Guarded([&] { mov_.Actualizar(); }) != Step::kDone) return false;
    ok_ = true;
    accept();
    return true;
}

FMovView::FMovView(ScreenInfo info, bool time) : ScreenBase(std::move(info)), time_(time) {}

std::string FMovView::Title() const {
    return time_ ? "Movimientos de Tiempos" : "Movimientos Varios";
}

// The lower-cased first letter of the selected text, so an entry starting with Q gives q. The
// query, the worker and department pickers and the listing all filter by it; with nothing selected
// it is empty.
std::string FMovView::PayForm() const {
    return payForms_->currentText().left(1).toLower().toStdString();
}

void FMovView::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    payForms_ = new QComboBox;
    payForms_->setObjectName("cboFormaPago");
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    // The pay forms are counted from 1, not 0.
    for (int i = 1; i <= pagos.Count(); ++i)
        payForms_->addItem(Q(pagos.Item(Variant(i)).ToString()));
    layout->addWidget(payForms_);
    auto* body = new QHBoxLayout;
    list_ = new QTreeWidget;
    list_->setObjectName("lstMovimientos");
    list_->setRootIsDecorated(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (time_)
        list_->setHeaderLabels({"No", "Nombre", "Concepto", "Dep", "Cat", "Tiempo"});
    else
        list_->setHeaderLabels({"No", "Nombre", "Concepto", "Importe"});
    body->addWidget(list_);
    auto* buttons = ButtonColumn({{"&Agregar...", "btnAgregar"},
                                  {"&Quitar", "btnQuitar"},
                                  {"&Cambiar...", "btnCambiar"},
                                  {"&Listado...", "btnListado"},
                                  {"C&errar", "btnCerrar"}});
    body->addLayout(buttons);
    // Joining the outer layout makes the buttons children of this view. The findChild calls below
    // depend on that, so they must come after it.
    layout->addLayout(body);
    connect(findChild<QPushButton*>("btnAgregar"), &QPushButton::clicked, this,
            [this] { Agregar(); });
    connect(findChild<QPushButton*>("btnQuitar"), &QPushButton::clicked, this,
            [this] { Quitar(); });
    connect(findChild<QPushButton*>("btnCambiar"), &QPushButton::clicked, this,
            [this] { Cambiar(); });
    connect(findChild<QPushButton*>("btnListado"), &QPushButton::clicked, this,
            [this] { Listado(); });
    connect(findChild<QPushButton*>("btnCerrar"), &QPushButton::clicked, this, &QWidget::close);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Cambiar(); });
    // Connected after the combo is filled: adding the first entry changes the current index, which
    // would otherwise run Reload before list_ exists. The explicit call below does the first load.
    connect(payForms_, &QComboBox::currentIndexChanged, this, [this] { Reload(); });
    Reload();
    list_->setColumnWidth(0, 70);
    list_->setColumnWidth(1, 220);
    list_->setColumnWidth(2, 170);
    if (time_) {
        list_->setColumnWidth(3, 50);
        list_->setColumnWidth(4, 50);
    }
    resize(time_ ? 760 : 680, 420);
}

// Rebuilds the list for the selected pay form and this view's kind of movement. The joins are
// inner, so a movement whose worker or concept has no matching row is not listed. Fields are read
// by position, so the order of the SELECT must match the indexes used below.
void FMovView::Reload() {
    auto init = FMain::Instance()->INIT();
    list_->clear();
    const std::string t = init->GLB().TblTrab(), c = init->GLB().TblConceptos(),
                      m = init->GLB().TblMovim();
    const std::string sql = "SELECT " + m + ".TrabID, " + t + ".Nombre, " + m + ".Concepto, " + c +
                            ".Descripcion, " + m + ".DepMov, " + m + ".CatMov, " + m + ".Tiempo, " +
                            m + ".Valor FROM " + t + ", " + c + ", " + m + " WHERE " + t +
                            ".FPago = " + init->FN().Quotes(PayForm()) + " AND " + m +
                            ".Tmov = " + init->FN().Quotes(time_ ? "t" : "v") + " AND " + m +
                            ".TrabID = " + t + ".TrabID AND " + c + ".ID = " + m +
                            ".Concepto ORDER BY " + m + ".TrabID, " + m + ".Concepto";
    for (auto rs = init->DBO().OpenRS(sql); !rs->IsEOF(); rs->MoveNext()) {
        // A null field becomes an empty text, and padding is trimmed; department and category go
        // back into GetMov from these cells.
        const auto text = [&](int i) {
            return rs->Fields(i).IsNull() ? std::string()
                                          : sysfuncs::Trim(rs->Fields(i).ToString());
        };
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, Q(sysfuncs::Format(rs->Fields(0), "000000")));
        item->setText(1, Q(text(1)));
        // The three digits must come first: Cambiar and Quitar read the concept from the first
        // three characters, so a cell starting with 007 gives 7.
        item->setText(2, Q(sysfuncs::Format(rs->Fields(2), "000") + " " + text(3)));
        if (time_) {
            item->setText(3, Q(text(4)));
            item->setText(4, Q(text(5)));
            item->setText(5, Q(sysfuncs::Format(rs->Fields(6), "#0.0000")));
            item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
        } else {
            item->setText(3, Q(sysfuncs::Format(rs->Fields(7), "###,##0.00")));
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        }
    }
}

// Writes a row from an accepted dialog. Columns and formats must stay the same as in Reload,
// because the cells are later parsed as the movement's key.
void FMovView::Fill(QTreeWidgetItem* item, const FMovDialog& d) {
    const payengine::CMovimiento& m = d.Movimiento();
    item->setText(0, Q(sysfuncs::Format(Variant(m.TrabID()), "000000")));
    item->setText(1, Q(d.NombreTrabajador()));
    item->setText(
        2, Q(sysfuncs::Format(Variant(m.Concepto()), "000") + " " + d.DescripcionConcepto()));
    if (time_) {
        item->setText(3, Q(m.Depto));
        item->setText(4, Q(m.Categoria()));
        item->setText(5, Q(sysfuncs::Format(Variant(m.Tiempo()), "#0.0000")));
        item->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        item->setText(3, Q(sysfuncs::Format(Variant(m.Valor()), "###,##0.00")));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
}

void FMovView::Agregar() {
    FMovDialog dialog(time_, PayForm(), this);
    dialog.setWindowTitle(Q("Agragar " + Title() + " - " + CompanyName()));
    dialog.GetMov(0, 0, "", "");
    dialog.exec();
    if (!dialog.OK()) return;
    // The new row goes at the end of the list and takes its sorted place at the next Reload.
    auto* item = new QTreeWidgetItem(list_);
    Fill(item, dialog);
    list_->setCurrentItem(item);
}

// Also runs on a double click. The item must be selected as well as current, since a tree can keep
// a current item that is not selected.
void FMovView::Cambiar() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Cambiar " + Title());
        return;
    }
    FMovDialog dialog(time_, PayForm(), this);
    dialog.setWindowTitle(Q("Cambiar " + Title() + " - " + CompanyName()));
    // The movement is loaded before the dialog is shown; if that does not complete, the dialog
    // never opens.
    if (Guarded([&] {
            dialog.GetMov(item->text(0).toInt(), item->text(2).left(3).toInt(),
                          time_ ? S(item->text(3)) : "", time_ ? S(item->text(4)) : "");
        }) != Step::kDone)
        return;
    dialog.exec();
    if (dialog.OK()) Fill(item, dialog);
}

// After the clerk confirms, the movement is loaded by the key in the row and then removed through
// the same object.
void FMovView::Quitar() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) {
        Say("Debe seleccionar de la lista", "Eliminar " + Title());
        return;
    }
    if (!ConfirmDelete("Eliminar " + Title())) return;
    if (Guarded([&] {
            payengine::CMovimiento m;
            m.INIT(FMain::Instance()->INIT());
            m.TipoMovimiento(time_ ? "t" : "v");
            m.GetData(item->text(0).toInt(), item->text(2).left(3).toInt(),
                      time_ ? S(item->text(3)) : "", time_ ? S(item->text(4)) : "");
            m.Quitar();
        }) != Step::kDone)
        return;
    // Deleting the item also takes it out of the tree. It comes last, so a failed removal leaves
    // the row visible.
    delete item;
}

void FMovView::Listado() {
    Listing([this](payreports::CListados& l, payreports::CPrinter& p) {
        l.Movimientos(p, PayForm(), time_);
    });
}

}  // namespace paydesk
