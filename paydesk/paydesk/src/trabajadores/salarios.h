// "Cambios de Salarios": a worker's new base pay and SDI, every worker of a
// category at the category's pay, or a pay form's workers by a percentage.
#pragma once

#include <memory>

#include "paydesk/screenbase.h"
#include "payengine/salarios.h"

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace paydesk {

class FSalarios : public ScreenBase {
  public:
    explicit FSalarios(ScreenInfo info);

    // "Por Trabajador": loads the list's current worker into the frame.
    void CargarTrabajador();
    // "&Cambiar": stores the frame's new values, then the next worker.
    // False when a value or the store was refused.
    bool Cambiar();
    // "&Siguiente": the next worker, nothing stored.
    void Siguiente();
    // "Por Categoria": the list's current category into its frame.
    void CargarCategoria();
    // "Aceptar" of the category and percentage tabs; false when refused.
    bool AceptarCategoria();
    bool AceptarPorcentaje();

  protected:
    void LoadScreen() override;
    void ReleaseEngine() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    QWidget* PorTrabajador();
    QWidget* PorCategoria();
    QWidget* PorPorcentaje();
    // Reads an amount field; "Debe alimentar un número" otherwise.
    bool Number(QLineEdit* field, sysfuncs::Currency* out);
    // Runs a group or worker change with the tab strip off.
    bool Run(const std::function<void()>& change);
    payengine::CSalarios& Engine();

    std::unique_ptr<payengine::CSalarios> engine_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget *workers_ = nullptr, *categories_ = nullptr;
    QGroupBox *worker_ = nullptr, *category_ = nullptr;
    QLabel *number_ = nullptr, *name_ = nullptr, *categoryName_ = nullptr;
    QLineEdit *pbNow_ = nullptr, *sdiNow_ = nullptr, *pbNew_ = nullptr, *sdiNew_ = nullptr;
    QDateEdit *date_ = nullptr, *categoryDate_ = nullptr, *percentDate_ = nullptr;
    QRadioButton *fijo_ = nullptr, *variable_ = nullptr, *mixto_ = nullptr;
    QLineEdit *categoryFrom_ = nullptr, *categoryTo_ = nullptr;
    QLineEdit *percent_ = nullptr, *roundPB_ = nullptr, *roundSDI_ = nullptr;
    QLineEdit *percentFrom_ = nullptr, *percentTo_ = nullptr;
    QComboBox* payForm_ = nullptr;
    bool sdiComputed_ = true, checking_ = false;
};

}  // namespace paydesk
