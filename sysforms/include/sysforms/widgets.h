// The small pieces the screens of the system share: named buttons, the
// accept/cancel row, masked password fields and centring a window. Object
// names let tests find the widgets.
#pragma once

#include <QString>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace sysforms {

// A push button with its object name.
QPushButton* Button(const QString& text, const char* name, QWidget* parent);
// A masked text field that shows "*" for each character.
QLineEdit* PasswordField(QWidget* parent, const char* name);
// Centres a top-level window on its screen.
void CentreOnScreen(QWidget* window);

// The accept button (the default, "btnOK") and the cancel button
// ("btnCancel") at the right of a row; the caller connects them.
struct OkCancel {
    QPushButton* ok;
    QPushButton* cancel;
    QHBoxLayout* row;
};
OkCancel OkCancelRow(QWidget* parent, const QString& okText = "&Aceptar",
                     const QString& cancelText = "&Cancelar");

}  // namespace sysforms
