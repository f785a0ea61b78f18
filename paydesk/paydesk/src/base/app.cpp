#include "paydesk/app.h"

#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QKeyEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <filesystem>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "paydesk/shell.h"
#include "payengine/acceso.h"
#include "payengine/globals.h"
#include "sysforms/logon.h"
#include "sysforms/prompts.h"
#include "sysforms/splash.h"
#include "sysfuncs/database.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textfile.h"

namespace paydesk {
namespace {

std::function<void()>& EndHandler() {
    static std::function<void()> handler;
    return handler;
}
bool singleMode = false;
int busyDepth = 0;

// Eats the keyboard and mouse of every window but the progress window
// while the application is busy.
class BusyFilter : public QObject {
  protected:
    bool eventFilter(QObject* target, QEvent* e) override {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::Shortcut: {
                auto* w = qobject_cast<QWidget*>(target);
                if (w && w->window()->property("paydeskBusyAllowed").toBool()) return false;
                return true;
            }
            default:
                return false;
        }
    }
};

// The folder the program's data came with, ending in "/".
std::string InstalledResources() {
    return sysfuncs::InstalledDataFolder(PAYDESK_SOURCE_RESOURCES) + "/";
}

class HelpWindow : public QDialog {
  public:
    HelpWindow() {
        setObjectName("FAyuda");
        setWindowTitle("Ayuda de Nómina");
        auto* layout = new QVBoxLayout(this);
        browser_ = new QTextBrowser;
        browser_->setObjectName("txtAyuda");
        browser_->setOpenExternalLinks(true);
        layout->addWidget(browser_);
        resize(640, 480);
    }
    void Show(int context) {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(HelpFile())));
        browser_->scrollToAnchor(QString::number(context));
        show();
        raise();
    }

  private:
    QTextBrowser* browser_;
};

}  // namespace

void EndProgram() {
    if (EndHandler()) {
        EndHandler()();
        return;
    }
    // Release the engine first (an open transaction rolls back), then leave
    // at once: quitting the event loop would not unwind nested loops.
    if (FMain* main = FMain::Instance()) main->Release();
    std::fflush(nullptr);
    ::_exit(0);
}

void SetEndProgram(std::function<void()> handler) {
    EndHandler() = std::move(handler);
}

bool SingleFunctionMode() {
    return singleMode;
}

void SingleFunctionMode(bool on) {
    singleMode = on;
}

std::string HelpFile() {
    sysfuncs::CSettings s;
    s.OpenSettings("paydesk", "6.0");
    std::string res = s.ResourcePath().ToString();
    if (res.empty()) res = InstalledResources();
    if (res.back() != '/') res += '/';
    if (std::filesystem::exists(res + "Paydesk.html")) return res + "Paydesk.html";
    return res + "Default/Paydesk.html";
}

void OpenHelp(int context) {
    static QPointer<HelpWindow> window;
    if (!window) window = new HelpWindow;
    window->Show(context);
}

static BusyFilter& TheBusyFilter() {
    static BusyFilter* filter = new BusyFilter;
    return *filter;
}

Busy::Busy() {
    if (busyDepth++ == 0) {
        qApp->installEventFilter(&TheBusyFilter());
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

Busy::~Busy() {
    if (--busyDepth == 0) {
        qApp->removeEventFilter(&TheBusyFilter());
        QApplication::restoreOverrideCursor();
    }
}

bool Busy::Active() {
    return busyDepth > 0;
}

bool Main(const std::vector<std::string>& words) {
    // 1-6: identity, settings, splash, resources and help.
    payengine::CGlobals g;
    const std::string app = g.AppName(), version = g.AppVersion();
    sysforms::SetHelpOpener(OpenHelp);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sysfuncs::CSettings settings;
    settings.OpenSettings(app, version);
    auto splash = std::make_unique<sysforms::CSplash>();
    splash->ProductName(g.AppDescription());
    const int calculo =
        static_cast<int>(settings.GetSettings("General", "Calculo", "0").ToDouble());
    splash->ProductVersion(calculo == 1 ? "2008/2004/2001" : "2008");
    splash->ShowForm();
    QApplication::processEvents();
    if (settings.ResourcePath().ToString().empty()) settings.ResourcePath(InstalledResources());
    // A resource folder of the user's keeps the factory copies of this
    // version (new form files arrive; the user's own files stay).
    sysfuncs::RefreshFactoryCopies(InstalledResources() + "Default",
                                   settings.ResourcePath().ToString() + "Default");

    // 7: the logon; cancelling ends the program without a message.
    const CommandLine line = ParseCommandLine(words);
    sysforms::CLogon logon;
    bool logged = false;
    if (Guarded([&] {
            logon.OpenSettings(app, version);
            // A company file named by "-DB": its database password is asked
            // as the stored one's would be (never taken from the command
            // line, which every local user can read).
            if (line.dataBase && settings.DataBaseType() == sysfuncs::cmUseAccess) {
                std::string given = *line.dataBase;
                if (given.find(';') != std::string::npos)
                    throw sysfuncs::Error(5, "paydesk",
                                          "El nombre de la base de datos no es válido: " + given);
                try {
                    sysfuncs::CDataBase probe;
                    probe.OpenDB(given);
                } catch (const sysfuncs::Error& e) {
                    if (e.Number() != 3031) throw;
                    given += ";PWD=";
                }
                logon.DataBase(given);
            }
            splash.reset();
            logon.ShowForm();
            logged = logon.LogonOK();
        }) != Step::kDone ||
        !logged) {
        EndProgram();
        return false;
    }
    settings.DataBaseType(logon.DataBaseType());
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // 9-10: the database.
    std::string dataBase;
    if (Guarded([&] {
            dataBase = logon.DataBaseType() == sysfuncs::cmUseAccess
                           ? logon.DataBase()
                           : ChooseDataBase(line, logon.DataBaseType(), logon.DataBase());
        }) != Step::kDone) {
        EndProgram();
        return false;
    }

    // 11: the context and the company's keys. A failure here, and keys that
    // could not be read from an existing company, end the program: going on
    // would skip the key.
    auto* main = new FMain(dataBase);
    payengine::CAcceso keys;
    bool haveCompany = false;
    if (Guarded([&] {
            auto init = main->INIT();
            haveCompany = init->DBO().TableExist(init->GLB().TblControl());
            keys.INIT(init);
            if (haveCompany && !keys.Loaded())
                throw sysfuncs::Error(3112, "paydesk",
                                      "No se pudieron leer las claves de acceso de la empresa");
        }) != Step::kDone) {
        EndProgram();
        return false;
    }

    // 12: the access key: the user's for one function, else the administrator's.
    sysforms::CAccessDB access;
    access.CveAcceso(line.function ? keys.CveAccesoUSR() : keys.CveAccesoADM());
    access.CveAccesoADM(keys.CveAccesoADM());
    QApplication::restoreOverrideCursor();
    access.ShowForm();
    if (!access.LogonOK()) {
        EndProgram();
        return false;
    }

    // 13-15: one function's screen, or the main window.
    SingleFunctionMode(false);
    if (line.function) {
        const auto menu = FunctionMenu(*line.function);
        if (!menu) {
            EndProgram();
            return false;
        }
        SingleFunctionMode(true);
        // The main window's database check, which would run on its
        // activation, runs before the screen opens.
        main->CheckDatabase();
        if (!main->CompanyOpen()) {
            EndProgram();
            return false;
        }
        main->SelectMenu(menu->first, menu->second);
        return true;
    }
    main->show();
    return true;
}

}  // namespace paydesk
