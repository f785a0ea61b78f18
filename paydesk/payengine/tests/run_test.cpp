// The payroll run on each database kind: one worker's scenarios with their
// result rows, taxes through the run, the trace, and a run being all or
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "payengine/nomina.h"
#include "payengine/registros.h"
#include "sysfuncs/error.h"
#include "sysfuncs/progress.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"

using sysfuncs::Currency;
using sysfuncs::Date;
using sysfuncs::Variant;
using testsupport::ErrorOf;
using testsupport::Kind;

namespace {

// A progress window that records captions and can cancel after some workers.
class Progress : public sysfuncs::NullProgressBar {
  public:
    void CaptionBar(const std::string& text) override {
        captions.push_back(text);
        NullProgressBar::CaptionBar(text);
    }
    using NullProgressBar::CaptionBar;
    void DoEvents() override { ++events; }
    bool Canceled() const override { return cancelAfter >= 0 && events > cancelAfter; }
    std::vector<std::string> captions;
    int events = 0;
    int cancelAfter = -1;
};

}  // namespace

class Run : public PayrollTest {};

// Hiring inside the period: the seed quincena runs 1..15 January 1997.
TEST_P(Run, NormalSalaryFromTheHiringDay) {
    Worker(1, "q", "100", Date::FromYMD(1997, 1, 1));
    Worker(2, "q", "100", Date::FromYMD(1997, 1, 5));
    Worker(3, "q", "100", Date::FromYMD(1997, 1, 16));
    Worker(4, "q", "100", Date::FromYMD(1997, 1, 17));
    Worker(5, "s", "90", Date::FromYMD(1996, 5, 1));
    Worker(6, "s", "90", Date::FromYMD(1997, 1, 4));  // the week runs 1..7 January
    Process("q");
    EXPECT_EQ(Result(1), (Lines{"1|D1|15|1500|0|0|0|s|00|"}));
    EXPECT_EQ(Values(2), (Lines{"1|1100|"}));
    EXPECT_EQ(Result(2)[0], "1|D1|11|1100|0|0|0|s|00|");
    EXPECT_TRUE(Result(3).empty()) << "hired after the period: nothing charged in it";
    EXPECT_TRUE(Result(4).empty());
    EXPECT_EQ(CveProc("q"), 1);
    EXPECT_EQ(CveProc("s"), 0);

    Process("s");
    EXPECT_EQ(Result(5, "s"), (Lines{"1|D1|0.48|540|0|0|0|s|00|", "2|D1|0.08|90|0|0|0|s|00|"}));
    // Hired on the 4th: 6 - 3 days, time as days x 8 / 100.
    EXPECT_EQ(Values(6, "s"), (Lines{"1|270|", "2|45|"}));
    EXPECT_EQ(Result(6, "s")[0], "1|D1|0.24|270|0|0|0|s|00|");

    // A company that keeps its earlier rules gives the later hire a row of nothing.
    Exec("UPDATE nomEmpresa SET LeyVigente = 'n'");
    Process("q");
    EXPECT_EQ(Result(3), (Lines{"1|D1|0|0|0|0|0|s|00|"})) << "0 days: a row of nothing";
}

TEST_P(Run, TimeMovementsAndTheSeventhDay) {
    Accumulate("30, 31, 32");
    // p30..p32 show what the run kept in concepts 231, 232 and 11.
    Formulas({"s0t:p30 = p231 * 100 + p232", "t0t:p31 = p11", "t0t:p32 = p12"});
    Worker(1, "s", "100");
    Movement(1, 1, "6", "0");
    Worker(2, "s", "70", Date::FromYMD(1990, 1, 1), 3);  // shift 3
    Movement(2, 11, "1.02", "0");
    Movement(2, 1, "1.02", "0");
    Worker(3, "s", "80", Date::FromYMD(1990, 1, 1), 1, "D1");
    Movement(3, 12, "0.03", "0");
    Exec("UPDATE nomMovimientos SET FPago = 's'");
    Process("s");
    EXPECT_EQ(Values(1, "s"), (Lines{"1|600|", "2|100|", "30|601|"}));
    EXPECT_EQ(Result(1, "s")[1], "2|D1|0.08|100|0|0|0|s|00|") << "a sixth of the days, x 8 / 100";
    // Shift 3 on the weekly pay form: double time at daily / 7 an hour.
    // 1 day 2 hours: 1.25 days in 231, a sixth of them in 232.
    EXPECT_EQ(Values(2, "s"), (Lines{"1|87.5|", "2|14.58|", "11|200|", "30|125.21|", "31|200|"}));
    // 3 hours triple at 80 / 8; no concept-1 movement: the normal week.
    EXPECT_EQ(Values(3, "s"), (Lines{"1|480|", "2|80|", "12|90|", "30|601|", "32|90|"}));
}

TEST_P(Run, MovementsOfTheSameKeyAreAddedNotRefused) {
    Accumulate("5, 30");
    Exec("INSERT INTO nomCateg (CatID, Descripcion, PerBase, SDI) VALUES ('A', 'A', 120, 0)");
    Exec("INSERT INTO nomCateg (CatID, Descripcion, PerBase, SDI) VALUES ('B', 'B', 0, 0)");
    Worker(1, "q", "100");
    Movement(1, 30, "0", "100", "", "A");  // value movements of two categories
    Movement(1, 30, "0", "50", "", "B");
    Movement(1, 3, "1", "0", "D1");       // time at the worker's own department
    Movement(1, 3, "0", "40", "D9");      // a value movement goes to the worker's department too
    Movement(1, 5, "2", "0", "D2", "A");  // a category's wage and a folio of its own
    Process("q");
    EXPECT_EQ(Result(1), (Lines{"1|D1|15|1500|0|0|0|s|00|", "3|D1|1|140|0|0|0|s|00|",
                                "5|D2|2|240|0|0|0|s|CA|", "30|D1|0|150|0|0|0|s|00|"}));
}

TEST_P(Run, FirstFormulaOfAMovementsConcept) {
    Accumulate("30");
    Worker(1, "q", "80");
    Movement(1, 11, "0.05", "0");         // 5 hours double: 100
    Movement(1, 11, "0.025", "0", "D2");  // 2.5 hours double: 50
    Formulas({"t0t:p11 = p11 * 2", "t0t:p11 = p11 * 10", "t0t:p30 = p11"});
    Process("q");
    EXPECT_EQ(Values(1), (Lines{"1|1200|", "11|200|", "11|100|", "30|300|"}));
    // The first formula for 11 only applies to another pay form: the
    // movements keep their value and the later formula is not tried.
    Formulas({"s0t:p11 = p11 * 2", "t0t:p11 = p11 * 10", "t0t:p30 = p11"});
    Process("q");
    EXPECT_EQ(Values(1), (Lines{"1|1200|", "11|100|", "11|50|", "30|150|"}));
}

TEST_P(Run, RoundingUnitAndNegativeFormulas) {
    Accumulate("30, 31, 32, 203");
    Exec("UPDATE nomEmpresa SET Redondeo = 1");
    Worker(1, "q", "0");
    Formulas({"t0t:p30 = 10.40", "t0t:p31 = 10.50", "t0t:p32 = 5 - 20"});
    Item(1, 203, 1, "0", "10.40");  // 201..204 keep their cents
    Process("q");
    EXPECT_EQ(Values(1), (Lines{"1|0|", "30|10|", "31|11|", "203|10.4|"}));
}

TEST_P(Run, LoansAndTheNetLimit) {
    Accumulate("150, 151, 152, 153, 181");
    Exec("UPDATE nomEmpresa SET NetoPagar = 100");
    Worker(1, "q", "100");                  // earns 1,500
    Item(1, 111, 1, "300", "500");          // a loan: 300 applied, 200 not; 1,200 left
    Item(1, 150, 1, "10000", "400");        // fits: 800 left
    Item(1, 151, 2, "10000", "500", "50");  // 550 with the pending part fits: 250 left
    Item(1, 152, 1, "10000", "300");        // cut to 150 (NetoPagar stays)
    Item(1, 153, 1, "10000", "80");         // nothing left
    Item(1, 181, 3, "1000", "25");          // a saving is a deduction as well
    Item(1, 160, 4, "500", "100", "0", 3);  // not due before period 3
    Process("q");
    EXPECT_EQ(Result(1), (Lines{
                             "1|D1|15|1500|0|0|0|s|00|",
                             "111|D1|0|300|300|0|200|s|01|",
                             "150|D1|0|400|10000|9600|0|s|01|",
                             "151|D1|0|550|10000|9450|0|s|02|",
                             "152|D1|0|150|10000|9850|150|s|01|",
                             "153|D1|0|0|10000|10000|80|n|01|",
                             "181|D1|0|0|1000|1000|25|n|03|",
                         }));
}

// The run reads every worker's movements, fixed items and accumulators in
// worker order beside the workers: each worker gets only his own, whatever
// the workers of other pay forms and the inactive ones between them hold.
TEST_P(Run, EachWorkerGetsHisOwnRows) {
    Accumulate("30, 150, 181");
    // m1 and b1: the month's and the bimester's concept 1 so far.
    Formulas({"t0t:p30 = p1 + p150 + p181 + m1 * 1000 + b1 * 10000"});
    for (int id = 1; id <= 7; ++id)
        Worker(id, id % 3 == 2 ? "s" : "q", "100", Date::FromYMD(1990, 1, 1), 1, "D1", id != 4);
    for (int id = 1; id <= 7; ++id) {
        Movement(id, 1, "0", std::to_string(100 * id).c_str());
        Item(id, 150, 1, "10000", std::to_string(id).c_str());
        Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (" + std::to_string(id) +
             ", 1, 1, " + std::to_string(id) + ")");
    }
    Item(6, 181, 2, "500", "10");  // only one worker saves
    Process("q");
    for (int id : {1, 3, 6, 7}) {
        const long saving = id == 6 ? 10 : 0;
        EXPECT_EQ(Values(id).front(), "1|" + std::to_string(100 * id) + "|") << id;
        EXPECT_EQ(Values(id)[1], "30|" + std::to_string(100 * id + id + saving + 11000 * id) + "|")
            << "worker " << id << ": his movement, his items and his own accumulator";
    }
    for (int id : {2, 4, 5})
        EXPECT_TRUE(Result(id).empty()) << "worker " << id << " is of another pay form or inactive";
}

// Two loans of one concept when the net runs out: the lower folio is paid
// first on every kind, whatever order the rows were captured in.
TEST_P(Run, LoansOfOneConceptInFolioOrder) {
    Accumulate("130");
    Exec("UPDATE nomEmpresa SET NetoPagar = 100");
    Worker(1, "q", "20");  // earns 300
    Item(1, 130, 1, "1000", "150");
    Item(1, 130, 2, "1000", "150");
    // A changed row moves to the end of a server's table.
    Exec("UPDATE nomPyDFijas SET Abono = 150 WHERE Folio = 1");
    Process("q");
    EXPECT_EQ(Result(1), (Lines{"1|D1|15|300|0|0|0|s|00|", "130|D1|0|150|1000|850|0|s|01|",
                                "130|D1|0|50|1000|950|100|s|02|"}));
}

// A captured amount of concept 1 is the salary: nothing is generated.
TEST_P(Run, ACapturedSalaryReplacesTheGeneratedOne) {
    Worker(1, "q", "300");
    Movement(1, 1, "0", "2000");
    Worker(2, "s", "300");
    Movement(2, 1, "0", "1200");
    Exec("UPDATE nomMovimientos SET FPago = 's' WHERE TrabID = 2");
    Process("q");
    EXPECT_EQ(Result(1), (Lines{"1|D1|0|2000|0|0|0|s|00|"}));
    Process("s");
    EXPECT_EQ(Values(2, "s"), (Lines{"1|1200|"})) << "no seventh day of a generated week either";
}

// A run that pays nobody says so, and why, and changes nothing.
TEST_P(Run, ARunThatPaysNobodyIsRefused) {
    struct Case {
        const char* what;
        std::function<void()> workers;
        const char* why;
    };
    const Case cases[] = {
        {"no workers", [] {}, "la forma de pago no tiene trabajadores"},
        {"hired after the period",
         [&] {
             Worker(1, "q", "100", Date::FromYMD(1997, 1, 16));
             Worker(2, "q", "100", Date::FromYMD(1998, 3, 1));
         },
         "2 trabajadores, 2 con fecha de ingreso posterior al fin del periodo (15/01/1997)"},
        {"inactive or hired later",
         [&] { Worker(3, "q", "100", Date::FromYMD(1990, 1, 1), 1, "D1", false); },
         "3 trabajadores, 1 inactivo, 2 con fecha de ingreso posterior al fin del periodo "
         "(15/01/1997)"},
    };
    for (const Case& c : cases) {
        c.workers();
        const auto e = ErrorOf([&] { Process("q"); });
        EXPECT_EQ(e.Number(), 1) << c.what;
        EXPECT_EQ(e.Source(), "nomProceso");
        EXPECT_EQ(e.Description(),
                  std::string("No se procesó ningún trabajador de Quincena: ") + c.why)
            << c.what;
        EXPECT_EQ(CveProc("q"), 0) << c.what;
    }
    Worker(4, "q", "100", Date::FromYMD(1997, 1, 15));
    Process("q");
    EXPECT_EQ(Values(4), (Lines{"1|100|"})) << "one worker is enough";
    EXPECT_EQ(CveProc("q"), 1);
}

TEST_P(Run, NetRemainderIsSetAside) {
    Accumulate("195");
    Worker(1, "q", "82.304");  // 1,234.56 in the period
    Formulas({"t0t:p267 = 100"});
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (1, 195, 1, 10)");
    Process("q");
    EXPECT_EQ(Result(1).back(), "195|D1|0|34.56|10|44.56|0|s|00|");
}

TEST_P(Run, InactiveWorkersOnlyWithProfitSharing) {
    Worker(1, "q", "100");
    Worker(2, "q", "100", Date::FromYMD(1990, 1, 1), 1, "D1", false);
    Process("q");
    EXPECT_TRUE(Result(2).empty());
    Exec("UPDATE nomEmpresa SET CalcRU = 's'");
    Process("q");
    EXPECT_EQ(Values(2), (Lines{"1|1500|"}));
}

TEST_P(Run, TaxesThroughTheRun) {
    SimpleTaxes();
    Worker(1, "q", "0");
    Movement(1, 1, "0", "5000");  // S = 10,000: T = 900, C = 100
    Worker(2, "q", "0");
    Movement(2, 1, "0", "250");  // S = 500: T = 45, C = 100 -> subsidy
    Worker(3, "q", "0");
    Process("q");
    EXPECT_EQ(Values(1), (Lines{"1|5000|", "101|400|"}));
    EXPECT_EQ(Values(2), (Lines{"1|250|", "59|27.5|"}));
    EXPECT_EQ(Values(3), (Lines{"1|0|"})) << "no earnings, no tax concepts";

    // Separate mode.
    Exec("UPDATE nomEmpresa SET CalculoIM = 2");
    Process("q");
    EXPECT_EQ(Values(1), (Lines{"1|5000|", "59|50|", "101|450|"}));
    // The current law: the subsidy lowers the tax and is never paid.
    Exec("UPDATE nomEmpresa SET CalculoIM = 4");
    Process("q");
    // The subsidy that corresponds is kept for the annual calculation.
    EXPECT_EQ(Values(1), (Lines{"1|5000|", "101|400|", "292|50|"}));
    EXPECT_EQ(Values(2), (Lines{"1|250|", "292|50|"}));
}

TEST_P(Run, MonthEndAdjustsToTheMonthsTax) {
    SimpleTaxes();
    Accumulate("70");
    Exec("UPDATE nomProceso SET NProc = 2 WHERE ID = 'q'");  // closes January
    Worker(1, "q", "0");
    Movement(1, 1, "0", "4000");
    Worker(2, "q", "0");
    Movement(2, 1, "0", "4000");
    for (int t : {1, 2}) {
        const std::string id = std::to_string(t);
        Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (" + id + ", 0, 1, 4000)");
        Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (" + id + ", 1, 1, 4000)");
    }
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (1, 101, 1, 300)");
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (2, 101, 1, 700)");
    Process("q");
    // S = 8,000: T = 720, C = 100, net 620.
    EXPECT_EQ(Values(1), (Lines{"1|4000|", "101|320|", "291|720|", "293|100|"}));
    EXPECT_EQ(Values(2), (Lines{"1|4000|", "70|80|", "291|720|", "293|100|"}))
        << "tax in the worker's favour (208, 80) is paid through concept 70";
    // Without the adjustment the normal calculation runs.
    payengine::CNomina n;
    n.INIT(init_);
    n.AjusteImpuestos("q", false);
    n.ProcesoPreparar();
    n.Procesar("q");
    EXPECT_EQ(Values(1), (Lines{"1|4000|", "101|310|"}));
}

TEST_P(Run, SeedTablesAtABracketsUpperLimit) {
    // The factory tables of a new company; separate mode.
    auto seed = files_.Open(kind() == Kind::kFile ? files_.NewKeyedCompany("semilla.mdb")
                                                  : files_.NewCompany(kind()));
    for (const char* t : {"nomImpISPTM", "nomImpCREDM"}) {
        for (auto rs = seed->DBO().OpenRS(std::string("SELECT * FROM ") + t); !rs->IsEOF();
             rs->MoveNext()) {
            std::string cols, vals;
            for (int c = 0; c < rs->FieldCount(); ++c) {
                cols += (c ? ", " : "") + rs->FieldName(c);
                vals += (c ? ", " : "") + rs->Fields(c).ToCurrency().ToString();
            }
            Exec(std::string("INSERT INTO ") + t + " (" + cols + ") VALUES (" + vals + ")");
        }
    }
    Exec("UPDATE nomEmpresa SET CalculoIM = 2");
    Worker(1, "q", "0");
    Movement(1, 1, "0", "1822.47");  // S = 3,644.94, the second row's upper limit
    Worker(2, "q", "0");
    Movement(2, 1, "0", "1822.48");  // S = 3,644.96, the third row
    Process("q");
    // T = (3644.94 - 429.45) x 10% + 12.88 = 334.429, C = 331.09.
    EXPECT_EQ(Values(1), (Lines{"1|1822.47|", "59|165.55|", "101|167.22|"}));
    // T = (3644.96 - 3644.95) x 17% + 334.43 = 334.4317.
    EXPECT_EQ(Values(2), (Lines{"1|1822.48|", "59|165.55|", "101|167.22|"}));
}

TEST_P(Run, TraceLineForLine) {
    SimpleTaxes();
    Accumulate("30");
    Formulas({"t0t:p30 = p1 / 10"});
    Worker(7, "q", "100", Date::FromYMD(1990, 1, 1), 1, "D1");
    Movement(7, 3, "1.04", "0");
    Item(7, 150, 1, "1000", "50");
    Accumulate("150");
    const std::string log = files_.Dir().file("calculo.log");
    Process("q", log);
    const std::string text = testsupport::ReadFile(log);
    const std::vector<std::string> expected = {
        "Quincena No. 01 del 01/ene/97 al 15/ene/97",
        "",
        "--------------------------------------------------",
        "                 TRABAJADOR: 000007",
        "--------------------------------------------------",
        "---Valuar Movimientos---",
        "   Concepto:   3 Tiempo:  1.0400 Valor:         150.00",
        "---Genera Concepto 001-Normales---",
        "   Concepto:   1 Tiempo: 15.0000 Valor:       1,500.00",
        "---PyD Fijas---",
        "   Concepto: 150 Valor:          50.00",
        "---Cálculo de Formulas---",
        "   ---Resultado-- Formula",
        "           150.00 p30 = p1 / 10",
        "---Cálculo de Impuestos---",
        "   <<<Impuesto Normal>>>",
    };
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size() && lines.size() < expected.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    EXPECT_EQ(lines, expected) << text;
    EXPECT_NE(text.find("   Concepto 101-Impuesto: "), std::string::npos) << text;
}

TEST_P(Run, ARunIsAllOrNothing) {
    Accumulate("30");
    Worker(1, "q", "100");
    Worker(2, "q", "300");
    Worker(3, "q", "100");
    Process("q");
    const Lines before = Rows("SELECT TrabID, Concepto, Valor FROM nomNominaq ORDER BY 1, 2");
    ASSERT_EQ(before.size(), 6u);  // concepts 0 and 1 of three workers
    ASSERT_EQ(CveProc("q"), 1);
    Exec("UPDATE nomProceso SET CveProc = 0");

    // Worker 2's formula divides by zero.
    Formulas({"t0t:p30 = 100 / (p261 - 300)"});
    const auto e = ErrorOf([&] { Process("q"); });
    EXPECT_NE(e.Number(), 0);
    EXPECT_EQ(e.Source(), "nomProceso");
    EXPECT_EQ(Rows("SELECT TrabID, Concepto, Valor FROM nomNominaq ORDER BY 1, 2"), before);
    EXPECT_EQ(CveProc("q"), 0);
    EXPECT_EQ(Db().TransactionDepth(), 0);

    // A cancel between workers leaves nothing written either.
    Formulas({});
    auto bar = std::make_shared<Progress>();
    bar->cancelAfter = 1;
    const auto c = ErrorOf([&] { Process("q", "", bar); });
    EXPECT_EQ(c.Number(), 18);
    EXPECT_EQ(c.Source(), "nomProceso");
    EXPECT_EQ(Rows("SELECT TrabID, Concepto, Valor FROM nomNominaq ORDER BY 1, 2"), before);
    EXPECT_EQ(CveProc("q"), 0);
    EXPECT_FALSE(bar->Visible());

    // Waiting for the annual close: refused before anything is touched.
    Exec("UPDATE nomProceso SET CveProc = 1997 WHERE ID = 'q'");
    const auto y = ErrorOf([&] { Process("q"); });
    EXPECT_EQ(y.Number(), 1);
    EXPECT_EQ(y.Description(), "Debe Ejecutar el Cierre Anual antes de Procesar");
    EXPECT_EQ(y.Source(), "nomProceso");
    EXPECT_EQ(Rows("SELECT TrabID, Concepto, Valor FROM nomNominaq ORDER BY 1, 2"), before);

    payengine::CNomina n;
    n.INIT(init_);
    const auto s = ErrorOf([&] { n.Procesar("q"); });
    EXPECT_EQ(s.Description(), "Primero debe ejecutar el metodo 'StartUp'");
}

TEST_P(Run, OptionsOfTheNextRun) {
    Accumulate("30");
    Formulas({"t0t:p30 = p260"});
    Worker(1, "q", "100");
    payengine::CNomina n;
    n.INIT(init_);
    n.GeneraMovs("q", false);
    n.DiasACotizar("q", 12);
    n.ProcesoPreparar();
    n.Procesar("q");
    EXPECT_EQ(Values(1), (Lines{"30|12|"})) << "no normal salary; the days set";
    n.ActualizaFechas("q", false);
    n.Procesar("q");
    EXPECT_TRUE(Values(1).empty()) << "no calendar update: no contribution days";
}

TEST_P(Run, TheProgressWindowWaitsForABusyServer) {
    if (kind() != Kind::kPostgres) GTEST_SKIP() << "the file kind never waits";
    Worker(1, "q", "100");
    Process("q");
    // Each insert into the result table now keeps the server busy a moment.
    testsupport::PgServer::Shared().Admin(
        "CREATE OR REPLACE FUNCTION lenta() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN "
        "PERFORM pg_sleep(0.5); RETURN NEW; END$$",
        testsupport::CompanyFiles::DatabaseOf(connect_));
    testsupport::PgServer::Shared().Admin(
        "CREATE TRIGGER lenta BEFORE INSERT ON nomnominaq FOR EACH STATEMENT EXECUTE FUNCTION "
        "lenta()",
        testsupport::CompanyFiles::DatabaseOf(connect_));
    auto bar = std::make_shared<Progress>();
    Process("q", "", bar);
    const auto& c = bar->captions;
    const auto wait = std::find(c.begin(), c.end(), "Esperando respuesta de SQL Server...");
    ASSERT_NE(wait, c.end());
    ASSERT_NE(wait + 1, c.end());
    EXPECT_EQ(*(wait + 1), *(wait - 1)) << "the caption before the wait comes back";
    EXPECT_EQ(Values(1), (Lines{"1|1500|"}));
}

PAYDESK_BOTH_KINDS(Run);
