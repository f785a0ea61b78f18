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
    auto* ok = Button("Aceptar", "btnOK", this);
    auto* cancel = Button("Cancelar", "btnCancel", this);
    ok->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(lbl, 0, 0);
    grid->addWidget(txtPassword_, 0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 1, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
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
    if (doNotCheck_ ||
        (!cveAccesoADM_.empty() && sysfuncs::CheckStoredSecret(cveAccesoADM_, typed)) ||
        sysfuncs::CheckStoredSecret(cveAcceso_, typed)) {
        okPressed_ = true;
        QDialog::accept();
        return;
    }
    CurrentPrompts().Message("Contraseña es incorrecta", windowTitle().toStdString(),
                             Icon::kInformation);
    txtPassword_->setFocus();
    txtPassword_->selectAll();
}

void FAccessDB::reject() {
    okPressed_ = false;
    QDialog::reject();
}

}  // namespace sysforms
