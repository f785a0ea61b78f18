// "Acumulados": a worker's accumulated amounts by month or for the year,
// and the dialog that changes one month's amount of a concept.
#pragma once

#include <QDialog>

#include "paydesk/screenbase.h"
#include "payengine/acumulados.h"

class QComboBox;
class QLineEdit;
class QTreeWidget;

namespace paydesk {

class FAcum : public QDialog {
  public:
    explicit FAcum(QWidget* parent = nullptr);
    // concepto 0: a new amount of that worker and month; else loads it.
    void GetAcum(int trabID, int concepto, int mes);
    bool OK() const { return ok_; }
    bool Aceptar();

  private:
    payengine::CAcumulado acum_;
    QLineEdit *concept_, *amount_;
    bool ok_ = false, existing_ = false;
};

class FAcumView : public ScreenBase {
  public:
    explicit FAcumView(ScreenInfo info);
    // 0 the year, 1..12 a month.
    void Month(int month);
    void Buscar();
    void Agregar();
    void Cambiar();
    void Quitar();
    // The print button: the worker's accumulators of the month shown.
    void Imprimir();

  protected:
    void LoadScreen() override;

  private:
    bool Ready(const std::string& action);
    int worker_ = 0;
    QTreeWidget *workers_ = nullptr, *items_ = nullptr;
    QComboBox* months_ = nullptr;
};

}  // namespace paydesk
