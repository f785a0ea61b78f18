/*
 * Takes the migration program from start-up to a finished run: splash, logon and main window in
 * StartUp, then FMain, which gathers the old control file and the target database and hands both
 * to CUpgrade. The steps that may fail run through Attempt, which turns an exception into an error
 * dialog and the user's choice into repeat, quit or give up. FMain's state is the engine context
 * init_, with hasName_ telling that the target holds a company row and keyOK_ that its
 * administrator key was given. Opening another database must release the old context, build the
 * new one, reload the name and ask for the key again, in that order. The file-level mainWindow
 * lets EndProgram reach that context from outside the window.
 */
#include "payupgrade/fmain.h"

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

#include "payengine/acceso.h"
#include "payengine/globals.h"
#include "payengine/tablas.h"
#include "payupgrade/upgrade.h"
#include "sysforms/ferror.h"
#include "sysforms/logon.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysforms/splash.h"
#include "sysforms/waitcursor.h"
#include "sysforms/widgets.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textfile.h"

namespace payupgrade {
namespace {

// The error log is the program's own: "payupgradeerr.log".
constexpr const char* kProgram = "payupgrade";

// The handler lives in a function-local static, built on first use, and is returned by reference
// so that SetEndProgram can assign into it.
std::function<void()>& EndHandler() {
    static std::function<void()> handler;
    return handler;
}
FMain* mainWindow = nullptr;

int ShowError(const sysfuncs::Error& e) {
    const payengine::CGlobals g;
    return sysforms::GetUserAction(kProgram, g.AppVersion(), g.AppDescription(), e);
}

// An Error passes through unchanged, keeping its own number and source; another standard exception
// is wrapped as error 5 with this program as source, so that the dialog has one type to show.
sysfuncs::Error AsError(const std::exception& e) {
    if (auto* err = dynamic_cast<const sysfuncs::Error*>(&e)) return *err;
    return sysfuncs::Error(5, kProgram, e.what());
}

// Runs a step; on an error the dialog's choice: retry repeats it, quit ends
// the program. -1 when the step went through, else the choice made.
int Attempt(const std::function<void()>& step) {
    // A step may run many times, so it has to be repeatable from its first line; whatever it
    // captures by reference keeps the value left by the failed try.
    for (;;) {
        try {
            step();
            // The callers test the sign: a negative result means the step finished, zero or more
            // is a dialog choice and means it did not.
            return -1;
        } catch (const std::exception& e) {
            const int action = ShowError(AsError(e));
            if (action == sysforms::kRetry) continue;
            // EndProgram comes back here when a replacement handler is set, and the choice is then
            // returned like an abandoned step.
            if (action == sysforms::kQuit) EndProgram();
            return action;
        }
    }
}

}  // namespace

void EndProgram() {
    if (EndHandler()) {
        EndHandler()();
        return;
    }
    // The context has to go before _exit, which runs no destructors.
    if (mainWindow) mainWindow->Release();
    // _exit does not flush stdio buffers either, so pending output is written out here.
    std::fflush(nullptr);
    ::_exit(0);
}

void SetEndProgram(std::function<void()> handler) {
    EndHandler() = std::move(handler);
}

std::string HelpUrl() {
    sysfuncs::CSettings s;
    s.OpenSettings("paydesk", "6.0");
    std::string res = s.ResourcePath().IsEmpty() ? "" : s.ResourcePath().ToString();
    // Without a resource path in the settings, the folder installed with the program is used.
    if (res.empty()) res = sysfuncs::InstalledDataFolder(PAYUPGRADE_RESOURCES);
    if (res.back() != '/') res += '/';
    // The resource folder's own copy wins; otherwise the one under Default is named. With "/r" as
    // the folder, the candidates are "/r/Paydesk.html" and then "/r/Default/Paydesk.html".
    const std::string book = std::filesystem::exists(res + "Paydesk.html")
                                 ? res + "Paydesk.html"
                                 : res + "Default/Paydesk.html";
    return "file://" + book + "#actualizacion";
}

bool StartUp(const std::vector<std::string>& words) {
    (void)words;
    const payengine::CGlobals g;
    // Each step: on an error, 0 repeats it, 1 goes on, 3 ends the program,
    // anything else abandons the start-up.
    auto step = [&](const std::function<void()>& body) {
        const int action = Attempt(body);
        // Choosing to continue counts as success here, so start-up can go on past a failed step,
        // whereas Guarded treats the same choice as failure.
        return action < 0 || action == sysforms::kContinue;
    };
    // Declared outside the step so that it lives through the logon and the creation of the window.
    sysforms::CSplash splash;
    if (!step([&] {
            sysforms::WaitCursor wait;
            splash.ProductName(g.AppDescription());
            splash.ShowForm();
            // The event loop is not running yet, so the splash is painted only if events are
            // handled by hand.
            QApplication::processEvents();
        }))
        return false;
    // Stays false when the logon is cancelled, and also when its step fails and the user
    // continues; both end the start-up without a window.
    bool logged = false;
    if (!step([&] {
            sysforms::CLogon logon;
            logon.OpenSettings(g.AppName(), g.AppVersion());
            logon.ShowForm();
            logged = logon.LogonOK();
        }))
        return false;
    if (!logged) return false;
    return step([&] {
        QApplication::processEvents();
        auto* w = new FMain;
        // Qt deletes the window once its close is accepted, so no owner is kept for the raw
        // pointer.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
    });
}

FMain::FMain(QWidget* parent) : QWidget(parent) {
    // Set before anything can fail, so that quitting from an error dialog during the load below
    // already finds this window.
    mainWindow = this;
    setObjectName("FMain");
    const payengine::CGlobals g;
    const std::string version = PAYUPGRADE_VERSION;
    setWindowTitle(QString::fromStdString("Actualización Nómina (" + version + ")"));

    auto* heading = new QLabel("Actualización Zarvo 3.xx.xx a Nómina 5.x");
    heading->setObjectName("lblTitulo");
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.3);
    heading->setFont(big);

    fraOld_ = new QGroupBox("Versión Zarvo 3.x ");
    fraOld_->setObjectName("fraZarvo");
    auto* lblPath =
        new QLabel("Ubicación archivo de control de empresa Zarvo 3.xx.xx (zarvoEEE.drv) :");
    txtPath_ = new QLineEdit;
    txtPath_->setObjectName("txtPath");
    lblPath->setBuddy(txtPath_);
    auto* cmdExaminar = sysforms::Button("&Examinar...", "cmdExaminar", this);
    // A layout built on the group box makes the box the parent of the widgets added to it, which
    // is why they are created without one.
    auto* oldGrid = new QGridLayout(fraOld_);
    oldGrid->addWidget(lblPath, 0, 0, 1, 2);
    oldGrid->addWidget(txtPath_, 1, 0);
    oldGrid->addWidget(cmdExaminar, 1, 1);
    // The old tax tables are decades old: the company's own stay unless asked.
    chkImpuestos_ =
        new QCheckBox("Transferir también las tablas de &impuestos del sistema anterior");
    chkImpuestos_->setObjectName("chkImpuestos");
    oldGrid->addWidget(chkImpuestos_, 2, 0, 1, 2);

    fraNew_ = new QGroupBox("Versión Nómina 5.x");
    fraNew_->setObjectName("fraNomina");
    lblBase_ = new QLabel;
    lblBase_->setObjectName("lblBase");
    lblBase_->setWordWrap(true);
    auto* cmdAbrir = sysforms::Button("&Abrir...", "cmdAbrir", this);
    auto* newRow = new QHBoxLayout(fraNew_);
    newRow->addWidget(lblBase_, 1);
    newRow->addWidget(cmdAbrir);

    auto* lblNotas = new QLabel("NOTAS:");
    auto* txtNotas = new QPlainTextEdit;
    txtNotas->setObjectName("txtNotas");
    txtNotas->setReadOnly(true);
    txtNotas->setPlainText(
        "El acumulado anual de los Conceptos 181 a 200 pasará al acumulado del mes actual de "
        "proceso.\r\nEl Proceso de Nómina no se actualiza, deberá reprocesar las nóminas.\r\nSi "
        "esta utilizando Bases de Datos Client/Server, se recomienda incrementar el area de "
        "registro de transacciones ó hacer un respaldo de la Base de Datos después de transferir "
        "la información.");
    txtNotas->setMinimumHeight(80);

    cmdAceptar_ = sysforms::Button("&Aceptar", "cmdAceptar", this);
    cmdCerrar_ = sysforms::Button("&Cerrar", "cmdCerrar", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdAceptar_);
    buttons->addWidget(cmdCerrar_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(fraOld_);
    layout->addWidget(fraNew_);
    layout->addWidget(lblNotas);
    // The stretch factor gives the notes the extra height when the window grows.
    layout->addWidget(txtNotas, 1);
    layout->addLayout(buttons);
    resize(560, 420);

    connect(cmdExaminar, &QPushButton::clicked, this, [this] { Examinar(); });
    connect(cmdAbrir, &QPushButton::clicked, this, [this] { Abrir(); });
    connect(cmdAceptar_, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(cmdCerrar_, &QPushButton::clicked, this, [this] { close(); });

    sysforms::WaitCursor wait;
    // If the user abandons this step the window still opens, without a context or a company name;
    // Aceptar then refuses to run until a database is opened.
    const bool loaded = Guarded([&] {
        INIT();
        LoadCompanyName();
    });
    sysforms::CentreOnScreen(this);
    SetBusy(false);
    // The normal cursor returns before the key dialog, which waits for the user.
    wait.Restore();
    if (loaded && init_) AskKey();
}

FMain::~FMain() {
    // Clears the pointer only if it still refers to this window, so a newer one stays registered.
    if (mainWindow == this) mainWindow = nullptr;
}

std::shared_ptr<payengine::CInit> FMain::INIT() {
    if (!init_) {
        const payengine::CGlobals g;
        sysfuncs::CSettings s;
        s.OpenSettings(g.AppName(), g.AppVersion());
        auto init = std::make_shared<payengine::CInit>();
        init->SetInit(g.AppName(), g.AppVersion(), s.DataBase());
        // Stored only after SetInit has succeeded: a failure leaves init_ empty, and a retry
        // builds a fresh context instead of returning a half-made one.
        init_ = std::move(init);
    }
    return init_;
}

void FMain::Release() {
    init_.reset();
}

void FMain::LoadCompanyName() {
    hasName_ = false;
    companyName_.clear();
    try {
        if (init_) {
            auto rs = init_->DBO().OpenRS("SELECT Nombre FROM " + init_->GLB().TblControl());
            if (!rs->IsEOF()) {
                const sysfuncs::Variant v = rs->Fields(0);
                companyName_ = v.IsNull() ? "" : v.ToString();
                // A row is enough, even with a null name: hasName_ tells that the company table
                // exists and is filled, not that there is a name to show.
                hasName_ = true;
            }
        }
    } catch (const std::exception&) {
        // A database without the company table: no name, no message.
    }
    // Runs after a failed query too, so the label always follows the settings' database.
    ShowDataBase();
}

void FMain::ShowDataBase() {
    const payengine::CGlobals g;
    sysfuncs::CSettings s;
    s.OpenSettings(g.AppName(), g.AppVersion());
    std::string text;
    if (s.DataBaseType() == sysfuncs::cmUseAccess) {
        dataBase_ = s.DBPath();
        text = dataBase_;
    } else {
        // A server's connect string is taken apart, and the label gets its data source and
        // database name, not the whole string.
        sysfuncs::CODBCConnectParts parts;
        parts.Connect(s.DBPath());
        dataBase_ = parts.DataBase();
        text = "Base de Datos de Client/Server: DSN=" + parts.DataSource() + ", " +
               "DATABASE=" + parts.DataBase();
    }
    if (hasName_ && !companyName_.empty()) text = companyName_ + "\n" + text;
    lblBase_->setText(QString::fromStdString(text));
}

void FMain::AskKey() {
    // Replacing a company is the administrator's, as opening it in the
    // payroll program is.
    keyOK_ = false;
    // keyOK_ was cleared above, so each early return here, like a cancelled dialog, leaves the
    // migration locked.
    if (!init_ || !hasName_) return;
    payengine::CAcceso keys;
    keys.INIT(init_);
    if (!keys.Loaded()) return;
    sysforms::CAccessDB access;
    // Both keys handed to the dialog are the administrator's; the company's ordinary key is not
    // offered as an alternative.
    access.CveAcceso(keys.CveAccesoADM());
    access.CveAccesoADM(keys.CveAccesoADM());
    access.ShowForm();
    keyOK_ = access.LogonOK();
}

void FMain::Examinar() {
    sysforms::FileBox box;
    box.title = "Abrir";
    box.start = txtPath_->text().toStdString();
    // DOS copies often keep their names in capitals.
    box.filter = "Control Empresa Zarvo (zarvo*.drv ZARVO*.DRV)|zarvo*.drv;ZARVO*.DRV";
    box.mustExist = true;
    // Cancelling gives no value and leaves the typed path as it was.
    if (auto chosen = sysforms::CurrentPrompts().OpenFile(box))
        txtPath_->setText(QString::fromStdString(*chosen));
}

void FMain::Abrir() {
    const payengine::CGlobals g;
    bool chosen = false;
    Guarded([&] {
        sysforms::WaitCursor wait;
        sysfuncs::CSettings s;
        s.OpenSettings(g.AppName(), g.AppVersion());
        if (s.DataBaseType() == sysfuncs::cmUseAccess) {
            sysforms::COpenDB dialog;
            dialog.OpenSettings(g.AppName(), g.AppVersion());
            dialog.ShowForm();
            chosen = dialog.LogonOK();
        } else {
            sysforms::CODBCLogon dialog;
            dialog.OpenSettings(g.AppName(), g.AppVersion());
            dialog.ShowForm();
            chosen = dialog.LogonOK();
            if (chosen) s.DataBaseType(dialog.DataBaseType());
        }
        // Cancelling leaves the present context, name and key approval in place.
        if (!chosen) return;
        // INIT builds a context only when there is none, so without this release it would go on
        // returning the previous database.
        Release();
        INIT();
        LoadCompanyName();
    });
    if (!chosen) return;
    // A context without a company row means that the database opened but is not a payroll company
    // yet, so creating the tables is offered.
    if (!hasName_ && init_) {
        if (sysforms::CurrentPrompts().Message(
                "La Base de Datos no tiene todos los componentes del sistema de Nómina. Desea "
                "crearlos?",
                g.AppDescription(), sysforms::Icon::kInformation,
                sysforms::Buttons::kYesNo) == sysforms::Answer::kYes) {
            Guarded([&] {
                sysforms::WaitCursor wait;
                auto bar = std::make_shared<sysforms::CProgBar>();
                bar->AllowCancel(false);
                bar->Caption(g.AppName());
                bar->ShowForm();
                payengine::CTablas t;
                t.INIT(init_);
                t.ProgressBar(bar);
                t.CrearTodas();
                bar->HideForm();
            });
            // The outcome of the creation is judged by reading the company row again, not by the
            // step's result.
            LoadCompanyName();
            keyOK_ = hasName_;  // a new company has no key yet
            return;
        }
    }
    // Also reached when creation was declined or the new context failed; AskKey then drops the
    // approval given for the former database and returns without asking.
    AskKey();
}

void FMain::Aceptar() {
    auto& prompts = sysforms::CurrentPrompts();
    if (!init_ || !hasName_) {
        prompts.Message("Abra primero la Base de Datos de Nómina que recibirá la información.",
                        payengine::CGlobals().AppDescription(), sysforms::Icon::kInformation);
        return;
    }
    // An approval lasts until another database is opened, so a second run does not ask again; a
    // refused or cancelled key gets one more chance here.
    if (!keyOK_) {
        AskKey();
        if (!keyOK_) {
            prompts.Message(
                "Se necesita la clave del administrador de la empresa para "
                "reemplazar sus datos.",
                payengine::CGlobals().AppDescription(), sysforms::Icon::kWarning);
            return;
        }
    }
    prompts.Beep();
    if (prompts.Message("Esta operación elmina los datos actuales de la Base de Datos.\r\n\r\n"
                        "Esta seguro que desea continuar?",
                        "", sysforms::Icon::kWarning,
                        sysforms::Buttons::kYesNo) != sysforms::Answer::kYes)
        return;
    SetBusy(true);
    // Lives outside the step because its summary is read after the step ends; a retry reuses the
    // same object and repeats the whole migration.
    CUpgrade u;
    const int action = Attempt([&] {
        init_->AccessOpcion(0);
        u.INIT(init_);
        u.DrvPath(txtPath_->text().toStdString());
        u.OldTaxTables(chkImpuestos_->isChecked());
        u.ProgressBar(std::make_shared<sysforms::CProgBar>());
        u.Upgrade();
    });
    SetBusy(false);
    // Any dialog choice, continue included, means that Upgrade did not finish, so neither the log
    // entry nor the success message may follow.
    if (action >= 0) return;
    // What was skipped or changed goes to the log as well as on screen.
    std::string text;
    for (const std::string& line : u.Result().Lines())
        text += line + "\r\n";
    sysforms::AppendErrorLog(sysforms::ErrorLogPath(kProgram), "Migración terminada\r\n" + text);
    prompts.Message("La información se transfirió.\r\n\r\n" + text +
                        "\r\nEl Proceso de Nómina no se actualiza, deberá reprocesar las nóminas.",
                    payengine::CGlobals().AppDescription(), sysforms::Icon::kInformation);
}

void FMain::SetBusy(bool busy) {
    busy_ = busy;
    // Disabling a group box disables the widgets inside it, so the path, the check box and the
    // Examinar and Abrir buttons need no calls of their own.
    fraOld_->setEnabled(!busy);
    fraNew_->setEnabled(!busy);
    cmdAceptar_->setEnabled(!busy);
    cmdCerrar_->setEnabled(!busy);
}

bool FMain::Guarded(const std::function<void()>& step) {
    return Attempt(step) < 0;
}

void FMain::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(HelpUrl())));
        return;
    }
    QWidget::keyPressEvent(e);
}

void FMain::closeEvent(QCloseEvent* e) {
    // A close can also come from the window frame, which SetBusy does not disable, so it is
    // refused here while a migration is using the context.
    if (busy_) {
        e->ignore();
        return;
    }
    Release();
    e->accept();
}

}  // namespace payupgrade
