// Choosing, reaching and unlocking the company database before a program
// builds its engine context. Each class is used in the same order: create,
// OpenSettings (CAccessDB: set the two keys), ShowForm, then read LogonOK and
// the results. Settings are written only when the operator confirms.
// Database kinds are those of the database layer: 1 SQL Server, 2 the
// desktop company file, 3 DB2, 4 PostgreSQL (a data source whose server
// answers as PostgreSQL).
#pragma once

#include <string>

#include "sysfuncs/database.h"

namespace sysforms {

// The company's access key.
class CAccessDB {
  public:
    // Asks for the key when CveAcceso is not empty; LogonOK tells whether the
    // typed key was accepted (the administrator key opens any company).
    void ShowForm();
    bool LogonOK() const { return logonOK_; }
    // The keys in their stored form (hashed, or as typed by older databases).
    const std::string& CveAcceso() const { return cveAcceso_; }
    void CveAcceso(const std::string& v) { cveAcceso_ = v; }
    const std::string& CveAccesoADM() const { return cveAccesoADM_; }
    void CveAccesoADM(const std::string& v) { cveAccesoADM_ = v; }

  private:
    std::string cveAcceso_, cveAccesoADM_;
    bool logonOK_ = false;
};

// Choose, create or re-key a desktop company file, optionally with a
// workgroup file.
class COpenDB {
  public:
    // Reads the application's stored file, workgroup file and account.
    void OpenSettings(const std::string& appName, const std::string& appVersion);
    // Shows the connection dialog; on confirmation stores the four values
    // (when OpenSettings was called) and sets LogonOK.
    void ShowForm();
    const std::string& DataBase() const { return dataBase_; }
    const std::string& SystemDB() const { return systemDB_; }
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    bool LogonOK() const { return logonOK_; }
    int DataBaseType() const { return sysfuncs::cmUseAccess; }

  private:
    std::string appName_, appVersion_;
    bool settingsOpen_ = false;
    std::string dataBase_, systemDB_, userName_, password_;
    bool logonOK_ = false;
};

// Choose or register an ODBC data source and test the connection.
class CODBCLogon {
  public:
    // Loads the application's stored connect string into the parts.
    void OpenSettings(const std::string& appName, const std::string& appVersion);
    const std::string& DataSource() const { return parts_.DataSource(); }
    const std::string& DataBase() const { return parts_.DataBase(); }
    const std::string& UserName() const { return parts_.UserName(); }
    void UserName(const std::string& v) { parts_.UserName(v); }
    const std::string& Password() const { return parts_.Password(); }
    void Password(const std::string& v) { parts_.Password(v); }
    const std::string& Driver() const { return parts_.Driver(); }
    const std::string& Server() const { return parts_.Server(); }
    const std::string& Connect() const { return parts_.Connect(); }
    void Connect(const std::string& v) { parts_.Connect(v); }
    // Shows the dialog; on confirmation stores Connect as the database, the
    // account and its password, and sets LogonOK.
    void ShowForm();
    bool LogonOK() const { return logonOK_; }
    // 4 when the confirmed connection reached a PostgreSQL server; else 3
    // when the data source names "IBMDB2", else 1.
    int DataBaseType() const;

  private:
    std::string appName_ = "Tovra", appVersion_ = "1.0";
    bool settingsOpen_ = false;
    sysfuncs::CODBCConnectParts parts_;
    int answeredKind_ = 0;
    bool logonOK_ = false;
};

// The start-up logon: makes sure the settings name a usable database, asks
// for the account, checks it, asks for the file's password when it has one.
class CLogon {
  public:
    // Reads the stored account, kind, workgroup file and database.
    void OpenSettings(const std::string& appName, const std::string& appVersion);
    void ShowForm();
    bool LogonOK() const { return logonOK_; }
    int DataBaseType() const { return resultKind_; }
    // What the logon ended with.
    const std::string& DataBase() const { return dataBase_; }
    // Another database than the stored one for this logon (a program's
    // command line), set after OpenSettings; nothing is stored. A desktop
    // file given as "path;PWD=" gets the database-password question.
    void DataBase(const std::string& v) { dataBase_ = v, givenDataBase_ = true; }
    const std::string& SystemDB() const { return systemDB_; }
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }

  private:
    void AskDataBasePassword();

    std::string appName_ = "Tovra", appVersion_ = "1.0";
    bool settingsOpen_ = false, givenDataBase_ = false;
    int kind_ = sysfuncs::cmUseAccess, resultKind_ = sysfuncs::cmUseAccess;
    std::string systemDB_, userName_, password_, dataBase_;
    bool logonOK_ = false;
};

}  // namespace sysforms
