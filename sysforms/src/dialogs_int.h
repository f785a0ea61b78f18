// The connection dialogs behind the logon classes. Each is modal; its
// results stay in the object after it hides. Widgets carry object names so
// that tests can find them.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "sysforms/waitcursor.h"
#include "sysforms/widgets.h"
#include "sysfuncs/database.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sysforms {

// "Inicio de sesión": the account for a usable database.
class FLogon : public QDialog {
  public:
    explicit FLogon(QWidget* parent = nullptr);
    // The application and the database; the kind follows from the database.
    void Settings(const std::string& appName, const std::string& appVersion,
                  const std::string& dataBase);
    std::string UserName() const { return userName_; }
    void UserName(const std::string& v);
    std::string Password() const { return password_; }
    // The database as confirmed, with the account in it.
    const std::string& Connect() const { return connect_; }
    bool OKPressed() const { return okPressed_; }
    // The kind the checked database turned out to be.
    int DataBaseType() const { return kind_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

  private:
    void Accept();

    QLineEdit *txtUser_, *txtPassword_;
    std::string appName_, appVersion_, dataBase_, connect_, userName_, password_;
    int kind_ = sysfuncs::cmUseAccess;
    bool okPressed_ = false;
};

// "Nueva Contraseña": a password typed twice.
class FNewPwd : public QDialog {
  public:
    explicit FNewPwd(QWidget* parent = nullptr);
    // Pre-fills the first field; focus then goes to the confirmation.
    void Password(const std::string& v);
    const std::string& Password() const { return password_; }
    bool OK() const { return ok_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

  private:
    QLineEdit *txtPassword_, *txtConfirm_;
    std::string password_;
    bool ok_ = false, prefilled_ = false;
};

// "Conexión con Base de Datos": choose, create or re-key a company file.
class FOpenDB : public QDialog {
  public:
    explicit FOpenDB(QWidget* parent = nullptr);
    // Fills the fields: the file up to its first ";", the workgroup file
    // (then fixed) and its account.
    void Load(const std::string& dataBase, const std::string& systemDB,
              const std::string& userName);
    const std::string& DataBase() const { return dataBase_; }
    const std::string& SystemDB() const { return systemDB_; }
    const std::string& UserName() const { return userName_; }
    const std::string& Password() const { return password_; }
    bool OKPressed() const { return okPressed_; }

  protected:
    void reject() override;

  private:
    void Accept();
    void BrowseDataBase();
    void BrowseSystemDB();
    void ChangePassword();
    void WorkgroupChanged();

    QLineEdit *txtDataBase_, *txtDBPassword_, *txtSystemDB_, *txtUser_, *txtPassword_;
    QLabel *lblSystemDB_, *lblUser_, *lblPassword_;
    QPushButton* btnSystemDB_;
    std::optional<std::string> newPassword_;
    std::string dataBase_, systemDB_, userName_, password_;
    bool okPressed_ = false;
};

// "Conexión ODBC": choose or register a data source and test it.
class FODBCLogon : public QDialog {
  public:
    explicit FODBCLogon(QWidget* parent = nullptr);
    // The connection fields; setting them fills the dialog.
    const sysfuncs::CODBCConnectParts& Connect() const { return parts_; }
    void Connect(const sysfuncs::CODBCConnectParts& parts);
    bool DataSourceRegistered() const { return registered_; }
    bool OKPressed() const { return okPressed_; }
    // The kind of the database the confirmed connection reached.
    int DataBaseType() const { return kind_; }

  protected:
    void reject() override;

  private:
    void LoadLists();
    void DsnChanged();
    void Register();
    void Accept();
    // Registers the data source for `driver`, asking the driver's settings
    // unless `silent`; throws on failure (3059 when the prompt is cancelled).
    void RegisterDsn(const std::string& dsn, const std::string& driver, bool silent);
    std::string DsnText() const;

    QComboBox *cboDsn_, *cboDriver_;
    QLineEdit *txtUid_, *txtPassword_, *txtDataBase_, *txtServer_;
    QLabel *lblDriver_, *lblServer_;
    QPushButton* btnRegister_;
    sysfuncs::CODBCConnectParts parts_;
    int kind_ = sysfuncs::cmUseSQLServer;
    bool registered_ = false, okPressed_ = false;
};

// The driver's own settings of a data source being registered.
class FDriverSetup : public QDialog {
  public:
    FDriverSetup(const std::string& dsn, const std::string& driver, const std::string& server,
                 const std::string& dataBase, QWidget* parent = nullptr);
    std::string Server() const;
    std::string Port() const;
    std::string DataBase() const;

  private:
    QLineEdit *txtServer_, *txtPort_, *txtDataBase_;
};

// "Acceso a Base de Datos": the company's access key.
class FAccessDB : public QDialog {
  public:
    explicit FAccessDB(QWidget* parent = nullptr);
    void CveAcceso(const std::string& v) { cveAcceso_ = v; }
    void CveAccesoADM(const std::string& v) { cveAccesoADM_ = v; }
    // Accepts whatever is typed (for the file password, checked by the caller).
    void DoNotCheck(bool v) { doNotCheck_ = v; }
    // The typed text.
    std::string CveAcceso() const;
    bool OKPressed() const { return okPressed_; }

  protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

  private:
    void Accept();

    QLineEdit* txtPassword_;
    std::string cveAcceso_, cveAccesoADM_;
    bool doNotCheck_ = false, okPressed_ = false;
};

}  // namespace sysforms
