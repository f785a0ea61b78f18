// paydesk: the payroll desktop program. Everything but starting it lives
// in the screens library.
#include <QApplication>

#include "paydesk/app.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("paydesk");
    QApplication::setDesktopFileName("paydesk");
    std::vector<std::string> words;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        words.push_back(args[i].toStdString());
    if (!paydesk::Main(words)) return 0;
    return app.exec();
}
