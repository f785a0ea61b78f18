// The payroll period of each pay form as the process and close screens see
// it: its options, its dates, its status, and the hand-over to the run and
// the close.
#pragma once

#include <memory>
#include <string>

#include "payengine/fechas.h"
#include "payengine/init.h"
#include "payengine/param.h"
#include "sysfuncs/progress.h"

namespace payengine {

class CNominaProceso;
class CNominaCierre;

class CNomina {
  public:
    CNomina();
    ~CNomina();
    CNomina(const CNomina&) = delete;
    CNomina& operator=(const CNomina&) = delete;

    // Takes the context and loads the process state and the calendar; each
    // pay form's contribution days come from its calendar, and taxes are
    // adjusted when its period closes a month, bimester or year.
    void INIT(std::shared_ptr<CInit> init);
    // The progress window handed to the run and the close.
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }

    // Options of the next run (FPago: a pay-form letter or 1-based position).
    bool ActualizaFechas(const sysfuncs::Variant& f) const { return control_.ActFe(f); }
    void ActualizaFechas(const sysfuncs::Variant& f, bool v) { control_.ActFe(f, v); }
    bool AjusteImpuestos(const sysfuncs::Variant& f) const { return control_.AjusteImp(f); }
    void AjusteImpuestos(const sysfuncs::Variant& f, bool v) { control_.AjusteImp(f, v); }
    bool GeneraMovs(const sysfuncs::Variant& f) const { return control_.GenMov(f); }
    void GeneraMovs(const sysfuncs::Variant& f, bool v) { control_.GenMov(f, v); }
    sysfuncs::Currency Factor(const sysfuncs::Variant& f) const { return control_.Factor(f); }
    // Error 4 "Debe ser mayor que cero" (source "nomNomina") below or at zero.
    void Factor(const sysfuncs::Variant& f, sysfuncs::Currency v);
    int DiasACotizar(const sysfuncs::Variant& f) const { return control_.DiasC(f); }
    void DiasACotizar(const sysfuncs::Variant& f, int v) { control_.DiasC(f, v); }

    // The current period's dates.
    sysfuncs::Date FechaInicio(const sysfuncs::Variant& f) const { return fechas_.FeInicioPer(f); }
    sysfuncs::Date FechaFinal(const sysfuncs::Variant& f) const { return fechas_.FeFinPer(f); }
    int NoPeriodo(const sysfuncs::Variant& f) const { return fechas_.Periodo(f); }
    sysfuncs::Date FechaInCot(const sysfuncs::Variant& f) const { return fechas_.FeInicioCot(f); }
    sysfuncs::Date FechaFinCot(const sysfuncs::Variant& f) const { return fechas_.FeFinCot(f); }

    // The status code: the year (process key above 1000), 10 x the pending
    // month (101..999), or 5 for a reprocess plus 3/2/1 for a period that
    // closes the year/a bimester/a month.
    long Status(const sysfuncs::Variant& f) const;
    // Computes the status from a process key and the period's flags.
    static long StatusOf(int cveProc, int finMes, int finBim, int finAn);

    // The SDI-update flag of the close (CNominaCierre).
    bool ActualizaSDI(const sysfuncs::Variant& f);
    void ActualizaSDI(const sysfuncs::Variant& f, bool v);

    // Prepares the run / the close with this object's context, process
    // state, calendar and progress window.
    void ProcesoPreparar();
    void CierrePreparar();
    // Runs the pay form's payroll (trace to `logFile` when not empty).
    void Procesar(const std::string& fPago, const std::string& logFile = "");
    // Closes the pay form's processed period.
    void Cerrar(const std::string& fPago);

    // Engine-internal: the shared process state and calendar.
    CControl& Control() { return control_; }
    CFechas& Fechas() { return fechas_; }

  private:
    std::shared_ptr<CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    CControl control_;
    CFechas fechas_;
    std::unique_ptr<CNominaProceso> proceso_;
    std::unique_ptr<CNominaCierre> cierre_;
};

}  // namespace payengine
