// "Incapacidades": the IMSS incapacities of one pay form's workers, and the
// dialog that records one.
#pragma once

#include <QDialog>
#include <memory>

#include "paydesk/screenbase.h"
#include "payengine/movimientos.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace paydesk {

class FListTrab;

class FIncap : public QDialog {
  public:
    FIncap(const std::string& payForm, QWidget* parent = nullptr);
    ~FIncap() override;
    // trabID 0: a new incapacity; else loads it.
    void GetIncap(int trabID, const std::string& folio);
    bool OK() const { return ok_; }
    bool Aceptar();
    // F2 or the small button: the worker picker under the field.
    void Pick();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    bool TakeWorker();
    payengine::CIncapacidad incap_;
    std::unique_ptr<FListTrab> workers_;
    QLineEdit *worker_, *folio_, *dias_;
    QLabel* name_;
    QDateEdit* inicio_;
    bool ok_ = false, checking_ = false;
};

class FIncapView : public ScreenBase {
  public:
    explicit FIncapView(ScreenInfo info);
    void Reload();
    void Agregar();
    void Cambiar();
    void Quitar();

  protected:
    void LoadScreen() override;

  private:
    std::string PayForm() const;
    // "&Listado...": the listing of the pay form in the report viewer.
    void Listado();

    QComboBox* payForms_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

}  // namespace paydesk
