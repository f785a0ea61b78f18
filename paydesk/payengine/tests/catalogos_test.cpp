// The catalogue screens' toolkit-free parts: a formula's explanation, a
// spreadsheet block pasted as a tax table, and the tax-row checks.
#include "payengine/catalogos.h"

#include <gtest/gtest.h>

#include <map>

using sysfuncs::Currency;

namespace {

Currency M(const char* text) {
    return Currency::Parse(text).value();
}

std::string Rows(const std::optional<std::vector<std::vector<Currency>>>& rows) {
    if (!rows) return "nada";
    std::string out;
    for (const auto& r : *rows) {
        for (const auto& c : r)
            out += c.ToString() + " ";
        out += "| ";
    }
    return out;
}

}  // namespace

TEST(Catalogos, FormulaExplanation) {
    const std::map<int, std::string> described = {{1, "Sueldo"}, {252, "UMA diaria"}};
    const auto lookup = [&](int n) -> std::optional<std::string> {
        auto it = described.find(n);
        if (it == described.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* expression;
        const char* explained;
        const char* why;
    } cases[] = {
        {"p1 + m15 * 2", "[Periodo,Sueldo] + [Mes,#S/N#] * 2", "a described and a missing concept"},
        {"P1 + b1 - a252", "P1 + [Bimestre,Sueldo] - [Año,UMA diaria]",
         "upper case is no reference"},
        {"p203 = p231 > 0 ? 1 : 0", "[Periodo,#S/N#] = [Periodo,#S/N#] > 0 ? 1 : 0",
         "the target too"},
        {"max + p", "max + p", "letters without digits stay"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(payengine::ExplainFormula(c.expression, lookup), c.explained) << c.why;
}

TEST(Catalogos, SpreadsheetAmounts) {
    struct Case {
        const char* cell;
        const char* value;  // "" when not an amount
    } cases[] = {{"1,234.50", "1234.5"},
                 {" $ 746.05 ", "746.05"},
                 {"12,34.5", ""},
                 {"Límite", ""},
                 {"-0.5", "-0.5"},
                 {"1.2.3", ""},
                 {"", ""}};
    for (const Case& c : cases) {
        const auto v = payengine::SheetAmount(c.cell);
        EXPECT_EQ(v ? v->ToString() : "", c.value) << c.cell;
    }
}

TEST(Catalogos, TaxTableFromTheClipboard) {
    struct Case {
        std::string text;
        const char* rows;
        const char* why;
    } cases[] = {
        {"Límite inferior\tLímite superior\tCuota fija\t%\r\n0.01\t746.04\t0.00\t1.92\r\n"
         "746.05\tEn adelante\t$14.32\t6.40\r\n",
         "0.01 746.04 0 1.92 | 746.05 99999999.99 14.32 6.4 | ",
         "a heading, an open limit and a currency sign"},
        {"0.01\t746.04\t0.00\t1.92%\r\n746.05\t6332.05\t14.32\t6.40%\r\n",
         "0.01 746.04 0 | 746.05 6332.05 14.32 | ", "a cell with a percent sign is no amount"},
        {"0.01\t746.04\t0\t1.92\n746.05\t6332.05\t14.32\t6.40",
         "0.01 746.04 0 1.92 | 746.05 6332.05 14.32 6.4 | ",
         "LF line ends, the last row without one"},
        {"0.01\r\n10171.00\r\n474.65\r\n \r\n10171.01\r\nEn adelante\r\n0\r\n \r\n",
         "0.01 10171 474.65 | 10171.01 99999999.99 0 | ", "one cell a line"},
        {"0.01\t746.04\t0\t1.92\n746.05\t6332.05\t14.32\n", "nada", "rows of different widths"},
        {"0.01\t746.04", "nada", "no row separator"},
        {"Tarifa\nmensual\n", "nada", "nothing numeric"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rows(payengine::ParseTaxClipboard(c.text)), c.rows) << c.why;
}

TEST(Catalogos, TaxRowChecks) {
    const std::vector<Currency> previous = {M("0.01"), M("746.04"), M("0"), M("1.92")};
    EXPECT_EQ(payengine::TaxRowProblem({M("800"), M("700"), M("0"), M("1")}),
              "Limite Inferior es mayor que Limite Superior");
    EXPECT_EQ(payengine::TaxRowProblem({M("700"), M("900"), M("0"), M("1")}, &previous),
              "Limite Inferior es menor que Limite Superior del renglon superior");
    EXPECT_EQ(payengine::TaxRowProblem({M("746.05"), M("900"), M("14.32"), M("6.4")}, &previous),
              "");
}
