// "Impuestos": the monthly and annual tariffs and the monthly subsidy table,
// edited in a grid or pasted from a spreadsheet, stored whole.
#pragma once

#include "paydesk/screenbase.h"
#include "payengine/catalogos.h"

class QComboBox;
class QTableWidget;

namespace paydesk {

class FImptos : public ScreenBase {
  public:
    explicit FImptos(ScreenInfo info);
    // Shows table `index` of the list (0 monthly tax, 1 monthly subsidy,
    // 2 annual tax), storing the shown one first when it changed; false
    // (the shown table stays) when that store failed.
    bool Select(int index);
    // "Importar del Portapapeles".
    void Paste();
    // Stores the shown table when it changed; false when the store failed.
    bool Store();
    bool Modified() const { return modified_; }

  protected:
    void LoadScreen() override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void Show();
    void CellChanged(int row, int column);
    void DeleteRow(int row);
    bool eventFilter(QObject* watched, QEvent* e) override;

    payengine::CTablaImpuestos table_;
    QComboBox* tables_ = nullptr;
    QTableWidget* grid_ = nullptr;
    int shown_ = -1;
    bool modified_ = false, filling_ = false;
};

}  // namespace paydesk
