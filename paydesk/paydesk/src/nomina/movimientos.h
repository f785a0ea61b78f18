// "Movimientos de Tiempos" and "Movimientos Varios": the period's captured
// movements of one pay form, one view and one dialog for both kinds.
#pragma once

#include <QDialog>
#include <memory>

#include "paydesk/screenbase.h"
#include "payengine/movimientos.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace paydesk {

class FListCateg;
class FListConc;
class FListDepto;
class FListTrab;

class FMovDialog : public QDialog {
  public:
    // `time`: a time movement (worker, concept, department, category and
    // time), else a value movement (worker, concept, amount).
    FMovDialog(bool time, const std::string& payForm, QWidget* parent = nullptr);
    ~FMovDialog() override;
    // A new movement with trabID 0; else loads it (the key fields locked).
    void GetMov(int trabID, int concepto, const std::string& depto, const std::string& categoria);
    bool OK() const { return ok_; }
    const payengine::CMovimiento& Movimiento() const { return mov_; }
    // The looked-up names shown beside the worker and the concept.
    std::string NombreTrabajador() const;
    std::string DescripcionConcepto() const;
    bool Aceptar();
    // F2 in a key field: its picker under it.
    void Pick(QLineEdit* field);

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    bool Take(QLineEdit* field);
    bool time_;
    bool existing_ = false, ok_ = false, checking_ = false;
    payengine::CMovimiento mov_;
    QLineEdit *trab_, *concepto_, *depto_ = nullptr, *categ_ = nullptr, *amount_;
    QLabel *trabName_, *conceptName_, *categName_ = nullptr;
    std::unique_ptr<FListTrab> trabs_;
    std::unique_ptr<FListConc> concepts_;
    std::unique_ptr<FListDepto> deptos_;
    std::unique_ptr<FListCateg> categs_;
};

class FMovView : public ScreenBase {
  public:
    FMovView(ScreenInfo info, bool time);
    void Agregar();
    void Cambiar();
    void Quitar();
    // The selected pay form's letter.
    std::string PayForm() const;
    // "&Listado...": the listing of the pay form in the report viewer.
    void Listado();

    void Reload();

  protected:
    void LoadScreen() override;

  private:
    void Fill(QTreeWidgetItem* item, const FMovDialog& d);
    std::string Title() const;
    bool time_;
    QComboBox* payForms_ = nullptr;
    QTreeWidget* list_ = nullptr;
};

}  // namespace paydesk
