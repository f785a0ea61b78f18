/*
 * Asks for a user name and password and tries them against the database before the dialog closes.
 * Settings must run before the dialog is shown, because it stores the connect string and derives
 * from it the database kind that Accept branches on. Accept builds a new connect string and tests
 * it, and a failure keeps the dialog open for another try.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs_int.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"

namespace sysforms {

FLogon::FLogon(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Inicio de sesión");
    setModal(true);
    txtUser_ = new QLineEdit(this);
    txtUser_->setObjectName("txtUser");
    txtPassword_ = PasswordField(this, "txtPassword");
    auto* lblUser = new QLabel("&Usuario:", this);
    lblUser->setBuddy(txtUser_);
    auto* lblPassword = new QLabel("&Contraseña:", this);
    lblPassword->setBuddy(txtPassword_);
    const OkCancel buttons = OkCancelRow(this, "Aceptar", "Cancelar");
    auto* grid = new QGridLayout(this);
    grid->addWidget(lblUser, 0, 0);
    grid->addWidget(txtUser_, 0, 1);
    grid->addWidget(lblPassword, 1, 0);
    grid->addWidget(txtPassword_, 1, 1);
    grid->addLayout(buttons.row, 2, 0, 1, 2);
    txtUser_->setMinimumWidth(220);

    connect(buttons.ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void FLogon::Settings(const std::string& appName, const std::string& appVersion,
                      const std::string& dataBase) {
    appName_ = appName;
    appVersion_ = appVersion;
    dataBase_ = dataBase;
    // The comparison ignores case. "odbc;DSN=ibmdb2x" gives cmUseDB2, "ODBC;DSN=Ventas" gives
    // cmUseSQLServer, and a plain path such as "C:\datos\e.mdb" gives cmUseAccess.
    if (sysfuncs::StartsWithNoCase(dataBase, "ODBC;"))
        kind_ = sysfuncs::Upper(dataBase).find("IBMDB2") != std::string::npos
                    ? sysfuncs::cmUseDB2
                    : sysfuncs::cmUseSQLServer;
    else
        kind_ = sysfuncs::cmUseAccess;
}

void FLogon::UserName(const std::string& v) {
    userName_ = v;
    txtUser_->setText(QString::fromStdString(v));
}

void FLogon::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CentreOnScreen(this);
    // A name filled in earlier through UserName leaves just the password to type, so focus goes
    // there.
    if (txtUser_->text().isEmpty())
        txtUser_->setFocus();
    else
        txtPassword_->setFocus();
}

void FLogon::Accept() {
    WaitCursor wait;
    const std::string user = txtUser_->text().toStdString();
    const std::string password = txtPassword_->text().toStdString();
    try {
        if (kind_ == sysfuncs::cmUseAccess) {
            sysfuncs::CjetConnectParts parts;
            // The stored string is loaded first, so that the typed user and password replace the
            // ones it carries.
            parts.Connect(dataBase_);
            parts.UserName(user);
            parts.Password(password);
            connect_ = parts.Connect();
        } else {
            sysfuncs::CODBCConnectParts parts;
            parts.Connect(dataBase_);
            parts.UserName(user);
            parts.Password(password);
            connect_ = parts.Connect();
        }
        sysfuncs::CDataBase db;
        db.CreateWS(kind_, user, password);
        // For Access the workspace is the whole test and the file is not opened here. For ODBC the
        // connection is opened, and the kind guessed by Settings gives way to the one the open
        // database reports.
        if (kind_ != sysfuncs::cmUseAccess) {
            db.OpenDB(connect_);
            kind_ = db.DataBaseType();
        }
    } catch (const sysfuncs::Error& e) {
        wait.Restore();
        CurrentPrompts().Message(e.Description(), windowTitle().toStdString(), Icon::kError);
        txtUser_->setFocus();
        txtUser_->selectAll();
        return;
    }
    // Reached after a successful test, so okPressed_ alone tells the caller that the logon worked.
    userName_ = user;
    password_ = password;
    okPressed_ = true;
    QDialog::accept();
}

void FLogon::reject() {
    okPressed_ = false;
    QDialog::reject();
}

}  // namespace sysforms
