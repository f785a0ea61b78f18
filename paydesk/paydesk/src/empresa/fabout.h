// The about box: the program's name and version, the company's database
// (without secrets) and status, and a few facts of the machine for support.
#pragma once

#include <QDialog>
#include <string>

namespace paydesk {

class FAbout : public QDialog {
  public:
    // `aboutText` is the main window's AboutText.
    FAbout(const std::string& aboutText, QWidget* parent = nullptr);
    // The version line: "Versión: (6.5.0) - (<server version>)".
    static std::string VersionLine();
    // What "&Información..." shows: system, toolkit, database, folders.
    static std::string Information();
};

}  // namespace paydesk
