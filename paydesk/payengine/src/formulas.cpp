#include "payengine/formulas.h"

#include <cstdio>

#include "engine_int.h"
#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace payengine {
namespace {

constexpr const char* kSource = "nomFormulaNOM";

std::string FirstLower(const std::string& s) {
    return s.empty() ? "" : sysfuncs::Lower(s.substr(0, 1));
}

}  // namespace

void CFormulaNOM::FormaPago(const std::string& value) {
    formaPago_ = FirstLower(value);
}

void CFormulaNOM::Turno(int value) {
    if (value >= 0 && value <= 3) turno_ = value;
}

void CFormulaNOM::TipoTrabajador(const std::string& value) {
    const std::string v = sysfuncs::Lower(value);
    tipo_ = (v == "p" || v == "e") ? v : "t";
}

int CFormulaNOM::Calcular(const std::string& formaPago, int turno,
                          const std::string& tipoTrabajador) {
    if (formaPago_ != "t" && formaPago_ != FirstLower(formaPago)) return -1;
    if (turno_ != 0 && turno_ != turno) return -1;
    if (tipo_ != "t" && tipo_ != sysfuncs::Lower(tipoTrabajador)) return -1;
    return formula_.Calcular();
}

std::string CFormulaNOM::Stored() const {
    return formaPago_ + std::to_string(turno_) + tipo_ + ":" + formula_.Expresion();
}

int CFormulaIMSS::Calcular() {
    formula_.Calcular();
    return 0;
}

template <typename Formula>
CInit& FormulaList<Formula>::Init() {
    return detail::EnsureInit(init_);
}

template <typename Formula>
size_t FormulaList<Formula>::Position(const sysfuncs::Variant& index) const {
    if (index.IsNumeric() && !index.IsEmpty() && !index.IsString()) {
        const int64_t n = index.ToLong();
        if (n >= 1 && n <= static_cast<int64_t>(items_.size())) return static_cast<size_t>(n - 1);
    } else if (index.IsString()) {
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i]->ID() == index.AsString()) return i;
    }
    throw sysfuncs::Error(
        1, kSource,
        "El Numero '" + (index.IsNull() ? std::string() : index.ToString()) + "' no existe");
}

template <typename Formula>
std::string FormulaList<Formula>::NextKey() {
    char key[16];
    std::snprintf(key, sizeof key, "K%04d", ++counter_);
    return key;
}

template <typename Formula>
std::shared_ptr<Formula> FormulaList<Formula>::Item(const sysfuncs::Variant& index) const {
    return items_[Position(index)];
}

template <typename Formula>
void FormulaList<Formula>::GetData() {
    detail::Guard(kSource, [&] {
        items_.clear();
        counter_ = 0;
        CInit& init = Init();
        auto rs = init.DBO().OpenRS("SELECT * FROM " + Table() + " ORDER BY ID",
                                    sysfuncs::dbOpenForwardOnly);
        for (; !rs->IsEOF(); rs->MoveNext()) {
            auto f = std::make_shared<Formula>();
            f->ID(NextKey());
            const sysfuncs::Variant v = rs->Fields("Formula");
            Load(*f, v.IsNull() ? "" : v.ToString());
            items_.push_back(f);
        }
        rs->Close();
    });
}

template <typename Formula>
void FormulaList<Formula>::Actualizar() {
    if (items_.empty()) return;
    detail::Guard(kSource, [&] {
        CInit& init = Init();
        auto& db = init.DBO();
        sysfuncs::TransactionGuard tx(db);
        db.Execute("DELETE FROM " + Table());
        int n = 0;
        for (const auto& f : items_)
            db.Execute("INSERT INTO " + Table() + " ( ID, Formula )VALUES (" + std::to_string(++n) +
                       "," + init.FN().Quotes(f->Stored()) + ")");
        tx.Commit();
    });
}

template <typename Formula>
void FormulaList<Formula>::Agregar(std::shared_ptr<Formula> formula,
                                   const sysfuncs::Variant& beforeIndex) {
    detail::Guard(kSource, [&] {
        const size_t at = beforeIndex.IsEmpty() ? items_.size() : Position(beforeIndex);
        formula->ID(NextKey());
        items_.insert(items_.begin() + static_cast<long>(at), std::move(formula));
    });
}

template <typename Formula>
void FormulaList<Formula>::Quitar(const sysfuncs::Variant& index) {
    detail::Guard(kSource,
                  [&] { items_.erase(items_.begin() + static_cast<long>(Position(index))); });
}

template class FormulaList<CFormulaNOM>;
template class FormulaList<CFormulaIMSS>;

std::string CFormulasNOM::Table() {
    return Init().GLB().TblFormulas();
}

void CFormulasNOM::Load(CFormulaNOM& f, const std::string& stored) {
    // Pay form, shift digit, worker type, ":", expression.
    f.FormaPago(stored.substr(0, 1));
    if (stored.size() > 1 && stored[1] >= '0' && stored[1] <= '9') f.Turno(stored[1] - '0');
    f.TipoTrabajador(stored.size() > 2 ? stored.substr(2, 1) : "");
    f.Expresion(stored.size() > 4 ? stored.substr(4) : "");
}

std::string CFormulasIMSS::Table() {
    return Init().GLB().TblFormIMSS();
}

void CFormulasIMSS::Load(CFormulaIMSS& f, const std::string& stored) {
    f.Expresion(stored);
}

void CFormulasIMSS::Evaluar(IAcumStore& store) {
    for (const auto& f : Items()) {
        f->AcumTrab(&store);
        f->Calcular();
    }
}

}  // namespace payengine
