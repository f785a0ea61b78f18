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

namespace {

std::string FlagCheck(const char* column) {
    return std::string("CASE WHEN LOWER(") + column + ") = 's' THEN 's' ELSE 'n' END";
}

detail::Columns CompanyColumns(const CParam& p) {
    // Amounts in plain decimals with "." whatever the locale.
    auto m = [](sysfuncs::Currency c) { return c.ToString(); };
    return {{"SalMinReg", "COALESCE(SalMinReg, 0)", m(p.SalMinReg())},
            {"SalMinDF", "COALESCE(SalMinDF, 0)", m(p.SalMinDF())},
            {"SalMinAnual", "COALESCE(SalMinAnual, 0)", m(p.SalMinAnual())},
            {"PerTopeAnual", "COALESCE(PerTopeAnual, 0)", m(p.PerTopeAnual())},
            {"CalcRU", FlagCheck("CalcRU"), YesNo(p.CalcRU())},
            {"SalTopeRU", "COALESCE(SalTopeRU, 0)", m(p.SalTopeRU())},
            {"CanXRecRU", "COALESCE(CanXRecRU, 0)", m(p.CanXRecRU())},
            {"FacPesoRU", "COALESCE(FacPesoRU, 0)", m(p.FacPesoRU())},
            {"FacDiaRU", "COALESCE(FacDiaRU, 0)", m(p.FacDiaRU())},
            {"SubAcred", "COALESCE(SubAcred, 0)", sysfuncs::DoubleToString(p.SubAcred())},
            {"CalculoIM", "COALESCE(CalculoIM, 0)", std::to_string(p.CalculoIM())},
            {"NetoPagar", "COALESCE(NetoPagar, 0)", m(p.NetoPagar())},
            {"Redondeo", "COALESCE(Redondeo, 0)", m(p.Redondeo())},
            {"LeyVigente", FlagCheck("LeyVigente"), YesNo(p.LeyVigente())},
            {"SalMinZLFN", "COALESCE(SalMinZLFN, 0)", m(p.SalMinZLFN())},
            {"ZonaFrontera", FlagCheck("ZonaFrontera"), YesNo(p.ZonaFrontera())}};
}

detail::Columns FormColumns(const CParam& p, int k) {
    const sysfuncs::Variant i(k);
    return {{"SalMinMes", "COALESCE(SalMinMes, 0)", p.SalMinMensual(i).ToString()},
            {"AjAnual", FlagCheck("AjAnual"), YesNo(p.AjAnual(i))},
            {"DiasAjAn", "COALESCE(DiasAjAn, 0)", std::to_string(p.DiasAjAn(i))},
            {"ConNormal", "COALESCE(ConNormal, 0)", std::to_string(p.ConNormal(i))}};
}

std::vector<std::string> Values(const detail::Columns& c) {
    std::vector<std::string> out;
    for (const auto& col : c)
        out.push_back(col.value);
    return out;
}

// The columns with the values they held.
detail::Columns WithValues(detail::Columns c, const std::vector<std::string>& values) {
    for (size_t i = 0; i < c.size() && i < values.size(); ++i)
        c[i].value = values[i];
    return c;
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
        leyVigente_ = Flag(rs->Fields("LeyVigente"));
        salMinZLFN_ = Money(rs->Fields("SalMinZLFN"));
        zonaFrontera_ = Flag(rs->Fields("ZonaFrontera"));
        rs->Close();
        std::vector<Form> forms;
        auto pr = init.DBO().OpenRS("SELECT * FROM " + init.GLB().TblProc() + " ORDER BY ID",
                                    sysfuncs::dbOpenForwardOnly);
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
        storedCompany_ = Values(CompanyColumns(*this));
        storedForms_.clear();
        for (size_t k = 0; k < forms_.size(); ++k)
            storedForms_.push_back(Values(FormColumns(*this, static_cast<int>(k) + 1)));
    });
}

void CParam::Actualizar() {
    if (!init_) return;
    detail::Guard("nomCParam", [&] {
        CInit& init = *init_;
        auto& db = init.DBO();
        sysfuncs::TransactionGuard tx(db);
        const auto company = CompanyColumns(*this);
        // One control row: it is the whole table.
        // Never loaded: every value is written as it stands.
        detail::UpdateChanged(
            init, init.GLB().TblControl(), "1 = 1", company,
            storedCompany_.empty() ? detail::Columns{} : WithValues(company, storedCompany_),
            "los parámetros de la empresa cambiaron en otro equipo");
        std::vector<std::vector<std::string>> forms;
        for (size_t k = 0; k < forms_.size(); ++k) {
            const auto now = FormColumns(*this, static_cast<int>(k) + 1);
            forms.push_back(Values(now));
            if (k < storedForms_.size())
                detail::UpdateChanged(
                    init, init.GLB().TblProc(), "Periodo = " + init.FN().Quotes(forms_[k].name),
                    now, WithValues(now, storedForms_[k]),
                    "los parámetros de " + forms_[k].name + " cambiaron en otro equipo");
        }
        tx.Commit();
        storedCompany_ = Values(company);
        storedForms_ = std::move(forms);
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
        auto rs = init.DBO().OpenRS("SELECT * FROM " + init.GLB().TblProc() + " ORDER BY ID",
                                    sysfuncs::dbOpenForwardOnly);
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
        stored_ = forms_;
    });
}

void CControl::Actualizar() {
    detail::Guard("nomControl", [&] {
        CInit& init = detail::EnsureInit(init_);
        const auto columns = [](const Form& f) {
            return detail::Columns{{"CveProc", "COALESCE(CveProc, 0)", std::to_string(f.cveProc)},
                                   {"ActFe", FlagCheck("ActFe"), YesNo(f.actFe)},
                                   {"Factor", "COALESCE(Factor, 0)", f.factor.ToString()}};
        };
        for (size_t k = 0; k < forms_.size() && k < stored_.size(); ++k)
            detail::UpdateChanged(init, init.GLB().TblProc(),
                                  "Periodo = " + init.FN().Quotes(forms_[k].name),
                                  columns(forms_[k]), columns(stored_[k]),
                                  "el estado de " + forms_[k].name + " cambió en otro equipo");
        stored_ = forms_;
    });
}

}  // namespace payengine
