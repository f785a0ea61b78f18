#include "payreports/poliza.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "payengine/fechas.h"
#include "payengine/registros.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/settings.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace payreports {

using sysfuncs::Currency;
using sysfuncs::Error;
using sysfuncs::Variant;

namespace {

constexpr const char* kSource = "payreports";
constexpr const char* kMissing = "CUENTA NO ENCONTRADA";

std::string Text(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? "" : sysfuncs::Trim(v.ToString());
}

// A worker number typed in a range ("000123"); error 13 otherwise.
long WorkerNumber(const std::string& text) {
    const std::string t = sysfuncs::Trim(text);
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos)
        throw Error(13, kSource, "Numero de trabajador no valido: " + text);
    return std::stol(t);
}

// The description of a stored account code in the ledger.
std::string Describe(ledgerengine::CInitLedgra* con, const std::string& code) {
    long p[4];
    if (!con || !ledgerengine::SplitKontraID(code, p)) return kMissing;
    ledgerengine::CCuentaLedgra account;
    account.INIT(std::shared_ptr<ledgerengine::CInitLedgra>(con, [](auto*) {}));
    try {
        account.GetData(p[0], p[1], p[2], p[3]);
        return account.Descripcion();
    } catch (const Error&) {
        return kMissing;
    }
}

// What a voucher or a report block adds up: an amount per group and
// account, in the order first met.
struct Accumulated {
    std::vector<std::pair<int, std::string>> order;
    std::map<std::pair<int, std::string>, Currency> sums;
    void Add(const RenglonPoliza& r) {
        const auto key = std::make_pair(r.grupo, r.kontraID);
        if (!sums.count(key)) order.push_back(key);
        sums[key] += r.importe;
    }
    void Clear() { order.clear(), sums.clear(); }
    std::vector<RenglonPoliza> Rows() const {
        std::vector<RenglonPoliza> out;
        for (const auto& k : order) {
            RenglonPoliza r;
            r.grupo = k.first;
            r.kontraID = k.second;
            r.importe = sums.at(k);
            out.push_back(r);
        }
        // Debits first, then credits, each by account.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return std::make_pair(!a.Cargo(), a.kontraID) < std::make_pair(!b.Cargo(), b.kontraID);
        });
        return out;
    }
};

}  // namespace

char Letra(TipoPoliza t) {
    return t == TipoPoliza::kTrabajador ? 'T' : t == TipoPoliza::kDepartamento ? 'D' : 'R';
}

// --- one row of the grids ------------------------------------------------------------

void CTrabLedgra::KontraID(const std::string& code) {
    lastError_.clear();
    if (code.empty()) return SinCuenta();
    long p[4];
    if (!ledgerengine::SplitKontraID(code, p)) throw Error(13, kSource, "Cuenta no valida");
    kontraID_ = code;
    std::copy(p, p + 4, parts_);
    descripcion_ = Describe(con_.get(), code);
}

void CTrabLedgra::Cuenta(long cuenta, long sCuenta, long ssCuenta, long analisis) {
    lastError_.clear();
    const long tops[] = {9999, 9999, 999, 999};
    const long parts[] = {cuenta, sCuenta, ssCuenta, analisis};
    for (int i = 0; i < 4; ++i)
        if (parts[i] < 0 || parts[i] > tops[i]) throw Error(5, kSource, "Cuenta no encontrada");
    ledgerengine::CCuentaLedgra account;
    account.INIT(con_);
    try {
        if (!con_) throw Error(91, kSource, "No hay conexión con la contabilidad");
        account.GetData(cuenta, sCuenta, ssCuenta, analisis);
    } catch (const Error& e) {
        // The clerk reads a missing account; the cause is kept for the log.
        if (e.Number() != 5) lastError_ = e.Description();
        throw Error(5, kSource, "Cuenta no encontrada");
    }
    if (!account.Afectable()) throw Error(1, kSource, "Cuenta no afectable");
    kontraID_ = ledgerengine::KontraID(cuenta, sCuenta, ssCuenta, analisis);
    std::copy(parts, parts + 4, parts_);
    descripcion_ = account.Descripcion();
}

void CTrabLedgra::SinCuenta() {
    kontraID_.clear();
    descripcion_.clear();
    std::fill(parts_, parts_ + 4, 0);
}

// --- a worker's links ----------------------------------------------------------------

std::string CCuentasTrabajador::Huella(int trabID) {
    payengine::CInit& init = *init_;
    std::string text;
    for (auto rs =
             init.DBO().OpenRS("SELECT Concepto, KontraID FROM " + init.GLB().TblTrabLedgra() +
                               " WHERE TrabID = " + std::to_string(trabID) + " ORDER BY Concepto");
         !rs->IsEOF(); rs->MoveNext())
        text += std::to_string(rs->Fields(0).ToLong()) + "=" + Text(rs->Fields(1)) + ";";
    return text;
}

void CCuentasTrabajador::Copiar(int otro) {
    const int loaded = loaded_;
    const std::string huella = huella_;
    Cargar(otro);
    loaded_ = loaded;
    huella_ = huella;
}

void CCuentasTrabajador::Cargar(int trabID) {
    loaded_ = trabID;
    huella_ = Huella(trabID);
    payengine::CInit& init = *init_;
    const std::string link = init.GLB().TblTrabLedgra();
    std::map<int, std::string> codes;
    for (auto rs = init.DBO().OpenRS("SELECT Concepto, KontraID FROM " + link +
                                     " WHERE TrabID = " + std::to_string(trabID));
         !rs->IsEOF(); rs->MoveNext())
        codes[static_cast<int>(rs->Fields(0).ToLong())] = Text(rs->Fields(1));
    cuentas_.clear();
    contra_.clear();
    std::map<int, std::pair<std::string, std::string>> concepts;
    for (auto rs =
             init.DBO().OpenRS("SELECT ID, Descripcion, Acum FROM " + init.GLB().TblConceptos() +
                               " WHERE ID > 0 AND ID <= 220 ORDER BY ID");
         !rs->IsEOF(); rs->MoveNext())
        concepts[static_cast<int>(rs->Fields(0).ToLong())] = {Text(rs->Fields(1)),
                                                              sysfuncs::Lower(Text(rs->Fields(2)))};
    const auto row = [&](int id, const std::string& name, const std::string& acum, int linkID) {
        CTrabLedgra r;
        r.INITcon(con_);
        r.ID = id;
        r.Concepto = name;
        r.Acum = acum;
        if (auto it = codes.find(linkID); it != codes.end() && !it->second.empty()) {
            try {
                r.KontraID(it->second);
            } catch (const Error&) {
                r.SinCuenta();  // a malformed stored code reads as none
            }
        }
        return r;
    };
    for (const auto& [id, c] : concepts)
        cuentas_.push_back(row(id, c.first, c.second, id));
    contra_.push_back(row(200, "NETO A PAGAR", "s", 400));
    for (const auto& [id, c] : concepts)
        if (id > 200) contra_.push_back(row(id, c.first, c.second, id + 200));
}

void CCuentasTrabajador::Guardar(int trabID) {
    bool anyBelow200 = false;
    for (const auto& r : cuentas_)
        anyBelow200 = anyBelow200 || (r.ID < 200 && r.TieneCuenta());
    const auto counter = [&](int id) -> const CTrabLedgra* {
        for (const auto& r : contra_)
            if (r.ID == id) return &r;
        return nullptr;
    };
    if (anyBelow200 && !(counter(200) && counter(200)->TieneCuenta()))
        throw Error(1, kSource, "La contracuenta NETO A PAGAR no esta definida");
    for (const auto& r : cuentas_)
        if (r.ID > 200 && r.TieneCuenta() && !(counter(r.ID) && counter(r.ID)->TieneCuenta()))
            throw Error(1, kSource,
                        "La contracuenta de " + sysfuncs::Format(Variant(r.ID), "000") + "-" +
                            r.Concepto + " no esta definida");
    payengine::CInit& init = *init_;
    const std::string link = init.GLB().TblTrabLedgra();
    sysfuncs::TransactionGuard tx(init.DBO());
    // Another desktop may have stored this worker's accounts meanwhile.
    if (trabID == loaded_ && Huella(trabID) != huella_)
        throw Error(2, kSource,
                    "Las cuentas contables del trabajador cambiaron en otro equipo; se leen de "
                    "nuevo");
    init.DBO().Execute("DELETE FROM " + link + " WHERE TrabID = " + std::to_string(trabID));
    const auto insert = [&](int id, const std::string& code) {
        init.DBO().Execute("INSERT INTO " + link + " ( TrabID, Concepto, KontraID ) VALUES (" +
                           std::to_string(trabID) + ", " + std::to_string(id) + ", " +
                           init.FN().Quotes(code) + ")");
    };
    for (const auto& r : cuentas_)
        if (r.TieneCuenta()) insert(r.ID, r.KontraID());
    for (const auto& r : contra_)
        if (r.TieneCuenta()) insert(r.ID + 200, r.KontraID());
    tx.Commit();
    if (trabID == loaded_) huella_ = Huella(trabID);
}

// --- vouchers ------------------------------------------------------------------------

payengine::CInit& CPolizaNomina::Init() {
    if (!init_) throw Error(91, kSource, "Variable de objeto o bloque With no establecido");
    return *init_;
}

std::vector<RenglonPoliza> CPolizaNomina::Renglones(const std::string& fPago, TipoPoliza tipo,
                                                    const std::string& del, const std::string& al) {
    payengine::CInit& init = Init();
    const std::string letter = payengine::PayFormLetter(Variant(fPago));
    const std::string t = init.GLB().TblNomina() + letter, l = init.GLB().TblTrabLedgra();
    bool processed = false;
    if (init.DBO().TableExist(t)) {
        auto rs = init.DBO().OpenRS("SELECT COUNT(*) FROM " + t);
        processed = !rs->IsEOF() && rs->Fields(0).ToLong() > 0;
    }
    if (!processed) throw Error(1, kSource, "No se proceso la Nómina");
    std::string range;
    if (tipo == TipoPoliza::kTrabajador && !(del.empty() && al.empty())) {
        const long from = WorkerNumber(del), to = WorkerNumber(al);
        if (from > to) throw Error(1, kSource, "El rango es incorrecto");
        range =
            " AND a.TrabID >= " + std::to_string(from) + " AND a.TrabID <= " + std::to_string(to);
    } else if (tipo == TipoPoliza::kDepartamento && !(del.empty() && al.empty())) {
        if (del > al) throw Error(1, kSource, "El rango es incorrecto");
        range = " AND a.DepOri >= " + init.FN().Quotes(del) +
                " AND a.DepOri <= " + init.FN().Quotes(al);
    }
    const std::string from = " FROM " + t + " a, " + l + " b WHERE a.TrabID = b.TrabID AND " +
                             "b.KontraID <> ''" + range;
    const std::string by = " AND a.Concepto = b.Concepto";
    // The net pay's row exists for every worker with a counter-account,
    // whatever concepts his payroll holds.
    const std::string sql =
        "SELECT a.TrabID AS TrabID, a.DepOri AS DepOri, 0 AS Concepto1, b.KontraID AS KontraID, "
        "SUM(a.Valor) AS Importe" +
        from + by + " AND a.Concepto > 0 AND a.Concepto < 100 GROUP BY a.TrabID, a.DepOri, " +
        "b.KontraID UNION ALL SELECT a.TrabID, a.DepOri, 100, b.KontraID, SUM(a.Valor)" + from +
        by + " AND a.Concepto > 100 AND a.Concepto < 200 GROUP BY a.TrabID, a.DepOri, " +
        "b.KontraID UNION ALL SELECT a.TrabID, MIN(a.DepOri), 200, b.KontraID, SUM(0)" + from +
        " AND b.Concepto = 400 GROUP BY a.TrabID, b.KontraID UNION ALL SELECT a.TrabID, " +
        "a.DepOri, a.Concepto, b.KontraID, SUM(a.Valor)" + from + by +
        " AND a.Concepto > 200 AND a.Concepto <= 220 GROUP BY a.TrabID, a.DepOri, a.Concepto, " +
        "b.KontraID UNION ALL SELECT a.TrabID, a.DepOri, b.Concepto, b.KontraID, SUM(a.Valor)" +
        from + " AND b.Concepto = a.Concepto + 200 AND a.Concepto > 200 AND a.Concepto <= 220 " +
        "GROUP BY a.TrabID, a.DepOri, b.Concepto, b.KontraID ORDER BY " +
        (tipo == TipoPoliza::kTrabajador ? "1, 2, 3, 4" : "2, 1, 3, 4");
    std::vector<RenglonPoliza> rows;
    int worker = -1;
    Currency net;
    for (auto rs = init.DBO().OpenRS(sql); !rs->IsEOF(); rs->MoveNext()) {
        RenglonPoliza r;
        r.trabID = static_cast<int>(rs->Fields(0).ToLong());
        r.depto = Text(rs->Fields(1));
        r.grupo = static_cast<int>(rs->Fields(2).ToLong());
        r.kontraID = Text(rs->Fields(3));
        r.importe = rs->Fields(4).IsNull() ? Currency() : rs->Fields(4).ToCurrency();
        if (r.trabID != worker) worker = r.trabID, net = Currency();
        if (r.grupo == 0) net += r.importe;
        if (r.grupo == 100) net -= r.importe;
        if (r.grupo == 200) r.importe = net;
        rows.push_back(r);
    }
    return rows;
}

int CPolizaNomina::Generar(const std::string& fPago, TipoPoliza tipo,
                           const Encabezado& encabezado) {
    if (!con_) throw Error(91, kSource, "No hay conexión con la contabilidad");
    const auto rows = Renglones(fPago, tipo);
    int stored = 0;
    const auto store = [&](const std::vector<RenglonPoliza>& lines, const std::string& whose) {
        ledgerengine::CPolizaLedgra p;
        p.INIT(con_);
        p.Referencia = encabezado.referencia;
        p.Concepto = encabezado.concepto;
        p.Fecha = encabezado.fecha;
        p.Fuente = encabezado.fuente;
        Currency debits, credits;
        for (const auto& r : lines) {
            // A line of nothing posts nothing.
            if (r.importe == Currency()) continue;
            long parts[4];
            if (!ledgerengine::SplitKontraID(r.kontraID, parts))
                throw Error(1, kSource, "Cuenta no valida " + r.kontraID + " " + whose);
            auto& m = p.NuevoMovimiento();
            m.Cuenta = parts[0], m.SCuenta = parts[1], m.SSCuenta = parts[2], m.Analisis = parts[3];
            m.Importe = r.Cargo() ? -r.importe : r.importe;
            m.Concepto = encabezado.concepto;
            m.Actualizar();
            (r.Cargo() ? debits : credits) += r.importe;
        }
        if (p.Movimientos().empty()) return;
        if (debits != credits)
            throw Error(1, kSource,
                        "La póliza " + whose + " no cuadra: cargos " +
                            sysfuncs::Format(Variant(debits), "###,###,##0.00") + ", abonos " +
                            sysfuncs::Format(Variant(credits), "###,###,##0.00"));
        p.Actualizar();
        ++stored;
    };
    if (tipo == TipoPoliza::kTrabajador) {
        std::vector<RenglonPoliza> lines;
        for (size_t i = 0; i < rows.size(); ++i) {
            lines.push_back(rows[i]);
            if (i + 1 == rows.size() || rows[i + 1].trabID != rows[i].trabID) {
                store(lines, "del trabajador " + std::to_string(rows[i].trabID));
                lines.clear();
            }
        }
    } else {
        Accumulated acc;
        for (size_t i = 0; i < rows.size(); ++i) {
            acc.Add(rows[i]);
            const bool last = i + 1 == rows.size();
            if (tipo == TipoPoliza::kDepartamento && (last || rows[i + 1].depto != rows[i].depto)) {
                store(acc.Rows(), "del departamento " + rows[i].depto);
                acc.Clear();
            } else if (tipo == TipoPoliza::kResumen && last) {
                store(acc.Rows(), "de la nómina");
            }
        }
    }
    return stored;
}

void CPolizaNomina::Reporte(CPrinter& out, const std::string& fPago, TipoPoliza tipo,
                            const std::string& del, const std::string& al,
                            const std::string& concepto) {
    payengine::CInit& init = Init();
    const auto rows = Renglones(fPago, tipo, del, al);
    // Every account the links name, described once.
    std::map<std::string, std::string> names;
    for (auto rs = init.DBO().OpenRS("SELECT DISTINCT KontraID FROM " + init.GLB().TblTrabLedgra() +
                                     " WHERE KontraID <> ''");
         !rs->IsEOF(); rs->MoveNext()) {
        const std::string code = Text(rs->Fields(0));
        names[code] = Describe(con_.get(), code);
    }
    out.OpenPrn(init.GLB().AppName(), init.GLB().AppVersion(), "Póliza Contable");
    out.Encabezado({"POLIZA CONTABLE"});
    out.PageWidth(130);
    if (bar_) {
        bar_->CaptionBar("Generando Listado...");
        bar_->ProgessBarValue(0);
        bar_->AllowCancel(true);
        bar_->ShowForm();
    }
    const std::string heading =
        "-----CUENTA------ -------- D E S C R I P C I O N --------- ----CARGOS---- ---CREDITOS---";
    const auto line = [&](const RenglonPoliza& r) {
        const auto it = names.find(r.kontraID);
        const std::string amount = Amount(Variant(r.importe), "###,###,##0.00");
        out.Check(1);
        out.Print(ledgerengine::ShowKontraID(r.kontraID) + " " +
                  Pad(it == names.end() ? kMissing : it->second, 40) +
                  (r.Cargo() ? " " + amount : std::string(15, ' ') + " " + amount));
    };
    const auto block = [&](const std::vector<std::string>& title,
                           const std::vector<RenglonPoliza>& lines) {
        out.Check(static_cast<int>(title.size()) + 3);
        out.Print();
        for (const auto& t : title)
            out.Print(t);
        out.Print("Concepto: " + concepto);
        out.Print(heading);
        Currency debits, credits;
        for (const auto& r : lines) {
            line(r);
            (r.Cargo() ? debits : credits) += r.importe;
        }
        out.Check(1);
        out.Print(std::string(17, ' ') + " " + Pad("SUMAS", 40) + " " +
                  Amount(Variant(debits), "###,###,##0.00") + " " +
                  Amount(Variant(credits), "###,###,##0.00"));
    };
    const auto step = [&](size_t i) {
        if (!bar_ || i % 64) return;
        bar_->ProgessBarValue(100.0 * static_cast<double>(i) / static_cast<double>(rows.size()));
        bar_->DoEvents();
        if (bar_->Canceled()) {
            out.ExitPrn();
            bar_->HideForm();
            throw Error(18, kSource, "Se produjo una interrupción del usuario");
        }
    };
    Accumulated dept, total;
    std::vector<RenglonPoliza> worker;
    for (size_t i = 0; i < rows.size(); ++i) {
        step(i);
        const RenglonPoliza& r = rows[i];
        const bool last = i + 1 == rows.size();
        dept.Add(r);
        total.Add(r);
        worker.push_back(r);
        if (tipo == TipoPoliza::kTrabajador && (last || rows[i + 1].trabID != r.trabID)) {
            out.NewPage();
            block({"Trabajador: " + sysfuncs::Format(Variant(r.trabID), "000000")}, worker);
            worker.clear();
        }
        if (tipo == TipoPoliza::kDepartamento && (last || rows[i + 1].depto != r.depto)) {
            block({"Departamento: " + r.depto}, dept.Rows());
            out.NewPage();
            dept.Clear();
        }
    }
    if (tipo == TipoPoliza::kResumen) block({}, total.Rows());
    if (bar_) bar_->HideForm();
}

// --- the company's ledger --------------------------------------------------------------

namespace {

// The settings key of a location: a stable digest (FNV-1a), so no text of
// the location has to fit a key's rules.
std::string LocationKey(const std::string& location) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : location)
        h = (h ^ c) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

sysfuncs::CSettings UserSettings() {
    payengine::CGlobals g;
    sysfuncs::CSettings s;
    s.OpenSettings(g.AppName(), g.AppVersion());
    return s;
}

}  // namespace

std::pair<std::string, std::string> SinClave(const std::string& location) {
    std::string kept, password;
    size_t start = 0;
    while (start <= location.size()) {
        size_t end = location.find(';', start);
        if (end == std::string::npos) end = location.size();
        const std::string part = location.substr(start, end - start);
        const std::string lower = sysfuncs::Lower(sysfuncs::Trim(part));
        if (lower.rfind("pwd=", 0) == 0) {
            password = part.substr(part.find('=') + 1);
        } else if (!part.empty()) {
            kept += (kept.empty() ? "" : ";") + part;
        }
        start = end + 1;
    }
    // "ODBC;" keeps its marker even when nothing follows it.
    if (sysfuncs::Lower(location).rfind("odbc;", 0) == 0 && kept.find(';') == std::string::npos)
        kept += ";";
    return {kept, password};
}

std::string GuardarUbicacion(const std::string& location) {
    const auto [kept, password] = SinClave(location);
    if (!kept.empty()) UserSettings().Secret("Contabilidad", LocationKey(kept), password);
    return kept;
}

std::shared_ptr<ledgerengine::CInitLedgra> AbrirContabilidad(payengine::CInit& init) {
    payengine::CEmpresa empresa;
    empresa.INIT(std::shared_ptr<payengine::CInit>(&init, [](auto*) {}));
    empresa.GetData();
    if (empresa.UbicacionLedgra.empty()) return nullptr;
    const auto [kept, stored] = SinClave(empresa.UbicacionLedgra);
    // A location stored with its password by an earlier version still opens.
    std::string password = stored;
    if (password.empty()) password = UserSettings().Secret("Contabilidad", LocationKey(kept));
    std::string location = kept;
    if (!password.empty()) location += (location.back() == ';' ? "" : ";") + ("PWD=" + password);
    auto con = std::make_shared<ledgerengine::CInitLedgra>();
    payengine::CGlobals g;
    con->SetInit(g.AppName(), g.AppVersion(), location);
    return con;
}

std::string CerrarConPoliza(std::shared_ptr<payengine::CInit> init, payengine::CNomina& nomina,
                            const std::string& fPago,
                            std::shared_ptr<ledgerengine::CInitLedgra> con, TipoPoliza tipo,
                            const Encabezado& encabezado, int* vouchers) {
    const sysfuncs::Variant f(fPago);
    if (!con) {
        nomina.ActualizaSDI(f, false);
        nomina.Cerrar(fPago);
        return "";
    }
    // What the period is, told before the close moves it on.
    const std::string period =
        fPago + " No. " + sysfuncs::Format(Variant(nomina.NoPeriodo(f)), "00");
    con->DBO().BeginTrans();
    try {
        CPolizaNomina poliza;
        poliza.INIT(init);
        poliza.INITcon(con);
        const int n = poliza.Generar(fPago, tipo, encabezado);
        if (vouchers) *vouchers = n;
        nomina.ActualizaSDI(f, false);
        nomina.Cerrar(fPago);
    } catch (...) {
        try {
            con->DBO().RollBack();
        } catch (...) {
        }
        throw;
    }
    try {
        con->DBO().CommitTrans();
    } catch (const Error& e) {
        return "El período " + period + " quedó cerrado sin póliza contable: " + e.Description();
    }
    return "";
}

std::string ConceptoPoliza(payengine::CNomina& nomina, const std::string& fPago) {
    const Variant f(fPago);
    return nomina.Fechas().FormaPago(f) +
           " No.: " + sysfuncs::Format(Variant(nomina.NoPeriodo(f)), "00") + " Del " +
           sysfuncs::Format(Variant(nomina.FechaInicio(f)), "dd/mmm/yy") + " Al " +
           sysfuncs::Format(Variant(nomina.FechaFinal(f)), "dd/mmm/yy");
}

}  // namespace payreports
