// The company's calculation settings (CParam) and each pay form's process
// state with the options of its next run (CControl).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/variant.h"

namespace payengine {

class CParam {
  public:
    void INIT(std::shared_ptr<CInit> init) { init_ = std::move(init); }
    int CountFP() const { return static_cast<int>(forms_.size()); }

    // Company values (the control table's row).
    sysfuncs::Currency SalMinReg() const { return salMinReg_; }
    void SalMinReg(sysfuncs::Currency v) { salMinReg_ = v; }
    sysfuncs::Currency SalMinDF() const { return salMinDF_; }
    void SalMinDF(sysfuncs::Currency v) { salMinDF_ = v; }
    sysfuncs::Currency SalMinAnual() const { return salMinAnual_; }
    void SalMinAnual(sysfuncs::Currency v) { salMinAnual_ = v; }
    sysfuncs::Currency PerTopeAnual() const { return perTopeAnual_; }
    void PerTopeAnual(sysfuncs::Currency v) { perTopeAnual_ = v; }
    bool CalcRU() const { return calcRU_; }
    void CalcRU(bool v) { calcRU_ = v; }
    sysfuncs::Currency SalTopeRU() const { return salTopeRU_; }
    void SalTopeRU(sysfuncs::Currency v) { salTopeRU_ = v; }
    sysfuncs::Currency CanXRecRU() const { return canXRecRU_; }
    void CanXRecRU(sysfuncs::Currency v) { canXRecRU_ = v; }
    sysfuncs::Currency FacPesoRU() const { return facPesoRU_; }
    void FacPesoRU(sysfuncs::Currency v) { facPesoRU_ = v; }
    sysfuncs::Currency FacDiaRU() const { return facDiaRU_; }
    void FacDiaRU(sysfuncs::Currency v) { facDiaRU_ = v; }
    double SubAcred() const { return subAcred_; }
    // Error 1 "Debe ser entre 0% y 900%" outside 0..900.
    void SubAcred(double v);
    int CalculoIM() const { return calculoIM_; }
    // Error 1 "Dato no es valido" outside 0..100 or not a whole number.
    void CalculoIM(const sysfuncs::Variant& v);
    sysfuncs::Currency NetoPagar() const { return netoPagar_; }
    void NetoPagar(sysfuncs::Currency v) { netoPagar_ = v; }
    sysfuncs::Currency Redondeo() const { return redondeo_; }
    void Redondeo(sysfuncs::Currency v) { redondeo_ = v; }
    // The rules of current law in the run and at year end (minimum-wage
    // workers, hire and leave dates, the annual calculation of LISR art.
    // 97 with its exempt parts and credits); off for a company made before
    // them until its administrator turns it on.
    bool LeyVigente() const { return leyVigente_; }
    void LeyVigente(bool v) { leyVigente_ = v; }
    // The general minimum wage of the northern border zone.
    sysfuncs::Currency SalMinZLFN() const { return salMinZLFN_; }
    void SalMinZLFN(sysfuncs::Currency v) { salMinZLFN_ = v; }
    // The company's workplace is in the northern border zone (a worker may
    // say otherwise).
    bool ZonaFrontera() const { return zonaFrontera_; }
    void ZonaFrontera(bool v) { zonaFrontera_ = v; }

    // Per pay form (index: 1-based position or pay-form letter).
    bool AjAnual(const sysfuncs::Variant& i) const { return At(i).ajAnual; }
    void AjAnual(const sysfuncs::Variant& i, bool v) { Mut(i).ajAnual = v; }
    int DiasAjAn(const sysfuncs::Variant& i) const { return At(i).diasAjAn; }
    // Error 2 "Debe ser entre 0 y 366" outside 0..366.
    void DiasAjAn(const sysfuncs::Variant& i, int v);
    int ConNormal(const sysfuncs::Variant& i) const { return At(i).conNormal; }
    // Error 3 "Debe ser entre 1 y 50" outside 1..50.
    void ConNormal(const sysfuncs::Variant& i, int v);
    sysfuncs::Currency SalMinMensual(const sysfuncs::Variant& i) const { return At(i).salMinMes; }
    void SalMinMensual(const sysfuncs::Variant& i, sysfuncs::Currency v) { Mut(i).salMinMes = v; }

    // Writes back, in one transaction, the values that changed since the load
    // (or the last Actualizar), each only while its row still holds what was
    // loaded: otherwise error 3197 and nothing is written. Nothing without
    // INIT.
    void Actualizar();
    // Loads the control row and the pay forms; nothing when the control
    // table has no row.
    void GetData();

  private:
    struct Form {
        std::string letter, name;
        sysfuncs::Currency salMinMes;
        bool ajAnual = false;
        int diasAjAn = 0;
        int conNormal = 10;
    };
    const Form& At(const sysfuncs::Variant& i) const;
    Form& Mut(const sysfuncs::Variant& i) {
        return const_cast<Form&>(static_cast<const CParam*>(this)->At(i));
    }

    std::shared_ptr<CInit> init_;
    sysfuncs::Currency salMinReg_, salMinDF_, salMinAnual_, perTopeAnual_, salTopeRU_, canXRecRU_,
        facPesoRU_, facDiaRU_, netoPagar_, redondeo_;
    bool calcRU_ = false, leyVigente_ = false, zonaFrontera_ = false;
    sysfuncs::Currency salMinZLFN_;
    double subAcred_ = 0;
    int calculoIM_ = 0;
    std::vector<Form> forms_;
    // What the database holds, as loaded or last written (values as SQL text).
    std::vector<std::string> storedCompany_;
    std::vector<std::vector<std::string>> storedForms_;
};

// Each pay form's process state (engine-internal): its process key, the
// options of its next run and its contribution days.
class CControl {
  public:
    void INIT(std::shared_ptr<CInit> init) { init_ = std::move(init); }
    int CountFP() const { return static_cast<int>(forms_.size()); }
    std::string FormaPago(const sysfuncs::Variant& i) const { return At(i).name; }
    int CveProc(const sysfuncs::Variant& i) const { return At(i).cveProc; }
    void CveProc(const sysfuncs::Variant& i, int v) { Mut(i).cveProc = v; }
    bool ActFe(const sysfuncs::Variant& i) const { return At(i).actFe; }
    void ActFe(const sysfuncs::Variant& i, bool v) { Mut(i).actFe = v; }
    sysfuncs::Currency Factor(const sysfuncs::Variant& i) const { return At(i).factor; }
    // Error 4 "Debe ser mayor que cero" for a factor not above zero (the tax
    // calculation divides by it).
    void Factor(const sysfuncs::Variant& i, sysfuncs::Currency v);
    int DiasC(const sysfuncs::Variant& i) const { return At(i).diasC; }
    void DiasC(const sysfuncs::Variant& i, int v) { Mut(i).diasC = v; }
    bool AjusteImp(const sysfuncs::Variant& i) const { return At(i).ajusteImp; }
    void AjusteImp(const sysfuncs::Variant& i, bool v) { Mut(i).ajusteImp = v; }
    bool GenMov(const sysfuncs::Variant& i) const { return At(i).genMov; }
    void GenMov(const sysfuncs::Variant& i, bool v) { Mut(i).genMov = v; }
    sysfuncs::Currency SalMinMes(const sysfuncs::Variant& i) const { return At(i).salMinMes; }
    bool AjAnual(const sysfuncs::Variant& i) const { return At(i).ajAnual; }
    int DiasAjAn(const sysfuncs::Variant& i) const { return At(i).diasAjAn; }
    int ConNormal(const sysfuncs::Variant& i) const { return At(i).conNormal; }

    // Loads every pay form (contribution days 0, adjust taxes and generate
    // movements on).
    void GetData();
    // Writes the process key, calendar update flag and factor that changed
    // since the load (or the last Actualizar), each only while its row still
    // holds what was loaded: otherwise error 3197 (no transaction of its own:
    // the run and the close hold theirs).
    void Actualizar();

  private:
    struct Form {
        std::string letter, name;
        int cveProc = 0;
        bool actFe = true;
        sysfuncs::Currency factor;
        sysfuncs::Currency salMinMes;
        bool ajAnual = false;
        int diasAjAn = 0;
        int conNormal = 10;
        int diasC = 0;
        bool ajusteImp = true;
        bool genMov = true;
    };
    const Form& At(const sysfuncs::Variant& i) const;
    Form& Mut(const sysfuncs::Variant& i) {
        return const_cast<Form&>(static_cast<const CControl*>(this)->At(i));
    }

    std::shared_ptr<CInit> init_;
    std::vector<Form> forms_;
    std::vector<Form> stored_;  // as the database holds them
};

}  // namespace payengine
