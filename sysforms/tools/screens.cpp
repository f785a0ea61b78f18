// Saves a picture of every shared dialog into a folder, for review:
//   sysforms_screens DIR      (run under Xvfb for the desktop look)
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include "dialogs_int.h"
#include "sysforms/progbar.h"
#include "sysforms/splash.h"
#include "testsupport/qtdrive.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sysforms_screens DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    bool ok = true;

    sysforms::FLogon logon;
    logon.Settings("Nomina", "6.5", "/home/nomina/empresa.mdb");
    logon.UserName("capturista");
    ok &= testsupport::SaveScreen(&logon, dir, "logon");

    sysforms::FOpenDB open;
    open.Load("/home/nomina/empresa.mdb", "", "");
    ok &= testsupport::SaveScreen(&open, dir, "opendb");

    sysforms::FNewPwd pwd;
    ok &= testsupport::SaveScreen(&pwd, dir, "newpwd");

    sysforms::FODBCLogon odbc;
    sysfuncs::CODBCConnectParts parts;
    parts.Connect(
        "ODBC;Driver=PostgreSQL Unicode;Server=nomina.local;UID=nomina;PWD=;"
        "Database=empresa;");
    odbc.Connect(parts);
    ok &= testsupport::SaveScreen(&odbc, dir, "odbclogon");

    sysforms::FAccessDB access;
    ok &= testsupport::SaveScreen(&access, dir, "accessdb");

    sysforms::CProgBar bar;
    bar.Caption("Cálculo de nómina");
    bar.CaptionBar("Calculando trabajador 120 de 300...");
    bar.AllowCancel(true);
    bar.ShowForm();
    bar.ProgessBarValue(40);
    ok &= testsupport::SaveScreen(bar.Window(), dir, "progress");

    sysforms::CSplash splash;
    splash.ProductName("paydesk Nómina");
    splash.ProductVersion("6.5");
    splash.ProductState("Versión de evaluación");
    ok &= testsupport::SaveScreen(splash.Window(), dir, "splash");
    return ok ? 0 : 1;
}
