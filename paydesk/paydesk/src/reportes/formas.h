// The reports printed on forms: the device choice "Enviar a:", and the
// payroll receipts and time cards of a processed payroll.
#pragma once

#include <QDialog>
#include <memory>

#include "formprint/printerforms.h"
#include "paydesk/screenbase.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace paydesk {

// "Enviar a:": a printer (the system's, or the built-in PDF one) or the
// mail, and with Dispositivo2 a second destination.
class FPrinter : public QDialog {
  public:
    explicit FPrinter(QWidget* parent = nullptr);
    // One name, or two separated by "|" (a "|" after the first character).
    void PrinterName(const std::string& name);
    // The choice ("SENDTO:" for the mail); the current printer before a
    // confirmation.
    std::string PrinterName() const;
    // Shows the second list until the dialog closes.
    void Dispositivo2(bool on);
    bool OK() const { return ok_; }
    void Aceptar();

  protected:
    void hideEvent(QHideEvent* e) override;

  private:
    QComboBox *first_, *second_;
    QLabel* secondLabel_;
    std::string chosen_;
    bool ok_ = false, two_ = false;
};

// "Recibos de Nómina" and "Tarjeta Reloj".
class FRepForma : public ScreenBase {
  public:
    enum class Kind { kRecibos, kTarjetas };
    FRepForma(ScreenInfo info, Kind kind);
    // "&Aceptar": prints (or mails, one worker a message); false when refused.
    bool Aceptar();
    // "&Prueba": three dummy receipts to align the paper.
    bool Prueba();
    // "&Enviar a...": the device dialog; a choice is kept.
    void EnviarA();
    // Where the forms go now.
    std::string Device() const { return engine_ ? engine_->DeviceName() : ""; }
    void Device(const std::string& device);

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override { engine_.reset(); }

  private:
    const char* Section() const { return kind_ == Kind::kRecibos ? "ReciboNom" : "TarjetaReloj"; }
    void Range();
    bool Print(bool test);
    Kind kind_;
    std::unique_ptr<formprint::CPrinterForms> engine_;
    QComboBox* list_ = nullptr;
    QLineEdit *period_ = nullptr, *start_ = nullptr, *end_ = nullptr;
    QRadioButton *byWorker_ = nullptr, *byDepartment_ = nullptr;
    QLineEdit *from_ = nullptr, *to_ = nullptr, *comment_ = nullptr;
    QCheckBox* byName_ = nullptr;
};

class FRepRecNom : public FRepForma {
  public:
    explicit FRepRecNom(ScreenInfo info) : FRepForma(std::move(info), Kind::kRecibos) {}
};
class FRepTReloj : public FRepForma {
  public:
    explicit FRepTReloj(ScreenInfo info) : FRepForma(std::move(info), Kind::kTarjetas) {}
};

// "Formas del IMSS": the AFIL-02, AFIL-03 and AFIL-04 notices of a pay
// form's workers, printed or mailed one worker a message.
class FRepIMSS : public ScreenBase {
  public:
    explicit FRepIMSS(ScreenInfo info);
    // Chooses the form (0 AFIL-02, 1 AFIL-03, 2 AFIL-04) and loads its file.
    void Forma(int which);
    bool Aceptar();
    bool Prueba();
    void EnviarA();
    std::string Device() const { return engine_ ? engine_->DeviceName() : ""; }
    void Device(const std::string& device);

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override { engine_.reset(); }

  private:
    bool Print(bool test);
    std::unique_ptr<formprint::CPrinterForms> engine_;
    int forma_ = 0;
    QComboBox* list_ = nullptr;
    QLineEdit *from_ = nullptr, *to_ = nullptr, *signer_ = nullptr, *position_ = nullptr;
    QDateEdit* date_ = nullptr;
};

}  // namespace paydesk
