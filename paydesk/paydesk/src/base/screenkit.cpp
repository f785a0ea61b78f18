#include "screenkit.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "payengine/globals.h"
#include "payengine/registros.h"
#include "payreports/listados.h"
#include "payreports/printer.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/settings.h"

namespace paydesk {

void Say(const std::string& text, const std::string& title) {
    sysforms::CurrentPrompts().Beep();
    sysforms::CurrentPrompts().Message(text, title, sysforms::Icon::kInformation);
}

bool ConfirmDelete(const std::string& title) {
    return sysforms::CurrentPrompts().Message("Esta seguro que desea eliminarlo?", title,
                                              sysforms::Icon::kQuestion,
                                              sysforms::Buttons::kYesNo) == sysforms::Answer::kYes;
}

std::string Money(const sysfuncs::Currency& c) {
    return sysfuncs::Format(sysfuncs::Variant(c), "###,##0.00");
}

sysfuncs::Currency Amount(const std::string& text) {
    const auto v = payengine::SheetAmount(text.empty() ? "0" : text);
    if (!v) throw sysfuncs::Error(13, "paydesk", "Dato no es valido: " + text);
    return *v;
}

bool CheckOnLeave(QEvent* e) {
    QWidget* next = QApplication::focusWidget();
    const bool cancelling = next && next->objectName() == "btnCancelar";
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    return !cancelling && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

QVBoxLayout* ButtonColumn(const std::vector<std::pair<const char*, const char*>>& buttons) {
    auto* column = new QVBoxLayout;
    for (const auto& [caption, name] : buttons) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        column->addWidget(b);
    }
    column->addStretch();
    return column;
}

QTreeWidget* WorkerList() {
    auto* list = new QTreeWidget;
    list->setObjectName("lstTrabajadores");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"No", "Nombre", "FPago", "Depto"});
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto init = FMain::Instance()->INIT();
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    for (auto rs = init->DBO().OpenRS("SELECT TrabID, Nombre, FPago, Depto FROM " +
                                      init->GLB().TblTrab() + " ORDER BY TrabID");
         !rs->IsEOF(); rs->MoveNext()) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, Q(sysfuncs::Format(rs->Fields(0), "000000")));
        item->setText(1, Q(rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString()));
        item->setText(2, Q(pagos.Item(rs->Fields(2)).ToString()));
        item->setText(3, Q(rs->Fields(3).IsNull() ? "" : rs->Fields(3).ToString()));
    }
    list->setColumnWidth(0, 70);
    list->setColumnWidth(1, 240);
    return list;
}

Working::Working(bool allowCancel) : bar_(std::make_shared<sysforms::CProgBar>()) {
    bar_->AllowCancel(allowCancel);
    bar_->Caption(payengine::CGlobals().AppDescription());
    bar_->ShowForm();
    if (QWidget* w = bar_->Window()) w->setProperty("paydeskBusyAllowed", true);
}

Working::~Working() {
    bar_->HideForm();
}

void Report(const std::function<void(payreports::CPrinter&,
                                     const std::shared_ptr<sysforms::CProgBar>&)>& write) {
    Guarded([&] {
        payengine::CEmpresa e;
        e.INIT(FMain::Instance()->INIT());
        e.GetData();
        Working work(true);
        payreports::CPrinter printer;
        printer.Empresa({e.Nombre, e.RFC, e.Direccion1, e.RegEdo});
        try {
            write(printer, work.Bar());
        } catch (const sysfuncs::Error& err) {
            if (err.Number() == 18) return;  // cancelled: the file is gone already
            throw;
        }
        // An empty report would open nothing and say nothing.
        if (!printer.PageStarted()) {
            printer.ExitPrn();
            Say("No hay datos para este listado");
            return;
        }
        printer.ClosePrn(true);
    });
}

void Listing(const std::function<void(payreports::CListados&, payreports::CPrinter&)>& write) {
    Report([&](payreports::CPrinter& printer, const std::shared_ptr<sysforms::CProgBar>& bar) {
        payreports::CListados listados;
        listados.INIT(FMain::Instance()->INIT());
        listados.ProgressBar(bar);
        write(listados, printer);
    });
}

sysfuncs::CSettings ProgramSettings() {
    payengine::CGlobals g;
    sysfuncs::CSettings s;
    s.OpenSettings(g.AppName(), g.AppVersion());
    return s;
}

QHBoxLayout* ButtonRow(QWidget* owner,
                       const std::vector<std::pair<const char*, const char*>>& buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const auto& [caption, name] : buttons) {
        auto* b = new QPushButton(caption, owner);
        b->setObjectName(name);
        row->addWidget(b);
    }
    return row;
}

void RangeRow(QFormLayout* form, QLineEdit* from, QLineEdit* to, const char* toCaption) {
    auto* row = new QHBoxLayout;
    row->addWidget(from);
    auto* al = new QLabel(toCaption);
    al->setBuddy(to);
    row->addWidget(al);
    row->addWidget(to);
    auto* del = new QLabel("&Del:");
    del->setBuddy(from);
    form->addRow(del, row);
}

bool IsWorkerNumber(const std::string& text) {
    return !text.empty() && text.size() <= 6 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

QDateEdit* DateField(const char* name, const char* tip) {
    auto* d = new QDateEdit(QDate::currentDate());
    d->setObjectName(name);
    d->setToolTip(tip);
    d->setCalendarPopup(true);
    d->setDisplayFormat("dd/MM/yyyy");
    return d;
}

sysfuncs::Date DateOf(const QDate& d) {
    return sysfuncs::Date::FromYMD(d.year(), d.month(), d.day());
}

EnterKey::EnterKey(QWidget* dialog, const std::string& section)
    : QObject(dialog), section_(section), action_(new QAction("Tecla [Enter] es [Tab]", this)) {
    action_->setObjectName("mnuEnterKey");
    action_->setCheckable(true);
    action_->setChecked(ProgramSettings().GetSettings(section_, "EnterKey", "1").ToString() != "0");
    connect(action_, &QAction::triggered, this, [this](bool on) {
        ProgramSettings().SaveSettings(section_, "EnterKey", on ? "1" : "0");
    });
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const bool field =
            qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
            (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget()) &&
             !qobject_cast<QAbstractSpinBox*>(w->parentWidget()));
        if (field) w->installEventFilter(this);
    }
}

bool EnterKey::On() const {
    return action_->isChecked();
}

bool EnterKey::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && On() &&
            k->modifiers() == Qt::NoModifier) {
            // Through the field's own Tab handling, so the screen's focus
            // rules and checks on leaving apply.
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(w, &tab);
            return true;
        }
    } else if (e->type() == QEvent::ContextMenu) {
        auto* c = static_cast<QContextMenuEvent*>(e);
        auto* edit = qobject_cast<QLineEdit*>(w);
        QMenu* menu = edit ? edit->createStandardContextMenu() : new QMenu(w);
        menu->addSeparator();
        menu->addAction(action_);
        menu->exec(c->globalPos());
        delete menu;
        return true;
    }
    return false;
}

}  // namespace paydesk
