/*
 * Runs the logon dialogs for an application and stores the answers in its settings. CLogon is the
 * general entry: from the configured kind and connect string it picks COpenDB, CODBCLogon, the
 * plain user and password form, or no form at all. OpenSettings comes before ShowForm, since it
 * loads the values the forms start from. Each ShowForm sets logonOK_ to false first and to true
 * only on success, so callers read the outcome there.
 */
#include "sysforms/logon.h"

#include "dialogs_int.h"
#include "sysforms/prompts.h"
#include "sysfuncs/error.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"

namespace sysforms {

namespace {

// Only text is converted to upper case, so upperWhat must already be upper case or it will not be
// found.
bool Contains(const std::string& text, const char* upperWhat) {
    return sysfuncs::Upper(text).find(upperWhat) != std::string::npos;
}

sysfuncs::CSettings SettingsOf(const std::string& appName, const std::string& appVersion) {
    sysfuncs::CSettings s;
    s.OpenSettings(appName, appVersion);
    return s;
}

}  // namespace

// --- CAccessDB ---------------------------------------------------------------

void CAccessDB::ShowForm() {
    logonOK_ = false;
    // With no key configured there is nothing to ask for, and the logon succeeds without a form.
    if (cveAcceso_.empty()) {
        logonOK_ = true;
        return;
    }
    FAccessDB form;
    form.CveAcceso(cveAcceso_);
    form.CveAccesoADM(cveAccesoADM_);
    form.exec();
    logonOK_ = form.OKPressed();
}

// --- COpenDB -----------------------------------------------------------------

void COpenDB::OpenSettings(const std::string& appName, const std::string& appVersion) {
    appName_ = appName;
    appVersion_ = appVersion;
    settingsOpen_ = true;
    const sysfuncs::CSettings s = SettingsOf(appName, appVersion);
    dataBase_ = s.DataBase();
    systemDB_ = s.SystemDB();
    userName_ = s.UserName();
    password_ = s.Password();
    // The stored string may belong to an ODBC connection, which would make no sense as a file path
    // in the form.
    if (!Contains(dataBase_, ".MDB")) dataBase_.clear();
}

void COpenDB::ShowForm() {
    logonOK_ = false;
    FOpenDB form;
    form.Load(dataBase_, systemDB_, userName_);
    form.exec();
    // Without a previous OpenSettings even an accepted dialog ends here, with the fields unchanged
    // and logonOK_ false. The result is tested because FOpenDB sets its OK flag before the
    // database has been opened.
    if (!form.OKPressed() || form.result() != QDialog::Accepted || !settingsOpen_) return;
    dataBase_ = form.DataBase();
    systemDB_ = form.SystemDB();
    userName_ = form.UserName();
    password_ = form.Password();
    sysfuncs::CSettings s = SettingsOf(appName_, appVersion_);
    s.DataBase(dataBase_);
    s.SystemDB(systemDB_);
    s.UserName(userName_);
    s.Password(password_);
    logonOK_ = true;
}

// --- CODBCLogon --------------------------------------------------------------

void CODBCLogon::OpenSettings(const std::string& appName, const std::string& appVersion) {
    appName_ = appName;
    appVersion_ = appVersion;
    settingsOpen_ = true;
    parts_.Connect(SettingsOf(appName, appVersion).DataBase());
}

void CODBCLogon::ShowForm() {
    logonOK_ = false;
    FODBCLogon form;
    form.Connect(parts_);
    form.exec();
    if (!form.OKPressed() || form.result() != QDialog::Accepted) return;
    parts_ = form.Connect();
    answeredKind_ = form.DataBaseType();
    // Settings are optional here, unlike in COpenDB: without them the answers stay in this object
    // and the logon still succeeds.
    if (settingsOpen_) {
        sysfuncs::CSettings s = SettingsOf(appName_, appVersion_);
        s.DataBase(parts_.Connect());
        s.UserName(parts_.UserName());
        s.Password(parts_.Password());
    }
    logonOK_ = true;
}

// PostgreSQL is recognised only from the kind reported by the form. Otherwise the DSN name
// decides: "ibmdb2_p" gives cmUseDB2 and "Ventas" gives cmUseSQLServer.
int CODBCLogon::DataBaseType() const {
    if (answeredKind_ == sysfuncs::cmUsePostgreSQL) return answeredKind_;
    return Contains(parts_.DataSource(), "IBMDB2") ? sysfuncs::cmUseDB2 : sysfuncs::cmUseSQLServer;
}

// --- CLogon ------------------------------------------------------------------

void CLogon::OpenSettings(const std::string& appName, const std::string& appVersion) {
    appName_ = appName;
    appVersion_ = appVersion;
    settingsOpen_ = true;
    const sysfuncs::CSettings s = SettingsOf(appName, appVersion);
    userName_ = s.UserName();
    password_ = s.Password();
    // kind_ stays as configured and steers ShowForm, while resultKind_ takes the kind found by the
    // logon.
    kind_ = resultKind_ = s.DataBaseType();
    systemDB_ = s.SystemDB();
    dataBase_ = s.DataBase();
}

void CLogon::ShowForm() {
    logonOK_ = false;
    // No Access file is configured, so the user must choose one. COpenDB loads and saves the
    // settings itself, which is why this branch returns without writing them. On cancel the
    // members keep their values.
    if (kind_ == sysfuncs::cmUseAccess && !Contains(dataBase_, "MDB")) {
        COpenDB open;
        open.OpenSettings(appName_, appVersion_);
        open.ShowForm();
        if (!open.LogonOK()) return;
        dataBase_ = open.DataBase();
        systemDB_ = open.SystemDB();
        userName_ = open.UserName();
        password_ = open.Password();
        resultKind_ = sysfuncs::cmUseAccess;
        logonOK_ = true;
        return;
    }
    // The same idea for servers: a string without the "ODBC;" prefix cannot be used to connect, so
    // CODBCLogon asks for all its parts and saves them.
    if (kind_ != sysfuncs::cmUseAccess && !sysfuncs::StartsWithNoCase(dataBase_, "ODBC;")) {
        CODBCLogon odbc;
        odbc.OpenSettings(appName_, appVersion_);
        odbc.ShowForm();
        if (!odbc.LogonOK()) return;
        dataBase_ = odbc.Connect();
        userName_ = odbc.UserName();
        password_ = odbc.Password();
        resultKind_ = odbc.DataBaseType();
        logonOK_ = true;
        return;
    }
    // Access without a workgroup file has no users to identify, so it skips this form.
    if (!systemDB_.empty() || kind_ != sysfuncs::cmUseAccess) {
        FLogon form;
        form.Settings(appName_, appVersion_, dataBase_);
        form.UserName(userName_);
        form.exec();
        if (!form.OKPressed()) return;
        dataBase_ = form.Connect();
        userName_ = form.UserName();
        password_ = form.Password();
        if (kind_ != sysfuncs::cmUseAccess) resultKind_ = form.DataBaseType();
        // A connection marked by givenDataBase_ is used for this logon but not written to the
        // settings.
        if (settingsOpen_ && !givenDataBase_) {
            sysfuncs::CSettings s = SettingsOf(appName_, appVersion_);
            s.DataBase(dataBase_);
            s.UserName(userName_);
            s.Password(password_);
        }
    }
    logonOK_ = true;
    // The two branches above returned early, so this second question applies only to a database
    // that was already configured. AskDataBasePassword sets logonOK_ back to false until the
    // password has worked.
    if (kind_ == sysfuncs::cmUseAccess && Contains(dataBase_, ";PWD=")) AskDataBasePassword();
}

void CLogon::AskDataBasePassword() {
    logonOK_ = false;
    sysfuncs::CjetConnectParts parts;
    parts.Connect(dataBase_);
    FAccessDB form;
    form.DoNotCheck(true);
    form.setWindowTitle("Acceso Base de Datos de la Empresa");
    // Allows two tries. A wrong password (3031) uses one up, while a cancel or another error ends
    // at once. After the second wrong password the loop runs out with logonOK_ still false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        form.exec();
        if (!form.OKPressed()) return;
        parts.DataBasePassword(form.CveAcceso());
        try {
            // Local to the try block, so it is destroyed before the catch body shows its message
            // and needs no explicit Restore.
            WaitCursor wait;
            sysfuncs::CDataBase db;
            db.OpenDB(parts.Connect(), false);
        } catch (const sysfuncs::Error& e) {
            if (e.Number() == 3031) {
                CurrentPrompts().Message("Contraseña es incorrecta",
                                         form.windowTitle().toStdString(), Icon::kInformation);
                continue;
            }
            CurrentPrompts().Message(e.Description(), form.windowTitle().toStdString(),
                                     Icon::kError);
            return;
        }
        logonOK_ = true;
        dataBase_ = parts.Connect();
        if (settingsOpen_ && !givenDataBase_) {
            try {
                SettingsOf(appName_, appVersion_).DataBase(dataBase_);
            } catch (const sysfuncs::Error&) {
                // The logon stands even when the store cannot be written.
            }
        }
        return;
    }
}

}  // namespace sysforms
