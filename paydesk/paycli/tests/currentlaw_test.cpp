// A small company paid through 2025 under current law, fortnight by
// fortnight, with the year-end bonus in December and the employer's annual
// calculation in the last period; December's ISR, IMSS and net of each
// worker against a calculation by hand, and the December listing and
// receipts showing them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "cli.h"
#include "payengine/nomina.h"
#include "payreports/recibos.h"
#include "sysfuncs/currency.h"
#include "sysfuncs/format.h"
#include "testsupport/company_test.h"

using sysfuncs::Currency;
using sysfuncs::Date;
using sysfuncs::Variant;
using testsupport::Kind;

namespace {

// worker -> concept -> amount computed (applied or not)
using Results = std::map<int, std::map<int, double>>;

// A form engine that keeps each printed receipt's values.
class Receipts : public payreports::FormTarget {
  public:
    void ValueField(const std::string& key, const Variant& value) override {
        current_[key] = value.IsNull() || value.IsEmpty() ? "" : value.ToString();
    }
    int FieldCount(const std::string& name) const override { return name == "CveP" ? 10 : 0; }
    void PrintForm() override { pages.push_back(current_); }
    void CleanValue() override { current_.clear(); }
    void EndDoc() override {}
    std::vector<std::map<std::string, std::string>> pages;

  private:
    std::map<std::string, std::string> current_;
};

class CurrentLaw : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        std::string why;
        connect_ = files_.NewCompany(GetParam(), &why, "ley.mdb");
        ASSERT_FALSE(connect_.empty()) << why;
        init_ = testsupport::CompanyFiles::Open(connect_);
        const auto d = [&](int m, int day) {
            return init_->FN().FormatDBFecha(Date::FromYMD(2025, m, day)).ToString();
        };
        // An office that pays cents, fortnights from 1 January 2025.
        Exec("UPDATE nomEmpresa SET Redondeo = 0, NetoPagar = 0");
        Exec("UPDATE nomProceso SET FeIniAn = " + d(1, 1) + ", FeFinAn = " + d(12, 31) +
             ", AnIMSS = 2025, NProc = 1, CveProc = 0, FeFin1 = " + d(1, 15) +
             ", FeFin2 = " + d(1, 31));
        ASSERT_EQ(Run({"tax-tables", connect_, "--load", "2025"}), 0) << err_;
        // SDI of the first year of service: x (1 + (15 + 12 x 0.25) / 365).
        const std::string csv = files_.Dir().file("trabajadores.csv");
        std::ofstream(csv) << "TrabID,Nombre,PercBase,SalDiaInt,FeIngreso\n"
                              "1,MINIMO,278.80,292.549,2025-01-20\n"
                              "2,TRESCIENTOS,300,314.7945,2025-01-01\n"
                              "3,QUINIENTOS VEINTE,520,545.6438,2025-01-01\n"
                              "4,SETECIENTOS VEINTE,720,755.5068,2025-01-15\n";
        ASSERT_EQ(Run({"import-workers", connect_, csv}), 0) << err_;
    }
    void Exec(const std::string& sql) { init_->DBO().Execute(sql); }
    // Imports the period's movements: "TrabID,Concepto,Tiempo,Valor" rows.
    void Capture(const std::string& rows) {
        const std::string csv = files_.Dir().file("movimientos.csv");
        std::ofstream(csv) << "TrabID,Concepto,Tiempo,Valor\n" << rows;
        ASSERT_EQ(Run({"import-movements", connect_, csv}), 0) << err_;
    }
    std::string One(const std::string& sql) {
        auto rs = init_->DBO().OpenRS(sql);
        std::string row;
        for (; !rs->IsEOF(); rs->MoveNext())
            for (int c = 0; c < rs->FieldCount(); ++c)
                row += rs->Fields(c).ToString() + "|";
        return row;
    }
    int Run(std::vector<std::string> words) {
        words.insert(words.end(), {"--resources", files_.Resources()});
        words.insert(words.begin(), "paycli");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        std::ostringstream out, err;
        const int rc = paycli::Main(static_cast<int>(argv.size()), argv.data(), out, err);
        out_ = out.str();
        err_ = err.str();
        return rc;
    }
    // Runs the pay form's current period; what it computed.
    Results RunPeriod() {
        payengine::CNomina n;
        n.INIT(init_);
        n.ProcesoPreparar();
        n.Procesar("q");
        Results out;
        for (auto rs =
                 init_->DBO().OpenRS("SELECT TrabID, Concepto, Valor, ValNoApl FROM nomNominaq");
             !rs->IsEOF(); rs->MoveNext())
            out[static_cast<int>(rs->Fields(0).ToLong())]
               [static_cast<int>(rs->Fields(1).ToLong())] +=
                (rs->Fields(2).ToCurrency() + rs->Fields(3).ToCurrency()).ToDouble();
        return out;
    }
    void Close() {
        payengine::CNomina n;
        n.INIT(init_);
        n.CierrePreparar();
        n.Cerrar("q");
    }
    testsupport::CompanyFiles files_;
    std::string connect_;
    std::shared_ptr<payengine::CInit> init_;
    std::string out_, err_;
};

// The net of a worker's row set: earnings 1..50 less deductions 101..160.
double Net(std::map<int, double>& r) {
    double net = 0;
    for (const auto& [c, v] : r) {
        if (c >= 1 && c <= 50) net += v;
        if (c >= 101 && c <= 160) net -= v;
    }
    return std::round(net * 100) / 100;
}

}  // namespace

TEST_P(CurrentLaw, AYearOfFortnightsAndItsDecember) {
    std::map<int, Results> periods;
    for (int p = 1; p <= 24; ++p) {
        // Six days of holidays in July: the premium is 25% of their pay,
        // computed; the year-end bonus in the first fortnight of December,
        // computed from the days of the year served.
        if (p == 14) Capture("3,14,6,\n");
        if (p == 23) Capture("1,18,15,\n2,18,15,\n3,18,15,\n4,18,15,\n");
        periods[p] = RunPeriod();
        if (p < 24) Close();
    }
    Results& first = periods[1];
    Results& fortnight = periods[2];
    Results& bonus = periods[23];
    Results& december = periods[24];
    struct Line {
        const char* what;  // with the article it applies
        int worker, con;
        double expected;
        Results* in;
    };
    const Line lines[] = {
        // The minimum-wage worker, hired on 20 January: no ISR (LISR art.
        // 96) and his IMSS quota paid by the employer (LSS art. 36).
        {"1 pays no ISR at the minimum wage (LISR 96)", 1, 101, 0, &fortnight},
        {"1 pays no IMSS quota (LSS 36)", 1, 111, 0, &fortnight},
        {"1 hired on the 20th: no pay in 1..15 January", 1, 1, 0, &first},
        {"1 pay of 16..31 January from the 20th: 15 - 4 days", 1, 1, 11 * 278.80, &periods[2]},
        // 15 days of aguinaldo (LFT art. 87) for 346 days of the year:
        // 278.80 x 15 x 346 / 365 = 3,964.3068.
        {"1 aguinaldo for 346 days (LFT 87)", 1, 18, 3964.31, &bonus},
        {"1 December ISR", 1, 101, 0, &december},
        {"1 December net", 1, 0, 15 * 278.80, &december},

        // 300 a day, hired 1 January. A month of 9,000: tax 662.10 less the
        // subsidy 474.65 (decree of May 2024) = 187.45, half a fortnight
        // (LISR 96). IMSS below 3 UMA on the SDI kept as the run keeps amounts
        // (314.7945 + 0.0005, to cents: 314.80): x 2.375% x 15 (LSS 25, 106,
        // 107, 168).
        {"2 fortnight ISR (LISR 96, subsidy)", 2, 101, 93.73, &first},
        {"2 month-end ISR: the month's tax less the first fortnight's", 2, 101, 93.72, &fortnight},
        {"2 fortnight IMSS (LSS 25, 106, 107, 168)", 2, 111, 112.15, &first},
        // Aguinaldo 4,500, exempt up to 30 UMA = 3,394.20 (LISR 93 XIV);
        // the 1,105.80 left taxed by the special procedure (RLISR 174):
        // 1,105.80 x 30.4 / 365 = 92.10 a month over the ordinary 30.4 x
        // 300 = 9,120, both in the 10.88% bracket with the same subsidy:
        // 10.88% x 1,105.80 = 120.31.
        {"2 aguinaldo (LFT 87)", 2, 18, 4500, &bonus},
        {"2 aguinaldo tax (RLISR 174)", 2, 102, 120.31, &bonus},
        // The annual calculation (LISR 97): 24 x 4,500 + 4,500 a year less
        // the exempt 3,394.20: 109,105.80 x the annual tariff = 8,065.53, less
        // the 12 months' subsidy 5,695.80 = 2,369.73, less what was withheld
        // (22 fortnights and the aguinaldo's 120.31).
        {"2 annual tax (LISR 97, annual tariff)", 2, 291, 8065.53, &december},
        {"2 annual subsidy credited (decree of May 2024)", 2, 293, 5695.80, &december},
        {"2 December ISR: the annual difference", 2, 101, 93.74, &december},
        {"2 December IMSS on 16 days", 2, 111, 119.62, &december},

        // 520 a day, hired 1 January: above the subsidy's income limit.
        // Holiday premium 6 x 520 x 25% (LFT 80), within its exempt 15 UMA
        // (LISR 93 XIV): nothing of it taxed.
        {"3 holiday premium (LFT 80)", 3, 14, 780, &periods[14]},
        {"3 holiday premium tax", 3, 105, 0, &periods[14]},
        {"3 fortnight ISR (LISR 96)", 3, 101, 832.08, &fortnight},
        {"3 aguinaldo (LFT 87)", 3, 18, 7800, &bonus},
        {"3 aguinaldo tax (RLISR 174)", 3, 102, 941.08, &bonus},
        {"3 annual tax (LISR 97)", 3, 291, 20911.02, &december},
        {"3 December ISR: the annual difference", 3, 101, 832.10, &december},

        // 720 a day, hired 15 January: no annual calculation (LISR 97), the
        // month's own adjustment closes December.
        {"4 hired on the period's last day: 1 day of pay", 4, 1, 720, &first},
        {"4 aguinaldo for 351 days (LFT 87)", 4, 18, 10385.75, &bonus},
        {"4 no annual tax (LISR 97)", 4, 293, 0, &december},
    };
    for (const Line& l : lines) {
        Results& r = *l.in;
        const double got = l.con == 0 ? Net(r[l.worker]) : r[l.worker][l.con];
        EXPECT_NEAR(got, l.expected, 0.005) << l.what;
    }
    // IMSS of the one day worked by the 15 January hire (LSS art. 15).
    EXPECT_NEAR(first[4][111], 755.51 * 0.02375 + (755.51 - 3 * 113.14) * 0.004, 0.01);
    EXPECT_EQ(first[1].count(111), 0u) << "hired in the next period: nothing charged";

    // The December listing and receipts show the amounts.
    ASSERT_EQ(Run({"listing", connect_}), 0) << err_;
    for (const char* amount : {"93.74", "832.10", "119.62"})
        EXPECT_NE(out_.find(amount), std::string::npos) << amount << "\n" << out_;
    payreports::CRecibos recibos;
    recibos.INIT(init_);
    Receipts pages;
    EXPECT_EQ(recibos.Imprimir(pages, {}), 4);
    std::map<std::string, std::string> totals;
    for (const auto& p : pages.pages)
        totals[p.at("TrabID")] = p.at("Total");
    for (int w = 1; w <= 4; ++w) {
        char id[16];
        std::snprintf(id, sizeof id, "%06d", w);
        EXPECT_EQ(totals[id],
                  sysfuncs::Format(Variant(Currency::FromDouble(Net(december[w]))), "#,##0.00"))
            << w;
    }
}

// Who the employer makes the annual calculation for, the northern border
// zone's minimum wage, a leave date, and what December's close leaves
// pending for the next year.
TEST_P(CurrentLaw, TheAnnualCalculationsPeopleAndTheBorderZone) {
    const std::string csv = files_.Dir().file("mas.csv");
    std::ofstream(csv) << "TrabID,Nombre,PercBase,SalDiaInt,FeIngreso,FeSeparacion,ZonaFrontera,"
                          "DeclaraAnual\n"
                          "5,DECLARA SOLO,520,545.6438,2024-01-01,,,s\n"
                          "6,SE VA,520,545.6438,2024-01-01,2025-11-20,,n\n"
                          "7,FRONTERA,419.88,440.57,2024-01-01,,s,n\n"
                          "8,CENTRO,419.88,440.57,2024-01-01,,n,n\n"
                          "9,DEBE,520,545.6438,2024-01-01,,,n\n";
    ASSERT_EQ(Run({"import-workers", connect_, csv}), 0) << err_;
    std::map<int, Results> periods;
    for (int p = 1; p <= 24; ++p) {
        // A deduction larger than December's net.
        if (p == 24) Capture("9,130,,9000\n");
        periods[p] = RunPeriod();
        Close();
    }
    // 5 files his own return and 6 left in November: no annual calculation
    // (LISR art. 97); 9 earns the same and gets it.
    EXPECT_NEAR(periods[24][9][291], 19969.94, 0.005) << "the annual tax of 187,200";
    EXPECT_NEAR(periods[24][5][291], 1664.16, 0.005) << "the month's tax of 15,600";
    // 6 leaves on 20 November: 15 - 10 days of the fortnight from the 16th,
    // nothing afterwards.
    EXPECT_NEAR(periods[22][6][1], 5 * 520, 0.005);
    EXPECT_EQ(periods[23].count(6), 0u);
    EXPECT_EQ(periods[24].count(6), 0u);
    // The border zone's minimum wage, 419.88 in 2025: nothing withheld and no
    // worker's IMSS quota (LISR 96, LSS 36); the same pay in the general zone
    // is taxed.
    EXPECT_EQ(periods[5][7].count(101) + periods[5][7].count(111), 0u);
    EXPECT_GT(periods[5][8][101], 0);
    EXPECT_GT(periods[5][8][111], 0);
    // What the net could not hold is due in the next year's first period.
    EXPECT_GT(periods[24][9].at(130), 0);
    EXPECT_EQ(One("SELECT SigPeriodo FROM nomPyDFijas WHERE TrabID = 9 AND Concepto = 130"), "1|");
}

PAYDESK_BOTH_KINDS(CurrentLaw);
