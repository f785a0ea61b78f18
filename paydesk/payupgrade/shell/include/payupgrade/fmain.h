// The migration program's window: where the old company's control file
// is, which company database receives it, and the button that replaces
// that company's data. The work itself is CUpgrade's.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "payengine/init.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace payupgrade {

// Runs the start-up (splash, logon, window) over the program's arguments;
// true when the window is up and the event loop must run.
bool StartUp(const std::vector<std::string>& words);
// Ends the program at once (the context released first, so an open
// transaction rolls back); tests put another routine in place.
void EndProgram();
void SetEndProgram(std::function<void()> handler);

// The help book's page of this program (the resource folder's copy, else
// the factory one), as a file URL with its anchor.
std::string HelpUrl();

class FMain : public QWidget {
  public:
    // Loads the window on the database the settings name: the context, the
    // company's name, its administrator key, the texts.
    explicit FMain(QWidget* parent = nullptr);
    ~FMain() override;
    // The context, created on first use on the settings' database.
    std::shared_ptr<payengine::CInit> INIT();
    // The target database's name (the file path, or the server's database).
    const std::string& DataBase() const { return dataBase_; }
    // True while a migration runs: everything disabled, closing refused.
    bool Busy() const { return busy_; }
    // Releases the context (an open transaction rolls back).
    void Release();

  protected:
    void closeEvent(QCloseEvent* e) override;
    // F1 opens the help book at this program's page.
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void LoadCompanyName();
    void ShowDataBase();
    void AskKey();
    void Examinar();
    void Abrir();
    void Aceptar();
    void SetBusy(bool busy);
    // Runs a step, showing its error with the choice of repeating it;
    // false when the step was abandoned.
    bool Guarded(const std::function<void()>& step);

    std::shared_ptr<payengine::CInit> init_;
    std::string companyName_, dataBase_;
    bool hasName_ = false, keyOK_ = false, busy_ = false;
    QGroupBox *fraOld_ = nullptr, *fraNew_ = nullptr;
    QLineEdit* txtPath_ = nullptr;
    QCheckBox* chkImpuestos_ = nullptr;
    QLabel* lblBase_ = nullptr;
    QPushButton *cmdAceptar_ = nullptr, *cmdCerrar_ = nullptr;
};

}  // namespace payupgrade
