#include "screenkit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"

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

}  // namespace paydesk
