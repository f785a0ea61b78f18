// A whole payroll year of the sample company, fortnights and weeks, with the
// SDI updates at every bimester end and the annual close, on the file kind
// and on PostgreSQL: the invariants of the books hold, and both kinds end
// with the same accumulators to the cent.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "commands.h"
#include "payengine/cierreanual.h"
#include "payengine/nomina.h"
#include "sysfuncs/currency.h"
#include "testsupport/company.h"

using sysfuncs::Currency;
using sysfuncs::Variant;
using testsupport::Kind;

namespace {

using Key = std::tuple<int, int, int>;  // worker, concept, month

struct Year {
    std::map<Key, Currency> accumulators;  // what nomAcum holds at the end
    std::map<std::string, int> closes;     // pay form -> periods closed
    int annualChecks = 0;
};

std::map<Key, Currency> AccumulatorsOf(payengine::CInit& init) {
    std::map<Key, Currency> out;
    for (auto rs = init.DBO().OpenRS("SELECT TrabID, Concepto, Mes, Acum FROM nomAcum");
         !rs->IsEOF(); rs->MoveNext())
        out[{static_cast<int>(rs->Fields(0).ToLong()), static_cast<int>(rs->Fields(1).ToLong()),
             static_cast<int>(rs->Fields(2).ToLong())}] = rs->Fields(3).ToCurrency();
    return out;
}

// Runs and closes every period of a pay form until its year ends,
// checking the books as it goes.
void PayTheYear(testsupport::CompanyFiles& files, const std::string& connect, Year& year) {
    auto init = testsupport::CompanyFiles::Open(connect);
    std::map<Key, Currency> expected;               // the closed result rows, added up
    std::map<std::pair<int, int>, Currency> taxes;  // worker -> year's 101..105
    std::map<std::pair<int, int>, Currency> gross;  // worker -> year's 1..50
    for (const char* f : {"q", "s"}) {
        const std::string table = std::string("nomNomina") + f;
        std::set<int> periods;
        for (int guard = 0; guard < 60; ++guard) {
            payengine::CNomina n;
            n.INIT(init);
            if (n.Status(f) > 1000) break;
            const int period = n.NoPeriodo(f);
            EXPECT_TRUE(periods.insert(period).second) << f << " period " << period << " twice";
            const int month = n.Fechas().MesPer(f);
            const bool yearEnd = n.Fechas().FinAn(f) > 0;
            n.ProcesoPreparar();
            n.Procesar(f);
            // What the close must add, and the annual tax's own check.
            // worker -> concept -> the amount computed (applied or not)
            std::map<int, std::map<int, Currency>> rows;
            for (auto rs = init->DBO().OpenRS(
                     "SELECT TrabID, Concepto, Valor, SdoNvo, ValNoApl FROM " + table);
                 !rs->IsEOF(); rs->MoveNext()) {
                const int w = static_cast<int>(rs->Fields(0).ToLong());
                const int c = static_cast<int>(rs->Fields(1).ToLong());
                const Currency v = rs->Fields(2).ToCurrency();
                expected[{w, c, month}] += v;
                rows[w][c] += v + rs->Fields(4).ToCurrency();
                if (c >= 101 && c <= 160) {
                    EXPECT_GE(rs->Fields(3).ToCurrency(), Currency()) << "a loan below zero";
                }
            }
            for (auto& [w, concepts] : rows) {
                Currency withheld, earned;
                for (int c = 101; c <= 105; ++c)
                    withheld += concepts[c];
                for (int c = 1; c <= 50; ++c)
                    earned += concepts[c];
                taxes[{f[0], w}] += withheld;
                gross[{f[0], w}] += earned;
                // Above 400,000 a year the employer makes no annual
                // calculation (LISR art. 97): the month's tax closes it.
                if (yearEnd && concepts.count(291) && gross[{f[0], w}] <= Currency(400000)) {
                    // The year's tax less the employment subsidy of its
                    // months: every period's withholding plus the
                    // adjustment, whether or not the net could hold it; tax
                    // withheld in excess is paid back through concept 70.
                    const Currency total = taxes[{f[0], w}] - concepts[70];
                    const double due = std::max((concepts[291] - concepts[293]).ToDouble(), 0.0);
                    EXPECT_LE(std::abs(total.ToDouble() - due), 0.02)
                        << "worker " << w << ": withheld " << total.ToString() << ", annual "
                        << concepts[291].ToString() << " less " << concepts[293].ToString();
                    ++year.annualChecks;
                }
            }
            n.CierrePreparar();
            n.Cerrar(f);
            ++year.closes[f];
            payengine::CNomActSDI sdi;
            sdi.INIT(init);
            if (sdi.ActualizaSDI(f)) sdi.Actualizar(f, n.Fechas().FeFinPer(f).AddDays(1));
            // Loans never below zero.
            auto rs = init->DBO().OpenRS(
                "SELECT COUNT(*) FROM nomPyDFijas WHERE Saldo < 0 AND Concepto >= 101 AND "
                "Concepto <= 160");
            EXPECT_EQ(rs->Fields(0).ToLong(), 0);
        }
    }
    year.accumulators = AccumulatorsOf(*init);
    EXPECT_EQ(year.accumulators, expected) << "accumulators are the closed result rows";
    for (const char* f : {"q", "s"}) {
        payengine::CCierreAnual a;
        a.INIT(init);
        EXPECT_EQ(a.AnDeCierre(f), 2025);
        a.CierreAnual(f);
    }
    (void)files;
}

}  // namespace

TEST(Year, AWholeYearOnBothKindsAgreesToTheCent) {
    testsupport::CompanyFiles files;
    std::map<Kind, Year> years;
    for (const Kind kind : {Kind::kFile, Kind::kPostgres}) {
        SCOPED_TRACE(testsupport::KindName(kind));
        std::string why;
        const std::string connect = files.NewCompany(kind, &why, "anual.mdb");
        ASSERT_FALSE(connect.empty()) << why;
        paycli::FillDemo(testsupport::CompanyFiles::Open(connect), files.Resources());
        PayTheYear(files, connect, years[kind]);
        const Year& y = years[kind];
        EXPECT_EQ(y.closes.at("q"), 24);
        EXPECT_TRUE(y.closes.at("s") == 52 || y.closes.at("s") == 53) << y.closes.at("s");
        EXPECT_GT(y.annualChecks, 5);
    }
    EXPECT_EQ(years[Kind::kFile].accumulators, years[Kind::kPostgres].accumulators);
}
