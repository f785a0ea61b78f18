#include "payengine/nomina.h"

#include "engine_int.h"
#include "payengine/cierre.h"
#include "payengine/proceso.h"

namespace payengine {
namespace {
constexpr const char* kSource = "nomNomina";
}

CNomina::CNomina() = default;
CNomina::~CNomina() = default;

void CNomina::INIT(std::shared_ptr<CInit> init) {
    init_ = std::move(init);
    detail::Guard(kSource, [&] {
        control_.INIT(init_);
        fechas_.INIT(init_);
        control_.GetData();
        fechas_.GetData();
        for (const std::string& letter : fechas_.Letters()) {
            const sysfuncs::Variant f(letter);
            control_.DiasC(f, fechas_.DiasCot(f));
            if (fechas_.FinMes(f) > 0 || fechas_.FinBim(f) > 0 || fechas_.FinAn(f) > 0)
                control_.AjusteImp(f, true);
        }
    });
}

void CNomina::Factor(const sysfuncs::Variant& f, sysfuncs::Currency v) {
    detail::Guard(kSource, [&] { control_.Factor(f, v); });
}

long CNomina::StatusOf(int cveProc, int finMes, int finBim, int finAn) {
    if (cveProc > 1000) return cveProc;
    if (cveProc >= 101 && cveProc <= 999) return 10L * (cveProc - 100);
    long s = cveProc >= 1 && cveProc <= 99 ? 5 : 0;
    if (finAn > 0)
        s += 3;
    else if (finBim > 0)
        s += 2;
    else if (finMes > 0)
        s += 1;
    return s;
}

long CNomina::Status(const sysfuncs::Variant& f) const {
    return detail::Guard(kSource, [&] {
        return StatusOf(control_.CveProc(f), fechas_.FinMes(f), fechas_.FinBim(f),
                        fechas_.FinAn(f));
    });
}

bool CNomina::ActualizaSDI(const sysfuncs::Variant& f) {
    if (!cierre_) CierrePreparar();
    return cierre_->ActualizaSDI(f);
}

void CNomina::ActualizaSDI(const sysfuncs::Variant& f, bool v) {
    if (!cierre_) CierrePreparar();
    cierre_->ActualizaSDI(f, v);
}

void CNomina::ProcesoPreparar() {
    if (!proceso_) proceso_ = std::make_unique<CNominaProceso>();
    proceso_->StartUp(init_, control_, fechas_, bar_);
}

void CNomina::CierrePreparar() {
    if (!cierre_) cierre_ = std::make_unique<CNominaCierre>();
    cierre_->StartUp(init_, control_, fechas_, bar_);
}

void CNomina::Procesar(const std::string& fPago, const std::string& logFile) {
    if (!proceso_) proceso_ = std::make_unique<CNominaProceso>();
    proceso_->Procesar(fPago, logFile);
    // The calendar holds the processed period; the options stay.
}

void CNomina::Cerrar(const std::string& fPago) {
    if (!cierre_) cierre_ = std::make_unique<CNominaCierre>();
    cierre_->Cerrar(fPago);
}

}  // namespace payengine
