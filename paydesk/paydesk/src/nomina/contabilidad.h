// The accounting link on the desktop: a worker's ledger accounts, the chart
// of accounts picker and the voucher proof report.
#pragma once

#include <QDialog>
#include <QFrame>
#include <memory>
#include <string>

#include "ledgerengine/ledger.h"
#include "paydesk/screenbase.h"
#include "payreports/poliza.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace paydesk {

// The chart of accounts as a tree under the ledger's company: accounts,
// their sub-accounts and so on, each level read when its node is first
// clicked. A double click on a node without children chooses it; Esc or a
// click elsewhere leaves with nothing; F3 reads the accounts again.
class FListCatCon : public QFrame {
  public:
    FListCatCon();
    // The ledger (also reads its company for the root).
    void INIT(std::shared_ptr<ledgerengine::CInitLedgra> con);
    // Shows the tree at `where` (global) until a choice or Esc; OK().
    bool Popup(const QPoint& where);
    bool OK() const { return ok_; }
    long NoCta() const { return parts_[0]; }
    long NoSCta() const { return parts_[1]; }
    long NoSSCta() const { return parts_[2]; }
    long NoAn() const { return parts_[3]; }
    const std::string& Descripcion() const { return descripcion_; }
    // The first level read again.
    void Reload();
    // Reads a node's children when it has none yet.
    void Expand(QTreeWidgetItem* item);
    // Chooses a node without children.
    bool Choose(QTreeWidgetItem* item);
    QTreeWidget* Tree() const { return tree_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
    QTreeWidget* tree_;
    bool ok_ = false;
    long parts_[4] = {0, 0, 0, 0};
    std::string descripcion_;
};

// "Cuentas Contables": the accounts each concept of a worker posts to, and
// the counter-accounts of the net pay and the special concepts.
class FTrabLedgra : public QDialog {
  public:
    FTrabLedgra(std::shared_ptr<ledgerengine::CInitLedgra> con, QWidget* parent = nullptr);
    // Loads the worker's accounts.
    void TrabID(int id, const std::string& name);
    bool OK() const { return ok_; }
    // Types one part (column 3..6) of a row of a grid (0 upper, 1 lower)
    // as the clerk would; false when refused (said).
    bool Type(int grid, int row, int column, const std::string& text);
    // An account chosen from the chart for the grid's current row.
    bool Pick(int grid);
    // "C&opiar Cuentas": the accounts of the worker in "&Numero:".
    bool Copiar();
    // "&Aceptar": checks and stores; false when refused.
    bool Aceptar();
    QTableWidget* Grid(int grid) const { return grid ? lower_ : upper_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    std::vector<payreports::CTrabLedgra>& Rows(int grid);
    void Fill();
    void Show(int grid, int row);
    std::shared_ptr<ledgerengine::CInitLedgra> con_;
    payreports::CCuentasTrabajador links_;
    QTableWidget *upper_, *lower_;
    QLabel* worker_;
    QLineEdit* other_;
    int trabID_ = 0;
    bool ok_ = false, filling_ = false;
};

// "Póliza Contable": the vouchers a processed payroll would post, as a
// report, by worker, department or in summary.
class FRepLedgra : public ScreenBase {
  public:
    explicit FRepLedgra(ScreenInfo info);
    // "&Aceptar": the report in the viewer; false when refused.
    bool Aceptar();

  protected:
    void LoadScreen() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Option();
    QComboBox* list_ = nullptr;
    QRadioButton *byWorker_ = nullptr, *byDepartment_ = nullptr, *summary_ = nullptr;
    QLineEdit *from_ = nullptr, *to_ = nullptr, *concept_ = nullptr;
};

}  // namespace paydesk
