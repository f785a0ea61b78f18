#include "payengine/param.h"

#include "engine_int.h"
#include "payengine/fechas.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace payengine {
namespace {

// The position of a pay form among `forms`: a 1-based number or a letter;
// error 9 (source `source`) when it names none.
template <typename Form>
size_t FormIndex(const std::vector<Form>& forms, const sysfuncs::Variant& i, const char* source) {
    if (i.type() == sysfuncs::Variant::Type::Long || i.type() == sysfuncs::Variant::Type::Double) {
        const int64_t n = i.ToLong();
        if (n >= 1 && n <= static_cast<int64_t>(forms.size())) return static_cast<size_t>(n - 1);
    } else {
        const std::string letter = PayFormLetter(i);
        for (size_t k = 0; k < forms.size(); ++k)
            if (forms[k].letter == letter) return k;
    }
    sysfuncs::Raise(sysfuncs::Err::kSubscript, source);
}

sysfuncs::Currency Money(const sysfuncs::Variant& v) {
    return v.IsNull() || v.IsEmpty() ? sysfuncs::Currency() : v.ToCurrency();
}
long Whole(const sysfuncs::Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0 : static_cast<long>(v.ToLong());
}
bool Flag(const sysfuncs::Variant& v) {
    return !v.IsNull() && sysfuncs::Lower(sysfuncs::Trim(v.ToString())) == "s";
}
const char* YesNo(bool b) {
    return b ? "'s'" : "'n'";
}

}  // namespace

// --- CParam -------------------------------------------------------------------

const CParam::Form& CParam::At(const sysfuncs::Variant& i) const {
    return forms_[FormIndex(forms_, i, "nomCParam")];
}

void CParam::SubAcred(double v) {
    if (!(v >= 0 && v <= 900)) throw sysfuncs::Error(1, "nomCParam", "Debe ser entre 0% y 900%");
    subAcred_ = v;
}

void CParam::CalculoIM(const sysfuncs::Variant& v) {
    double d = 0;
    const bool number = !v.IsNull() && !v.IsEmpty() && v.IsNumeric();
    if (number) d = v.ToDouble();
    if (!number || d != static_cast<double>(static_cast<int64_t>(d)) || d < 0 || d > 100)
        throw sysfuncs::Error(1, "nomCParam", "Dato no es valido");
    calculoIM_ = static_cast<int>(d);
}

void CParam::DiasAjAn(const sysfuncs::Variant& i, int v) {
    if (v < 0 || v > 366) throw sysfuncs::Error(2, "nomCParam", "Debe ser entre 0 y 366");
    Mut(i).diasAjAn = v;
}

void CParam::ConNormal(const sysfuncs::Variant& i, int v) {
    if (v < 1 || v > 50) throw sysfuncs::Error(3, "nomCParam", "Debe ser entre 1 y 50");
    Mut(i).conNormal = v;
}

void CParam::GetData() {
    detail::Guard("nomCParam", [&] {
        CInit& init = detail::EnsureInit(init_);
        auto rs = init.DBO().OpenRS("SELECT * FROM " + init.GLB().TblControl(),
                                    sysfuncs::dbOpenForwardOnly);
        if (rs->IsEOF()) return;
        salMinReg_ = Money(rs->Fields("SalMinReg"));
        salMinDF_ = Money(rs->Fields("SalMinDF"));
        salMinAnual_ = Money(rs->Fields("SalMinAnual"));
        perTopeAnual_ = Money(rs->Fields("PerTopeAnual"));
        calcRU_ = Flag(rs->Fields("CalcRU"));
        salTopeRU_ = Money(rs->Fields("SalTopeRU"));
        canXRecRU_ = Money(rs->Fields("CanXRecRU"));
        facPesoRU_ = Money(rs->Fields("FacPesoRU"));
        facDiaRU_ = Money(rs->Fields("FacDiaRU"));
        subAcred_ = Money(rs->Fields("SubAcred")).ToDouble();
        calculoIM_ = static_cast<int>(Whole(rs->Fields("CalculoIM")));
        netoPagar_ = Money(rs->Fields("NetoPagar"));
        redondeo_ = Money(rs->Fields("Redondeo"));
        rs->Close();
        std::vector<Form> forms;
        auto pr =
            init.DBO().OpenRS("SELECT * FROM " + init.GLB().TblProc(), sysfuncs::dbOpenForwardOnly);
        for (; !pr->IsEOF(); pr->MoveNext()) {
            Form f;
            f.name = sysfuncs::Trim(pr->Fields("Periodo").ToString());
            f.letter = PayFormLetter(f.name);
            f.salMinMes = Money(pr->Fields("SalMinMes"));
            f.ajAnual = Flag(pr->Fields("AjAnual"));
            f.diasAjAn = static_cast<int>(Whole(pr->Fields("DiasAjAn")));
            f.conNormal = static_cast<int>(Whole(pr->Fields("ConNormal")));
            forms.push_back(f);
        }
        forms_ = std::move(forms);
    });
}

void CParam::Actualizar() {
    if (!init_) return;
    detail::Guard("nomCParam", [&] {
        CInit& init = *init_;
        auto& db = init.DBO();
        // Amounts in plain decimals with "." whatever the locale.
        auto m = [](sysfuncs::Currency c) { return c.ToString(); };
        sysfuncs::TransactionGuard tx(db);
        db.Execute("UPDATE " + init.GLB().TblControl() + " SET" + " SalMinReg = " + m(salMinReg_) +
                   "," + " SalMinDF = " + m(salMinDF_) + "," + " SalMinAnual = " + m(salMinAnual_) +
                   "," + " PerTopeAnual = " + m(perTopeAnual_) + "," +
                   " CalcRU = " + YesNo(calcRU_) + "," + " SalTopeRU = " + m(salTopeRU_) + "," +
                   " CanXRecRU = " + m(canXRecRU_) + "," + " FacPesoRU = " + m(facPesoRU_) + "," +
                   " FacDiaRU = " + m(facDiaRU_) + "," +
                   " SubAcred = " + sysfuncs::DoubleToString(subAcred_) + "," +
                   " CalculoIM = " + std::to_string(calculoIM_) + "," +
                   " NetoPagar = " + m(netoPagar_) + "," + " Redondeo = " + m(redondeo_));
        for (const Form& f : forms_)
            db.Execute("UPDATE " + init.GLB().TblProc() + " SET" +
                       " SalMinMes = " + m(f.salMinMes) + "," + " AjAnual = " + YesNo(f.ajAnual) +
                       "," + " DiasAjAn = " + std::to_string(f.diasAjAn) + "," +
                       " ConNormal = " + std::to_string(f.conNormal) +
                       " WHERE Periodo = " + init.FN().Quotes(f.name));
        tx.Commit();
    });
}

// --- CControl -------------------------------------------------------------------

const CControl::Form& CControl::At(const sysfuncs::Variant& i) const {
    return forms_[FormIndex(forms_, i, "nomControl")];
}

void CControl::Factor(const sysfuncs::Variant& i, sysfuncs::Currency v) {
    if (v <= sysfuncs::Currency())
        throw sysfuncs::Error(4, "nomControl", "Debe ser mayor que cero");
    Mut(i).factor = v;
}

void CControl::GetData() {
    detail::Guard("nomControl", [&] {
        CInit& init = detail::EnsureInit(init_);
        std::vector<Form> forms;
        auto rs =
            init.DBO().OpenRS("SELECT * FROM " + init.GLB().TblProc(), sysfuncs::dbOpenForwardOnly);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            Form f;
            f.name = sysfuncs::Trim(rs->Fields("Periodo").ToString());
            f.letter = PayFormLetter(f.name);
            f.cveProc = static_cast<int>(Whole(rs->Fields("CveProc")));
            f.actFe = Flag(rs->Fields("ActFe"));
            f.factor = Money(rs->Fields("Factor"));
            f.salMinMes = Money(rs->Fields("SalMinMes"));
            f.ajAnual = Flag(rs->Fields("AjAnual"));
            f.diasAjAn = static_cast<int>(Whole(rs->Fields("DiasAjAn")));
            f.conNormal = static_cast<int>(Whole(rs->Fields("ConNormal")));
            forms.push_back(f);
        }
        forms_ = std::move(forms);
    });
}

void CControl::Actualizar() {
    detail::Guard("nomControl", [&] {
        CInit& init = detail::EnsureInit(init_);
        for (const Form& f : forms_)
            init.DBO().Execute("UPDATE " + init.GLB().TblProc() + " SET" + " CveProc = " +
                                   std::to_string(f.cveProc) + "," + " ActFe = " + YesNo(f.actFe) +
                                   "," + " Factor = " + f.factor.ToString() +
                                   " WHERE Periodo = " + init.FN().Quotes(f.name),
                               detail::kAsync);
    });
}

}  // namespace payengine
