/*
 * Asks for a new password twice and accepts it when both boxes agree. A caller may pass a password
 * in first, in which case the user just confirms it. The outcome is held in password_ and ok_, and
 * cancelling resets both.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs_int.h"
#include "sysforms/prompts.h"

namespace sysforms {

FNewPwd::FNewPwd(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Nueva Contraseña");
    setModal(true);
    txtPassword_ = PasswordField(this, "txtPassword");
    txtConfirm_ = PasswordField(this, "txtConfirm");
    auto* lblPassword = new QLabel("&Contraseña:", this);
    lblPassword->setBuddy(txtPassword_);
    auto* lblConfirm = new QLabel("C&onfirmar Contraseña:", this);
    lblConfirm->setBuddy(txtConfirm_);
    const OkCancel buttons = OkCancelRow(this);
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblPassword, 0, 0);
    grid->addWidget(txtPassword_, 0, 1);
    grid->addWidget(lblConfirm, 1, 0);
    grid->addWidget(txtConfirm_, 1, 1);
    grid->addLayout(buttons.row, 2, 0, 1, 2);
    txtPassword_->setMinimumWidth(200);

    connect(buttons.ok, &QPushButton::clicked, this, [this] {
        // The comparison is exact, and two empty boxes also match, so an empty password can be
        // chosen. On a mismatch the dialog stays open with the confirmation selected for retyping.
        if (txtPassword_->text() != txtConfirm_->text()) {
            CurrentPrompts().Message(
                "Comprueba la nueva contraseña volviendo a escribirla en el cuadro de Confirmar y "
                "haciendo click en Aceptar",
                windowTitle().toStdString(), Icon::kInformation);
            txtConfirm_->setFocus();
            txtConfirm_->selectAll();
            return;
        }
        password_ = txtPassword_->text().toStdString();
        ok_ = true;
        QDialog::accept();
    });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Fills just the first box. The confirmation stays as it was, so a password passed in must still
// be typed once more before OK accepts it.
void FNewPwd::Password(const std::string& v) {
    password_ = v;
    txtPassword_->setText(QString::fromStdString(v));
    prefilled_ = !v.empty();
}

void FNewPwd::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CentreOnScreen(this);
    if (prefilled_)
        txtConfirm_->setFocus();
    else
        txtPassword_->setFocus();
}

// Cancel, Escape and closing the window all come through here. Clearing password_ keeps a
// prefilled value from being taken as the answer.
void FNewPwd::reject() {
    password_.clear();
    ok_ = false;
    QDialog::reject();
}

}  // namespace sysforms
