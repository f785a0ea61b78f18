// "Fórmulas de Nómina" and "Salario Diario Integrado": the company's two
// ordered formula lists, browsed, edited one formula at a time with its
// explanation, and stored whole.
#pragma once

#include <memory>
#include <optional>

#include "paydesk/screenbase.h"
#include "payengine/formulas.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace paydesk {

class FFormulas : public ScreenBase {
  public:
    // `imss`: the SDI formulas (no pay form, shift or type).
    FFormulas(ScreenInfo info, bool imss);
    void Agregar();
    void Cambiar();
    void Quitar();
    // The frame's "&Aceptar" and "&Cancelar".
    void FrameAceptar();
    void FrameCancelar();
    // The screen's "&Aceptar": stores the whole list and closes.
    void Aceptar();
    bool Editing() const { return editing_; }

  protected:
    void LoadScreen() override;
    void closeEvent(QCloseEvent* e) override;

  private:
    struct Shown {
        std::string formaPago = "t", tipo = "t", expresion;
        int turno = 0;
    };
    void ShowSelected();
    void ShowFields(const Shown& s);
    Shown Of(int position) const;  // 1-based
    void Fill(QTreeWidgetItem* item, const Shown& s);
    void Mode(bool editing);
    bool TakeExpression();
    void Explain();
    std::string Title() const { return imss_ ? "Salario Diario Integrado" : "Fórmulas de Nómina"; }
    void Refuse(const std::string& text, const std::string& title);

    bool imss_;
    payengine::CFormulasNOM nom_;
    payengine::CFormulasIMSS sdi_;
    std::string loaded_;  // the stored list when loaded
    bool editing_ = false, adding_ = false, closing_ = false;
    Shown snapshot_;
    std::shared_ptr<payengine::CFormulaNOM> newNom_;
    std::shared_ptr<payengine::CFormulaIMSS> newSdi_;
    QTreeWidget *list_ = nullptr, *concepts_ = nullptr;
    QComboBox *formaPago_ = nullptr, *tipo_ = nullptr;
    QSpinBox* turno_ = nullptr;
    QLineEdit* expresion_ = nullptr;
    QLabel* explicacion_ = nullptr;
};

}  // namespace paydesk
