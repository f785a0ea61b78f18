#include "paydesk/ferror.h"

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "paydesk/app.h"
#include "paydesk/shell.h"
#include "payengine/globals.h"
#include "sysforms/prompts.h"

namespace paydesk {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The dialog: no close box; Esc and the window manager's close give the
// default answer.
class FError : public QDialog {
  public:
    FError(const std::string& caption, const std::string& text) {
        setObjectName("FError");
        setWindowTitle(Q(caption));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setModal(true);
        auto* grid = new QGridLayout(this);
        auto* message = new QLabel(
            "Un error ha ocurrido y la opreración no puede ser completada. Por favor, seleccione "
            "la acción que desee tomar. Si no está seguro que hacer, escoja la acción "
            "seleccionada.");
        message->setWordWrap(true);
        grid->addWidget(message, 0, 0, 1, 2);
        auto* box = new QPlainTextEdit(Q(text));
        box->setObjectName("txtError");
        box->setReadOnly(true);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        grid->addWidget(box, 1, 0, 1, 2);
        const std::pair<const char*, const char*> actions[] = {
            {"btnRetry", "Ejecutar de nuevo la acción, en caso que esto sea temporal."},
            {"btnContinue", "Terminar la operación y continuar (recomendado)."},
            {"btnQuit", "Cerrar la aplicación."}};
        const int results[] = {kRetry, kContinue, kQuit};
        for (int i = 0; i < 3; ++i) {
            auto* b = new QPushButton;
            b->setObjectName(actions[i].first);
            b->setFixedSize(24, 24);
            grid->addWidget(b, 2 + i, 0);
            auto* label = new QLabel(actions[i].second);
            label->setBuddy(b);
            grid->addWidget(label, 2 + i, 1);
            const int result = results[i];
            connect(b, &QPushButton::clicked, this, [this, result] {
                result_ = result;
                accept();
            });
            if (result == kContinue) {
                b->setDefault(true);
                continue_ = b;
            }
        }
        resize(520, 360);
    }
    int Result() const { return result_; }

  protected:
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        continue_->setFocus();
        sysforms::CurrentPrompts().Beep();
    }
    void reject() override {
        result_ = kContinue;
        QDialog::reject();
    }

  private:
    int result_ = kContinue;
    QPushButton* continue_ = nullptr;
};

}  // namespace

int GetUserAction(const std::string& appName, const std::string& appVersion,
                  const std::string& appDescription, const sysfuncs::Error& error,
                  const std::string& detail) {
    // The layer reports a driver's own diagnostics inside the description;
    // it keeps no separate collection to show.
    const std::string text = ErrorText(error, detail, {});
    AppendErrorLog(ErrorLogPath(appName), text);
    QApplication::restoreOverrideCursor();
    FError dialog("Error de Aplicación: " + appName + " " + appVersion + " - " + appDescription,
                  text);
    dialog.exec();
    return dialog.Result();
}

Step Guarded(const std::function<void()>& step) {
    payengine::CGlobals g;
    for (;;) {
        try {
            step();
            return Step::kDone;
        } catch (const sysfuncs::Error& e) {
            const int action = GetUserAction(g.AppName(), g.AppVersion(), g.AppDescription(), e);
            if (action == kRetry) continue;
            if (action == kQuit) {
                EndProgram();
                return Step::kQuit;
            }
            return Step::kAbandoned;
        } catch (const std::exception& e) {
            const sysfuncs::Error wrapped(5, "paydesk", e.what());
            const int action =
                GetUserAction(g.AppName(), g.AppVersion(), g.AppDescription(), wrapped);
            if (action == kRetry) continue;
            if (action == kQuit) {
                EndProgram();
                return Step::kQuit;
            }
            return Step::kAbandoned;
        }
    }
}

}  // namespace paydesk
