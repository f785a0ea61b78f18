// repview: shows, searches, saves and prints a text report.
//   repview FILE [1 APPLICATION VERSION] [-s MODULE] [-p]
#include <QApplication>
#include <string>
#include <vector>

#include "viewer.h"

int main(int argc, char** argv) {
    // Taken before the toolkit sees them: it would consume options it knows.
    const std::vector<std::string> args(argv + 1, argv + argc);
    QApplication app(argc, argv);
    repview::CViewer viewer;
    if (const auto code = viewer.Start(args)) return *code;
    return QApplication::exec();
}
