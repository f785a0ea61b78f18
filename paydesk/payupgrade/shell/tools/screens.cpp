// Saves a picture of the migration window on a sample company, for review:
//   payupgrade_screens_tool DIR   (under Xvfb)
#include <QApplication>
#include <QDir>
#include <QLineEdit>

#include "payupgrade/fmain.h"
#include "sysfuncs/settings.h"
#include "testsupport/company.h"
#include "testsupport/oldcompany.h"
#include "testsupport/qtdrive.h"

// Exits with 2 when the folder is not given, 1 when the picture cannot be saved and 0 on success.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: payupgrade_screens_tool DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    testsupport::CompanyFiles files;
    const std::string connect = files.NewKeyedCompany("empresa.mdb", "clave");
    // The settings have to name the sample company before FMain is built, because the window opens
    // on it.
    sysfuncs::CSettings s;
    s.OpenSettings("paydesk", "6.0");
    s.DataBase(connect);
    s.DataBaseType(2);
    payupgrade::FMain w;
    // Only shown in the picture: nothing is accepted, so the path need not exist.
    w.findChild<QLineEdit*>("txtPath")->setText("/media/respaldo/ZARVO/EMP01/zarvo001.drv");
    return testsupport::SaveScreen(&w, dir, "payupgrade-main") ? 0 : 1;
}
