#include "fabout.h"
#include "../base/screenkit.h"

#include <sys/utsname.h>

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <cstdlib>

#include "paydesk/fmain.h"
#include "payengine/globals.h"
#include "sysforms/ferror.h"
#include "sysforms/prompts.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"

namespace paydesk {
namespace {

// The logo: a hand pointer; a click opens the product's web address.
class Logo : public QLabel {
  public:
    explicit Logo(const std::string& url) : url_(url) {
        setObjectName("picLogo");
        setText("<b style='font-size:28pt;color:#1f5fa8'>$</b>");
        setCursor(Qt::PointingHandCursor);
        setToolTip(Q(url));
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        if (!url_.empty()) QDesktopServices::openUrl(QUrl(Q(url_)));
    }

  private:
    std::string url_;
};

}  // namespace

std::string FAbout::VersionLine() {
    payengine::CGlobals g;
    return "Versión: (" + std::string(PAYDESK_VERSION) + ") - (" + g.SrvVersion() + ")";
}

std::string FAbout::Information() {
    std::string out;
    struct utsname u {};
    if (::uname(&u) == 0)
        out += "Sistema: " + std::string(u.sysname) + " " + u.release + " (" + u.machine + ")\r\n";
    out += "Qt: " + std::string(qVersion()) + "\r\n";
    if (FMain* main = FMain::Instance(); main && main->CompanyOpen()) {
        auto init = main->INIT();
        const int kind = init->DBO().DataBaseType();
        std::string server;
        try {
            if (kind == 4) {
                auto rs = init->DBO().OpenRS("SHOW server_version");
                if (!rs->IsEOF()) server = " " + rs->Fields(0).ToString();
            }
        } catch (const sysfuncs::Error&) {
        }
        out += std::string("Base de datos: ") +
               (kind == 2   ? "archivo de empresa (SQLCipher)"
                : kind == 4 ? "PostgreSQL" + server
                            : "ODBC") +
               "\r\n";
    }
    sysfuncs::CSettings s;
    s.OpenSettings("paydesk", "6.0");
    out += "Recursos: " + s.ResourcePath().ToString() + "\r\n";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    out += "Configuración: " +
           (config && *config ? std::string(config) : std::string(home ? home : "") + "/.config") +
           "/paydesk/\r\n";
    out += "Bitácora de errores: " + sysforms::ErrorLogPath("paydesk") + "\r\n";
    return sysfuncs::BlankSecrets(out);
}

FAbout::FAbout(const std::string& aboutText, QWidget* parent) : QDialog(parent) {
    payengine::CGlobals g;
    setObjectName("FAbout");
    setWindowTitle(Q("Acerca de " + g.AppDescription()));
    auto* grid = new QGridLayout(this);
    sysfuncs::CSettings s;
    s.OpenSettings(g.AppName(), g.AppVersion());
    grid->addWidget(new Logo(s.GetSettings("General", "WebAddress", "").ToString()), 0, 0, 2, 1);
    auto* title = new QLabel(Q(g.AppDescription() + " " + g.AppVersion()));
    title->setObjectName("lblTitle");
    title->setStyleSheet("font-weight: bold; font-size: 14pt");
    grid->addWidget(title, 0, 1);
    auto* version = new QLabel(Q(VersionLine()));
    version->setObjectName("lblVersion");
    grid->addWidget(version, 1, 1);
    auto* text = new QPlainTextEdit(Q(sysfuncs::BlankSecrets(aboutText)));
    text->setObjectName("txtAbout");
    text->setReadOnly(true);
    grid->addWidget(text, 2, 0, 1, 2);
    auto* warning = new QLabel(
        "Advertencia: Este programa está protegido por las leyes de derechos de autor. La "
        "reproducción o distribución no autorizadas de este programa, o de cualquier parte del "
        "mismo, puede dar lugar a sanciones civiles y penales.");
    warning->setWordWrap(true);
    grid->addWidget(warning, 3, 0, 1, 2);
    auto* ok = new QPushButton("Aceptar");
    ok->setObjectName("btnAceptar");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* info = new QPushButton("&Información...");
    info->setObjectName("btnInformacion");
    connect(info, &QPushButton::clicked, this, [] {
        sysforms::CurrentPrompts().Message(Information(), "Información del Sistema",
                                           sysforms::Icon::kInformation);
    });
    grid->addWidget(ok, 4, 1, Qt::AlignRight);
    grid->addWidget(info, 5, 1, Qt::AlignRight);
    setFixedSize(sizeHint().expandedTo(QSize(460, 320)));
}

}  // namespace paydesk
