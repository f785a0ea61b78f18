#include "formulas.h"
#include "../base/screenkit.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace paydesk {
namespace {

const char* kTipos[] = {"Todos", "Planta", "Eventual"};

QPushButton* Button(const char* caption, const char* name) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

}  // namespace

FFormulas::FFormulas(ScreenInfo info, bool imss) : ScreenBase(std::move(info)), imss_(imss) {}

void FFormulas::Refuse(const std::string& text, const std::string& title) {
    sysforms::CurrentPrompts().Beep();
    sysforms::CurrentPrompts().Message(text, title, sysforms::Icon::kInformation);
}

void FFormulas::LoadScreen() {
    auto init = FMain::Instance()->INIT();
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    auto* left = new QVBoxLayout;
    top->addLayout(left, 3);
    list_ = new QTreeWidget;
    list_->setObjectName("lstFormulas");
    list_->setRootIsDecorated(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (imss_)
        list_->setHeaderLabels({"Formula"});
    else
        list_->setHeaderLabels({"FP", "Tno", "P/E", "Formula"});
    left->addWidget(list_);

    auto* frame = new QGroupBox(" Fórmula ");
    frame->setObjectName("fraFormula");
    auto* grid = new QGridLayout(frame);
    formaPago_ = new QComboBox;
    formaPago_->setObjectName("cboFormaPago");
    formaPago_->addItem("Todos");
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    for (int i = 1; i <= pagos.Count(); ++i)
        formaPago_->addItem(Q(pagos.Item(sysfuncs::Variant(i)).ToString()));
    turno_ = new QSpinBox;
    turno_->setObjectName("txtTurno");
    turno_->setRange(0, 3);
    turno_->setToolTip("Turno (1,2,3) [0 = Todos]");
    tipo_ = new QComboBox;
    tipo_->setObjectName("cboTipo");
    for (const char* t : kTipos)
        tipo_->addItem(t);
    expresion_ = new QLineEdit;
    expresion_->setObjectName("txtFormula");
    expresion_->setMaxLength(250);
    explicacion_ = new QLabel;
    explicacion_->setObjectName("lblExplicacion");
    explicacion_->setWordWrap(true);
    explicacion_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int row = 0;
    if (!imss_) {
        grid->addWidget(new QLabel("Forma de Pago:"), row, 0);
        grid->addWidget(formaPago_, row, 1);
        grid->addWidget(new QLabel("Turno:"), row, 2);
        grid->addWidget(turno_, row, 3);
        grid->addWidget(new QLabel("Tipo:"), row, 4);
        grid->addWidget(tipo_, row++, 5);
    } else {
        // The SDI formulas apply to every worker.
        for (QWidget* w : std::initializer_list<QWidget*>{formaPago_, turno_, tipo_}) {
            w->setParent(frame);
            w->hide();
        }
    }
    grid->addWidget(new QLabel("Fórmula:"), row, 0);
    grid->addWidget(expresion_, row++, 1, 1, 5);
    grid->addWidget(explicacion_, row++, 0, 1, 6);
    auto* frameButtons = new QHBoxLayout;
    for (auto* b : {Button("A&gregar", "btnAgregar"), Button("&Quitar", "btnQuitar"),
                    Button("Ca&mbiar", "btnCambiar"), Button("&Aceptar", "btnFrameAceptar"),
                    Button("&Cancelar", "btnFrameCancelar")})
        frameButtons->addWidget(b);
    grid->addLayout(frameButtons, row, 0, 1, 6);
    left->addWidget(frame);

    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    right->addWidget(new QLabel("Conceptos:"));
    concepts_ = new QTreeWidget;
    concepts_->setObjectName("lstConceptos");
    concepts_->setHeaderHidden(true);
    concepts_->setRootIsDecorated(false);
    concepts_->setToolTip("Tabla de Conceptos");
    for (auto rs = init->DBO().OpenRS("SELECT ID, Descripcion FROM " + init->GLB().TblConceptos() +
                                      " WHERE Descripcion <> '' ORDER BY ID");
         !rs->IsEOF(); rs->MoveNext())
        new QTreeWidgetItem(concepts_, {Q(sysfuncs::Format(rs->Fields(0), "000") + " " +
                                          rs->Fields(1).ToString())});
    right->addWidget(concepts_);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* ok = Button("&Aceptar", "btnAceptar");
    auto* cancel = Button("&Cancelar", "btnCancelar");
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    outer->addLayout(bottom);

    connect(findChild<QPushButton*>("btnAgregar"), &QPushButton::clicked, this,
            [this] { Agregar(); });
    connect(findChild<QPushButton*>("btnQuitar"), &QPushButton::clicked, this,
            [this] { Quitar(); });
    connect(findChild<QPushButton*>("btnCambiar"), &QPushButton::clicked, this,
            [this] { Cambiar(); });
    connect(findChild<QPushButton*>("btnFrameAceptar"), &QPushButton::clicked, this,
            [this] { FrameAceptar(); });
    connect(findChild<QPushButton*>("btnFrameCancelar"), &QPushButton::clicked, this,
            [this] { FrameCancelar(); });
    connect(ok, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        closing_ = true;
        close();
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] {
        if (!editing_) ShowSelected();
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { Cambiar(); });
    connect(expresion_, &QLineEdit::textChanged, this, [this] { Explain(); });

    // The list as stored, and a digest of it for the save.
    const std::string table = imss_ ? init->GLB().TblFormIMSS() : init->GLB().TblFormulas();
    for (auto rs = init->DBO().OpenRS("SELECT Formula FROM " + table + " ORDER BY ID");
         !rs->IsEOF(); rs->MoveNext())
        loaded_ += rs->Fields(0).ToString() + "\n";
    if (imss_) {
        sdi_.INIT(init);
        sdi_.GetData();
    } else {
        nom_.INIT(init);
        nom_.GetData();
    }
    const int n = imss_ ? sdi_.Count() : nom_.Count();
    for (int i = 1; i <= n; ++i)
        Fill(new QTreeWidgetItem(list_), Of(i));
    if (!imss_) {
        list_->setColumnWidth(0, 80);
        list_->setColumnWidth(1, 40);
        list_->setColumnWidth(2, 70);
    }
    if (n > 0) list_->setCurrentItem(list_->topLevelItem(0));
    Mode(false);
    ShowSelected();
    resize(900, 520);
}

FFormulas::Shown FFormulas::Of(int position) const {
    Shown s;
    if (imss_) {
        s.expresion = sdi_.Items()[static_cast<size_t>(position - 1)]->Expresion();
        return s;
    }
    const auto& f = nom_.Items()[static_cast<size_t>(position - 1)];
    s.formaPago = f->FormaPago();
    s.turno = f->Turno();
    s.tipo = f->TipoTrabajador();
    s.expresion = f->Expresion();
    return s;
}

void FFormulas::Fill(QTreeWidgetItem* item, const Shown& s) {
    if (imss_) {
        item->setText(0, Q(s.expresion));
        return;
    }
    QString pago = "Todos";
    for (int i = 1; i < formaPago_->count(); ++i)
        if (formaPago_->itemText(i).left(1).toLower() == Q(s.formaPago))
            pago = formaPago_->itemText(i);
    item->setText(0, pago);
    item->setText(1, QString::number(s.turno));
    item->setText(2, s.tipo == "p" ? "Planta" : s.tipo == "e" ? "Eventual" : "Todos");
    item->setText(3, Q(s.expresion));
}

void FFormulas::ShowFields(const Shown& s) {
    int pago = 0;
    for (int i = 1; i < formaPago_->count(); ++i)
        if (formaPago_->itemText(i).left(1).toLower() == Q(s.formaPago)) pago = i;
    formaPago_->setCurrentIndex(pago);
    turno_->setValue(s.turno);
    tipo_->setCurrentIndex(s.tipo == "p" ? 1 : s.tipo == "e" ? 2 : 0);
    expresion_->setText(Q(s.expresion));
    Explain();
}

void FFormulas::ShowSelected() {
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    ShowFields(row >= 0 ? Of(row + 1) : Shown{});
}

void FFormulas::Explain() {
    std::map<int, std::string> described;
    for (int i = 0; i < concepts_->topLevelItemCount(); ++i) {
        const std::string t = concepts_->topLevelItem(i)->text(0).toStdString();
        described[std::stoi(t.substr(0, 3))] = t.size() > 4 ? t.substr(4) : "";
    }
    explicacion_->setText(Q(payengine::ExplainFormula(expresion_->text().toStdString(),
                                                      [&](int n) -> std::optional<std::string> {
                                                          auto it = described.find(n);
                                                          if (it == described.end())
                                                              return std::nullopt;
                                                          return it->second;
                                                      })));
}

void FFormulas::Mode(bool editing) {
    editing_ = editing;
    list_->setEnabled(!editing);
    for (const char* b : {"btnAgregar", "btnQuitar", "btnCambiar", "btnAceptar", "btnCancelar"})
        findChild<QPushButton*>(b)->setEnabled(!editing);
    for (const char* b : {"btnFrameAceptar", "btnFrameCancelar"})
        findChild<QPushButton*>(b)->setVisible(editing);
    for (const char* b : {"btnAgregar", "btnQuitar", "btnCambiar"})
        findChild<QPushButton*>(b)->setVisible(!editing);
    for (QWidget* w : std::initializer_list<QWidget*>{formaPago_, turno_, tipo_, expresion_})
        w->setEnabled(editing);
}

void FFormulas::Agregar() {
    adding_ = true;
    snapshot_ = Shown{};
    ShowFields(snapshot_);
    explicacion_->clear();
    Mode(true);
    (imss_ ? static_cast<QWidget*>(expresion_) : formaPago_)->setFocus();
}

void FFormulas::Cambiar() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item) {
        Refuse("Debe seleccionar de la lista", "Cambiar " + Title());
        return;
    }
    adding_ = false;
    snapshot_ = Of(list_->indexOfTopLevelItem(item) + 1);
    Mode(true);
    expresion_->setFocus();
}

bool FFormulas::TakeExpression() {
    Shown s;
    s.formaPago = formaPago_->currentIndex() == 0
                      ? "t"
                      : formaPago_->currentText().left(1).toLower().toStdString();
    s.turno = turno_->value();
    s.tipo = tipo_->currentIndex() == 1 ? "p" : tipo_->currentIndex() == 2 ? "e" : "t";
    s.expresion = sysfuncs::Trim(expresion_->text().toStdString());
    try {
        // Checked on a scratch formula first, so a refused text changes
        // nothing of the list.
        if (imss_) {
            auto f = std::make_shared<payengine::CFormulaIMSS>();
            f->Expresion(s.expresion);
            if (adding_) {
                newSdi_ = f;
            } else {
                const int row = list_->indexOfTopLevelItem(list_->currentItem());
                sdi_.Items()[static_cast<size_t>(row)]->Expresion(s.expresion);
            }
        } else {
            auto f = std::make_shared<payengine::CFormulaNOM>();
            f->FormaPago(s.formaPago);
            f->Turno(s.turno);
            f->TipoTrabajador(s.tipo);
            f->Expresion(s.expresion);
            if (adding_) {
                newNom_ = f;
            } else {
                auto& e = nom_.Items()[static_cast<size_t>(
                    list_->indexOfTopLevelItem(list_->currentItem()))];
                e->FormaPago(s.formaPago);
                e->Turno(s.turno);
                e->TipoTrabajador(s.tipo);
                e->Expresion(s.expresion);
            }
        }
    } catch (const sysfuncs::Error& e) {
        Refuse(e.Description(), Title());
        expresion_->setFocus();
        return false;
    }
    return true;
}

void FFormulas::FrameAceptar() {
    if (!TakeExpression()) return;
    if (adding_) {
        QTreeWidgetItem* selected = list_->currentItem();
        const int count = list_->topLevelItemCount();
        int at = -1;  // 0-based row to insert before; -1 appends
        if (selected) {
            const int row = list_->indexOfTopLevelItem(selected);
            if (row == count - 1) {
                if (sysforms::CurrentPrompts().Message(
                        "Agregar después del último registro?", "Agregar " + Title(),
                        sysforms::Icon::kQuestion,
                        sysforms::Buttons::kYesNo) != sysforms::Answer::kYes)
                    at = row;
            } else {
                at = row;
            }
        }
        const sysfuncs::Variant before = at < 0 ? sysfuncs::Variant() : sysfuncs::Variant(at + 1);
        if (imss_)
            sdi_.Agregar(newSdi_, before);
        else
            nom_.Agregar(newNom_, before);
        auto* item = new QTreeWidgetItem;
        if (at < 0)
            list_->addTopLevelItem(item);
        else
            list_->insertTopLevelItem(at, item);
        Fill(item, Of(list_->indexOfTopLevelItem(item) + 1));
        Mode(false);
        list_->setCurrentItem(item);
    } else {
        QTreeWidgetItem* item = list_->currentItem();
        Fill(item, Of(list_->indexOfTopLevelItem(item) + 1));
        Mode(false);
    }
    adding_ = false;
    ShowSelected();
}

void FFormulas::FrameCancelar() {
    // A changed formula gets back what it had: nothing of the cancelled
    // edit stays to be stored.
    if (!adding_ && list_->currentItem()) {
        const int row = list_->indexOfTopLevelItem(list_->currentItem());
        if (imss_) {
            sdi_.Items()[static_cast<size_t>(row)]->Expresion(snapshot_.expresion);
        } else {
            auto& e = nom_.Items()[static_cast<size_t>(row)];
            e->FormaPago(snapshot_.formaPago);
            e->Turno(snapshot_.turno);
            e->TipoTrabajador(snapshot_.tipo);
            e->Expresion(snapshot_.expresion);
        }
    }
    adding_ = false;
    Mode(false);
    ShowSelected();
}

void FFormulas::Quitar() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item) {
        Refuse("Debe seleccionar de la lista", "Eliminar " + Title());
        return;
    }
    if (!ConfirmDelete("Eliminar " + Title())) return;
    const int row = list_->indexOfTopLevelItem(item);
    if (imss_)
        sdi_.Quitar(sysfuncs::Variant(row + 1));
    else
        nom_.Quitar(sysfuncs::Variant(row + 1));
    delete item;
    ShowSelected();
}

void FFormulas::Aceptar() {
    auto init = FMain::Instance()->INIT();
    const std::string table = imss_ ? init->GLB().TblFormIMSS() : init->GLB().TblFormulas();
    const Step s = Guarded([&] {
        sysfuncs::TransactionGuard tx(init->DBO());
        std::string now;
        for (auto rs = init->DBO().OpenRS("SELECT Formula FROM " + table + " ORDER BY ID");
             !rs->IsEOF(); rs->MoveNext())
            now += rs->Fields(0).ToString() + "\n";
        if (now != loaded_)
            throw sysfuncs::Error(3197, "nomFormulaNOM",
                                  "Otro usuario cambió las fórmulas mientras las editaba; "
                                  "cierre y vuelva a abrir la pantalla");
        if (imss_)
            sdi_.Actualizar();
        else
            nom_.Actualizar();
        tx.Commit();
    });
    if (s != Step::kDone) return;
    closing_ = true;
    close();
}

void FFormulas::closeEvent(QCloseEvent* e) {
    if (editing_) {
        e->ignore();
        return;
    }
    ScreenBase::closeEvent(e);
}

}  // namespace paydesk
