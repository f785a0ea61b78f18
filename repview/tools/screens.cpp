// Saves a picture of the viewer with two panes and a found text, and of its
// dialogs, into a folder for review:  repview_screens DIR  (under Xvfb).
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <cstdio>
#include <fstream>

#include "formprint/printers.h"
#include "reportview.h"
#include "testsupport/qtdrive.h"
#include "viewer.h"

namespace {

// A payroll listing of the look the text report writer gives.
void WriteSample(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    const char* names[] = {"ALVAREZ RUIZ MARIA ELENA", "BARRERA SOTO JOSE LUIS",
                           "CASTILLO NUNEZ ANA SOFIA", "DOMINGUEZ PAZ RAUL",
                           "ESPINOZA LARA CARMEN",     "FUENTES ORTIZ HECTOR"};
    out << "                      INDUSTRIAS DEL NORTE, S.A. DE C.V.\r\n"
        << "INO850101AB1                 AV. REFORMA 100, MONTERREY              "
           "NL\r\n"
        << "LISTADO DE NOMINA         Periodo Q 23  del 01/Dic/2025 al 15/Dic/2025\r\n"
        << "------------------------------------------------------------------------------"
           "--------------------------------------------\r\n";
    for (int i = 0; i < 240; ++i) {
        // A row comes to 126 characters with these widths and amounts, so it fits with room to
        // spare; snprintf would cut a longer one and lose its CR LF.
        char line[200];
        std::snprintf(line, sizeof line,
                      "%5d  %-32s  Sueldo       %10.2f   ISR          %9.2f   IMSS  %8.2f   "
                      "Neto %10.2f\r\n",
                      100 + i, names[i % 6], 7500.0 + i * 12.5, 640.25 + i, 198.03 + i * 0.1,
                      6661.72 + i * 11.3);
        out << line;
        // A form feed on its own line follows every 55th row (i = 54, 109, 164, 219), so the 240
        // rows make four full pages and a last one of 20.
        if (i % 55 == 54) out << "\f\r\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Built before the argument check because Qt takes its own options out of argc and argv; what
    // remains is the folder.
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: repview_screens DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const std::string sample = QDir::tempPath().toStdString() + "/1459.TMP";
    WriteSample(sample);

    repview::CommandLine cmd;
    cmd.ok = true;
    cmd.file = sample;
    cmd.deleteFlag = 1;
    repview::ViewerState state(cmd);
    state.table.Load(sample);
    state.printer = formprint::kBuiltinPdfPrinter;
    repview::FMain window(&state);
    window.resize(1000, 560);
    window.show();
    // Lets the pending show and layout events run, since the divider below is computed from the
    // view's real width.
    QApplication::processEvents();
    repview::ReportView* view = window.View();
    // Multiplying before dividing keeps the integer percentage: a width of 1000 gives 580.
    view->SetDivider(view->width() * 58 / 100);
    view->SetHorizontalOffset(1, 60);
    const auto found = state.table.Find("CASTILLO NUNEZ", 20, true);
    // 14 is the length of "CASTILLO NUNEZ"; change it together with the text searched for above.
    view->ShowFound(found.line, found.column, 14);
    bool ok = testsupport::SaveScreen(&window, dir, "repview");

    repview::FBusqueda find("CASTILLO", true);
    // The call stands on the right of &=, so it runs even after a failed picture, and one failure
    // is enough for exit status 1.
    ok &= testsupport::SaveScreen(&find, dir, "repview-busqueda");
    repview::FImprimir printer(formprint::SystemPrinters(), state.printer, state.font);
    ok &= testsupport::SaveScreen(&printer, dir, "repview-imprimir");
    window.close();
    std::remove(sample.c_str());
    return ok ? 0 : 1;
}
