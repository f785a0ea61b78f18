// The default company data and the tax tables as data: the files are
// checked line by line, load into a company all or nothing, and a new
// company with the 2025 tables pays as a hand calculation says.
#include <gtest/gtest.h>

#include <fstream>

#include "payengine/formulas.h"
#include "payengine/impuestos.h"
#include "payengine/salarios.h"
#include "payengine/tarifas.h"
#include "sysfuncs/error.h"
#include "sysfuncs/textfile.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"

using sysfuncs::Currency;
using sysfuncs::Date;
using testsupport::ErrorOf;
using testsupport::Kind;

namespace {

std::string Resource(const std::string& name) {
    return std::string(PAYDESK_RESOURCES) + "/Default/" + name;
}

std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> lines;
    sysfuncs::ReadTextLines(path, lines);
    return lines;
}

std::vector<payengine::TaxBracket> Brackets(const std::vector<payengine::TaxFileRow>& rows) {
    std::vector<payengine::TaxBracket> out;
    for (const auto& r : rows)
        out.push_back({r.low.ToDouble(), r.high.ToDouble(), r.fee.ToDouble(), r.pct.ToDouble()});
    return out;
}

}  // namespace

TEST(TaxFiles, TheShippedFilesPassAndGiveThePublishedFigures) {
    const auto seed = payengine::ParseTaxFile(LinesOf(Resource("Impuestos.txt")), "Impuestos.txt");
    ASSERT_EQ(seed.tables.size(), 6u);
    EXPECT_EQ(seed.tables[0].first, "M");
    EXPECT_EQ(seed.tables[0].second.size(), 5u);

    const auto y2025 =
        payengine::ParseTaxFile(LinesOf(Resource("Impuestos2025.txt")), "Impuestos2025.txt");
    ASSERT_EQ(y2025.tables.size(), 3u);
    const auto monthly = Brackets(y2025.tables[0].second);
    ASSERT_EQ(monthly.size(), 11u);
    struct Check {
        double income, tax;
    };
    for (const Check c :
         {Check{18000, 2176.80}, Check{7200, 466.26}, Check{13000, 1194.38}, Check{7000, 444.50}}) {
        EXPECT_EQ(payengine::KeepDecimals(payengine::TaxOf(monthly, c.income), 2), c.tax)
            << c.income;
    }
    // The published annual tariff, not the monthly one times twelve: its
    // second bracket starts at 8,952.50 with a fee of 171.88.
    const auto annual = Brackets(y2025.tables[1].second);
    EXPECT_EQ(payengine::KeepDecimals(payengine::TaxOf(annual, 8952.50), 2), 171.88);
    EXPECT_EQ(payengine::KeepDecimals(payengine::TaxOf(annual, 191605.80), 2), 20911.02);
    const auto credit = Brackets(y2025.tables[2].second);
    EXPECT_EQ(payengine::SubsidyOf(credit, 10171.00), 474.65);
    EXPECT_EQ(payengine::SubsidyOf(credit, 10171.01), 0);
    EXPECT_EQ(y2025.options.front(), (std::pair<std::string, std::string>{"CalculoIM", "4"}));

    // 2026: 15,000 a month is in the bracket from 14,644.65: 1,339.14 +
    // 355.35 x 17.92% = 1,402.82; the subsidy 535.65 up to 11,492.66.
    const auto y2026 =
        payengine::ParseTaxFile(LinesOf(Resource("Impuestos2026.txt")), "Impuestos2026.txt");
    ASSERT_EQ(y2026.tables.size(), 3u);
    EXPECT_EQ(payengine::KeepDecimals(payengine::TaxOf(Brackets(y2026.tables[0].second), 15000), 2),
              1402.82);
    EXPECT_EQ(
        payengine::KeepDecimals(payengine::TaxOf(Brackets(y2026.tables[1].second), 180000), 2),
        16833.81);
    EXPECT_EQ(payengine::SubsidyOf(Brackets(y2026.tables[2].second), 11492.66), 535.65);
    EXPECT_EQ(payengine::SubsidyOf(Brackets(y2026.tables[2].second), 11492.67), 0);
    const std::vector<std::pair<std::string, std::string>> options2026 = {
        {"CalculoIM", "4"},       {"SalMinDF", "117.31"},      {"SalMinReg", "315.04"},
        {"SalMinZLFN", "440.87"}, {"SalMinAnual", "114989.6"}, {"PerTopeAnual", "400000"}};
    EXPECT_EQ(y2026.options, options2026);
}

TEST(TaxFiles, AFaultyFileIsRefusedWithItsLine) {
    struct Case {
        std::vector<std::string> lines;
        const char* message;
    };
    const Case cases[] = {
        {{"[M]", "0.01 100 0 10", "100.02 200 10 20"}, "línea 3: hay un hueco entre los rangos"},
        {{"[M]", "0.01 100 0 10", "100.00 200 10 20"}, "línea 3: los rangos se traslapan"},
        {{"[M]", "0.01 100 0 10", "100.01 90 10 20"},
         "línea 3: el límite superior es menor que el inferior"},
        {{"[M]", "0.01 100 0 10", "100.01 200 15 20"},
         "línea 3: la cuota fija no continúa el rango anterior"},
        {{"; comentario", "[A]", "0 100 0 10"},
         "línea 3: el primer límite inferior debe ser mayor que cero"},
        {{"[M]", "0.01 100 0"}, "línea 2: se esperaban 4 números"},
        {{"[CM]", "0.01 100 5 1"}, "línea 2: se esperaban 3 números"},
        {{"[M]", "0.01 1,000 0 10"}, "línea 2: número no válido: 1,000"},
        {{"[X]"}, "línea 1: sección desconocida: [X]"},
        {{"[M]", "[A]", "0.01 100 0 10"}, "línea 1: la tabla [M] no tiene rangos"},
        {{"0.01 100 0 10"}, "línea 1: un renglón fuera de toda sección"},
        {{"[Opciones]", "Clave=1"}, "línea 2: opción desconocida: Clave"},
        {{"[Opciones]", "CalculoIM=2.5"}, "línea 2: valor no válido: 2.5"},
        {{"[CM]", "0.01 100 5", "[CM]"}, "línea 3: la sección [CM] se repite"},
    };
    for (const Case& c : cases) {
        const auto e = ErrorOf([&] { payengine::ParseTaxFile(c.lines, "t.txt"); });
        EXPECT_EQ(e.Number(), 13) << c.message;
        EXPECT_EQ(e.Source(), "nomImpuestos");
        EXPECT_EQ(e.Description(), std::string("t.txt, ") + c.message);
    }
    // A fee within a peso of the previous bracket's tax passes.
    EXPECT_NO_THROW(
        payengine::ParseTaxFile({"[M]", "0.01 100 0 10", "100.01 200 10.50 20"}, "t.txt"));
}

class Defaults : public testsupport::CompanyTest {
  protected:
    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string path = files_.Dir().file(name);
        std::ofstream(path) << text;
        return path;
    }
};

TEST_P(Defaults, EveryConceptIsNamedAndEveryFormulaPassesItsCheck) {
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomConceptos WHERE Descripcion = '' OR DescAmplia = ''"),
              0);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomConceptos"), 301);
    // The fixed roles: tax results and totals accumulate, parameters do not.
    EXPECT_EQ(Rows("SELECT ID FROM nomConceptos WHERE Acum = 's' AND ID IN (0, 1, 59, 70, 101, "
                   "106, 111, 195, 203, 210, 291, 293) ORDER BY ID")
                  .size(),
              12u);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomConceptos WHERE Acum = 's' AND ((ID BETWEEN 221 "
                     "AND 290 AND ID NOT BETWEEN 271 AND 274) OR ID = 201)"),
              0);
    // The exempt parts stay in the run's results for the electronic receipt.
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomConceptos WHERE Acum = 's' AND ID BETWEEN 271 AND "
                     "274"),
              4);
    payengine::CFormulasNOM nom;
    nom.INIT(init_);
    ASSERT_NO_THROW(nom.GetData());
    EXPECT_EQ(nom.Count(), static_cast<int>(LinesOf(Resource("Formulas.txt")).size()));
    payengine::CFormulasIMSS imss;
    imss.INIT(init_);
    ASSERT_NO_THROW(imss.GetData());
    EXPECT_EQ(imss.Count(), static_cast<int>(LinesOf(Resource("FormulasIMSS.txt")).size()));
}

TEST_P(Defaults, ATaxFileLoadsWholeOrNotAtAll) {
    const auto before = Rows("SELECT LimInferior, CuotaFija FROM nomImpISPTM ORDER BY 1");
    const std::string bad = WriteFile("mala.txt",
                                      "[M]\n0.01 100 0 10\n100.01 200 10 20\n"
                                      "[CM]\n0.01 100 5\n300.00 400 5\n");
    const auto e = ErrorOf([&] {
        payengine::CTarifas t;
        t.INIT(init_);
        t.Cargar(bad);
    });
    EXPECT_EQ(e.Description(), bad + ", línea 6: hay un hueco entre los rangos");
    EXPECT_EQ(Rows("SELECT LimInferior, CuotaFija FROM nomImpISPTM ORDER BY 1"), before);

    // The database refuses a row after others were written: nothing of the
    // file stays either.
    const std::string good = WriteFile("buena.txt",
                                       "[CM]\n0.01 100 5\n[M]\n0.01 100 0 10\n"
                                       "100.01 999 10 20\n");
    files_.FailWhen(kind(), connect_, "nomImpISPTM", "INSERT", "NEW.LimInferior > 100");
    EXPECT_NE(ErrorOf([&] {
                  payengine::CTarifas t;
                  t.INIT(init_);
                  t.Cargar(good);
              }).Number(),
              0);
    files_.Heal(kind(), connect_, "nomImpISPTM", "INSERT");
    EXPECT_EQ(Rows("SELECT LimInferior, CuotaFija FROM nomImpISPTM ORDER BY 1"), before);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomImpCREDM"), 13);
    EXPECT_EQ(Db().TransactionDepth(), 0);

    payengine::CTarifas t;
    t.INIT(init_);
    t.Cargar(Resource("Impuestos2025.txt"));
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomImpISPTM"), 11);
    EXPECT_EQ(Number("SELECT CuotaFija FROM nomImpISPTM WHERE LimInferior = 15487.72"), 1640.18);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomImpISPTA"), 11);
    EXPECT_EQ(Rows("SELECT LimInferior, LimSuperior, Credito FROM nomImpCREDM"),
              (Lines{"0.01|10171|474.65|"}));
    EXPECT_EQ(Number("SELECT COUNT(*) FROM nomImpISPTMS"), 8) << "tables the file lacks stay";
    EXPECT_EQ(Rows("SELECT CalculoIM, SalMinDF, SalMinReg, PerTopeAnual FROM nomEmpresa"),
              (Lines{"4|113.14|278.8|400000|"}));
}

// A new company with the default data and the 2025 tables: a semi-monthly
// payroll of 1..15 January 2025.
class Payroll2025 : public PayrollTest {
  protected:
    void SetUp() override {
        testsupport::CompanyTest::SetUp();  // the default data, untouched
        if (HasFatalFailure()) return;
        payengine::CTarifas t;
        t.INIT(init_);
        t.Cargar(std::string(PAYDESK_RESOURCES) + "/Default/Impuestos2025.txt");
        Exec("UPDATE nomEmpresa SET Redondeo = 0");  // an office that pays cents
        const auto d = [&](int y, int m, int dd) {
            return init_->FN().FormatDBFecha(Date::FromYMD(y, m, dd)).ToString();
        };
        Exec("UPDATE nomProceso SET FeIniAn = " + d(2025, 1, 1) + ", FeFinAn = " + d(2025, 12, 31) +
             ", AnIMSS = 2025, NProc = 1, FeFin1 = " + d(2025, 1, 15) +
             ", FeFin2 = " + d(2025, 1, 31) + " WHERE ID = 'q'");
    }
    // A worker paid `monthly` a month (a thirtieth a day), hired in June
    // 2024, with the SDI the formulas give.
    Currency Hire(int id, const char* monthly) {
        payengine::CTrabajador t;
        t.INIT(init_);
        t.TrabID(id);
        t.Nombre = "TRABAJADOR";
        t.FormaPago("q");
        t.PercBase(Currency::FromDouble(std::stod(monthly) / 30));
        t.FeIngreso(Date::FromYMD(2024, 6, 1));
        t.Actualizar();
        payengine::CSalarios s;
        s.INIT(init_);
        s.FechaDeCambio(Date::FromYMD(2025, 1, 1));
        s.TrabID(id);
        s.CalculaSDI();
        s.ActualizaSalario();
        return Value("SELECT SalDiaInt FROM nomTrabajadores WHERE TrabID = " + std::to_string(id))
            .ToCurrency();
    }
};

TEST_P(Payroll2025, AHandCalculation) {
    // 15,000 a month: 500 a day. First year of service: 12 days' holidays,
    // a 25% premium and 15 days' year-end bonus integrate the wage:
    // 500 x (1 + (15 + 12 x 0.25) / 365) = 524.6575.
    EXPECT_EQ(Hire(1, "15000"), M("524.6575"));
    // 7,000 a month: 233.3333 a day; SDI 233.3333 x 1.0493150 = 244.8401.
    EXPECT_EQ(Hire(2, "7000"), M("244.8401"));
    Process("q");

    // Amounts are kept as the run adds them: 0.0005 added, then to cents.
    // IMSS worker quota over 15 days: sickness and maternity on the excess
    // over 3 UMA (3 x 113.14 = 339.42) at 0.40%; cash benefits 0.25%,
    // pensioners' medical expenses 0.375%, disability and life 0.625%,
    // old age 1.125% of the whole SDI:
    //   (185.24 x 0.004 + 524.66 x 0.02375) x 15 = 198.024525 -> 198.03.
    // ISR: monthly income 2 x 7,500 = 15,000 in the bracket from 12,935.83:
    //   1,182.88 + 2,064.17 x 17.92% = 1,552.77; no subsidy above 10,171;
    //   half of it in the fortnight: 776.39.
    EXPECT_EQ(Values(1), (Lines{"1|7500|", "101|776.39|", "111|198.03|", "203|15|"}));
    // 7,000 a month is 233.33 a day, not above the minimum wage of 278.80:
    // nothing withheld (LISR art. 96) and the employer pays his IMSS quota
    // (LSS art. 36).
    EXPECT_EQ(Values(2), (Lines{"1|3500|", "203|15|"}));
}

PAYDESK_BOTH_KINDS(Defaults);
PAYDESK_BOTH_KINDS(Payroll2025);
