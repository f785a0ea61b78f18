#include "payreports/imss.h"

#include "payengine/fechas.h"
#include "payengine/registros.h"
#include "payreports/name.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace payreports {

using sysfuncs::Variant;

namespace {

constexpr const char* kSource = "payreports";

std::string Text(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? "" : sysfuncs::Trim(v.ToString());
}

// A date's day, month and two-digit year ("" for none).
std::string Part(const Variant& v, const char* picture) {
    if (v.IsNull() || v.IsEmpty()) return "";
    const sysfuncs::Date d = v.ToDate();
    if (d.Year() <= 1900) return "";
    return sysfuncs::Format(Variant(d), picture);
}

long Worker(const std::string& text) {
    const std::string t = sysfuncs::Trim(text);
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
        throw sysfuncs::Error(13, kSource, "Numero de trabajador no valido: " + text);
    return std::stol(t);
}

void Names(FormTarget& form, const std::string& full) {
    CName name;
    name.NombreCompleto(full);
    form.ValueField("ApellidoPaterno", name.ApellidoPaterno());
    form.ValueField("ApellidoMaterno", name.ApellidoMaterno());
    form.ValueField("Nombre", name.Nombre());
}

}  // namespace

std::string CFormasIMSS::Archivo(FormaIMSS forma) {
    return Nombre(forma) + ".txt";
}

std::string CFormasIMSS::Nombre(FormaIMSS forma) {
    return forma == FormaIMSS::kAlta ? "AFIL02" : forma == FormaIMSS::kCambio ? "AFIL03" : "AFIL04";
}

std::string CFormasIMSS::GetCategoria(const std::string& catID) {
    auto rs = init_->DBO().OpenRS("SELECT Descripcion FROM " + init_->GLB().TblCategorias() +
                                  " WHERE CatID = " + init_->FN().Quotes(catID));
    return rs->IsEOF() ? "" : Text(rs->Fields(0));
}

void CFormasIMSS::Company(FormTarget& form, const ImssOptions& o) {
    payengine::CEmpresa e;
    e.INIT(init_);
    e.GetData();
    form.ValueField("IMSSEmpresa", e.RegIMSS);
    form.ValueField("NombreEmpresa", e.Nombre);
    form.ValueField("DireccionEmpresa", sysfuncs::Trim(e.Direccion1 + " " + e.Direccion2));
    form.ValueField("CiudadEmpresa", sysfuncs::Trim(e.Ciudad + " " + e.Estado + " " + e.CPostal));
    form.ValueField("Representante", o.representante.value_or(e.Representante));
    form.ValueField("Puesto", o.puesto.value_or(e.PuestoRep));
}

long CFormasIMSS::Imprimir(FormTarget& form, FormaIMSS forma, const ImssOptions& o) {
    payengine::CInit& init = *init_;
    const long from = Worker(o.from), to = Worker(o.to);
    if (from > to) throw sysfuncs::Error(1, kSource, "El rango es incorrecto");
    const std::string letter = payengine::PayFormLetter(Variant(o.fPago));
    const std::string t = init.GLB().TblTrab(), p = init.GLB().TblPyDFijas();
    const std::string date = init.FN().FormatDBFecha(Variant(o.fecha)).ToString();
    const std::string workers = "T.FPago = " + init.FN().Quotes(letter) +
                                " AND T.TrabID >= " + std::to_string(from) +
                                " AND T.TrabID <= " + std::to_string(to);
    const std::string columns =
        "T.TrabID, T.Nombre, T.NoIMSS, T.NoRFC, T.SalDiaInt, T.SalDiaIntAnt, T.Categoria, "
        "T.PtaEvt, T.Sexo, T.FeIngreso, T.FeSeparacion, T.MotivoBaja, T.LugarNac, T.FechaNac, "
        "T.NombrePadre, T.NombreMadre, T.UnidMedicoFam, T.Direccion1, T.Direccion2, T.CiudadEdo, "
        "T.CP";
    std::string sql;
    if (forma == FormaIMSS::kCambio)
        sql = "SELECT " + columns + ", P.FeInicio, P.SaldoInic, P.Referencia FROM " + t + " T, " +
              p + " P WHERE P.TrabID = T.TrabID AND P.Concepto = 262 AND T.Activo = 's' AND " +
              workers + " AND P.FeInicio >= " + date + " ORDER BY T.TrabID, P.FeInicio";
    else
        sql = "SELECT " + columns + " FROM " + t + " T WHERE " + workers + " AND " +
              (forma == FormaIMSS::kAlta ? "T.FeIngreso" : "T.FeSeparacion") + " >= " + date +
              " ORDER BY T.TrabID";
    std::vector<std::vector<Variant>> rows;
    for (auto rs = init.DBO().OpenRS(sql); !rs->IsEOF(); rs->MoveNext()) {
        std::vector<Variant> row;
        for (int c = 0; c < rs->FieldCount(); ++c)
            row.push_back(rs->Fields(c));
        rows.push_back(row);
    }
    if (bar_) {
        bar_->CaptionBar("Generando Listado...");
        bar_->ProgessBarValue(0);
        bar_->ShowForm();
    }
    long printed = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        if (bar_) {
            bar_->ProgessBarValue(100.0 * static_cast<double>(i) /
                                  static_cast<double>(rows.size()));
            bar_->DoEvents();
            if (bar_->Canceled()) {
                bar_->HideForm();
                throw sysfuncs::Error(18, kSource, "Se produjo una interrupción del usuario");
            }
        }
        form.CleanValue();
        Company(form, o);
        form.ValueField("TrabID", sysfuncs::Format(r[0], "000000"));
        form.ValueField("IMSS", Text(r[2]));
        form.ValueField("RFC", Text(r[3]));
        Names(form, Text(r[1]));
        const bool planta = sysfuncs::Lower(Text(r[7])) == "p";
        if (forma == FormaIMSS::kAlta) {
            form.ValueField("SDI", sysfuncs::Format(r[4], "###,##0.00"));
            form.ValueField("FeIngresoDia", Part(r[9], "dd"));
            form.ValueField("FeIngresoMes", Part(r[9], "mm"));
            form.ValueField("FeIngresoAA", Part(r[9], "yy"));
            form.ValueField("Categoria", GetCategoria(Text(r[6])));
            form.ValueField("LugarNacimiento", Text(r[12]));
            form.ValueField("FechaNacimiento", Part(r[13], "dd/mm/yyyy"));
            form.ValueField("Padre", Text(r[14]));
            form.ValueField("Madre", Text(r[15]));
            form.ValueField("UMF", Text(r[16]));
            form.ValueField("Direccion", sysfuncs::Trim(Text(r[17]) + " " + Text(r[18])));
            form.ValueField("Ciudad", sysfuncs::Trim(Text(r[19]) + " " + Text(r[20])));
            form.ValueField(planta ? "Eventual" : "Planta", "");
            form.ValueField(sysfuncs::Lower(Text(r[8])) == "m" ? "SexoFemenino" : "SexoMasculino",
                            "");
        } else if (forma == FormaIMSS::kCambio) {
            form.ValueField("SDI", sysfuncs::Format(r[22], "###,##0.00"));
            // The wage before this change: the worker's change before it,
            // else what the worker row keeps.
            Variant before = r[5];
            auto prev = init.DBO().OpenRS(
                "SELECT SaldoInic FROM " + p + " WHERE TrabID = " + Text(r[0]) +
                " AND Concepto = 262 AND FeInicio < " + init.FN().FormatDBFecha(r[21]).ToString() +
                " ORDER BY FeInicio DESC");
            if (!prev->IsEOF()) before = prev->Fields(0);
            form.ValueField("SDIAnterior", sysfuncs::Format(before, "###,##0.00"));
            const std::string kind = sysfuncs::Lower(Text(r[23]).substr(0, 1));
            for (const char* mark : {"Fijo", "Variable", "Mixto"}) {
                const bool keep = (kind == "m" && std::string(mark) == "Mixto") ||
                                  (kind == "v" && std::string(mark) == "Variable") ||
                                  (kind != "m" && kind != "v" && std::string(mark) == "Fijo");
                if (!keep) form.ValueField(mark, "");
            }
            form.ValueField("Categoria", GetCategoria(Text(r[6])));
            form.ValueField("FeModifDia", Part(r[21], "dd"));
            form.ValueField("FeModifMes", Part(r[21], "mm"));
            form.ValueField("FeModifAA", Part(r[21], "yy"));
            form.ValueField(planta ? "Eventual" : "Planta", "");
        } else {
            form.ValueField("FeSepDia", Part(r[10], "dd"));
            form.ValueField("FeSepMes", Part(r[10], "mm"));
            form.ValueField("FeSepAA", Part(r[10], "yy"));
            form.ValueField("Motivo", Text(r[11]));
        }
        form.PrintForm();
        ++printed;
    }
    form.EndDoc();
    if (bar_) bar_->HideForm();
    return printed;
}

void CFormasIMSS::Prueba(FormTarget& form, FormaIMSS forma) {
    form.CleanValue();
    const std::string x20(20, 'X');
    for (const char* key :
         {"IMSS", "IMSSEmpresa", "RFC", "ApellidoPaterno", "ApellidoMaterno", "Nombre",
          "NombreEmpresa", "DireccionEmpresa", "CiudadEmpresa", "Representante", "Puesto",
          "Categoria", "LugarNacimiento", "Padre", "Madre", "UMF", "Direccion", "Ciudad", "Motivo"})
        form.ValueField(key, x20);
    form.ValueField("TrabID", "099999");
    for (const char* key : {"FeIngresoDia", "FeIngresoMes", "FeIngresoAA", "FeModifDia",
                            "FeModifMes", "FeModifAA", "FeSepDia", "FeSepMes", "FeSepAA"})
        form.ValueField(key, "XX");
    form.ValueField("FechaNacimiento", "XX/XX/XXXX");
    form.ValueField("SDI", "XXX,XXX.XX");
    form.ValueField("SDIAnterior", "XXX,XXX.XX");
    (void)forma;
    form.PrintForm();
    form.EndDoc();
}

}  // namespace payreports
