// The main window: five buttons with their pop-up menus and the status
// line. It owns the engine context, checks each opened database for the
// payroll tables and their schema version, opens the screens and another
// company.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <string>

#include "paydesk/screenbase.h"
#include "payengine/fechas.h"
#include "payengine/init.h"
#include "ledgerengine/ledger.h"
#include "payengine/registros.h"

class QMenu;
class QPushButton;
class QLabel;

namespace paydesk {

class FMain : public QWidget {
  public:
    // `dataBase` is the connect string or file path start-up chose.
    explicit FMain(std::string dataBase);
    ~FMain() override;
    // The one main window (nullptr before it is made or after it went).
    static FMain* Instance();

    // The engine context, made and opened on first use.
    std::shared_ptr<payengine::CInit> INIT();
    // The company's ledger, opened on first use; nullptr when the company
    // has no accounting link. Released with the context and whenever the
    // company record is read again (its location may have changed).
    std::shared_ptr<ledgerengine::CInitLedgra> INITcon();
    // The company record, loaded on first use.
    payengine::CEmpresa& Empresa();
    // The pay forms, loaded on first use.
    payengine::CFPagos& FPagos();
    // Releases the context and what hangs from it (another company, the
    // end of the program).
    void Release();

    // The company status (pay forms at month or year end); with `show` and
    // a text, a beep and the message "Status de la Empresa".
    std::string Status(bool show);
    // The about box's text; never a password.
    std::string AboutText();
    // Opens the screen of a menu group and code (the codes of the menu
    // table); other codes do nothing.
    void SelectMenu(int menu, int index);
    // The pop-up menu of a button (0..4), built as pressing it builds it.
    QMenu* Menu(int button);
    // "Abrir...": another company, when no other screen is open.
    void OpenCompany();
    // The check of the open database: offers to create the payroll tables
    // (once per opened database) or to upgrade the schema (refusing ends
    // the program). Runs at every activation until it passes.
    void CheckDatabase();

    // The company record read again (after the options screen saved it).
    void Refresh();

    bool CompanyOpen() const { return companyOpen_; }
    const std::string& CompanyName() const { return companyName_; }
    // The screens open now, by key.
    int OpenScreens() const;
    // A screen says it closed (restores this window unless in single mode).
    void ScreenClosed(ScreenBase* screen);

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void LoadCompanyName();
    void Enable();
    void ShowMenu(int button);
    ScreenBase* Make(int menu, int index);

    std::string dataBase_;
    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
    std::unique_ptr<payengine::CEmpresa> empresa_;
    std::unique_ptr<payengine::CFPagos> fPagos_;
    std::string companyName_;
    bool companyOpen_ = false, verified_ = false, declined_ = false, keyRefused_ = false;
    bool checking_ = false;
    QPushButton* buttons_[5] = {};
    QLabel* status_ = nullptr;
    std::map<std::string, QPointer<ScreenBase>> screens_;
};

// The application-wide company name screens append to their titles.
const std::string& CompanyName();

}  // namespace paydesk
