// What the screens share beyond the screen base: text conversions, the
// information and delete-confirmation boxes, amounts as the screens show and
// read them, when a field that loses the focus is checked, a column of
// buttons and the worker list.
#pragma once

#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "sysfuncs/currency.h"

class QEvent;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

namespace paydesk {

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
// A field's text without the blanks around it.
inline std::string S(const QString& s) {
    return s.trimmed().toStdString();
}

// A beep and an information box (empty title unless given).
void Say(const std::string& text, const std::string& title = "");
// "Esta seguro que desea eliminarlo?" under `title`; true on Yes.
bool ConfirmDelete(const std::string& title);

// An amount shown "###,##0.00".
std::string Money(const sysfuncs::Currency& c);
// An amount as typed ("1,234.50", blanks, "$"; empty is 0); error 13
// "Dato no es valido: <text>" otherwise.
sysfuncs::Currency Amount(const std::string& text);

// True when a field losing the focus (`e` a FocusOut) is to be checked: not
// when the focus goes to "Cancelar", to another window or to a pop-up.
bool CheckOnLeave(QEvent* e);

// A column of buttons (caption with its mnemonic, object name) with a
// stretch under them.
QVBoxLayout* ButtonColumn(const std::vector<std::pair<const char*, const char*>>& buttons);

// The worker list "No", "Nombre", "FPago", "Depto" of every worker by number.
QTreeWidget* WorkerList();

}  // namespace paydesk
