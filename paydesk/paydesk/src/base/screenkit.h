// What the screens share beyond the screen base: text conversions, the
// information and delete-confirmation boxes, amounts as the screens show and
// read them, when a field that loses the focus is checked, a column of
// buttons and the worker list.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "paydesk/app.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/date.h"
#include "sysfuncs/settings.h"

namespace payreports {
class CListados;
class CPrinter;
}  // namespace payreports
namespace sysforms {
class CProgBar;
}

class QAction;
class QDate;
class QDateEdit;
class QEvent;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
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

// A row of buttons (caption with its mnemonic, object name) after a
// stretch; the buttons become children of `owner`, found by their names.
QHBoxLayout* ButtonRow(QWidget* owner,
                       const std::vector<std::pair<const char*, const char*>>& buttons);

// A range row "&Del:" from .. "A&l:" (or `toCaption`) to, each label the
// buddy of its field.
void RangeRow(QFormLayout* form, QLineEdit* from, QLineEdit* to, const char* toCaption = "A&l:");
// True for a worker number as typed in a range: one to six digits.
bool IsWorkerNumber(const std::string& text);

// A date field of today with its calendar ("dd/MM/yyyy").
QDateEdit* DateField(const char* name, const char* tip = "");
// A field's date as the engine takes it.
sysfuncs::Date DateOf(const QDate& d);

// The program's own settings.
sysfuncs::CSettings ProgramSettings();

// The worker list "No", "Nombre", "FPago", "Depto" of every worker by number.
QTreeWidget* WorkerList();

// A long operation: while it lives the program is busy and a progress
// window (which alone takes input, for its "Cancelar") shows it.
class Working {
  public:
    explicit Working(bool allowCancel = false);
    ~Working();
    Working(const Working&) = delete;
    Working& operator=(const Working&) = delete;
    const std::shared_ptr<sysforms::CProgBar>& Bar() const { return bar_; }

  private:
    Busy busy_;
    std::shared_ptr<sysforms::CProgBar> bar_;
};

// A listing written by `write` and handed to the report viewer, with the
// company heading each page and "Generando Listado..." in a progress window
// whose cancel abandons it. Errors go to the error dialog.
void Listing(const std::function<void(payreports::CListados&, payreports::CPrinter&)>& write);
// The same for any report: `write` gets the printer and the progress window.
void Report(const std::function<void(payreports::CPrinter&,
                                     const std::shared_ptr<sysforms::CProgBar>&)>& write);

// The right-click item "Tecla [Enter] es [Tab]" of a dialog's fields, kept
// as "1" or "0" under <section>/"EnterKey" of the program's settings (on
// when never stored). While it is on, Enter in a field acts as Tab.
class EnterKey : public QObject {
  public:
    // Watches every field `dialog` holds now.
    EnterKey(QWidget* dialog, const std::string& section);
    bool On() const;
    // The menu item; triggering it flips the choice and stores it.
    QAction* Action() const { return action_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    std::string section_;
    QAction* action_;
};

}  // namespace paydesk
