// "Listado de Trabajadores": the worker listing whose columns, order and
// conditions the clerk chooses, kept in definition files.
#pragma once

#include "paydesk/screenbase.h"
#include "payreports/trabajadores.h"

class QComboBox;
class QLineEdit;
class QListWidget;

namespace paydesk {

class FRepTrab : public ScreenBase {
  public:
    explicit FRepTrab(ScreenInfo info);
    // "Agregar >>": the selected field with the typed order and condition
    // (and, for "Acumulado", the concept and period); false when refused.
    bool Agregar();
    // "<< Quitar": the selected chosen entry goes back, its order and
    // condition to their boxes.
    bool Quitar();
    // "&Guardar Def..." / "&Abrir Def...": through a file box.
    bool GuardarDef();
    bool AbrirDef();
    // "&Imprimir...": the listing in the report viewer.
    bool Imprimir();

  protected:
    void LoadScreen() override;

  private:
    void Refill();
    payreports::CListadoTrabajadores listing_;
    QListWidget *fields_ = nullptr, *chosen_ = nullptr;
    QLineEdit *order_ = nullptr, *condition_ = nullptr;
    QComboBox *concept_ = nullptr, *period_ = nullptr;
};

}  // namespace paydesk
