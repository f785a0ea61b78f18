// The payroll listings and the user-defined worker listing of a small
// company, line for line, on each database kind.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <tuple>

#include "payengine/movimientos.h"
#include "payengine/registros.h"
#include "payreports/listados.h"
#include "payreports/trabajadores.h"
#include "sysfuncs/error.h"
#include "sysfuncs/textcodec.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"

using payreports::CListados;
using payreports::CListadoTrabajadores;
using payreports::CPrinter;
using payreports::ListingScope;
using sysfuncs::Date;
using sysfuncs::Variant;
using testsupport::ErrorOf;

namespace {

std::string Expected(const std::string& name) {
    return testsupport::ReadFile(std::string(PAYREPORTS_TESTDATA) + "/" + name);
}

// A report file as UTF-8 lines joined by "\n".
std::string Report(const CPrinter& p) {
    std::string text = sysfuncs::Cp1252ToUtf8(testsupport::ReadFile(p.FileName()));
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// A progress window that cancels after some records.
class Canceller : public sysfuncs::NullProgressBar {
  public:
    void DoEvents() override { ++events; }
    bool Canceled() const override { return events > 3; }
    int events = 0;
};

}  // namespace

class Listings : public PayrollTest {
  protected:
    void SetUp() override {
        PayrollTest::SetUp();
        if (HasFatalFailure()) return;
        Exec(
            "UPDATE nomEmpresa SET Nombre = 'PAPELERA DEL NORTE SA DE CV', RFC = "
            "'PNO010101AB1', Direccion1 = 'AV. JUAREZ 100', RegEdo = 'R-123'");
        // Taxes of a simple table: 10% of the monthly income.
        Exec(
            "INSERT INTO nomImpISPTM (LimInferior, LimSuperior, CuotaFija, PctExedente) VALUES "
            "(0.01, 999999, 0, 10)");
        Accumulate("111");
        Formulas({"t0t:p111 = p1 * 0.02"});
        Hire(7, "NUÑEZ PEREZ ANA", "D2", "250.50", "NUPA800101AB1", "12345678901");
        Hire(3, "ÑANDU LOPEZ JOSE", "D1", "180", "ÑALJ700101AB1", "98765432109");
        Hire(12, "NAVA RUIZ LUIS", "D1", "333.33", "NARL900101AB1", "11122233344");
        Movement(3, 11, "0.04", "0");  // 4 hours double: 2 x 4 x 22.50 = 180
        Movement(12, 30, "0", "120.40");
        Accumulate("30");
        Item(7, 150, 1, "2000", "300");
        Accumulate("150");
        Process("q");
    }
    void Hire(int id, const char* name, const char* dept, const char* percBase, const char* rfc,
              const char* imss) {
        Worker(id, "q", percBase, Date::FromYMD(1990, 1, 1), 1, dept);
        Exec(std::string("UPDATE nomTrabajadores SET Nombre = '") + name + "', NoRFC = '" + rfc +
             "', NoIMSS = '" + imss + "' WHERE TrabID = " + std::to_string(id));
    }
    void Header(CPrinter& p) {
        p.Empresa({"PAPELERA DEL NORTE SA DE CV", "PNO010101AB1", "AV. JUAREZ 100", "R-123"});
        p.Today(Date::FromYMD(1997, 1, 16));
    }
    CListados Listados() {
        CListados l;
        l.INIT(init_);
        return l;
    }
    testsupport::TempDir tmp_;
    testsupport::ScopedEnv temp_{"TEMP", tmp_.path()};
};

TEST_P(Listings, PayrollListingByWorkerAndByDepartment) {
    CPrinter p;
    Header(p);
    Listados().Nomina(p, ListingScope{});
    p.ClosePrn(false);
    EXPECT_EQ(Report(p), Expected("nomina.txt"));

    CPrinter d;
    Header(d);
    Listados().Nomina(d, ListingScope{"Quincena", true, "", "zzz"});
    d.ClosePrn(false);
    EXPECT_EQ(Report(d), Expected("nomina_depto.txt"));
}

// A total wider than its picture keeps every digit: 105 and 1,005 days of
// normal time in "#0.0000".
TEST_P(Listings, TotalsNeverLoseDigits) {
    for (const auto& [id, days, total] :
         {std::tuple{20, "60", "105.0000"}, std::tuple{21, "900", "1005.0000"}}) {
        Hire(id, "OLMOS VERA JUAN", "D1", "10", "OEVJ800101AB1", "22233344455");
        Movement(id, 1, days, "0");
        Process("q");
        CPrinter p;
        Header(p);
        Listados().Nomina(p, ListingScope{});
        p.ClosePrn(false);
        const std::string text = Report(p);
        const size_t at = text.find("\nTotal:\n");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at + 8, 8 + std::strlen(total) + 1),
                  std::string(8, ' ') + total + " ")
            << text.substr(at, 200);
    }
}

TEST_P(Listings, DistributionConceptFixedItemsAndIntegration) {
    CPrinter d;
    Header(d);
    Listados().Distribucion(d, ListingScope{"q", true, "", "zzz"});
    d.ClosePrn(false);
    EXPECT_EQ(Report(d), Expected("distribucion.txt"));

    CPrinter c;
    Header(c);
    Listados().Concepto(c, ListingScope{}, 150);
    c.ClosePrn(false);
    EXPECT_EQ(Report(c), Expected("concepto.txt"));

    CPrinter f;
    Header(f);
    Listados().PyDFijas(f, ListingScope{}, 1);
    f.ClosePrn(false);
    EXPECT_EQ(Report(f), Expected("pydfijas.txt"));

    CPrinter i;
    Header(i);
    Exec("UPDATE nomEmpresa SET SalMinDF = 113.14");
    Listados().Integracion(i, ListingScope{});
    i.ClosePrn(false);
    EXPECT_EQ(Report(i), Expected("integracion.txt"));
}

// The capture screens' listings: movements of a pay form with the summary
// of every pay form, incapacities, and a worker's accumulators.
TEST_P(Listings, MovementsIncapacitiesAndAccumulators) {
    Worker(40, "s", "200", Date::FromYMD(1990, 1, 1), 1, "D3");
    Exec("UPDATE nomTrabajadores SET Nombre = 'SOTO GIL RAUL' WHERE TrabID = 40");
    Exec(
        "INSERT INTO nomMovimientos (Tmov, FPago, TrabID, Concepto, DepMov, CatMov, Tiempo, "
        "Valor) VALUES ('t', 's', 40, 11, 'D1', 'A', 1.02, 0)");
    Exec(
        "INSERT INTO nomMovimientos (Tmov, FPago, TrabID, Concepto, DepMov, CatMov, Tiempo, "
        "Valor) VALUES ('v', 's', 40, 30, '', '', 0, 1000000.5)");
    Movement(7, 11, "0.02", "0", "D9", "");
    for (const auto& [id, start, folio, days] :
         {std::tuple{7, "2025-03-04", "AB123456", 3}, std::tuple{3, "2025-02-10", "CD000001", 28},
          std::tuple{7, "2025-01-20", "AB000007", 120}}) {
        payengine::CIncapacidad inc;
        inc.INIT(init_);
        inc.TrabID(Variant(id));
        inc.FeInicio(Variant(*Date::Parse(start)));
        inc.Folio(folio);
        inc.Dias(Variant(days));
        inc.Actualizar();
    }
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (7, 1, 1, 3757.5)");
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (7, 1, 2, 3757.5)");
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (7, 150, 2, 300)");
    for (const auto& [name, write] :
         std::vector<std::pair<std::string, std::function<void(CListados&, CPrinter&)>>>{
             {"movimientos_t.txt", [](CListados&l, CPrinter&p) { l.Movimientos(p, "q", true); }},
             {"movimientos_v.txt",
              [](CListados&l, CPrinter&p) { l.Movimientos(p, "Quincena", false); }},
             {"incapacidades.txt", [](CListados&l, CPrinter&p) { l.Incapacidades(p, "q"); }},
             {"acumulados_02.txt", [](CListados&l, CPrinter&p) { l.Acumulados(p, 7, 2); }},
             {"acumulados_anual.txt", [](CListados&l, CPrinter&p) { l.Acumulados(p, 7, 0); }},
         }) {
        CPrinter p;
        Header(p);
        CListados l = Listados();
        write(l, p);
        p.ClosePrn(false);
        EXPECT_EQ(Report(p), Expected(name)) << name;
    }
    CPrinter p;
    EXPECT_EQ(ErrorOf([&] { Listados().Acumulados(p, 999, 1); }).Number(), 5)
        << "a worker who does not exist";
}

TEST_P(Listings, RefusalsAndCancel) {
    CPrinter p;
    EXPECT_EQ(ErrorOf([&] { Listados().Nomina(p, ListingScope{"Semana"}); }).Description(),
              "No se proceso la Nómina");
    EXPECT_EQ(ErrorOf([&] { Listados().Concepto(p, ListingScope{"s"}, 1); }).Description(),
              "No se proceso Nómina");
    EXPECT_EQ(ErrorOf([&] {
                  Listados().Nomina(p, ListingScope{"q", false, "000010", "000001"});
              }).Description(),
              "El rango es incorrecto");
    // Enough rows for the cancel to come between them.
    Db().BeginTrans();
    for (int id = 100; id < 400; ++id)
        Exec(
            "INSERT INTO nomNominaq (TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt, "
            "SdoNvo, ValNoApl, CveNoApl, Folio) VALUES (" +
            std::to_string(id) + ", 'D1', 1, 'D1', 15, 100, 0, 0, 0, 's', '00')");
    for (int id = 100; id < 400; ++id)
        Exec("INSERT INTO nomTrabajadores (TrabID, FPago, Nombre) VALUES (" + std::to_string(id) +
             ", 'q', 'X')");
    Db().CommitTrans();
    CListados l = Listados();
    auto bar = std::make_shared<Canceller>();
    l.ProgressBar(bar);
    CPrinter c;
    const auto e = ErrorOf([&] { l.Nomina(c, ListingScope{}); });
    EXPECT_EQ(e.Number(), 18);
    EXPECT_FALSE(std::ifstream(c.FileName()).good()) << "a cancelled listing leaves no file";
}

TEST_P(Listings, PagesOfSixtyLines) {
    Db().BeginTrans();
    for (int id = 100; id < 160; ++id) {
        Exec(
            "INSERT INTO nomNominaq (TrabID, DepOri, Concepto, DepMov, Tiempo, Valor, SdoAnt, "
            "SdoNvo, ValNoApl, CveNoApl, Folio) VALUES (" +
            std::to_string(id) + ", 'D9', 1, 'D9', 15, 100, 0, 0, 0, 's', '00')");
        Exec("INSERT INTO nomTrabajadores (TrabID, FPago, Nombre) VALUES (" + std::to_string(id) +
             ", 'q', 'X')");
    }
    Db().CommitTrans();
    CPrinter p;
    Header(p);
    Listados().Nomina(p, ListingScope{});
    p.ClosePrn(false);
    const std::string text = Report(p);
    size_t pages = 0, at = 0, longest = 0;
    while (at <= text.size()) {
        const size_t ff = text.find('\f', at);
        const std::string page =
            text.substr(at, ff == std::string::npos ? std::string::npos : ff - at);
        longest = std::max<size_t>(longest, std::count(page.begin(), page.end(), '\n'));
        ++pages;
        if (ff == std::string::npos) break;
        at = ff + 2;  // the form feed's own line
    }
    EXPECT_GE(pages, 3u);
    EXPECT_LE(longest, 60u);
    EXPECT_NE(text.find("Pag: 3 "), std::string::npos);
}

TEST_P(Listings, UserListingConditionsOrderAndDefinitions) {
    CListadoTrabajadores t;
    t.INIT(init_);
    t.Agregar(1);                                               // No.Trabajador
    t.Agregar(7, 1);                                            // Nombre, ordered
    t.Agregar(10, 0, "> 200 & < 300");                          // Percep.Base strictly between
    t.Agregar(CListadoTrabajadores::kAcumulado, 0, "", 1, 0);   // concept 1, the year
    t.Agregar(CListadoTrabajadores::kAcumulado, 0, "", 1, 15);  // May and June
    for (const auto& [mes, acum] : std::vector<std::pair<int, const char*>>{
             {1, "3757.50"}, {5, "1000"}, {6, "500.25"}, {7, "99"}})
        Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (7, 1, " +
             std::to_string(mes) + ", " + acum + ")");
    CPrinter p;
    Header(p);
    t.Imprimir(p);
    p.ClosePrn(false);
    EXPECT_EQ(Report(p), Expected("trabajadores.txt"));

    // Spanish order: N before Ñ.
    CListadoTrabajadores all;
    all.INIT(init_);
    all.Agregar(7, 1);
    CPrinter q;
    Header(q);
    all.Imprimir(q);
    q.ClosePrn(false);
    const std::string names = Report(q);
    EXPECT_LT(names.find("NAVA"), names.find("NUÑEZ"));
    EXPECT_LT(names.find("NUÑEZ"), names.find("ÑANDU"));

    // The definition goes to a file and comes back.
    const std::string def = tmp_.file("def.lst");
    t.GuardarDef(def);
    CListadoTrabajadores back;
    back.INIT(init_);
    back.AbrirDef(def);
    ASSERT_EQ(back.Entries().size(), 5u);
    EXPECT_EQ(back.Entries()[2].Text(), "Percep.Base[> 200 & < 300]");
    EXPECT_EQ(back.Entries()[1].Text(), "Nombre[Orden:1]");
    EXPECT_EQ(back.Entries()[3].Text(), "001 Sueldo-Anual");
    EXPECT_EQ(back.Entries()[4].Text(), "001 Sueldo-Mayo/Junio");
    std::ofstream(tmp_.file("otra.lst")) << "\"otroprograma\"\r\n";
    EXPECT_EQ(ErrorOf([&] { back.AbrirDef(tmp_.file("otra.lst")); }).Description(),
              "El archivo no es de esta aplicación o está corrupto");
    EXPECT_EQ(back.Entries().size(), 5u) << "a refused file changes nothing";
}

TEST_P(Listings, ConditionsAreReadNeverPasted) {
    CListadoTrabajadores t;
    t.INIT(init_);
    using K = CListadoTrabajadores::Kind;
    struct Ok {
        const char* condition;
        K kind;
        const char* sql;
    };
    for (const Ok& c : {Ok{"> 1000 & < 5000", K::kMoney, "PercBase > 1000 AND PercBase < 5000"},
                        Ok{"= 'q' | = \"s\"", K::kText, "PercBase = 'q' OR PercBase = 's'"},
                        Ok{"= 'O''Brien'", K::kText, "PercBase = 'O''Brien'"},
                        Ok{"<> 'a;b--c'", K::kText, "PercBase <> 'a;b--c'"},
                        Ok{">= -5.5", K::kNumber, "PercBase >= -5.5"}})
        EXPECT_EQ(t.ConditionSql("PercBase", c.kind, c.condition), c.sql) << c.condition;
    EXPECT_EQ(t.ConditionSql("FeIngreso", K::kDate, "> 'Jun/01/99'"),
              "FeIngreso > " + init_->FN().FormatDBFecha(Date::FromYMD(1999, 6, 1)).ToString());

    const char* refused[] = {
        "= 'q' OR 1=1",
        "= 'q'; DROP TABLE nomTrabajadores",
        "> (SELECT MAX(PercBase))",
        "= 'q' -- comentario",
        "= q",
        "= 'abierta",
        "1000",
        "= 1 & ",
        "=1 /* x */",
    };
    std::string many = "= 1";
    for (int k = 1; k < 3000; ++k)
        many += " | = " + std::to_string(k + 1);
    const long before = Db().StatementCount();
    {
        const auto e = ErrorOf([&] { t.Agregar(3, 0, many); });
        EXPECT_EQ(e.Number(), 4);
        EXPECT_EQ(e.Description(),
                  "Condición no válida: más de 200 comparaciones unidas con & o |");
    }
    for (const char* c : refused) {
        const auto e = ErrorOf([&] { t.Agregar(3, 0, c); });
        EXPECT_EQ(e.Number(), 4) << c;
        EXPECT_EQ(e.Description().rfind("Condición no válida: ", 0), 0u) << e.Description();
    }
    EXPECT_EQ(Db().StatementCount(), before) << "nothing reached the database";
    {
        // The most it takes runs on every kind.
        std::string most = "= 7";
        for (int k = 1; k < 200; ++k)
            most += " | = " + std::to_string(1000 + k);
        CListadoTrabajadores m;
        m.INIT(init_);
        m.Agregar(1, 0, most);
        CPrinter p;
        Header(p);
        m.Imprimir(p);
        p.ClosePrn(false);
        EXPECT_NE(Report(p).find("000007"), std::string::npos);
    }
    EXPECT_TRUE(t.Entries().empty());
    EXPECT_EQ(ErrorOf([&] { t.Agregar(12, 0, "> 'abc'"); }).Description(),
              "Debe proporcionar una fecha, Ej: 'Jun/01/99'");
    EXPECT_EQ(ErrorOf([&] { t.Agregar(CListadoTrabajadores::kAcumulado); }).Description(),
              "Debe escoger un concepto de acumulado");
    t.Agregar(3);
    EXPECT_EQ(ErrorOf([&] { t.Agregar(3); }).Description(), "Debe escoger un campo");
    t.Quitar(0);
    EXPECT_NO_THROW(t.Agregar(3));
}

PAYDESK_BOTH_KINDS(Listings);
