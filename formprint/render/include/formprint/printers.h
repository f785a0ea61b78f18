// The printers every printing program of the system offers, the same list
// everywhere: the system's (CUPS) printers, then a built-in PDF printer, so
// there is always a printer. Settings of application "formprint", section
// "General": "BuiltinPdf" ("0" hides the PDF printer) and "PdfFolder" (where
// it writes; default the documents folder, else the temporary folder).
#pragma once

#include <string>
#include <vector>

namespace formprint {

// The name of the built-in PDF printer.
inline constexpr const char* kBuiltinPdfPrinter = "PDF";

// The printers offered, system printers first.
std::vector<std::string> SystemPrinters();
// The system's current printer: its default printer, else the PDF printer
// when offered, else "".
std::string CurrentPrinter();
// True when the built-in PDF printer is offered.
bool BuiltinPdfOffered();
// The file the PDF printer writes for a document: `folder` (when empty, the
// setting) + the document name as one file name + ".pdf" unless it ends so.
// Creates the folder.
std::string PdfPrinterFile(const std::string& docName, const std::string& folder = "");

}  // namespace formprint
