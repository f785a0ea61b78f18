// "PyD Fijas": a worker's fixed earnings and deductions (loans, FONACOT,
// savings), listed by range of concepts and edited one item at a time.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

#include "paydesk/screenbase.h"
#include "payengine/movimientos.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeWidget;

namespace paydesk {

class FPyD : public QDialog {
  public:
    // Concepts from..to of the view's range.
    FPyD(int from, int to, QWidget* parent = nullptr);
    // concepto 0: a new item of that worker; else loads the item.
    void GetPyD(int trabID, int concepto, int folio);
    bool OK() const { return ok_; }
    bool Aceptar();

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    bool Take(QWidget* field);
    payengine::CPyDFija item_;
    QLabel* worker_;
    QComboBox* concept_;
    QLineEdit* folio_;
    std::map<QWidget*, std::function<void()>> take_, show_;
    bool ok_ = false, checking_ = false;
};

class FPyDView : public ScreenBase {
  public:
    explicit FPyDView(ScreenInfo info);
    // "&Buscar >>": the selected worker's items of the chosen range.
    void Buscar();
    void Agregar();
    void Cambiar();
    void Quitar();
    // 0 earnings, 1 deductions, 2 special.
    void Range(int which);

  protected:
    void LoadScreen() override;

  private:
    std::pair<int, int> Concepts() const;
    int worker_ = 0;
    QTreeWidget *workers_ = nullptr, *items_ = nullptr;
    QRadioButton* ranges_[3] = {};
};

}  // namespace paydesk
