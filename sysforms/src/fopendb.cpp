/*
 * Lets the user open an Access database, create it when the file is missing, and change its
 * password. Load fills the form, and ChangePassword only stores the new password in newPassword_,
 * to be applied by the next Accept. Accept does the work in order: test the opening, offer to
 * create a missing file, apply the pending password, then build the connect string in dataBase_.
 * Errors along the way return to the form with okPressed_ already set, so callers must also look
 * at the dialog result.
 */
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs_int.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"

namespace sysforms {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string Text(const QLineEdit* e) {
    return e->text().toStdString();
}

}  // namespace

FOpenDB::FOpenDB(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Conexión con Base de Datos");
    setModal(true);
    auto* explain = new QLabel(
        "Escriba la ubicación y el nombre de una base de datos de la empresa nueva o existente. "
        "Si existen Grupos de Trabajo (seguridad), escriba la ubicación del archivo "
        "'System.mdw'.",
        this);
    explain->setObjectName("lblExplain");
    explain->setWordWrap(true);

    txtDataBase_ = new QLineEdit(this);
    txtDataBase_->setObjectName("txtDataBase");
    txtDataBase_->setMinimumWidth(300);
    auto* lblDataBase = new QLabel("&Base de Datos:", this);
    lblDataBase->setBuddy(txtDataBase_);
    auto* btnDataBase = Button("&Examinar...", "btnBrowseDataBase", this);
    txtDBPassword_ = PasswordField(this, "txtDBPassword");
    auto* lblDBPassword = new QLabel("Contraseña:", this);
    auto* btnChange = Button("C&ambiar...", "btnChangePassword", this);

    auto* frame = new QGroupBox("Grupo de Trabajo", this);
    frame->setObjectName("fraWorkgroup");
    txtSystemDB_ = new QLineEdit(frame);
    txtSystemDB_->setObjectName("txtSystemDB");
    lblSystemDB_ = new QLabel("&System.mdw:", frame);
    lblSystemDB_->setBuddy(txtSystemDB_);
    btnSystemDB_ = Button("&Examinar...", "btnBrowseSystemDB", frame);
    txtUser_ = new QLineEdit(frame);
    txtUser_->setObjectName("txtUser");
    lblUser_ = new QLabel("&Usuario:", frame);
    lblUser_->setBuddy(txtUser_);
    txtPassword_ = PasswordField(frame, "txtPassword");
    lblPassword_ = new QLabel("&Contraseña:", frame);
    lblPassword_->setBuddy(txtPassword_);
    auto* frameGrid = new QGridLayout(frame);
    frameGrid->addWidget(lblSystemDB_, 0, 0);
    frameGrid->addWidget(txtSystemDB_, 0, 1);
    frameGrid->addWidget(btnSystemDB_, 0, 2);
    frameGrid->addWidget(lblUser_, 1, 0);
    frameGrid->addWidget(txtUser_, 1, 1);
    frameGrid->addWidget(lblPassword_, 2, 0);
    frameGrid->addWidget(txtPassword_, 2, 1);

    const OkCancel buttons = OkCancelRow(this);
    auto* grid = new QGridLayout;
    grid->addWidget(lblDataBase, 0, 0);
    grid->addWidget(txtDataBase_, 0, 1);
    grid->addWidget(btnDataBase, 0, 2);
    grid->addWidget(lblDBPassword, 1, 0);
    grid->addWidget(txtDBPassword_, 1, 1);
    grid->addWidget(btnChange, 1, 2);
    auto* main = new QVBoxLayout(this);
    main->addWidget(explain);
    main->addLayout(grid);
    main->addWidget(frame);
    main->addLayout(buttons.row);

    connect(btnDataBase, &QPushButton::clicked, this, [this] { BrowseDataBase(); });
    connect(btnSystemDB_, &QPushButton::clicked, this, [this] { BrowseSystemDB(); });
    connect(btnChange, &QPushButton::clicked, this, [this] { ChangePassword(); });
    connect(txtSystemDB_, &QLineEdit::textChanged, this, [this] { WorkgroupChanged(); });
    connect(buttons.ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
    // textChanged has not fired yet, so the user and password fields need this call to start out
    // disabled.
    WorkgroupChanged();
}

void FOpenDB::Load(const std::string& dataBase, const std::string& systemDB,
                   const std::string& userName) {
    // Keeps the path and drops connect options: "C:\datos\e.mdb;PWD=" becomes "C:\datos\e.mdb".
    // Without a semicolon find returns npos and the whole text is kept.
    txtDataBase_->setText(Q(dataBase.substr(0, dataBase.find(';'))));
    // A workgroup file that was already configured is shown but locked, along with its browse
    // button. Just the user and password can then be changed in that group.
    if (!systemDB.empty()) {
        txtSystemDB_->setText(Q(systemDB));
        txtSystemDB_->setEnabled(false);
        lblSystemDB_->setEnabled(false);
        btnSystemDB_->setEnabled(false);
        txtUser_->setText(Q(userName));
    }
    WorkgroupChanged();
}

// User and password belong to the workgroup file, so they are enabled only while one is entered.
void FOpenDB::WorkgroupChanged() {
    const bool on = !txtSystemDB_->text().isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(lblUser_), static_cast<QWidget*>(txtUser_),
                       static_cast<QWidget*>(lblPassword_), static_cast<QWidget*>(txtPassword_)})
        w->setEnabled(on);
}

void FOpenDB::BrowseDataBase() {
    FileBox box;
    box.title = "Base de Datos";
    box.start = Text(txtDataBase_);
    box.filter = "Bases de Datos de la Empresa (*.mdb)|*.mdb";
    if (auto chosen = CurrentPrompts().OpenFile(box)) txtDataBase_->setText(Q(*chosen));
}

void FOpenDB::BrowseSystemDB() {
    FileBox box;
    box.title = "Grupo de Trabajo";
    box.start = txtSystemDB_->text().isEmpty() ? "System.mdw" : Text(txtSystemDB_);
    box.filter = "Archivos de Grupos de Trabajo (*.mdw)|*.mdw";
    // The workgroup file must already exist. BrowseDataBase does not ask for this, as Accept can
    // create a missing database.
    box.mustExist = true;
    if (auto chosen = CurrentPrompts().OpenFile(box)) txtSystemDB_->setText(Q(*chosen));
}

void FOpenDB::ChangePassword() {
    // A cancelled change leaves an empty new password pending.
    FNewPwd dialog(this);
    dialog.Password("");
    dialog.exec();
    newPassword_ = dialog.Password();
}

void FOpenDB::Accept() {
    const std::string title = windowTitle().toStdString();
    std::string name = sysfuncs::Trim(Text(txtDataBase_));
    if (name.empty()) {
        txtDataBase_->setFocus();
        CurrentPrompts().Message(
            "Debe proporcionar la ubicación y nombre de una la base de datos nueva o existente",
            title, Icon::kInformation);
        return;
    }
    // Adds the extension when it is missing, ignoring case: "ventas" becomes "ventas.mdb", while
    // "Ventas.MDB" stays as typed. The box is updated too, so the user sees the name actually
    // used.
    if (sysfuncs::Upper(name).find(".MDB") == std::string::npos) name += ".mdb";
    txtDataBase_->setText(Q(name));
    const std::string systemDB = Text(txtSystemDB_);
    // Text left in the disabled boxes is ignored when there is no workgroup file.
    const std::string user = systemDB.empty() ? "" : Text(txtUser_);
    const std::string password = systemDB.empty() ? "" : Text(txtPassword_);
    systemDB_ = systemDB;
    userName_ = user;
    password_ = password;
    okPressed_ = true;

    sysfuncs::CjetConnectParts parts;
    parts.DataBase(name);
    parts.UserName(user);
    parts.Password(password);
    parts.DataBasePassword(Text(txtDBPassword_));

    WaitCursor wait;
    // Shared ending for failed steps: restores the cursor before the message appears and leaves
    // the dialog open. Error 3031 is a wrong database password, so focus returns to that box with
    // its text selected.
    const auto fail = [&](const sysfuncs::Error& e) {
        wait.Restore();
        if (e.Number() == 3031) {
            CurrentPrompts().Message("La contraseña no es valida", title, Icon::kWarning);
            txtDBPassword_->setFocus();
            txtDBPassword_->selectAll();
        } else {
            CurrentPrompts().Message(e.Description(), title, Icon::kError);
        }
    };
    // Without a workgroup file no stored one applies either.
    const auto openDB = [&](bool exclusive, sysfuncs::CDataBase& db) {
        db.SetDBEngine(systemDB, user, password);
        db.OpenDB(parts.Connect(), exclusive);
    };
    try {
        sysfuncs::CDataBase db;
        openDB(false, db);
    } catch (const sysfuncs::Error& e) {
        // Error 3024 means the file was not found and leads to the offer to create it. Other
        // errors end this attempt.
        if (e.Number() != 3024) return fail(e);
        wait.Restore();
        if (CurrentPrompts().Message(
                "No se encontro la base de datos:" + name + "\r\n" + "Desea Crearla?", title,
                Icon::kError, Buttons::kYesNo) != Answer::kYes)
            return;
        std::string newPassword = parts.DataBasePassword();
        // A password typed for a database that does not exist yet has never been checked, so it is
        // confirmed first. If the confirmation is cancelled, the database is created with an empty
        // password.
        if (!newPassword.empty()) {
            FNewPwd confirm(this);
            confirm.Password(newPassword);
            confirm.exec();
            newPassword = confirm.OK() ? confirm.Password() : "";
        }
        try {
            sysfuncs::CDataBase::CreateDatabase(name, newPassword);
        } catch (const sysfuncs::Error& created) {
            return fail(created);
        }
        parts.DataBasePassword(newPassword);
        txtDBPassword_->setText(Q(newPassword));
    }
    try {
        // A pending change needs the database opened exclusively. The db of the first test was
        // local to its try block, so it is gone by now.
        if (newPassword_) {
            // The offer to create the database restored the first wait cursor, so a new one covers
            // this step.
            WaitCursor again;
            sysfuncs::CDataBase db;
            openDB(true, db);
            db.NewPassword(parts.DataBasePassword(), *newPassword_);
            // Both parts and the box take the new password, so that dataBase_ below carries it.
            // Resetting newPassword_ keeps a later Accept from applying the change twice, while a
            // failed change stays pending.
            parts.DataBasePassword(*newPassword_);
            txtDBPassword_->setText(Q(*newPassword_));
            newPassword_.reset();
        }
    } catch (const sysfuncs::Error& e) {
        return fail(e);
    }
    dataBase_ = parts.Connect();
    wait.Restore();
    QDialog::accept();
}

void FOpenDB::reject() {
    okPressed_ = false;
    QDialog::reject();
}

}  // namespace sysforms
