#include "pickers.h"
#include "../base/screenkit.h"

#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace paydesk {
namespace {}  // namespace

FListPicker::FListPicker(const QStringList& headers, const char* name)
    : QFrame(nullptr, Qt::Popup) {
    setObjectName(name);
    setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    list_ = new QTreeWidget;
    list_->setObjectName("lstItems");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels(headers);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSortingEnabled(true);
    layout->addWidget(list_);
    list_->installEventFilter(this);
    connect(list_, &QTreeWidget::itemClicked, this, [this] {
        chosen_ = true;
        remembered_ = ID();
        hide();
    });
    resize(360, 240);
}

std::string FListPicker::ID() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? item->data(0, Qt::UserRole).toString().toStdString() : "";
}

void FListPicker::ID(const std::string& id) {
    remembered_ = id;
    list_->clearSelection();
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->data(0, Qt::UserRole).toString().toStdString() == id) {
            list_->setCurrentItem(item);
            item->setSelected(true);
            return;
        }
    }
}

std::string FListPicker::Descripcion() const {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item || !item->isSelected()) return "";
    // The workers' list shows the name first.
    if (objectName() == "FListTrab") return item->text(0).toStdString();
    return list_->columnCount() > 1 ? item->text(1).toStdString() : "";
}

int FListPicker::Count() const {
    return list_->topLevelItemCount();
}

void FListPicker::Load() {
    list_->clear();
    list_->setSortingEnabled(false);
    std::vector<std::vector<std::string>> rows;
    if (Guarded([&] { rows = Rows(); }) != Step::kDone) return;
    for (const auto& r : rows) {
        auto* item = new QTreeWidgetItem(list_);
        item->setData(0, Qt::UserRole, Q(r[0]));
        for (size_t c = 1; c < r.size(); ++c)
            item->setText(static_cast<int>(c - 1), Q(r[c]));
    }
    list_->setSortingEnabled(true);
    list_->sortByColumn(sortColumn_, Qt::AscendingOrder);
    ID(remembered_);
    if (selectFirst_ && ID().empty() && Count() > 0) {
        list_->setCurrentItem(list_->topLevelItem(0));
        list_->topLevelItem(0)->setSelected(true);
    }
}

bool FListPicker::eventFilter(QObject* watched, QEvent* e) {
    if (watched == list_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool mine =
            k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter ||
            (objectName() == "FListTrab" && !k->text().isEmpty() && k->text()[0].isPrint());
        if (mine) {
            keyPressEvent(k);
            return true;
        }
    }
    return QFrame::eventFilter(watched, e);
}

bool FListPicker::Popup(QWidget* field) {
    chosen_ = false;
    Load();
    if (Count() == 0) return false;
    if (field) move(field->mapToGlobal(QPoint(0, field->height())));
    show();
    list_->setFocus();
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    while (isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    return chosen_;
}

void FListPicker::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !ID().empty()) {
        chosen_ = true;
        remembered_ = ID();
        hide();
        return;
    }
    QFrame::keyPressEvent(e);
}

void FListPicker::hideEvent(QHideEvent* e) {
    // Esc or a click elsewhere: the choice remembered stands.
    if (!chosen_) ID(remembered_);
    QFrame::hideEvent(e);
}

FListConc::FListConc() : FListPicker({"No", "Concepto", "Acum", "Descripción"}, "FListConc") {}

void FListConc::SetRangos(int first, int last) {
    first_ = first;
    last_ = last;
    Load();
}

void FListConc::ID(const std::string& id) {
    const std::string t = sysfuncs::Trim(id);
    const bool numeric = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    FListPicker::ID(numeric ? std::to_string(std::stoi(t)) : "");
}

std::vector<std::vector<std::string>> FListConc::Rows() {
    auto init = FMain::Instance()->INIT();
    std::string sql = "SELECT ID, Descripcion, Acum, DescAmplia FROM " + init->GLB().TblConceptos();
    if (first_ || last_)
        sql += " WHERE ID >= " + std::to_string(first_) + " AND ID <= " + std::to_string(last_);
    std::vector<std::vector<std::string>> rows;
    for (auto rs = init->DBO().OpenRS(sql + " ORDER BY ID"); !rs->IsEOF(); rs->MoveNext()) {
        const auto text = [&](int c) {
            return rs->Fields(c).IsNull() ? std::string() : rs->Fields(c).ToString();
        };
        rows.push_back({std::to_string(rs->Fields(0).ToLong()),
                        sysfuncs::Format(rs->Fields(0), "000"), text(1),
                        sysfuncs::Lower(text(2)) == "s" ? "Sí" : "No", text(3)});
    }
    return rows;
}

FListCateg::FListCateg() : FListPicker({"No", "Categoría"}, "FListCateg") {}

std::vector<std::vector<std::string>> FListCateg::Rows() {
    auto init = FMain::Instance()->INIT();
    std::vector<std::vector<std::string>> rows;
    for (auto rs = init->DBO().OpenRS("SELECT CatID, Descripcion FROM " +
                                      init->GLB().TblCategorias() + " ORDER BY CatID");
         !rs->IsEOF(); rs->MoveNext()) {
        const std::string id = rs->Fields(0).ToString();
        rows.push_back({id, id, rs->Fields(1).IsNull() ? "" : rs->Fields(1).ToString()});
    }
    return rows;
}

FListDepto::FListDepto() : FListPicker({"No"}, "FListDepto") {}

void FListDepto::FPago(const std::string& payForm) {
    letter_ = payForm.empty() ? "" : sysfuncs::Lower(payForm.substr(0, 1));
    Load();
}

std::vector<std::vector<std::string>> FListDepto::Rows() {
    auto init = FMain::Instance()->INIT();
    std::string sql = "SELECT DISTINCT Depto FROM " + init->GLB().TblTrab();
    if (!letter_.empty()) sql += " WHERE FPago = " + init->FN().Quotes(letter_);
    std::vector<std::vector<std::string>> rows;
    for (auto rs = init->DBO().OpenRS(sql + " ORDER BY Depto"); !rs->IsEOF(); rs->MoveNext()) {
        const std::string d = rs->Fields(0).IsNull() ? "" : rs->Fields(0).ToString();
        rows.push_back({d, d});
    }
    return rows;
}

FListTrab::FListTrab() : FListPicker({"Nombre", "No", "FPago", "Depto"}, "FListTrab") {
    list_->setColumnWidth(0, 200);
    sortColumn_ = 1;  // by number
    selectFirst_ = true;
}

void FListTrab::FPago(const std::string& payForm) {
    letter_ = payForm.empty() ? "" : sysfuncs::Lower(payForm.substr(0, 1));
    Load();
}

std::vector<std::vector<std::string>> FListTrab::Rows() {
    auto init = FMain::Instance()->INIT();
    std::string sql = "SELECT TrabID, Nombre, FPago, Depto FROM " + init->GLB().TblTrab();
    if (!letter_.empty()) sql += " WHERE FPago = " + init->FN().Quotes(letter_);
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    std::vector<std::vector<std::string>> rows;
    for (auto rs = init->DBO().OpenRS(sql + " ORDER BY TrabID"); !rs->IsEOF(); rs->MoveNext()) {
        const auto text = [&](int c) {
            return rs->Fields(c).IsNull() ? std::string() : rs->Fields(c).ToString();
        };
        const std::string id = std::to_string(rs->Fields(0).ToLong());
        rows.push_back({id, text(1), sysfuncs::Format(rs->Fields(0), "000000"),
                        pagos.Item(sysfuncs::Variant(text(2))).ToString(), text(3)});
    }
    return rows;
}

std::string FListTrab::FPagoSeleccionado() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? item->text(2).toStdString() : "";
}

std::string FListTrab::Depto() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item && item->isSelected() ? item->text(3).toStdString() : "";
}

void FListTrab::showEvent(QShowEvent* e) {
    typed_.clear();
    FListPicker::showEvent(e);
}

void FListTrab::keyPressEvent(QKeyEvent* e) {
    const QString text = e->text();
    if (!text.isEmpty() && text[0].isPrint()) {
        // The first worker whose name starts with what was typed.
        typed_ += text.toUpper().toStdString();
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list_->topLevelItem(i);
            if (item->text(0).toUpper().toStdString().rfind(typed_, 0) == 0) {
                list_->setCurrentItem(item);
                item->setSelected(true);
                break;
            }
        }
        return;
    }
    FListPicker::keyPressEvent(e);
}

}  // namespace paydesk
