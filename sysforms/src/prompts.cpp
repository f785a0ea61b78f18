/*
 * Puts the modal questions of the program behind one replaceable object. Callers go through
 * CurrentPrompts(), which yields the object given to SetPrompts or, failing that, a built-in one
 * that opens Qt dialogs. Each dialog method blocks until the operator answers, and a cancelled
 * text or file dialog comes back as nullopt. The help button depends on separate shared state, the
 * function stored by SetHelpOpener.
 */
#include "sysforms/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace sysforms {

namespace {

Prompts defaultPrompts;
// Not owned: whoever installs an object keeps it alive until another one, or null, replaces it.
Prompts* current = nullptr;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

QMessageBox::Icon IconOf(Icon icon) {
    switch (icon) {
        case Icon::kInformation:
            return QMessageBox::Information;
        case Icon::kWarning:
            return QMessageBox::Warning;
        case Icon::kError:
            return QMessageBox::Critical;
        case Icon::kQuestion:
            return QMessageBox::Question;
        case Icon::kNone:
            break;
    }
    return QMessageBox::NoIcon;
}

QString FilterOf(const std::string& filter) {
    QStringList lines;
    for (const auto& l : FilterLines(filter))
        lines << Q(l);
    // Qt separates name filters with two semicolons, where the incoming string uses bars.
    return lines.join(";;");
}

}  // namespace

std::vector<std::string> FilterLines(const std::string& filter) {
    // "Text (*.x)|*.x|Other (*.y)|*.y": the descriptions carry the patterns.
    std::vector<std::string> out, parts;
    size_t from = 0;
    // Each round cuts the text up to the next bar; the rest after the last bar is added below, so
    // an empty filter still gives one empty part.
    for (size_t bar; (bar = filter.find('|', from)) != std::string::npos; from = bar + 1)
        parts.push_back(filter.substr(from, bar - from));
    parts.push_back(filter.substr(from));
    // Parts come in pairs of description and pattern. "A (*.x)|*.x|B|*.y" gives "A (*.x)" and "B
    // (*.y)": the second description has no parenthesis, so its pattern is appended.
    for (size_t i = 0; i < parts.size(); i += 2) {
        std::string line = parts[i];
        if (i + 1 < parts.size() && line.find('(') == std::string::npos)
            line += " (" + parts[i + 1] + ")";
        // Drops the empty part left by an empty filter or a trailing bar.
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

namespace {
std::function<void(int)>& HelpOpener() {
    // A local static is built on first use, so an opener can be set even from another file's
    // static initialiser.
    static std::function<void(int)> open;
    return open;
}
}  // namespace

void SetHelpOpener(std::function<void(int)> open) {
    HelpOpener() = std::move(open);
}

Answer Prompts::Message(const std::string& text, const std::string& title, Icon icon,
                        Buttons buttons, int helpContext) {
    const bool yesNo = buttons != Buttons::kOk;
    QMessageBox box(IconOf(icon), Q(title), Q(text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    QApplication::activeWindow());
    if (yesNo) {
        box.button(QMessageBox::Yes)->setText("&Sí");
        box.button(QMessageBox::No)->setText("&No");
        if (buttons == Buttons::kYesNoHelp) {
            // Enter on the variant with help answers no unless the operator moves the focus.
            box.setDefaultButton(QMessageBox::No);
            // Help opens the book and leaves the question up.
            QPushButton* help = box.addButton("Ay&uda", QMessageBox::HelpRole);
            // Removes the connections addButton() made, through which a click would close the box
            // and end exec().
            help->disconnect();
            QObject::connect(help, &QPushButton::clicked, [helpContext] {
                // With no opener set, the click does nothing.
                if (HelpOpener()) HelpOpener()(helpContext);
            });
        }
    } else {
        box.button(QMessageBox::Ok)->setText("Aceptar");
    }
    const int r = box.exec();
    if (buttons == Buttons::kOk) return Answer::kOk;
    // Whatever ends the box other than the yes button counts as no.
    return r == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

std::optional<std::string> Prompts::Input(const std::string& prompt, const std::string& title,
                                          const std::string& initial) {
    bool ok = false;
    const QString s = QInputDialog::getText(QApplication::activeWindow(), Q(title), Q(prompt),
                                            QLineEdit::Normal, Q(initial), &ok);
    // Tells a cancel apart from an accepted empty text, which is returned as "".
    if (!ok) return std::nullopt;
    return s.toStdString();
}

std::optional<std::string> Prompts::Secret(const std::string& prompt, const std::string& title) {
    bool ok = false;
    const QString s = QInputDialog::getText(QApplication::activeWindow(), Q(title), Q(prompt),
                                            QLineEdit::Password, QString(), &ok);
    if (!ok) return std::nullopt;
    return s.toStdString();
}

std::optional<std::string> Prompts::OpenFile(const FileBox& box) {
    QFileDialog dialog(QApplication::activeWindow(), Q(box.title), Q(box.start),
                       FilterOf(box.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile lets the operator type the name of a file that does not exist yet.
    dialog.setFileMode(box.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!box.start.empty()) dialog.selectFile(Q(box.start));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // Neither file mode allows a multiple selection, so the first entry is the whole answer.
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> Prompts::SaveFile(const FileBox& box) {
    QFileDialog dialog(QApplication::activeWindow(), Q(box.title), Q(box.start),
                       FilterOf(box.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's option is the negative of the field: overwritePrompt true leaves the confirmation on.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !box.overwritePrompt);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

void Prompts::Beep() {
    QApplication::beep();
}

Prompts& CurrentPrompts() {
    return current ? *current : defaultPrompts;
}

void SetPrompts(Prompts* prompts) {
    current = prompts;
}

}  // namespace sysforms
