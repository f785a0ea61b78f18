#include "sysfuncs/variant.h"

#include <gtest/gtest.h>

#include "sysfuncs/error.h"

using sysfuncs::Variant;

TEST(Variant, NullIsNotEmptyAndNotText) {
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_TRUE(Variant::Null().IsNull());
    EXPECT_FALSE(Variant::Null() == Variant(""));
    EXPECT_FALSE(Variant() == Variant::Null());
    EXPECT_EQ(Variant().ToString(), "");
    try {
        (void)Variant::Null().ToString();
        FAIL();
    } catch (const sysfuncs::Error& e) {
        EXPECT_EQ(e.Number(), 94);
    }
}

TEST(Variant, IsNumericAndIsDate) {
    struct Case {
        Variant v;
        bool numeric;
        bool date;
    } cases[] = {
        {Variant(), true, false},
        {Variant::Null(), false, false},
        {Variant(12), true, false},
        {Variant("12.5"), true, false},
        {Variant("1,250.50"), true, false},
        {Variant(" -3 "), true, false},
        {Variant("abc"), false, false},
        {Variant(""), false, false},
        {Variant("2008-01-05"), false, true},
        {Variant(sysfuncs::Date::FromYMD(2008, 1, 5)), false, true},
        {Variant(true), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.IsNumeric(), c.numeric) << c.v.ToString();
        EXPECT_EQ(c.v.IsDate(), c.date) << c.v.ToString();
    }
}

TEST(Variant, Conversions) {
    EXPECT_DOUBLE_EQ(Variant("1,250.5").ToDouble(), 1250.5);
    EXPECT_EQ(Variant(2.5).ToLong(), 2);  // halves to even
    EXPECT_EQ(Variant(3.5).ToLong(), 4);
    EXPECT_EQ(Variant(sysfuncs::Currency::FromRaw(25000)).ToLong(), 2);
    EXPECT_EQ(Variant("4.35").ToCurrency().Raw(), 43500);
    EXPECT_EQ(Variant(0.1 + 0.2).ToString(), "0.3");
    EXPECT_EQ(Variant(1250.5).ToString(), "1250.5");
    EXPECT_EQ(Variant(1e20).ToString(), "1E+20");
    EXPECT_EQ(Variant("05/01/2008").ToDate(), sysfuncs::Date::FromYMD(2008, 1, 5));
    try {
        (void)Variant("abc").ToDouble();
        FAIL();
    } catch (const sysfuncs::Error& e) {
        EXPECT_EQ(e.Number(), 13);
        EXPECT_EQ(e.Description(), "No coinciden los tipos");
    }
}
