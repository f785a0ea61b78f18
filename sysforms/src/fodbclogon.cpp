/*
 * Collects the parts of an ODBC connection, tries to open it, and can register a data source that
 * does not exist yet. Connect fills the form from a set of parts, and Accept writes the fields
 * back into the same parts_ before opening. Both the Registrar button and the recovery path in
 * Accept go through RegisterDsn, which may show FDriverSetup for server, port and database. Error
 * number 3059 stands for a cancellation throughout, and it ends the operation without an error
 * message.
 */
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs_int.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/odbc.h"
#include "sysfuncs/strings.h"

namespace sysforms {

namespace {

// List entry that means no data source. It is compared as text in DsnChanged, Register and Accept,
// and Accept turns it into an empty DSN.
constexpr const char* kNone = "(None)";
// Driver preselected when the parts name none, and also the default answer in Accept, where it
// leads to a registration without the setup dialog.
constexpr const char* kSqlServer = "SQL Server";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Ordering shared by LoadLists and RegisterDsn. Both must use the same one, or a newly registered
// name would be inserted at the wrong place.
bool LessNoCase(const std::string& a, const std::string& b) {
    return sysfuncs::Lower(a) < sysfuncs::Lower(b);
}

}  // namespace

FODBCLogon::FODBCLogon(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Conexión ODBC");
    setModal(true);
    auto* frame = new QGroupBox("Valores de la conexión:", this);
    cboDsn_ = new QComboBox(frame);
    cboDsn_->setObjectName("cboDsn");
    cboDsn_->setEditable(true);
    // Keeps Enter from adding the typed text to the list. DsnChanged takes a name's absence from
    // the list as the sign that it can still be registered.
    cboDsn_->setInsertPolicy(QComboBox::NoInsert);
    cboDsn_->setMinimumWidth(240);
    txtUid_ = new QLineEdit(frame);
    txtUid_->setObjectName("txtUid");
    txtPassword_ = PasswordField(frame, "txtPassword");
    txtDataBase_ = new QLineEdit(frame);
    txtDataBase_->setObjectName("txtDataBase");
    cboDriver_ = new QComboBox(frame);
    cboDriver_->setObjectName("cboDriver");
    txtServer_ = new QLineEdit(frame);
    txtServer_->setObjectName("txtServer");
    const auto label = [frame](const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, frame);
        l->setBuddy(buddy);
        return l;
    };
    auto* grid = new QGridLayout(frame);
    grid->addWidget(label("&DSN:", cboDsn_), 0, 0);
    grid->addWidget(cboDsn_, 0, 1);
    grid->addWidget(label("&UID:", txtUid_), 1, 0);
    grid->addWidget(txtUid_, 1, 1);
    grid->addWidget(label("&Password:", txtPassword_), 2, 0);
    grid->addWidget(txtPassword_, 2, 1);
    grid->addWidget(label("Data&base:", txtDataBase_), 3, 0);
    grid->addWidget(txtDataBase_, 3, 1);
    lblDriver_ = label("Dri&ver:", cboDriver_);
    grid->addWidget(lblDriver_, 4, 0);
    grid->addWidget(cboDriver_, 4, 1);
    lblServer_ = label("&Server:", txtServer_);
    grid->addWidget(lblServer_, 5, 0);
    grid->addWidget(txtServer_, 5, 1);

    btnRegister_ = Button("&Registrar", "btnRegister", this);
    const OkCancel buttons = OkCancelRow(this);
    buttons.row->insertWidget(0, btnRegister_);
    auto* main = new QVBoxLayout(this);
    main->addWidget(frame);
    main->addLayout(buttons.row);

    // The lists are filled before editTextChanged is connected, so filling them does not run
    // DsnChanged for each change. The explicit call at the end of the constructor then sets the
    // initial state.
    LoadLists();
    connect(cboDsn_, &QComboBox::editTextChanged, this, [this] { DsnChanged(); });
    connect(btnRegister_, &QPushButton::clicked, this, [this] { Register(); });
    connect(buttons.ok, &QPushButton::clicked, this, [this] { Accept(); });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
    DsnChanged();
}

void FODBCLogon::LoadLists() {
    std::vector<std::string> names = {kNone}, drivers;
    for (const auto& source : sysfuncs::OdbcDataSources()) {
        names.push_back(source.Name.substr(0, 1024));
        drivers.push_back(source.Driver.substr(0, 1024));
    }
    // The installed drivers too, so that a data source can be registered on
    // a machine that has none yet.
    for (const auto& driver : sysfuncs::OdbcDrivers())
        drivers.push_back(driver);
    // "(" sorts before digits and letters, so "(None)" comes ahead of names starting with those,
    // and index 0 selects it below.
    std::stable_sort(names.begin(), names.end(), LessNoCase);
    std::stable_sort(drivers.begin(), drivers.end(), LessNoCase);
    // unique drops equal neighbours only, so it has to follow the sort. A driver used by several
    // data sources, or also returned by OdbcDrivers, would otherwise be repeated.
    drivers.erase(std::unique(drivers.begin(), drivers.end()), drivers.end());
    for (const auto& n : names)
        cboDsn_->addItem(Q(n));
    for (const auto& d : drivers)
        cboDriver_->addItem(Q(d));
    cboDsn_->setCurrentIndex(0);
}

// Keeps a copy of all the parts, so that whatever the form has no field for survives until Accept.
// The password is not copied into its box, and Accept stores what that box holds, so the user has
// to type it.
void FODBCLogon::Connect(const sysfuncs::CODBCConnectParts& parts) {
    parts_ = parts;
    const int found = cboDsn_->findText(Q(parts.DataSource()), Qt::MatchExactly);
    // A DSN missing from the list is still shown as typed text, which leaves Registrar enabled for
    // it. An empty DSN leaves the current selection alone.
    if (found >= 0)
        cboDsn_->setCurrentIndex(found);
    else if (!parts.DataSource().empty())
        cboDsn_->setEditText(Q(parts.DataSource()));
    txtDataBase_->setText(Q(parts.DataBase()));
    txtUid_->setText(Q(parts.UserName()));
    const std::string driver = parts.Driver().empty() ? kSqlServer : parts.Driver();
    // The first matching entry in sorted order wins. Without a match the current driver stays
    // selected.
    for (int i = 0; i < cboDriver_->count(); ++i)
        if (sysfuncs::FindNoCase(driver, cboDriver_->itemText(i).toStdString()) !=
            std::string::npos) {
            cboDriver_->setCurrentIndex(i);
            break;
        }
    txtServer_->setText(Q(parts.Server()));
    // Needed because setting the DSN to the text it already had emits no signal.
    DsnChanged();
}

std::string FODBCLogon::DsnText() const {
    return cboDsn_->currentText().toStdString();
}

// A named data source brings its own driver and server, so those two fields are enabled only for
// "(None)" or an empty name. Registrar depends on the list instead: choosing "(None)" disables it,
// while typing an unlisted "Ventas" enables it and disables driver and server.
void FODBCLogon::DsnChanged() {
    const std::string dsn = DsnText();
    const bool named = !dsn.empty() && dsn != kNone;
    for (QWidget* w : {static_cast<QWidget*>(cboDriver_), static_cast<QWidget*>(txtServer_),
                       static_cast<QWidget*>(lblDriver_), static_cast<QWidget*>(lblServer_)})
        w->setEnabled(!named);
    btnRegister_->setEnabled(cboDsn_->findText(Q(dsn), Qt::MatchExactly) < 0);
}

// Registers the data source and selects it in the list. With silent set, server and database come
// straight from this form and no port is sent; otherwise FDriverSetup starts from those values and
// its answers are used. Errors are left to the caller, including the 3059 thrown when the setup is
// cancelled.
void FODBCLogon::RegisterDsn(const std::string& dsn, const std::string& driver, bool silent) {
    std::string server = txtServer_->text().toStdString(), port,
                dataBase = txtDataBase_->text().toStdString();
    if (!silent) {
        FDriverSetup setup(dsn, driver, server, dataBase, this);
        if (setup.exec() != QDialog::Accepted)
            throw sysfuncs::Error(3059, "FODBCLogon", "Operación cancelada por el usuario.");
        server = setup.Server();
        port = setup.Port();
        dataBase = setup.DataBase();
    }
    // Drivers name the server differently; each reads its own key.
    std::vector<std::pair<std::string, std::string>> attributes = {{"Server", server},
                                                                   {"Servername", server}};
    if (!port.empty()) attributes.push_back({"Port", port});
    if (!dataBase.empty()) attributes.push_back({"Database", dataBase});
    sysfuncs::OdbcRegisterDataSource(dsn, driver, attributes);
    if (cboDsn_->findText(Q(dsn), Qt::MatchExactly) < 0) {
        // Finds the sorted position. With "(None)", "Alfa" and "Zeta" in the list, "beta" stops at
        // index 2, before "Zeta".
        int at = 0;
        while (at < cboDsn_->count() && LessNoCase(cboDsn_->itemText(at).toStdString(), dsn))
            ++at;
        cboDsn_->insertItem(at, Q(dsn));
        cboDsn_->setCurrentIndex(at);
    }
    // The name is now in the list, so this call disables Registrar.
    DsnChanged();
}

void FODBCLogon::Register() {
    const std::string title = windowTitle().toStdString();
    const std::string dsn = DsnText();
    if (dsn.empty() || dsn == kNone) {
        CurrentPrompts().Message("Escriba un DSN", title, Icon::kInformation);
        return;
    }
    // The driver box is read even while DsnChanged has it disabled, so a driver picked before the
    // name was typed still counts. The index is negative when nothing is selected, as with an
    // empty driver list.
    if (cboDriver_->currentIndex() < 0) {
        CurrentPrompts().Message("Seleccione una unidad", title, Icon::kInformation);
        return;
    }
    try {
        RegisterDsn(dsn, cboDriver_->currentText().toStdString(), false);
    } catch (const sysfuncs::Error& e) {
        // The user who cancelled the setup needs no message about it.
        if (e.Number() != 3059) CurrentPrompts().Message(e.Description(), title, Icon::kError);
        return;
    }
    CurrentPrompts().Message("El origen de datos se ha registrado con éxito, se procederá a abrir",
                             title, Icon::kInformation);
    registered_ = true;
}

void FODBCLogon::Accept() {
    const std::string title = windowTitle().toStdString();
    // Set before the connection is tried, and left set when a failure keeps the dialog open.
    // Callers therefore need the dialog result as well as this flag.
    okPressed_ = true;
    WaitCursor wait;
    const std::string dsn = DsnText();
    parts_.DataSource(dsn == kNone ? "" : dsn);
    parts_.DataBase(txtDataBase_->text().toStdString());
    parts_.UserName(txtUid_->text().toStdString());
    parts_.Password(txtPassword_->text().toStdString());
    parts_.Driver(cboDriver_->currentText().toStdString());
    parts_.Server(txtServer_->text().toStdString());
    try {
        sysfuncs::CDataBase db;
        db.OpenDB(parts_.Connect());
        kind_ = db.DataBaseType();
    } catch (const sysfuncs::Error& e) {
        wait.Restore();
        const sysfuncs::OdbcFailure failure = sysfuncs::ClassifyOdbcError(e);
        // A cancellation while connecting counts as cancelling this dialog, and reject also takes
        // okPressed_ back to false.
        if (e.Number() == 3059 || failure == sysfuncs::OdbcFailure::kCancelled) return reject();
        // Without a name there is nothing to register, so the error is shown as it is. "(None)" is
        // not empty here, because dsn still holds the text of the box.
        if (dsn.empty()) {
            CurrentPrompts().Message(e.Description(), title, Icon::kError);
            return;
        }
        if (failure == sysfuncs::OdbcFailure::kNotRegistered) {
            CurrentPrompts().Beep();
            CurrentPrompts().Message(
                "El origen de datos no está registrado, deberá hacerlo manualmente", title,
                Icon::kWarning);
            // Cleared before RegisterDsn reads the form, so a silent registration sends no
            // Database attribute. The server box is kept and does supply the server.
            txtDataBase_->clear();
            txtUid_->clear();
            txtPassword_->clear();
            const auto driver = CurrentPrompts().Input(
                "Introduzca el nombre del controlador desde el archivo "
                "ODBCINST.INI:",
                "Nombre del controlador", kSqlServer);
            // A cancelled prompt and an empty answer both go back to the form without registering
            // anything.
            if (!driver || driver->empty()) return;
            try {
                // Only the exact answer "SQL Server" registers silently. Another driver name opens
                // FDriverSetup first.
                RegisterDsn(dsn, *driver, *driver == kSqlServer);
            } catch (const sysfuncs::Error& r) {
                if (r.Number() == 3059) return reject();
                CurrentPrompts().Message(r.Description(), title, Icon::kError);
                return;
            }
            registered_ = true;
            CurrentPrompts().Message(
                "El origen de datos se ha registrado con éxito, se procederá a abrir", title,
                Icon::kWarning);
            return;
        }
        if (failure == sysfuncs::OdbcFailure::kLoginFailed) {
            CurrentPrompts().Beep();
            CurrentPrompts().Message("Parámetros no válidos, inténtelo de nuevo", title,
                                     Icon::kWarning);
            return;
        }
        // A driver that cannot set the query timeout still connected.
        if (e.Description().find("Propiedad QueryTimeout") == std::string::npos) {
            CurrentPrompts().Message(e.Description(), title, Icon::kError);
            return;
        }
    }
    QDialog::accept();
}

void FODBCLogon::reject() {
    okPressed_ = false;
    QDialog::reject();
}

// Shows the DSN as a fixed label, since the name was settled by the caller. An empty server is
// replaced by "localhost", and the port starts blank, in which case RegisterDsn leaves the
// attribute out.
FDriverSetup::FDriverSetup(const std::string& dsn, const std::string& driver,
                           const std::string& server, const std::string& dataBase, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Q("Configuración de " + driver));
    setModal(true);
    txtServer_ = new QLineEdit(Q(server.empty() ? "localhost" : server), this);
    txtServer_->setObjectName("txtServer");
    txtPort_ = new QLineEdit(this);
    txtPort_->setObjectName("txtPort");
    txtDataBase_ = new QLineEdit(Q(dataBase), this);
    txtDataBase_->setObjectName("txtDataBase");
    auto* form = new QFormLayout;
    form->addRow("Origen de datos:", new QLabel(Q(dsn), this));
    form->addRow("&Servidor:", txtServer_);
    form->addRow("&Puerto:", txtPort_);
    form->addRow("&Base de datos:", txtDataBase_);
    const OkCancel buttons = OkCancelRow(this);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addLayout(buttons.row);
    connect(buttons.ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { reject(); });
}

std::string FDriverSetup::Server() const {
    return txtServer_->text().toStdString();
}

std::string FDriverSetup::Port() const {
    return txtPort_->text().toStdString();
}

std::string FDriverSetup::DataBase() const {
    return txtDataBase_->text().toStdString();
}

}  // namespace sysforms
