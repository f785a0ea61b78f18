/*
 * Reports an error to the operator and returns the chosen action. GetUserAction builds one text,
 * appends it to the program's log, then shows the same text in a modal dialog, so the record
 * exists before the operator answers. Secrets are blanked while the text is built, which covers
 * both the log and the screen. Each button stores its action code before closing the dialog, and
 * the code is read once the dialog has ended.
 */
#include "sysforms/ferror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "sysforms/prompts.h"
#include "sysfuncs/strings.h"

namespace sysforms {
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
        // Customizing the hints and asking only for a title leaves out the close button.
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
        // Runs parallel to the actions above, so keep both in the same order. The codes are not
        // the indexes: the third button, at index 2, gives kQuit, which is 3.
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
                // showEvent uses this pointer without a check, so one of the results has to be
                // kContinue.
                continue_ = b;
            }
        }
        resize(520, 360);
    }
    int Result() const { return result_; }

  protected:
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        // Without this, focus would go to the first widget in tab order instead of the recommended
        // action.
        continue_->setFocus();
        CurrentPrompts().Beep();
    }
    // Esc and a close request arrive here without a button press, so the default answer is set
    // again.
    void reject() override {
        result_ = kContinue;
        QDialog::reject();
    }

  private:
    int result_ = kContinue;
    QPushButton* continue_ = nullptr;
};

}  // namespace

std::string ErrorText(const sysfuncs::Error& error, const std::string& detail,
                      const std::vector<std::pair<long, std::string>>& engineErrors) {
    std::string out = "Fuente del Error: " + error.Source() + "\r\n";
    // With a detail, the "Error-0:" heading separates it from the error itself; without one, the
    // number line directly follows the source, as in "[3059]-" and the description.
    if (!detail.empty()) out += "Detalle:\r\n" + detail + "\r\nError-0:\r\n";
    out += "[" + std::to_string(error.Number()) + "]-" + error.Description() + "\r\n";
    if (!engineErrors.empty()) {
        out += "Colección de Errores:\r\n";
        for (const auto& [number, text] : engineErrors)
            out += "[" + std::to_string(number) + "]-" + text + "\r\n";
    }
    // Blanking runs on the finished text, so the detail and the engine's messages are covered as
    // well as the description.
    return sysfuncs::BlankSecrets(out);
}

std::string ErrorLogPath(const std::string& program) {
    std::string state;
    // An empty variable counts as unset. With /home/u as HOME and program "nomina", the fallback
    // gives /home/u/.local/state/paydesk/nominaerr.log.
    if (const char* s = std::getenv("XDG_STATE_HOME"); s && *s) {
        state = s;
    } else {
        const char* home = std::getenv("HOME");
        state = std::string(home ? home : "") + "/.local/state";
    }
    return state + "/paydesk/" + program + "err.log";
}

bool AppendErrorLog(const std::string& path, const std::string& text) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // The error code overload does not throw; if the folder could not be made, the open below
    // fails and the result is false.
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // O_APPEND places each write at the current end of the file, so earlier entries are kept. The
    // 0600 mode applies only when this call creates the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string entry = std::string(stamp) + "\r\n" + text;
    bool ok = true;
    // A write may take only part of the entry: if 60 of 100 bytes go out, the next turn sends the
    // remaining 40 from offset 60. A result of zero or less ends the loop with false, and the part
    // already written stays in the log.
    for (size_t done = 0; ok && done < entry.size();) {
        const ssize_t w = ::write(fd, entry.data() + done, entry.size() - done);
        ok = w > 0;
        if (ok) done += static_cast<size_t>(w);
    }
    ::close(fd);
    return ok;
}

int GetUserAction(const std::string& appName, const std::string& appVersion,
                  const std::string& appDescription, const sysfuncs::Error& error,
                  const std::string& detail) {
    // The layer reports a driver's own diagnostics inside the description;
    // it keeps no separate collection to show.
    const std::string text = ErrorText(error, detail, {});
    // The result is ignored so that a log that cannot be written does not keep the error from
    // being shown.
    AppendErrorLog(ErrorLogPath(appName), text);
    // Takes off one override pointer, so a caller's hourglass does not stay over the dialog; with
    // none set, Qt does nothing.
    QApplication::restoreOverrideCursor();
    FError dialog("Error de Aplicación: " + appName + " " + appVersion + " - " + appDescription,
                  text);
    // The return value of exec only tells accepted from rejected, and all three buttons accept, so
    // the answer comes from Result.
    dialog.exec();
    return dialog.Result();
}

}  // namespace sysforms
