// The SDI update after a bimester's close (CNomActSDI) and the annual close
// that files a year's accumulators into a table of that year (CCierreAnual).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payengine/fechas.h"
#include "payengine/init.h"
#include "payengine/param.h"
#include "payengine/salarios.h"
#include "sysfuncs/progress.h"

namespace payengine {

class CNomActSDI {
  public:
    // Binds the context, loads process state and calendar, and flags the pay
    // forms whose last close ended a bimester (process key above 1000, or
    // 100 + an even month).
    void INIT(std::shared_ptr<CInit> init);
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }
    bool ActualizaSDI(const sysfuncs::Variant& fPago) const;
    // Recomputes the SDI of every active worker of the pay form, recording
    // changes dated `fecha`. Error 1 "Este proceso solo se ejecuta en Fin de
    // Bimestre" (source "nomActSDI") outside a bimester's end.
    void Actualizar(const std::string& fPago, const sysfuncs::Date& fecha);

  private:
    std::shared_ptr<CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    CControl control_;
    CFechas fechas_;
    std::unique_ptr<CSalario> salario_;
    std::vector<std::pair<std::string, bool>> flags_;
};

class CCierreAnual {
  public:
    // Binds the context and loads the process state.
    void INIT(std::shared_ptr<CInit> init);
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }
    // The year awaiting its annual close (the process key when it is 1000
    // or more), else 0.
    int AnDeCierre(const sysfuncs::Variant& fPago) const;
    // Files the pay form's accumulators into TblAcum + year, keeps concepts
    // 180..199 as an opening amount (month 0) and empties the months. Error 1
    // "No es fin de año" (source "nomCierreAnual") before the year's close.
    void CierreAnual(const std::string& fPago);

  private:
    std::shared_ptr<CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    CControl control_;
};

}  // namespace payengine
