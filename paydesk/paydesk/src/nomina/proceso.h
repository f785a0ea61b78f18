// The period cycle of a pay form: the payroll run with its trace, the
// close (with the accounting vouchers when the company has the link), the
// SDI update at a bimester's end and the annual close.
#pragma once

#include <memory>
#include <string>

#include "paydesk/screenbase.h"
#include "payengine/cierreanual.h"
#include "payengine/nomina.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace paydesk {

// The pay forms' names the main window lists, in order, that meet `keep`.
std::vector<std::string> PayForms(const std::function<bool(const std::string&)>& keep);
// The pay forms with a processed payroll not closed yet (status 5 to 9).
std::vector<std::string> ProcessedPayForms();

class FProceso : public ScreenBase {
  public:
    explicit FProceso(ScreenInfo info);
    // Shows the pay form at `index` of the list.
    void Select(int index);
    // "&Aceptar": runs the payroll; false when it did not end.
    bool Aceptar();
    // The trace of the last run ("" without one).
    const std::string& Trace() const { return trace_; }
    // The trace button: the trace in the report viewer.
    void VerRegistro();

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override { nomina_.reset(); }
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    bool Take(QLineEdit* field);
    std::string PayForm() const;
    std::unique_ptr<payengine::CNomina> nomina_;
    QComboBox* list_ = nullptr;
    QLabel *period_ = nullptr, *imss_ = nullptr, *status_ = nullptr;
    QGroupBox* params_ = nullptr;
    QLineEdit *days_ = nullptr, *factor_ = nullptr;
    QCheckBox *ajuste_ = nullptr, *genera_ = nullptr, *fechas_ = nullptr, *registro_ = nullptr;
    QPushButton *trace_button_ = nullptr, *ok_ = nullptr, *close_ = nullptr;
    std::string trace_;
    bool checking_ = false;
};

class FCierreNOM : public ScreenBase {
  public:
    explicit FCierreNOM(ScreenInfo info);
    // Shows the pay form at `index` and its voucher's concept and date.
    void Select(int index);
    // "&Aceptar": closes the selected pay form's period (with its vouchers
    // when the company has the accounting link); false when it did not.
    bool Aceptar();

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override { nomina_.reset(); }

  private:
    std::unique_ptr<payengine::CNomina> nomina_;
    QComboBox* list_ = nullptr;
    QGroupBox* voucher_ = nullptr;
    QLineEdit *reference_ = nullptr, *source_ = nullptr, *concept_ = nullptr;
    QDateEdit* date_ = nullptr;
    QRadioButton *byWorker_ = nullptr, *byDepartment_ = nullptr, *summary_ = nullptr;
    bool linked_ = false;
};

class FActSDI : public ScreenBase {
  public:
    explicit FActSDI(ScreenInfo info);
    // "&Aceptar": the SDI update of the selected pay form.
    bool Aceptar();

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override { engine_.reset(); }

  private:
    std::unique_ptr<payengine::CNomActSDI> engine_;
    QComboBox* list_ = nullptr;
    QDateEdit* date_ = nullptr;
};

class FCierreAnual : public ScreenBase {
  public:
    explicit FCierreAnual(ScreenInfo info);
    // "&Aceptar": asks, then closes the selected pay form's year.
    bool Aceptar();

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override { engine_.reset(); }

  private:
    std::unique_ptr<payengine::CCierreAnual> engine_;
    QComboBox* list_ = nullptr;
};

}  // namespace paydesk
