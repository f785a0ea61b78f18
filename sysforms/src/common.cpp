/*
 * Supplies the pieces that the dialogs share: the hourglass guard, masked fields, named buttons,
 * the accept/cancel row and centring. The widget helpers set object names and parents but connect
 * no signals, which is left to the dialog. Centring reads the window's current size, so it belongs
 * after layout, as in a show event.
 */
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>

#include "dialogs_int.h"

namespace sysforms {

namespace {

// Password fields show "*" for each character, whatever the style draws.
class StarStyle : public QProxyStyle {
  public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

}  // namespace

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor() {
    Restore();
}

void WaitCursor::Restore() {
    // Qt stacks override pointers, so the flag limits this object to one pop; a Restore followed
    // by the destructor would otherwise remove an outer hourglass.
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
}

QLineEdit* PasswordField(QWidget* parent, const char* name) {
    // setStyle does not take ownership, so one shared style has to outlive the fields that use it.
    static StarStyle* style = new StarStyle;  // lives as long as the program
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setStyle(style);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

OkCancel OkCancelRow(QWidget* parent, const QString& okText, const QString& cancelText) {
    OkCancel r;
    r.ok = Button(okText, "btnOK", parent);
    r.cancel = Button(cancelText, "btnCancel", parent);
    r.ok->setDefault(true);
    // Has no parent yet; the layout the caller adds it to becomes its owner.
    r.row = new QHBoxLayout;
    r.row->addStretch();
    r.row->addWidget(r.ok);
    r.row->addWidget(r.cancel);
    return r;
}

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace sysforms
