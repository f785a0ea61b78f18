// payupgrade: brings a company of the old DOS product into a company
// database. Everything but starting it lives in its libraries.
#include <QApplication>
#include <clocale>

#include "payupgrade/fmain.h"

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication app(argc, argv);
    QApplication::setApplicationName("payupgrade");
    std::vector<std::string> words;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i)
        words.push_back(args[i].toStdString());
    if (!payupgrade::StartUp(words)) return 0;
    return app.exec();
}
