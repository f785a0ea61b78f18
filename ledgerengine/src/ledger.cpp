/*
 * Keeps a double-entry ledger in SQL tables. CInitLedgra::SetInit must run first, because the
 * other classes reach the database, the table names and the SQL formatting through that shared
 * context. CLibroLedgra creates the tables and fills the chart of accounts, which Subcuentas walks
 * one level at a time. A voucher collects lines in memory through NuevoMovimiento and the line's
 * Actualizar; its own Actualizar then checks balance and accounts and writes everything in one
 * transaction. The functions at the end convert an account's four numbers to and from their
 * 14-digit text.
 */
#include "ledgerengine/ledger.h"

#include <cstdio>
#include <map>

#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/transaction.h"

namespace ledgerengine {

using sysfuncs::Currency;
using sysfuncs::Error;

namespace {

// Null and empty count as 0. Voucher numbering relies on this, since MAX over an empty table gives
// null.
long Whole(const sysfuncs::Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0 : v.ToLong();
}

// Begins with the bare first value, so the caller must write "Cuenta = " before it: Parts(6100, 1,
// 0, 0) gives "6100 AND SCuenta = 1 AND SSCuenta = 0 AND Analisis = 0".
std::string Parts(long c, long s, long ss, long a) {
    return std::to_string(c) + " AND SCuenta = " + std::to_string(s) +
           " AND SSCuenta = " + std::to_string(ss) + " AND Analisis = " + std::to_string(a);
}

// Both ends are included.
bool InRange(long v, long top) {
    return v >= 0 && v <= top;
}

}  // namespace

// --- context -------------------------------------------------------------------------

void CInitLedgra::SetInit(const std::string&, const std::string&, const std::string& location) {
    // Works on locals and moves them into the members at the end, so if OpenDB throws, a ledger
    // opened earlier stays in use. A later successful call replaces the database, and references
    // obtained from DBO() or FN() before it are no longer valid.
    auto dbo = std::make_unique<sysfuncs::CDataBase>();
    dbo->OpenDB(location);
    auto fn = std::make_unique<sysfuncs::CCommonFunctions>();
    fn->DataBaseType(dbo->DataBaseType());
    glb_.DataBaseType(dbo->DataBaseType());
    dbo_ = std::move(dbo);
    fn_ = std::move(fn);
}

// Testing dbo_ is enough for fn_ too, because SetInit sets both together.
void CInitLedgra::Check() const {
    if (!dbo_) throw Error(1010, "CInitLedgra", "No se inicializo la clase (Sub SetInit)");
}

// glb_ exists from the start, but its kind is a default until SetInit copies the real one from the
// database; the check keeps callers from seeing that default.
CGlobalsLedgra& CInitLedgra::GLB() {
    Check();
    return glb_;
}

sysfuncs::CDataBase& CInitLedgra::DBO() {
    Check();
    return *dbo_;
}

sysfuncs::CCommonFunctions& CInitLedgra::FN() {
    Check();
    return *fn_;
}

// --- company and accounts --------------------------------------------------------------

void CEmpresaLedgra::GetData() {
    // Reads the first row without a filter; Crear inserts exactly one.
    auto rs = init_->DBO().OpenRS("SELECT Nombre FROM " + init_->GLB().TblEmpresa(),
                                  sysfuncs::dbOpenSnapshot);
    if (rs->IsEOF()) throw Error(5, "ctbEmpresa", "No hay datos en esta Base de Datos");
    nombre_ = rs->Fields(0).IsNull() ? "" : rs->Fields(0).ToString();
}

// The four numbers are the table's whole primary key, so at most one row matches. The members
// change only after the row is found, so a failed lookup leaves the previous account's values in
// place.
void CCuentaLedgra::GetData(long cuenta, long sCuenta, long ssCuenta, long analisis) {
    auto rs =
        init_->DBO().OpenRS("SELECT Descripcion, Afectable FROM " + init_->GLB().TblCuentas() +
                                " WHERE Cuenta = " + Parts(cuenta, sCuenta, ssCuenta, analisis),
                            sysfuncs::dbOpenSnapshot);
    if (rs->IsEOF()) throw Error(5, "ctbCuenta", "Cuenta no encontrada");
    descripcion_ = rs->Fields(0).IsNull() ? "" : rs->Fields(0).ToString();
    // A null flag means the account takes no postings; "S" and "s" both mean that it does.
    afectable_ = !rs->Fields(1).IsNull() && sysfuncs::Lower(rs->Fields(1).ToString()) == "s";
}

// --- vouchers ------------------------------------------------------------------------

void CMovPolizaLedgra::Actualizar() {
    // A line has a voucher only when it came from NuevoMovimiento; one built on its own is refused
    // here.
    if (!poliza_) throw Error(91, "ctbPoliza", "Variable de objeto o bloque With no establecido");
    CMovPolizaLedgra copy = *this;
    // The stored copy is detached, so it cannot add itself again. The caller's line stays
    // attached, and calling Actualizar on it twice adds it twice.
    copy.poliza_ = nullptr;
    poliza_->lines_.push_back(copy);
}

// The same member is reused for every new line, so an earlier reference now shows the fresh line.
// It keeps a raw pointer to this voucher, which must therefore stay at the same address until the
// line is added.
CMovPolizaLedgra& CPolizaLedgra::NuevoMovimiento() {
    next_ = CMovPolizaLedgra();
    next_.poliza_ = this;
    return next_;
}

// Runs the checks that need no database first, then verifies the accounts, takes the number and
// inserts inside one transaction. Any exception leaves the lines in memory, so the caller can
// correct the cause and try again.
long CPolizaLedgra::Actualizar() {
    constexpr const char* kSource = "ctbPoliza";
    if (lines_.empty()) throw Error(1, kSource, "La póliza no tiene movimientos");
    Currency debits, credits;
    // Both totals are kept positive: lines of -100, 60 and 40 give debits 100 and credits 100. A
    // zero amount goes to the credit side and changes nothing.
    for (const auto& l : lines_)
        (l.Importe < Currency() ? debits : credits) +=
            l.Importe < Currency() ? -l.Importe : l.Importe;
    // The totals must match exactly; there is no rounding tolerance.
    if (debits != credits)
        throw Error(
            1, kSource,
            "La póliza no cuadra: cargos " + debits.ToString() + ", abonos " + credits.ToString());
    sysfuncs::CDataBase& db = init_->DBO();
    const CGlobalsLedgra& g = init_->GLB();
    sysfuncs::CCommonFunctions& fn = init_->FN();
    // Opened before the account checks, so these, the new number and the inserts belong to the
    // same transaction. Leaving by an exception skips the Commit below.
    sysfuncs::TransactionGuard tx(db);
    // Every account must be in the chart and take postings.
    std::map<std::string, bool> checked;
    for (const auto& l : lines_) {
        const std::string code = KontraID(l.Cuenta, l.SCuenta, l.SSCuenta, l.Analisis);
        // Several lines often share an account, so each distinct code is looked up once. Only the
        // presence of the key matters, not the value.
        if (checked.count(code)) continue;
        CCuentaLedgra account;
        account.INIT(init_);
        try {
            account.GetData(l.Cuenta, l.SCuenta, l.SSCuenta, l.Analisis);
        } catch (const Error& e) {
            // Error 5 means that the account does not exist and is raised again with the code in
            // the message; other errors, such as a failed query, pass through unchanged.
            if (e.Number() != 5) throw;
            throw Error(5, kSource, "Cuenta no encontrada: " + ShowKontraID(code));
        }
        if (!account.Afectable())
            throw Error(1, kSource, "Cuenta no afectable: " + ShowKontraID(code));
        checked[code] = true;
    }
    long number = 1;
    {
        // One more than the highest number: 42 after 41, and 1 when there are no vouchers. Gaps
        // below the highest are not filled.
        auto rs = db.OpenRS("SELECT MAX(Poliza) FROM " + g.TblPolizas(), sysfuncs::dbOpenSnapshot);
        if (!rs->IsEOF()) number = Whole(rs->Fields(0)) + 1;
    }
    // The texts are cut to the column widths set in Crear (20, 60 and 1), so the two places must
    // change together. Both totals are stored as positive amounts.
    db.Execute("INSERT INTO " + g.TblPolizas() +
               " (Poliza, Fecha, Referencia, Concepto, Fuente, Cargos, Abonos) VALUES (" +
               std::to_string(number) + ", " + fn.FormatDBFecha(Fecha).ToString() + ", " +
               fn.Quotes(Referencia.substr(0, 20)) + ", " + fn.Quotes(Concepto.substr(0, 60)) +
               ", " + fn.Quotes(Fuente.substr(0, 1)) + ", " + debits.ToString() + ", " +
               credits.ToString() + ")");
    // Lines are numbered from 1 in the order they were added; with the voucher number this forms
    // the table's primary key.
    int line = 0;
    for (const auto& l : lines_)
        db.Execute("INSERT INTO " + g.TblMovPolizas() +
                   " (Poliza, Linea, Cuenta, SCuenta, SSCuenta, Analisis, Importe, Concepto) "
                   "VALUES (" +
                   std::to_string(number) + ", " + std::to_string(++line) + ", " +
                   std::to_string(l.Cuenta) + ", " + std::to_string(l.SCuenta) + ", " +
                   std::to_string(l.SSCuenta) + ", " + std::to_string(l.Analisis) + ", " +
                   l.Importe.ToString() + ", " + fn.Quotes(l.Concepto.substr(0, 60)) + ")");
    tx.Commit();
    // Cleared only after the commit, so a failed attempt loses no lines. Resetting next_ also
    // detaches it: a reference still held from NuevoMovimiento raises error 91 if used again.
    lines_.clear();
    next_ = CMovPolizaLedgra();
    return number;
}

// --- making a ledger -----------------------------------------------------------------

void CLibroLedgra::Crear(const std::string& nombre) {
    sysfuncs::CDataBase& db = init_->DBO();
    const CGlobalsLedgra& g = init_->GLB();
    sysfuncs::CCommonFunctions& fn = init_->FN();
    // The company table alone stands for an existing ledger; the other three are not tested.
    if (db.TableExist(g.TblEmpresa()))
        throw Error(1, "ctbEmpresa", "Ya existe una contabilidad en esta Base de Datos");
    // The kind was copied from the open database by SetInit and selects the column types for
    // amounts and dates.
    const bool pg = g.DataBaseType() == sysfuncs::cmUsePostgreSQL;
    // Plain types: the ledger owns its database and needs no company domain.
    const std::string money = pg ? "numeric(19,4)" : "money";
    const std::string date = pg ? "timestamp" : "datetime";
    // Covers the four tables and the company row, so they are committed together.
    sysfuncs::TransactionGuard tx(db);
    db.Execute("CREATE TABLE " + g.TblEmpresa() + " (Nombre varchar(60))");
    db.Execute("CREATE TABLE " + g.TblCuentas() +
               " (Cuenta int NOT NULL, SCuenta int NOT NULL, SSCuenta int NOT NULL, Analisis "
               "int NOT NULL, Descripcion varchar(60), Afectable varchar(1), CONSTRAINT "
               "PKctbCuentas PRIMARY KEY (Cuenta, SCuenta, SSCuenta, Analisis))");
    db.Execute("CREATE TABLE " + g.TblPolizas() +
               " (Poliza int NOT NULL CONSTRAINT PKctbPolizas "
               "PRIMARY KEY, Fecha " +
               date + ", Referencia varchar(20), Concepto varchar(60), Fuente varchar(1), Cargos " +
               money + ", Abonos " + money + ")");
    db.Execute("CREATE TABLE " + g.TblMovPolizas() +
               " (Poliza int NOT NULL, Linea int NOT NULL, Cuenta int, SCuenta int, SSCuenta "
               "int, Analisis int, Importe " +
               money +
               ", Concepto varchar(60), CONSTRAINT PKctbMovPolizas PRIMARY KEY (Poliza, "
               "Linea))");
    // The single row that CEmpresaLedgra::GetData reads back.
    db.Execute("INSERT INTO " + g.TblEmpresa() + " (Nombre) VALUES (" +
               fn.Quotes(nombre.substr(0, 60)) + ")");
    tx.Commit();
}

void CLibroLedgra::AgregarCuentas(const std::vector<Cuenta>& cuentas) {
    sysfuncs::CDataBase& db = init_->DBO();
    // One transaction for the whole list: an account already in the chart breaks the primary key,
    // and the accounts inserted before it are not committed.
    sysfuncs::TransactionGuard tx(db);
    for (const auto& c : cuentas)
        db.Execute("INSERT INTO " + init_->GLB().TblCuentas() +
                   " (Cuenta, SCuenta, SSCuenta, Analisis, Descripcion, Afectable) VALUES (" +
                   std::to_string(c.cuenta) + ", " + std::to_string(c.sCuenta) + ", " +
                   std::to_string(c.ssCuenta) + ", " + std::to_string(c.analisis) + ", " +
                   init_->FN().Quotes(c.descripcion.substr(0, 60)) + ", '" +
                   (c.afectable ? "s" : "n") + "')");
    tx.Commit();
}

std::vector<Cuenta> CLibroLedgra::CatalogoNomina() {
    // Accounts that have others under them are marked false and take no postings. Each parent has
    // a row of its own, so Subcuentas can go down from 6100 to 6100-1 and on to 6100-1-1.
    return {
        {1100, 0, 0, 0, "BANCOS", false},
        {1100, 1, 0, 0, "BANCO CUENTA DE NOMINA", true},
        {1150, 0, 0, 0, "DEUDORES DIVERSOS", false},
        {1150, 1, 0, 0, "PRESTAMOS AL PERSONAL", true},
        {2100, 0, 0, 0, "IMPUESTOS POR PAGAR", false},
        {2100, 1, 0, 0, "ISR RETENIDO POR SALARIOS", true},
        {2100, 2, 0, 0, "CUOTAS IMSS OBRERAS", true},
        {2100, 3, 0, 0, "INFONAVIT POR PAGAR", true},
        {2100, 4, 0, 0, "FONACOT POR PAGAR", true},
        {2200, 0, 0, 0, "ACREEDORES DIVERSOS", false},
        {2200, 1, 0, 0, "NOMINA POR PAGAR", true},
        {2200, 2, 0, 0, "FONDO DE AHORRO", true},
        {6100, 0, 0, 0, "GASTOS DE ADMINISTRACION", false},
        {6100, 1, 0, 0, "SUELDOS Y SALARIOS", false},
        {6100, 1, 1, 0, "SUELDOS ADMINISTRACION", true},
        {6100, 1, 2, 0, "SUELDOS VENTAS", true},
        {6100, 2, 0, 0, "TIEMPO EXTRA", true},
        {6100, 3, 0, 0, "PREMIOS Y BONOS", true},
        {6100, 4, 0, 0, "PRIMA VACACIONAL", true},
        {6100, 5, 0, 0, "AGUINALDO", true},
    };
}

std::vector<Cuenta> CLibroLedgra::LeerCatalogo(const std::vector<std::string>& lines) {
    std::vector<Cuenta> out;
    // Starts at 1 because the first line is the header, which is skipped without looking at its
    // contents.
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Lines from a file with CRLF endings still carry the carriage return.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (sysfuncs::Trim(line).empty()) continue;
        std::vector<std::string> cells;
        size_t start = 0;
        // Each comma closes a cell and the rest of the line is the last one, so a trailing comma
        // yields an empty cell. Quotes have no special meaning: a comma inside a description makes
        // seven cells and the line is refused.
        for (size_t at; (at = line.find(',', start)) != std::string::npos; start = at + 1)
            cells.push_back(sysfuncs::Trim(line.substr(start, at - start)));
        cells.push_back(sysfuncs::Trim(line.substr(start)));
        const auto bad = [&](const std::string& why) {
            return Error(13, "ctbCuentas", "Línea " + std::to_string(i + 1) + ": " + why);
        };
        if (cells.size() != 6) throw bad("se esperaban 6 columnas");
        Cuenta c;
        long* parts[] = {&c.cuenta, &c.sCuenta, &c.ssCuenta, &c.analisis};
        // The highest values that fit the 4, 4, 3 and 3 digits of KontraID.
        const long tops[] = {9999, 9999, 999, 999};
        for (int k = 0; k < 4; ++k) {
            const std::string& t = cells[static_cast<size_t>(k)];
            // Digits only and at most four of them, so stol can neither fail nor overflow. "1000"
            // passes this test in the third column and is then refused by the 999 limit.
            if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos)
                throw bad("número de cuenta no valido: " + t);
            *parts[k] = std::stol(t);
            if (!InRange(*parts[k], tops[k])) throw bad("número de cuenta no valido: " + t);
        }
        c.descripcion = cells[4];
        const std::string flag = sysfuncs::Lower(cells[5]);
        if (flag != "s" && flag != "n") throw bad("Afectable debe ser s o n: " + cells[5]);
        c.afectable = flag == "s";
        out.push_back(c);
    }
    return out;
}

// The first zero part after the account tells the parent's level, and the query fixes the parts
// above it. For 6100-1-0-0 it asks for Cuenta 6100, SCuenta 1, SSCuenta not 0 and Analisis 0,
// which in the payroll chart gives 6100-1-1 and 6100-1-2.
std::vector<Cuenta> Subcuentas(CInitLedgra& init, const Cuenta* parent) {
    std::string where;
    if (!parent) {
        where = "SCuenta = 0 AND SSCuenta = 0 AND Analisis = 0";
    } else if (parent->analisis != 0) {
        // Analysis is the lowest level, so there is nothing to query.
        return {};
    } else if (parent->sCuenta == 0) {
        where = "Cuenta = " + std::to_string(parent->cuenta) +
                " AND SCuenta <> 0 AND SSCuenta = 0 AND Analisis = 0";
    } else if (parent->ssCuenta == 0) {
        where = "Cuenta = " + std::to_string(parent->cuenta) +
                " AND SCuenta = " + std::to_string(parent->sCuenta) +
                " AND SSCuenta <> 0 AND Analisis = 0";
    } else {
        where = "Cuenta = " + std::to_string(parent->cuenta) +
                " AND SCuenta = " + std::to_string(parent->sCuenta) +
                " AND SSCuenta = " + std::to_string(parent->ssCuenta) + " AND Analisis <> 0";
    }
    std::vector<Cuenta> out;
    for (auto rs = init.DBO().OpenRS("SELECT Cuenta, SCuenta, SSCuenta, Analisis, Descripcion, "
                                     "Afectable FROM " +
                                         init.GLB().TblCuentas() + " WHERE " + where +
                                         " ORDER BY Cuenta, SCuenta, SSCuenta, Analisis",
                                     sysfuncs::dbOpenSnapshot);
         !rs->IsEOF(); rs->MoveNext()) {
        Cuenta c;
        c.cuenta = Whole(rs->Fields(0));
        c.sCuenta = Whole(rs->Fields(1));
        c.ssCuenta = Whole(rs->Fields(2));
        c.analisis = Whole(rs->Fields(3));
        c.descripcion = rs->Fields(4).IsNull() ? "" : rs->Fields(4).ToString();
        // Same reading of the flag as in CCuentaLedgra::GetData; keep the two alike.
        c.afectable = !rs->Fields(5).IsNull() && sysfuncs::Lower(rs->Fields(5).ToString()) == "s";
        out.push_back(c);
    }
    return out;
}

// --- account codes -------------------------------------------------------------------

std::string KontraID(long cuenta, long sCuenta, long ssCuenta, long analisis) {
    char buf[32];
    // The widths are minimums: 6100, 1, 2, 0 gives "61000001002000", while a part with too many
    // digits makes the code longer than 14, and SplitKontraID then rejects it.
    std::snprintf(buf, sizeof buf, "%04ld%04ld%03ld%03ld", cuenta, sCuenta, ssCuenta, analisis);
    return buf;
}

// Length and digits are checked before any conversion, so stol cannot throw. When it returns
// false, parts is left untouched.
bool SplitKontraID(const std::string& code, long parts[4]) {
    if (code.size() != 14 || code.find_first_not_of("0123456789") != std::string::npos)
        return false;
    parts[0] = std::stol(code.substr(0, 4));
    parts[1] = std::stol(code.substr(4, 4));
    parts[2] = std::stol(code.substr(8, 3));
    parts[3] = std::stol(code.substr(11, 3));
    return true;
}

std::string ShowKontraID(const std::string& code) {
    long p[4];
    // Text that is not a stored code comes back unchanged, which lets messages show whatever was
    // given. "61000001002000" becomes "6100-0001-002-000".
    if (!SplitKontraID(code, p)) return code;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04ld-%04ld-%03ld-%03ld", p[0], p[1], p[2], p[3]);
    return buf;
}

}  // namespace ledgerengine
