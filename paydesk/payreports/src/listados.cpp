#include "payreports/listados.h"

#include <map>

#include "payengine/fechas.h"
#include "payengine/param.h"
#include "payengine/registros.h"
#include "payengine/salarios.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"

namespace payreports {

using sysfuncs::Currency;
using sysfuncs::Variant;

namespace {

constexpr const char* kSource = "payreports";

std::string Text(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? "" : sysfuncs::Trim(v.ToString());
}
Currency Money(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? Currency() : v.ToCurrency();
}
int Whole(const Variant& v) {
    return v.IsNull() || v.IsEmpty() ? 0 : static_cast<int>(v.ToLong());
}

// The sums of one worker (or of a group) in the payroll listing.
struct Buckets {
    Currency timeNormal, timeExtra, normal, extra, other, tax, imss, otherDed;
    Currency Earnings() const { return normal + extra + other; }
    Currency Deductions() const { return tax + imss + otherDed; }
    Currency Net() const { return Earnings() - Deductions(); }
    void Add(int c, const Currency& tiempo, const Currency& valor) {
        if (c == 1) timeNormal += tiempo;
        if (c == 11 || c == 12) timeExtra += tiempo;
        if (c >= 1 && c <= 10)
            normal += valor;
        else if (c == 11 || c == 12)
            extra += valor;
        else if (c >= 13 && c <= 100)
            other += valor;
        else if (c >= 101 && c <= 110)
            tax += valor;
        else if (c == 111)
            imss += valor;
        else if (c >= 112 && c <= 199)
            otherDed += valor;
    }
    void Add(const Buckets& b) {
        timeNormal += b.timeNormal, timeExtra += b.timeExtra, normal += b.normal;
        extra += b.extra, other += b.other, tax += b.tax, imss += b.imss, otherDed += b.otherDed;
    }
};

// A totals block's running figures: buckets, cash pieces, concept sums.
struct Totals {
    Buckets buckets;
    std::vector<long> cash;
    std::map<int, std::pair<Currency, Currency>> concepts;  // valor, no aplicado
    void Clear() {
        buckets = Buckets();
        cash.assign(ListingDenominations().size(), 0);
        concepts.clear();
    }
    void Add(const Totals& t) {
        buckets.Add(t.buckets);
        for (size_t i = 0; i < cash.size(); ++i)
            cash[i] += t.cash[i];
        for (const auto& [c, v] : t.concepts) {
            concepts[c].first += v.first;
            concepts[c].second += v.second;
        }
    }
};

}  // namespace

std::vector<int> CashBreakdown(Currency amount, const std::vector<Currency>& denominations) {
    std::vector<int> out(denominations.size(), 0);
    if (amount <= Currency()) return out;
    int64_t rest = amount.Raw();
    for (size_t i = 0; i < denominations.size(); ++i) {
        const int64_t d = denominations[i].Raw();
        if (d <= 0) continue;
        out[i] = static_cast<int>(rest / d);
        rest -= out[i] * d;
    }
    return out;
}

const std::vector<Currency>& ListingDenominations() {
    static const std::vector<Currency> kList = {Currency(100),
                                                Currency(50),
                                                Currency(20),
                                                Currency(10),
                                                Currency(5),
                                                Currency(2),
                                                Currency(1),
                                                Currency::FromRaw(5000),
                                                Currency::FromRaw(2000),
                                                Currency::FromRaw(1000),
                                                Currency::FromRaw(500)};
    return kList;
}

payengine::CInit& CListados::Init() {
    if (!init_)
        throw sysfuncs::Error(91, kSource, "Variable de objeto o bloque With no establecido");
    return *init_;
}

std::string CListados::Letter(const ListingScope& scope) const {
    return payengine::PayFormLetter(Variant(scope.fPago));
}

std::string CListados::R(const Variant& v, const char* picture) {
    // A total of 105 days in "#0.0000" widens its line, never loses digits.
    return Amount(v, picture);
}

void CListados::CheckRange(const ListingScope& scope) const {
    if (scope.from > scope.to) throw sysfuncs::Error(1, kSource, "El rango es incorrecto");
}

std::string CListados::ResultTable(const std::string& letter, const char* message) {
    payengine::CInit& init = Init();
    const std::string table = init.GLB().TblNomina() + letter;
    bool processed = false;
    if (init.DBO().TableExist(table)) {
        auto rs = init.DBO().OpenRS("SELECT COUNT(*) FROM " + table, sysfuncs::dbOpenForwardOnly);
        processed = !rs->IsEOF() && rs->Fields(0).ToLong() > 0;
    }
    if (!processed) throw sysfuncs::Error(1, kSource, message);
    return table;
}

std::string CListados::PeriodLine(const std::string& letter) {
    payengine::CInit& init = Init();
    payengine::CControl control;
    control.INIT(init_);
    control.GetData();
    payengine::CFechas fechas;
    fechas.INIT(init_);
    fechas.GetData();
    const Variant f(letter);
    const int cve = control.CveProc(f);
    if (cve < 1 || cve > 99) return "";
    fechas.CalculaPeriodo(f, cve);
    (void)init;
    return fechas.FormaPago(f) + " No. " + sysfuncs::Format(cve, "00") + " del " +
           sysfuncs::Format(fechas.FeInicioPer(f), "dd/mmm/yy") + " al " +
           sysfuncs::Format(fechas.FeFinPer(f), "dd/mmm/yy");
}

void CListados::Open(CPrinter& out, const std::string& module, int width,
                     const std::vector<std::string>& header) {
    payengine::CInit& init = Init();
    out.OpenPrn(init.GLB().AppName(), init.GLB().AppVersion(), module);
    out.Encabezado(header);
    out.PageWidth(width);
    if (bar_) {
        bar_->CaptionBar("Generando Listado...");
        bar_->ProgessBarValue(0);
        bar_->AllowCancel(true);
        bar_->ShowForm();
    }
}

void CListados::Step(CPrinter& out, double percent) {
    if (!bar_) return;
    bar_->ProgessBarValue(percent);
    bar_->DoEvents();
    if (bar_->Canceled()) {
        out.ExitPrn();
        bar_->HideForm();
        throw sysfuncs::Error(18, kSource, "Se produjo una interrupción del usuario");
    }
}

// --- Payroll listing -------------------------------------------------------------

void CListados::Nomina(CPrinter& out, const ListingScope& scope) {
    payengine::CInit& init = Init();
    CheckRange(scope);
    const std::string letter = Letter(scope);
    const std::string table = ResultTable(letter, "No se proceso la Nómina");
    auto& fn = init.FN();
    // Concept names for the summary.
    std::map<int, std::string> names;
    {
        auto rs = init.DBO().OpenRS("SELECT ID, Descripcion FROM " + init.GLB().TblConceptos(),
                                    sysfuncs::dbOpenForwardOnly);
        for (; !rs->IsEOF(); rs->MoveNext())
            names[Whole(rs->Fields(0))] = Text(rs->Fields(1));
    }
    const std::string workers = init.GLB().TblTrab();
    std::string where = " WHERE T.TrabID = N.TrabID AND N.Concepto > 0 AND N.Concepto < 200";
    if (scope.byDepartment)
        where +=
            " AND N.DepOri >= " + fn.Quotes(scope.from) + " AND N.DepOri <= " + fn.Quotes(scope.to);
    else
        where += " AND N.TrabID >= " + std::to_string(std::atol(scope.from.c_str())) +
                 " AND N.TrabID <= " + std::to_string(std::atol(scope.to.c_str()));
    const std::string order = scope.byDepartment ? " ORDER BY N.DepOri, N.TrabID, N.Concepto"
                                                 : " ORDER BY N.TrabID, N.Concepto";
    Open(out, "Listado de Nomina", 130,
         {"LISTADO DE NOMINA", PeriodLine(letter),
          "F-TRAB- DEP --------------N O M B R E--------------- -------R.F.C.------- "
          "---I.M.S.S.---- PBASE-DIARIA",
          "        ----TIEMPOS---- ------------P E R C E P C I O N E S------------ "
          "-----------D E D U C C I O N E S-------------",
          "        -NORMAL -EXTRA- ---NORMAL--- --EXTRA--- --OTRAS--- ---TOTAL---- -IMPUESTO- "
          "-I.M.S.S.- --OTRAS--- ---TOTAL---- ----NETO----"});

    auto amounts = [&](const Buckets& b) {
        return R(b.timeNormal, "#0.0000") + " " + R(b.timeExtra, "#0.0000") +
               R(b.normal, "##,###,##0.00") + R(b.extra, "####,##0.00") +
               R(b.other, "####,##0.00") + R(b.Earnings(), "##,###,##0.00") +
               R(b.tax, "####,##0.00") + R(b.imss, "####,##0.00") + R(b.otherDed, "####,##0.00") +
               R(b.Deductions(), "##,###,##0.00") + R(b.Net(), "##,###,##0.00");
    };
    auto block = [&](const Totals& t) {
        out.Check(3);
        out.Print();
        out.Print("Total:");
        out.Print(std::string(8, ' ') + amounts(t.buckets));
        out.Check(5);
        out.Print();
        out.Print("D I S T R I B U C I O N    D E    M O N E D A");
        std::string values, counts;
        const auto& d = ListingDenominations();
        for (size_t i = 0; i < d.size(); ++i) {
            const bool whole = d[i].Raw() % Currency::kScale == 0;
            values += " [" + R(d[i], whole ? "#####" : "#0.00") + "]";
            counts += "  " + R(static_cast<long long>(t.cash[i]), "#####0");
        }
        out.Print(values);
        out.Print(counts);
        out.Print();
        out.Check(3);
        out.Print("R E S U M E N   D E   P E R C E P C I O N E S  Y  D E D U C C I O N E S");
        out.Print("CVE ---CONCEPTO---- ---IMPORTE---- --NO-APLICADO-");
        out.Print();
        Currency earnings, deductions;
        for (const auto& [c, v] : t.concepts) {
            out.Check(1);
            out.Print(sysfuncs::Format(c, "000") + " " + Pad(names[c], 15) + " " +
                      R(v.first, "###,###,##0.00") + " " + R(v.second, "###,###,##0.00"));
            if (c <= 100)
                earnings += v.first;
            else
                deductions += v.first;
        }
        out.Check(4);
        out.Print();
        out.Print("  TOTAL PERCEPCIONES" + R(earnings, "###,###,##0.00"));
        out.Print("   TOTAL DEDUCCIONES" + R(deductions, "###,###,##0.00"));
        out.Print("        NETO A PAGAR" + R(earnings - deductions, "###,###,##0.00"));
    };

    auto rs = init.DBO().OpenRS(
        "SELECT T.Nombre, T.NoRFC, T.NoIMSS, T.PercBase, N.TrabID, "
        "N.DepOri, N.Concepto, N.Tiempo, N.Valor, N.ValNoApl FROM " +
            workers + " T, " + table + " N" + where + order,
        sysfuncs::dbOpenForwardOnly);
    Totals grand, dept;
    grand.Clear();
    dept.Clear();
    Buckets worker;
    int current = -1;
    std::string currentDept;
    bool any = false;
    std::string line1;
    auto flushWorker = [&] {
        if (current < 0) return;
        out.Check(2);
        out.Print(line1);
        out.Print(std::string(8, ' ') + amounts(worker));
        dept.buckets.Add(worker);
        const auto pieces = CashBreakdown(worker.Net(), ListingDenominations());
        for (size_t i = 0; i < pieces.size(); ++i)
            dept.cash[i] += pieces[i];
        worker = Buckets();
        current = -1;
    };
    auto closeDept = [&](bool last) {
        if (scope.byDepartment) {
            block(dept);
            if (!last) out.NewPage();
        }
        grand.Add(dept);
        dept.Clear();
    };
    long rows = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int id = Whole(rs->Fields(4));
        const std::string dep = Text(rs->Fields(5));
        if (id != current) {
            flushWorker();
            if (any && scope.byDepartment && !sysfuncs::EqualsNoCase(dep, currentDept))
                closeDept(false);
            current = id;
            currentDept = dep;
            any = true;
            line1 = letter + sysfuncs::Format(id, "000000") + " " + Pad(dep, 4) +
                    Pad(Text(rs->Fields(0)), 40) + " " + Pad(Text(rs->Fields(1)), 20) + " " +
                    Pad(Text(rs->Fields(2)), 15) + " " + R(Money(rs->Fields(3)), "#,###,##0.00");
        }
        const int c = Whole(rs->Fields(6));
        const Currency valor = Money(rs->Fields(8));
        worker.Add(c, Money(rs->Fields(7)), valor);
        auto& sums = dept.concepts[c];
        sums.first += valor;
        sums.second += Money(rs->Fields(9));
        if (++rows % 64 == 0) Step(out, 50);
    }
    flushWorker();
    if (any) closeDept(true);
    if (any) block(grand);
    if (bar_) bar_->HideForm();
}

// --- Distribution by department ------------------------------------------------------

void CListados::Distribucion(CPrinter& out, const ListingScope& scope) {
    payengine::CInit& init = Init();
    CheckRange(scope);
    const std::string letter = Letter(scope);
    const std::string table = ResultTable(letter, "No se proceso Nómina");
    auto& fn = init.FN();
    Open(out, "Distribucion por Departamento", 80,
         {"DISTRIBUCION POR DEPARTAMENTO", PeriodLine(letter),
          "DEP F-TRAB- --------------N O M B R E---------------",
          "                                     CVE ---CONCEPTO---- --TPO-- ----VALOR-----"});
    const std::string from = scope.byDepartment ? scope.from : "";
    const std::string to = scope.byDepartment ? scope.to : "zzz";
    auto rs = init.DBO().OpenRS(
        "SELECT N.DepMov, N.TrabID, T.Nombre, N.Concepto, C.Descripcion, N.Tiempo, N.Valor FROM " +
            init.GLB().TblTrab() + " T, " + table + " N, " + init.GLB().TblConceptos() +
            " C WHERE T.TrabID = N.TrabID AND C.ID = N.Concepto AND N.Concepto >= 1 AND "
            "N.Concepto <= 20 AND N.DepMov >= " +
            fn.Quotes(from) + " AND N.DepMov <= " + fn.Quotes(to) +
            " ORDER BY N.DepMov, N.TrabID, N.Concepto",
        sysfuncs::dbOpenForwardOnly);
    // Per concept: description, the department's and the grand time and amount.
    struct Sum {
        std::string name;
        Currency deptTime, deptValue, time, value;
    };
    std::map<int, Sum> sums;
    auto summary = [&](bool grand) {
        out.Check(5);
        out.Print();
        out.Print();
        out.Print();
        out.Print(std::string(17, ' ') + "            RESUMEN DE MOVIMIENTOS");
        out.Print(std::string(17, ' ') + "CVE ---CONCEPTO---- ----TPO---- ----VALOR-----");
        for (const auto& [c, s] : sums) {
            const Currency t = grand ? s.time : s.deptTime, v = grand ? s.value : s.deptValue;
            if (t == Currency() && v == Currency()) continue;
            out.Check(1);
            out.Print(std::string(17, ' ') + sysfuncs::Format(c, "000") + " " + Pad(s.name, 15) +
                      " " + R(t, "##,##0.0000") + " " + R(v, "###,###,##0.00"));
        }
    };
    std::string dept;
    int worker = -1;
    bool any = false;
    long rows = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const std::string d = Text(rs->Fields(0));
        const int id = Whole(rs->Fields(1));
        if (any && !sysfuncs::EqualsNoCase(d, dept)) {
            summary(false);
            out.NewPage();
            for (auto& [c, s] : sums) {
                s.time += s.deptTime, s.value += s.deptValue;
                s.deptTime = s.deptValue = Currency();
            }
            worker = -1;
        }
        if (!any || !sysfuncs::EqualsNoCase(d, dept) || id != worker) {
            out.Check(1);
            out.Print(Pad(d, 3) + " " + letter + sysfuncs::Format(id, "000000") + " " +
                      Text(rs->Fields(2)));
        }
        any = true;
        dept = d;
        worker = id;
        const int c = Whole(rs->Fields(3));
        const Currency tiempo = Money(rs->Fields(5)), valor = Money(rs->Fields(6));
        out.Check(1);
        out.Print(std::string(37, ' ') + sysfuncs::Format(c, "000") + " " +
                  Pad(Text(rs->Fields(4)), 15) + " " + R(tiempo, "#0.0000") + " " +
                  R(valor, "###,###,##0.00"));
        // Days: the whole part, and hours as eighths of a day.
        const int64_t raw = tiempo.Raw();
        const int64_t days = raw / Currency::kScale;
        const Currency hours = Currency::FromRaw((raw - days * Currency::kScale) * 100);
        Sum& s = sums[c];
        s.name = Text(rs->Fields(4));
        s.deptTime += Currency(static_cast<int>(days)) + Currency::FromRaw(hours.Raw() / 8);
        s.deptValue += valor;
        if (++rows % 64 == 0) Step(out, 50);
    }
    if (any) {
        summary(false);
        for (auto& [c, s] : sums)
            s.time += s.deptTime, s.value += s.deptValue;
        out.NewPage();
        summary(true);
    }
    if (bar_) bar_->HideForm();
}

// --- One concept --------------------------------------------------------------------

void CListados::Concepto(CPrinter& out, const ListingScope& scope, int concepto) {
    payengine::CInit& init = Init();
    CheckRange(scope);
    const std::string letter = Letter(scope);
    const std::string table = ResultTable(letter, "No se proceso Nómina");
    Open(out, "Listado de Conceptos", 112,
         {"CONCEPTOS DE NOMINA", PeriodLine(letter),
          "F-TRAB- --------------N O M B R E--------------- FL ---SDO.ANT.--- ----ABONO----- "
          "--SDO.ACTUAL-- --NO-APLICADO-"});
    auto rs = init.DBO().OpenRS(
        "SELECT N.TrabID, T.Nombre, N.Folio, N.SdoAnt, N.Valor, N.SdoNvo, N.ValNoApl FROM " +
            init.GLB().TblTrab() + " T, " + table +
            " N WHERE T.TrabID = N.TrabID AND N.Concepto = " + std::to_string(concepto) +
            " AND N.TrabID >= " + std::to_string(std::atol(scope.from.c_str())) +
            " AND N.TrabID <= " + std::to_string(std::atol(scope.to.c_str())) +
            " ORDER BY N.TrabID, N.Folio",
        sysfuncs::dbOpenForwardOnly);
    Currency ant, valor, nvo, noApl;
    bool any = false;
    long rows = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        any = true;
        const Currency a = Money(rs->Fields(3)), v = Money(rs->Fields(4)), n = Money(rs->Fields(5)),
                       x = Money(rs->Fields(6));
        out.Check(1);
        out.Print(letter + sysfuncs::Format(Whole(rs->Fields(0)), "000000") + " " +
                  Pad(Text(rs->Fields(1)), 40) + " " + Pad(Text(rs->Fields(2)), 2) + " " +
                  R(a, "###,###,##0.00") + " " + R(v, "###,###,##0.00") + " " +
                  R(n, "###,###,##0.00") + " " + R(x, "###,###,##0.00"));
        ant += a, valor += v, nvo += n, noApl += x;
        if (++rows % 64 == 0) Step(out, 50);
    }
    if (any) {
        out.Check(2);
        out.Print();
        out.Print(Pad("Total:", 51) + " " + R(ant, "###,###,##0.00") + " " +
                  R(valor, "###,###,##0.00") + " " + R(nvo, "###,###,##0.00") + " " +
                  R(noApl, "###,###,##0.00"));
    }
    if (bar_) bar_->HideForm();
}

// --- Fixed items --------------------------------------------------------------------

void CListados::PyDFijas(CPrinter& out, const ListingScope& scope, int tipo) {
    payengine::CInit& init = Init();
    CheckRange(scope);
    const std::string letter = Letter(scope);
    Open(out, "Listado de PyD Fijas", 112,
         {"PyD FIJAS DE LOS TRABAJADORES", "FP -TRAB- --------------N O M B R E---------------",
          "          CVE/---CONCEPTO---- FL PI SALDO-INICIAL- FR PD ----SALDO----- ----ABONO----- "
          "--AB-X-APLIC-- -SDO-SIG-PER--"});
    const std::string range = tipo == 0   ? "P.Concepto >= 0 AND P.Concepto <= 99"
                              : tipo == 1 ? "P.Concepto >= 100 AND P.Concepto <= 199"
                                          : "P.Concepto >= 200";
    auto rs = init.DBO().OpenRS(
        "SELECT P.TrabID, T.Nombre, P.Concepto, C.Descripcion, P.Folio, P.PeriodoInic, "
        "P.SaldoInic, P.Frecuencia, P.SigPeriodo, P.Saldo, P.Abono, P.PendXApl FROM " +
            init.GLB().TblTrab() + " T, " + init.GLB().TblPyDFijas() + " P, " +
            init.GLB().TblConceptos() + " C WHERE T.TrabID = P.TrabID AND C.ID = P.Concepto AND " +
            "T.FPago = " + init.FN().Quotes(letter) + " AND " + range +
            " AND P.TrabID >= " + std::to_string(std::atol(scope.from.c_str())) +
            " AND P.TrabID <= " + std::to_string(std::atol(scope.to.c_str())) +
            " ORDER BY P.TrabID, P.Concepto, P.Folio",
        sysfuncs::dbOpenForwardOnly);
    int worker = -1;
    long rows = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int id = Whole(rs->Fields(0));
        if (id != worker) {
            out.Check(2);
            out.Print(Pad(letter, 2) + " " + sysfuncs::Format(id, "000000") + " " +
                      Text(rs->Fields(1)));
            worker = id;
        } else {
            out.Check(1);
        }
        const int c = Whole(rs->Fields(2));
        const Currency saldo = Money(rs->Fields(9)), abono = Money(rs->Fields(10)),
                       pend = Money(rs->Fields(11));
        // The balance after the next installment.
        const bool reducing =
            (c >= 41 && c <= 50) || (c >= 61 && c <= 70) || (c >= 101 && c <= 160);
        Currency next = c > 200 ? saldo : reducing ? saldo - abono - pend : saldo + abono + pend;
        if (next < Currency()) next = Currency();
        out.Print(std::string(10, ' ') + sysfuncs::Format(c, "000") + "/" +
                  Pad(Text(rs->Fields(3)), 15) + " " +
                  sysfuncs::Format(Whole(rs->Fields(4)), "00") + " " +
                  R(Whole(rs->Fields(5)), "#0") + " " + R(Money(rs->Fields(6)), "###,###,##0.00") +
                  " " + R(Whole(rs->Fields(7)), "#0") + " " + R(Whole(rs->Fields(8)), "#0") + " " +
                  R(saldo, "###,###,##0.00") + " " + R(abono, "###,###,##0.00") + " " +
                  R(pend, "###,###,##0.00") + " " + R(next, "###,###,##0.00"));
        if (++rows % 64 == 0) Step(out, 50);
    }
    if (bar_) bar_->HideForm();
}

// --- Salary integration -------------------------------------------------------------

void CListados::Integracion(CPrinter& out, const ListingScope& scope) {
    payengine::CInit& init = Init();
    CheckRange(scope);
    const std::string letter = Letter(scope);
    payengine::CSalarios salarios;
    salarios.INIT(init_);
    salarios.AjusteAntiguedad(true);
    payengine::CFechas fechas;
    fechas.INIT(init_);
    fechas.GetData();
    const sysfuncs::Date month = fechas.FeCot(Variant(letter));
    Open(out, "Integracion de Salarios", 112,
         {"SALARIOS INTEGRADOS PARA EL MES " + sysfuncs::Upper(sysfuncs::Format(month, "mmm-yyyy")),
          "FP -TRAB- --------------N O M B R E--------------- -INGRESO- AN P.B.DIARIA -FACTOR "
          "---FIJO--- -VARIABLE- --S.D.I.-- --ACTUAL--"});
    std::vector<std::pair<int, std::string>> workers;
    {
        auto rs = init.DBO().OpenRS(
            "SELECT TrabID, Nombre FROM " + init.GLB().TblTrab() +
                " WHERE Activo = 's' AND FPago = " + init.FN().Quotes(letter) +
                " AND TrabID >= " + std::to_string(std::atol(scope.from.c_str())) +
                " AND TrabID <= " + std::to_string(std::atol(scope.to.c_str())) +
                " ORDER BY TrabID",
            sysfuncs::dbOpenForwardOnly);
        for (; !rs->IsEOF(); rs->MoveNext())
            workers.emplace_back(Whole(rs->Fields(0)), Text(rs->Fields(1)));
    }
    size_t n = 0;
    for (const auto& [id, name] : workers) {
        salarios.TrabID(id);
        salarios.CalculaSDI();
        payengine::CTrabajador t;
        t.INIT(init_);
        t.GetData(id);
        out.Check(1);
        out.Print(Pad(letter, 2) + " " + sysfuncs::Format(id, "000000") + " " + Pad(name, 40) +
                  " " + PadLeft(sysfuncs::Format(t.FeIngreso(), "dd/mm/yy"), 9) + " " +
                  R(salarios.Antig(), "#0") + " " + R(t.PercBase(), "###,##0.00") + " " +
                  R(salarios.Factor(), "#0.0000") + " " + R(salarios.SDIFijo(), "###,##0.00") +
                  " " + R(salarios.SDIVariable(), "###,##0.00") + " " +
                  R(salarios.SDICalculado(), "###,##0.00") + " " + R(t.SalDiaInt(), "###,##0.00"));
        Step(out, 100.0 * static_cast<double>(++n) / static_cast<double>(workers.size()));
    }
    if (bar_) bar_->HideForm();
}

// --- Captured movements, incapacities, a worker's accumulators --------------------

void CListados::Movimientos(CPrinter& out, const std::string& fPago, bool tiempo) {
    payengine::CInit& init = Init();
    const std::string letter = payengine::PayFormLetter(Variant(fPago));
    const std::string t = init.GLB().TblTrab(), m = init.GLB().TblMovim(),
                      c = init.GLB().TblConceptos(), tmov = init.FN().Quotes(tiempo ? "t" : "v");
    Open(
        out, "Movimientos", 80,
        {"MOVIMIENTOS CAPTURADOS DEL PERIODO", "FP -TRAB- --------------N O M B R E---------------",
         std::string(10, ' ') + (tiempo ? "CVE ---CONCEPTO---- DEP CAT --TPO--"
                                        : "CVE ---CONCEPTO---- ---IMPORTE---")});
    auto rs = init.DBO().OpenRS(
        "SELECT " + m + ".TrabID, " + t + ".Nombre, " + m + ".Concepto, " + c + ".Descripcion, " +
            m + ".DepMov, " + m + ".CatMov, " + m + ".Tiempo, " + m + ".Valor FROM " + t + ", " +
            m + ", " + c + " WHERE " + t + ".FPago = " + init.FN().Quotes(letter) + " AND " + m +
            ".Tmov = " + tmov + " AND " + m + ".TrabID = " + t + ".TrabID AND " + c + ".ID = " + m +
            ".Concepto ORDER BY " + m + ".TrabID, " + m + ".Concepto, " + m + ".DepMov, " + m +
            ".CatMov",
        sysfuncs::dbOpenForwardOnly);
    int worker = -1;
    long rows = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        const int id = Whole(rs->Fields(0));
        if (id != worker) {
            out.Check(2);
            out.Print(Pad(letter, 2) + " " + sysfuncs::Format(id, "000000") + " " +
                      Text(rs->Fields(1)));
            worker = id;
        } else {
            out.Check(1);
        }
        std::string line = std::string(10, ' ') + sysfuncs::Format(Whole(rs->Fields(2)), "000") +
                           " " + Pad(Text(rs->Fields(3)), 15) + " ";
        if (tiempo)
            line += Pad(Text(rs->Fields(4)), 3) + " " + Pad(Text(rs->Fields(5)), 3) + " " +
                    R(Money(rs->Fields(6)), "#0.0000");
        else
            line += R(Money(rs->Fields(7)), "###,###,##0.00");
        out.Print(line);
        if (++rows % 64 == 0) Step(out, 50);
    }
    // The summary covers every pay form.
    out.Encabezado({"RESUMEN DE MOVIMIENTOS",
                    std::string(16, ' ') + (tiempo ? "CVE ---CONCEPTO---- ----TPO----"
                                                   : "CVE ---CONCEPTO---- ---IMPORTE---")});
    out.NewPage();
    auto sums = init.DBO().OpenRS(
        "SELECT " + c + ".ID, " + c + ".Descripcion, SUM(" + m + (tiempo ? ".Tiempo" : ".Valor") +
            ") FROM " + m + ", " + c + " WHERE " + m + ".Tmov = " + tmov + " AND " + c + ".ID = " +
            m + ".Concepto GROUP BY " + c + ".ID, " + c + ".Descripcion ORDER BY " + c + ".ID",
        sysfuncs::dbOpenForwardOnly);
    for (; !sums->IsEOF(); sums->MoveNext()) {
        out.Check(1);
        out.Print(std::string(16, ' ') + sysfuncs::Format(Whole(sums->Fields(0)), "000") + " " +
                  Pad(Text(sums->Fields(1)), 15) + " " +
                  R(Money(sums->Fields(2)), tiempo ? "###,##0.0000" : "###,###,##0.00"));
    }
    Step(out, 100);
    if (bar_) bar_->HideForm();
}

void CListados::Incapacidades(CPrinter& out, const std::string& fPago) {
    payengine::CInit& init = Init();
    const std::string letter = payengine::PayFormLetter(Variant(fPago));
    const std::string t = init.GLB().TblTrab(), p = init.GLB().TblPyDFijas();
    Open(out, "Incapacidades", 80,
         {"LISTADO DE INCAPACIDADES",
          "FP -TRAB- --------------N O M B R E--------------- --FECHA-- --FOLIO- DIAS"});
    auto rs =
        init.DBO().OpenRS("SELECT " + p + ".TrabID, " + t + ".Nombre, " + p + ".FeInicio, " + p +
                              ".Referencia, " + p + ".Saldo FROM " + t + ", " + p + " WHERE " + t +
                              ".FPago = " + init.FN().Quotes(letter) + " AND " + p +
                              ".TrabID = " + t + ".TrabID AND " + p + ".Concepto = 201 ORDER BY " +
                              p + ".TrabID, " + p + ".FeInicio, " + p + ".Folio",
                          sysfuncs::dbOpenForwardOnly);
    long rows = 0;
    for (; !rs->IsEOF(); rs->MoveNext()) {
        out.Check(1);
        const Variant start = rs->Fields(2);
        out.Print(Pad(letter, 2) + " " + sysfuncs::Format(Whole(rs->Fields(0)), "000000") + " " +
                  Pad(Text(rs->Fields(1)), 40) + " " +
                  Pad(start.IsNull() ? "" : sysfuncs::Format(start, "dd/mmm/yy"), 9) + " " +
                  Pad(Text(rs->Fields(3)), 8) + " " + R(Money(rs->Fields(4)), "###0"));
        if (++rows % 64 == 0) Step(out, 50);
    }
    Step(out, 100);
    if (bar_) bar_->HideForm();
}

void CListados::Acumulados(CPrinter& out, int trabID, int mes) {
    static const char* kMonths[] = {"ANUAL",   "ENERO",     "FEBRERO",  "MARZO",  "ABRIL",
                                    "MAYO",    "JUNIO",     "JULIO",    "AGOSTO", "SEPTIEMBRE",
                                    "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
    if (mes < 0 || mes > 12) throw sysfuncs::Error(1, kSource, "Mes no valido");
    payengine::CInit& init = Init();
    payengine::CTrabajador worker;
    worker.INIT(init_);
    worker.GetData(trabID);
    const std::string a = init.GLB().TblAcum(), c = init.GLB().TblConceptos();
    Open(out, "Acumulados", 80,
         {std::string("ACUMULADOS DEL TRABAJADOR [") + kMonths[mes] + "]",
          "F-TRAB- DEP --------------N O M B R E---------------",
          "CVE ---CONCEPTO---- ---IMPORTE----"});
    out.Check(2);
    out.Print(Pad(worker.FormaPago(), 1) + sysfuncs::Format(trabID, "000000") + " " +
              Pad(worker.Depto, 3) + " " + worker.Nombre);
    out.Print();
    const std::string where = " WHERE " + a + ".TrabID = " + std::to_string(trabID) + " AND " + c +
                              ".ID = " + a + ".Concepto";
    auto rs = init.DBO().OpenRS(
        mes == 0
            ? "SELECT " + c + ".ID, " + c + ".Descripcion, SUM(" + a + ".Acum) FROM " + a + ", " +
                  c + where + " GROUP BY " + c + ".ID, " + c + ".Descripcion ORDER BY " + c + ".ID"
            : "SELECT " + c + ".ID, " + c + ".Descripcion, " + a + ".Acum FROM " + a + ", " + c +
                  where + " AND " + a + ".Mes = " + std::to_string(mes) + " ORDER BY " + c + ".ID",
        sysfuncs::dbOpenForwardOnly);
    for (; !rs->IsEOF(); rs->MoveNext()) {
        out.Check(1);
        out.Print(sysfuncs::Format(Whole(rs->Fields(0)), "000") + " " +
                  Pad(Text(rs->Fields(1)), 15) + " " + R(Money(rs->Fields(2)), "###,###,##0.00"));
    }
    if (bar_) bar_->HideForm();
}

}  // namespace payreports
