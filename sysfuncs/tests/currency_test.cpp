#include "sysfuncs/currency.h"

#include <gtest/gtest.h>

#include <limits>

#include "sysfuncs/error.h"

using sysfuncs::Currency;

TEST(Currency, SumsOfCentsNeverDrift) {
    Currency total;
    double drifting = 0;
    for (int i = 0; i < 100000; ++i) {
        total += Currency::FromDouble(0.01);
        drifting += 0.01;
    }
    EXPECT_EQ(total, Currency(1000));
    EXPECT_NE(drifting, 1000.0);  // what the exact type protects against
}

TEST(Currency, ParsesExactlyWithoutBinaryDetour) {
    struct Case {
        const char* text;
        int64_t raw;
        const char* why;
    } cases[] = {
        {"1.15", 11500, "binary 1.15 is below 1.15"},
        {"4.35", 43500, "binary 4.35 is below 4.35"},
        {"-1,234.5", -12345000, "grouping and sign"},
        {"  12 ", 120000, "surrounding blanks"},
        {"0.00005", 1, "fifth decimal rounds half away from zero"},
        {"-0.00005", -1, "negative half rounds away from zero"},
        {"0.00004", 0, "below half"},
        {"922337203685477.5807", INT64_MAX, "the largest amount"},
    };
    for (const auto& c : cases) {
        auto v = Currency::Parse(c.text);
        ASSERT_TRUE(v.has_value()) << c.why;
        EXPECT_EQ(v->Raw(), c.raw) << c.why;
    }
    for (const char* bad :
         {"", "abc", "1.2.3", "--1", "1e", "12a", "1e3", "2.5E-3", "922337203685477.5808"})
        EXPECT_FALSE(Currency::Parse(bad).has_value()) << bad;
}

TEST(Currency, FromDoubleUsesTheDecimalTheOperatorTyped) {
    EXPECT_EQ(Currency::FromDouble(1.15).Raw(), 11500);
    EXPECT_EQ(Currency::FromDouble(2.675).Raw(), 26750);
    EXPECT_EQ(Currency::FromDouble(-0.1 - 0.2).Raw(), -3000);
    EXPECT_THROW(Currency::FromDouble(1e300), sysfuncs::Error);
}

TEST(Currency, TextRoundingAndArithmetic) {
    EXPECT_EQ(Currency::FromRaw(12505000).ToString(), "1250.5");
    EXPECT_EQ(Currency::FromRaw(-30000).ToString(), "-3");
    EXPECT_EQ(Currency::FromRaw(1).ToString(), "0.0001");
    EXPECT_EQ(Currency::FromRaw(12345).Round(2).Raw(), 12300);
    EXPECT_EQ(Currency::FromRaw(12350).Round(2).Raw(), 12400);
    EXPECT_EQ(Currency::FromRaw(-12350).Round(2).Raw(), -12400);
    EXPECT_EQ((Currency::FromRaw(15000) * Currency::FromRaw(15000)).Raw(), 22500);  // 1.5*1.5
    EXPECT_EQ(Currency::FromRaw(-12345678).FractionDigits(), 5678);
    EXPECT_EQ(Currency::FromRaw(-12345678).IntegerPart(), -1234);
    EXPECT_THROW(Currency::FromRaw(INT64_MAX) + Currency(1), sysfuncs::Error);
}

TEST(Currency, EdgesOfTheType) {
    struct Case {
        double value;
        long error;  // 0: fits
        int64_t raw;
        const char* why;
    } cases[] = {
        {9.2e14 + 1, 0, 9200000000000010000LL, "above 9.2e14 still fits"},
        {922337203685477.0, 0, 9223372036854770000LL, "close to the largest"},
        {-922337203685477.0, 0, -9223372036854770000LL, "close to the smallest"},
        {9.3e14, 6, 0, "beyond the largest"},
        {std::numeric_limits<double>::infinity(), 6, 0, "not finite"},
    };
    for (const auto& c : cases) {
        try {
            EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw) << c.why;
            EXPECT_EQ(c.error, 0) << c.why;
        } catch (const sysfuncs::Error& e) {
            EXPECT_EQ(e.Number(), c.error) << c.why;
        }
    }
    try {
        (void)-Currency::FromRaw(INT64_MIN);
        ADD_FAILURE() << "negating the smallest amount must overflow";
    } catch (const sysfuncs::Error& e) {
        EXPECT_EQ(e.Number(), 6);
    }
    EXPECT_EQ((-Currency::FromRaw(INT64_MAX)).Raw(), -INT64_MAX);
}
