/*
 * Asks for an access key and keeps the dialog open until a typed key is accepted or the operator
 * gives up. The caller sets the stored keys or turns checking off, runs the dialog, then reads
 * OKPressed and the typed text. That text lives in the field itself, so it stays readable after
 * hiding and is cleared at the next show.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs_int.h"
#include "sysforms/prompts.h"
#include "sysfuncs/passwordhash.h"

namespace sysforms {

FAccessDB::FAccessDB(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Acceso a Base de Datos");
    setModal(true);
    txtPassword_ = PasswordField(this, "txtPassword");
    txtPassword_->setMinimumWidth(200);
    auto* lbl = new QLabel("&Contraseña:", this);
    lbl->setBuddy(txtPassword_);
    const OkCancel buttons = OkCancelRow(this, "Aceptar", "Cancelar");
    auto* grid = new QGridLayout(this);
    grid->addWidget(lbl, 0, 0);
    grid->addWidget(txtPassword_, 0, 1);
    grid->addLayout(buttons.row, 1, 0, 1, 2);
    connect(buttons.ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
}

std::string FAccessDB::CveAcceso() const {
    return txtPassword_->text().toStdString();
}

void FAccessDB::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CentreOnScreen(this);
    okPressed_ = false;
    txtPassword_->clear();
    txtPassword_->setFocus();
}

void FAccessDB::Accept() {
    const std::string typed = CveAcceso();
    // The administrator key is tried only when one is set; failing that, the company key decides.
    // With checking off, neither is looked at.
    if (doNotCheck_ ||
        (!cveAccesoADM_.empty() && sysfuncs::CheckStoredSecret(cveAccesoADM_, typed)) ||
        sysfuncs::CheckStoredSecret(cveAcceso_, typed)) {
        okPressed_ = true;
        QDialog::accept();
        return;
    }
    CurrentPrompts().Message("Contraseña es incorrecta", windowTitle().toStdString(),
                             Icon::kInformation);
    // The rejected text stays selected, so the next keystroke replaces it.
    txtPassword_->setFocus();
    txtPassword_->selectAll();
}

void FAccessDB::reject() {
    okPressed_ = false;
    QDialog::reject();
}

}  // namespace sysforms
