// The files for IMSS's contribution program (SUA) and for the bank.
#pragma once

#include "paydesk/screenbase.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace paydesk {

// "Sistema Único de Autodeterminación": the workers, affiliation and
// movements files for a range of movement dates.
class FRepSUA : public ScreenBase {
  public:
    explicit FRepSUA(ScreenInfo info);
    // "&Aceptar": writes the files and closes; false when refused.
    bool Aceptar();

  protected:
    void LoadScreen() override;

  private:
    QDateEdit *from_ = nullptr, *to_ = nullptr;
    QLineEdit *workers_ = nullptr, *movements_ = nullptr, *affiliation_ = nullptr;
    QRadioButton* construction_ = nullptr;
    QCheckBox* onlyWorkers_ = nullptr;
    QLabel* monthEnd_ = nullptr;
};

// "Envío a Bancos": the net pay of a processed payroll as the bank's file,
// written through one of the style sheets.
class FReptBanco : public ScreenBase {
  public:
    explicit FReptBanco(ScreenInfo info);
    // "&Aceptar": writes the bank file; false when refused.
    bool Aceptar();

  protected:
    void LoadScreen() override;

  private:
    QComboBox *list_ = nullptr, *bank_ = nullptr, *sheet_ = nullptr;
    QLineEdit* output_ = nullptr;
    std::vector<std::string> sheets_;
};

}  // namespace paydesk
