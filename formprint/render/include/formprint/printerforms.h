// The print-forms engine: loads a form file, fills it, and prints copies to
// printers (CUPS printers and a built-in PDF printer that is always there)
// and/or to a page image that is saved as a JPEG file and mailed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "formprint/model.h"
#include "sysfuncs/variant.h"

namespace formprint {

class CPrinterForms {
  public:
    CPrinterForms();
    ~CPrinterForms();
    CPrinterForms(const CPrinterForms&) = delete;
    CPrinterForms& operator=(const CPrinterForms&) = delete;

    // One or two destinations separated by "|": a printer's name, or
    // "SENDTO:" + image file name for the image target.
    std::string DeviceName() const;
    void DeviceName(const std::string& name);
    int FormsVertical() const;
    void FormsVertical(int value);
    int FormsHorizontal() const;
    void FormsHorizontal(int value);
    // The current printer's scale mode (0 when no destination is a printer).
    int16_t ScaleMode() const;
    void ScaleMode(int16_t mode);

    Variant ValueField(const std::string& key) const;
    void ValueField(const std::string& key, const Variant& value);
    // Instances of a repeated field ("(1)" appended when the name has no "(").
    int FieldCount(const std::string& name) const;
    std::string PicturePath(const std::string& key) const;
    void PicturePath(const std::string& key, const std::string& path);
    Variant ValueBarCode(const std::string& key) const;
    void ValueBarCode(const std::string& key, const Variant& value);
    int BarCodeCount(const std::string& name) const;

    // Finishes the document on every destination: printers send their job,
    // the image target is saved as a JPEG file and mailed.
    void EndDoc();
    // Every field back to its default value.
    void CleanValue();
    // Prints one copy of the form with the current values.
    void PrintForm();
    // The form file; assigning it locates (and, from "Default/", copies) and
    // parses it.
    Variant FileName() const;
    void FileName(const std::string& path);

    std::string MailAttachment() const;
    void MailAttachment(const std::string& v);
    std::string MailSubject() const;
    void MailSubject(const std::string& v);
    std::string MailText() const;
    void MailText(const std::string& v);
    std::string MailTo() const;
    void MailTo(const std::string& v);
    std::string DeviceFile() const;
    void DeviceFile(const std::string& v);

    // Settings of the printing layer (defaults from the
    // settings store, application "formprint", section "General"):
    // the mail program ("MailCommand", default "xdg-email"), the folder of
    // the built-in PDF printer ("PdfFolder", default the documents folder),
    // and whether that printer is offered ("BuiltinPdf", default 1).
    void MailCommand(const std::string& command);
    std::string MailCommand() const;
    void PdfFolder(const std::string& folder);
    std::string PdfFolder() const;
    // The name of the built-in PDF printer.
    static const char* kPdfPrinter;
    // The printers offered (CUPS printers, then the built-in PDF printer).
    std::vector<std::string> Printers() const;
    // The form as parsed (for inspection).
    const CForm& Form() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace formprint
