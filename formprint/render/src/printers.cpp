#include "formprint/printers.h"

#include "printers_int.h"

#include <QPrinterInfo>
#include <QStandardPaths>
#include <cstdlib>
#include <filesystem>

#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"

namespace formprint {

sysfuncs::Variant Setting(const char* key) {
    sysfuncs::CSettings s;
    s.OpenSettings("formprint", "1.0");
    return s.GetSettings("General", key);
}

std::string TempFolder() {
    for (const char* var : {"TEMP", "TMP", "TMPDIR"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "/tmp";
}

std::string FileNameOnly(const std::string& name) {
    std::string out = name;
    for (char& ch : out)
        if (ch == '/' || ch == '\\' || ch == '\0') ch = '_';
    return out == "." || out == ".." ? "_" : out;
}

bool BuiltinPdfOffered() {
    const sysfuncs::Variant v = Setting("BuiltinPdf");
    return v.IsEmpty() || v.ToString() != "0";
}

std::vector<std::string> SystemPrinters() {
    std::vector<std::string> out;
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        out.push_back(name.toStdString());
    if (BuiltinPdfOffered()) out.push_back(kBuiltinPdfPrinter);
    return out;
}

std::string CurrentPrinter() {
    const QString def = QPrinterInfo::defaultPrinterName();
    if (!def.isEmpty()) return def.toStdString();
    return BuiltinPdfOffered() ? kBuiltinPdfPrinter : "";
}

std::string PdfPrinterFile(const std::string& docName, const std::string& folder) {
    std::string dir = folder;
    if (dir.empty()) {
        const sysfuncs::Variant v = Setting("PdfFolder");
        if (!v.IsEmpty()) dir = v.ToString();
    }
    if (dir.empty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
    if (dir.empty()) dir = TempFolder();
    std::filesystem::create_directories(dir);
    const std::string name = FileNameOnly(docName.empty() ? "Documento" : docName);
    return dir + "/" + name +
           (sysfuncs::FindNoCase(name, ".pdf") == std::string::npos ? ".pdf" : "");
}

}  // namespace formprint
