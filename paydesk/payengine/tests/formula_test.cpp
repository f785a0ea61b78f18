// The formula interpreter: rows of (formula, store, expected value) and
// (formula, error number and text), each with its reason.
#include "payengine/formula.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sysfuncs/error.h"
#include "testsupport/errors.h"

using payengine::CAcumMemoria;
using payengine::CFormula;
using testsupport::ErrorOf;

namespace {

struct Set {
    int concepto;
    int slot;
    double value;
};

CAcumMemoria Store(const std::vector<Set>& values) {
    CAcumMemoria s;
    for (const auto& v : values)
        s.Acum(v.concepto, v.slot, v.value);
    return s;
}

// Evaluates `text` over `store` and returns the value written to its target.
double Eval(const std::string& text, CAcumMemoria& store) {
    CFormula f;
    f.Expresion(text);
    f.AcumTrab(&store);
    const int target = f.Calcular();
    return store.Acum(target, 0);
}

}  // namespace

TEST(Formula, Values) {
    struct Case {
        const char* text;
        std::vector<Set> store;
        double expected;
        const char* why;
    } cases[] = {
        {"p112 = p270 > 0 ? p252 * p270 * p260 : p112",
         {{112, 0, 55}, {252, 0, 50}, {260, 0, 15}},
         55,
         "else keeps p112"},
        {"p112 = p270 > 0 ? p252 * p270 * p260 : p112",
         {{270, 0, 2}, {252, 0, 50}, {260, 0, 15}},
         1500,
         "then branch"},
        {"p5 = p6 > 10 ? 3", {{6, 0, 4}}, 4, "no else: the left operand"},
        {"p5 = p6 > 10 ? 3", {{6, 0, 11}}, 3, "no else, test holds"},
        {"p5 = p6 >= 10 ? 1 : 0", {{6, 0, 10}}, 1, ">="},
        {"p5 = p6 > = 10 ? 1 : 0", {{6, 0, 10}}, 1, "> = is >="},
        {"p5 = p6 <= 10 ? 1 : 0", {{6, 0, 11}}, 0, "<="},
        {"p5 = p6 < 10 ? 1 : 0", {{6, 0, 9}}, 1, "<"},
        {"p5 = p6 = 10 ? 1 : 0", {{6, 0, 10}}, 1, "equality"},
        {"p5 = p6 == 10 ? 1 : 0", {{6, 0, 10}}, 1, "== is ="},
        {"P5 = M6 + A7", {{6, 1, 2}, {7, 3, 3}}, 5, "letters in either case; month and year slots"},
        {"p5 = b6", {{6, 2, 8}}, 8, "bimester slot"},
        {"p5 = 3 4", {}, 3, "the rest is not read"},
        {"p(100 + 12) = 1", {}, 1, "computed target"},
        {"p5 = pm3", {{3, 1, 7}, {7, 0, 42}}, 42, "p of the concept numbered by m3"},
        {"p5 = 1.2.3 + .5 + 5.", {}, 6.7, "numbers read from the left"},
        {"p5 = 1.15", {}, 1.15, "a decimal reads as written"},
        {"p5 = 123456789012345678901234.5 / 1000000000000000000000",
         {},
         123.4567890123456789,
         "long numbers"},
        {"p5 = 10 - 2 + 3", {}, 11, "a - b + c"},
        {"p5 = 12 / 3 * 2", {}, 8, "a / b * c"},
        {"p5 = -p6 * 2", {{6, 0, 3}}, -6, "unary minus binds to the next primary"},
        {"p5 = --3", {}, 3, "double minus"},
        {"p1 = p2 * p3 > 0 ? 1 : 2",
         {{2, 0, 5}, {3, 0, 1}},
         5,
         "p2 times the outcome of the test on p3"},
        {"p1 = (p2 > 0 ? 5 : 6) + 1", {{2, 0, 1}}, 6, "conditional inside parentheses, test holds"},
        {"p1 = (p2 > 0 ? 5 : 6) + 1", {}, 7, "conditional inside parentheses, test fails"},
        {"p1 = p2 > 0 ? (p3 > 0 ? 1 : 2) : (p4 > 0 ? 3 : 4)", {{2, 0, 1}}, 2, "nested, outer then"},
        {"p1 = p2 > 0 ? (p3 > 0 ? 1 : 2) : (p4 > 0 ? 3 : 4)", {{4, 0, 1}}, 3, "nested, outer else"},
        {"p1 = p2 > 0 ? p3 > 0 ? 1 : 2 : 9",
         {{2, 0, 1}, {3, 0, 1}},
         1,
         "nested without parentheses"},
        {"p1 = p2 > 0 ? p3 > 0 ? 1 : 2 : 9",
         {},
         9,
         "the inner else is not taken for the outer one"},
        {"p5 = p6 / 0.5\t\r", {{6, 0, 3}}, 6, "tab and carriage return are blanks"},
        {"p400 = 7", {}, 0, "a target outside the store is not written"},
        {"p5 = p400 + a5", {{5, 3, 2}}, 2, "a concept outside the store reads 0"},
        {"p5 = p99999999999999999999 + 1", {}, 1, "a huge concept number does not wrap"},
    };
    for (const auto& c : cases) {
        CAcumMemoria store = Store(c.store);
        EXPECT_DOUBLE_EQ(Eval(c.text, store), c.expected) << c.why << ": " << c.text;
    }
}

TEST(Formula, Errors) {
    struct Case {
        const char* text;
        long number;
        const char* description;
    } cases[] = {
        {"x5 = 1", 1, "Formula Ilegal"},
        {"m5 = 1", 1, "Formula Ilegal"},
        {"p5 1", 1, "Formula Ilegal"},
        {"p5 = p6 > 3 1 : 0", 1, "Formula Ilegal"},
        {"p5 = 3 # 4", 1, "Formula ilegal"},
        {"p5 = 3 +\n4", 1, "Formula ilegal"},
        {"p5 = ñ", 1, "Formula ilegal"},
        {"p5 = x6", 2, "Los conceptos deben empezar con 'p', 'm', 'b', 'a'"},
        {"p5 = (p6 + 1", 3, "Falta un parentesis"},
        {"p5 = p6 <> 3 ? 1 : 0", 4, "Se esperaba un numero o concepto"},
        {"p5 = ", 4, "Se esperaba un numero o concepto"},
        {"p5 = 1 + ((((((((((((((((((((1))))))))))))))))))))", 0, ""},
        {"p5 = 1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+(1+1)))))))))))))))))))", 6,
         "Expresion muy compleja"},
    };
    for (const auto& c : cases) {
        CFormula f;
        const auto e = ErrorOf([&] { f.Expresion(c.text); });
        EXPECT_EQ(e.Number(), c.number) << c.text;
        EXPECT_EQ(e.Description(), c.description) << c.text;
        if (c.number) {
            EXPECT_EQ(e.Source(), "nomFormula") << c.text;
        }
    }
    // Thousands of "(" are refused, not a crash.
    std::string deep = "p5 = " + std::string(100000, '(') + "1";
    CFormula f;
    EXPECT_EQ(ErrorOf([&] { f.Expresion(deep); }).Number(), 6);
}

TEST(Formula, DivisionByZero) {
    CFormula f;
    f.Expresion("p278 = b1 / p260");  // every concept reads 0 while checking
    EXPECT_EQ(f.Concepto(), 278);
    CAcumMemoria store = Store({{1, 2, 30}});
    f.AcumTrab(&store);
    const auto div = ErrorOf([&] { f.Calcular(); });
    EXPECT_EQ(div.Number(), 11);
    EXPECT_EQ(div.Description(), "División entre cero");
    EXPECT_EQ(store.Acum(278, 0), 0) << "the target is not written";
    store.Acum(1, 2, 0);
    const auto zero = ErrorOf([&] { f.Calcular(); });
    EXPECT_EQ(zero.Number(), 6);
    EXPECT_EQ(zero.Description(), "Desbordamiento");
    store.Acum(260, 0, 15);
    store.Acum(1, 2, 30);
    f.Calcular();
    EXPECT_EQ(store.Acum(278, 0), 2);

    CFormula skipped;
    skipped.Expresion("p5 = p6 > 0 ? p7 / p6 : 0");
    CAcumMemoria none;
    skipped.AcumTrab(&none);
    EXPECT_EQ(skipped.Calcular(), 5) << "a branch not taken divides nothing";
}

TEST(Formula, ExpresionKeepsTheLastAcceptedText) {
    CFormula f;
    EXPECT_EQ(f.Calcular(), -1) << "no formula yet";
    f.Expresion("p7 = 1");
    EXPECT_THROW(f.Expresion("p7 = ("), sysfuncs::Error);
    EXPECT_EQ(f.Expresion(), "p7 = 1");
    f.Expresion("p(0 - 3) = 1");
    EXPECT_EQ(f.Expresion(), "p7 = 1") << "a negative target is not kept";
    EXPECT_EQ(f.Concepto(), 7);
    EXPECT_EQ(f.Calcular(), 7) << "check-only without a store";
}
