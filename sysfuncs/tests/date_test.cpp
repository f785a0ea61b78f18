#include "sysfuncs/date.h"

#include <gtest/gtest.h>

using sysfuncs::Date;

TEST(Date, ZeroDateAndSerials) {
    EXPECT_EQ(Date().Year(), 1899);
    EXPECT_EQ(Date().Month(), 12);
    EXPECT_EQ(Date().Day(), 30);
    EXPECT_EQ(Date::FromYMD(1900, 1, 1).ToSerial(), 2);
    EXPECT_EQ(Date::FromYMD(2008, 1, 5).ToSerial(), 39452);
    EXPECT_DOUBLE_EQ(Date::FromYMD(2008, 1, 5, 12).ToSerial(), 39452.5);
    EXPECT_EQ(Date::FromSerial(39452.75).Hour(), 18);
    EXPECT_EQ(Date::FromYMD(1899, 12, 29).ToSerial(), -1);
    EXPECT_EQ(Date::FromYMD(2008, 1, 5).Weekday(), 7);  // a Saturday
    EXPECT_EQ(Date::FromYMD(2008, 1, 6).Weekday(), 1);
}

TEST(Date, MonthArithmeticMovesToTheLastDay) {
    struct Case {
        Date from;
        int months;
        Date expected;
        const char* why;
    } cases[] = {
        {Date::FromYMD(2008, 1, 31), 1, Date::FromYMD(2008, 2, 29), "leap February"},
        {Date::FromYMD(2009, 1, 31), 1, Date::FromYMD(2009, 2, 28), "common February"},
        {Date::FromYMD(2008, 3, 31), -1, Date::FromYMD(2008, 2, 29), "backwards"},
        {Date::FromYMD(2008, 11, 15), 3, Date::FromYMD(2009, 2, 15), "over the year end"},
        {Date::FromYMD(2008, 1, 15), -13, Date::FromYMD(2006, 12, 15), "back over a year"},
        {Date::FromYMD(2008, 5, 31, 10, 30), 1, Date::FromYMD(2008, 6, 30, 10, 30), "time kept"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from.AddMonths(c.months), c.expected) << c.why;
}

TEST(Date, SerialOverflowsLikeDateArithmetic) {
    EXPECT_EQ(Date::Serial(2008, 13, 1), Date::FromYMD(2009, 1, 1));
    EXPECT_EQ(Date::Serial(2008, 3, 0), Date::FromYMD(2008, 2, 29));
    EXPECT_EQ(Date::Serial(2008, 0, 1), Date::FromYMD(2007, 12, 1));
    EXPECT_EQ(Date::Serial(2008, 1, 32), Date::FromYMD(2008, 2, 1));
}

TEST(Date, ParsesTheTextsTheSystemWrites) {
    struct Case {
        const char* text;
        Date expected;
    } cases[] = {
        {"2008-01-05", Date::FromYMD(2008, 1, 5)},
        {"2008-01-05 14:30:07", Date::FromYMD(2008, 1, 5, 14, 30, 7)},
        {"2008-01-05T14:30", Date::FromYMD(2008, 1, 5, 14, 30)},
        {"05/01/2008", Date::FromYMD(2008, 1, 5)},
        {"5/1/08", Date::FromYMD(2008, 1, 5)},
        {"jan 5, 2008", Date::FromYMD(2008, 1, 5)},
        {"ene 05, 2008 9:5:3", Date::FromYMD(2008, 1, 5, 9, 5, 3)},
        {"Dic 31, 1999", Date::FromYMD(1999, 12, 31)},
        {"05/ene/2008", Date::FromYMD(2008, 1, 5)},
        {"5-Aug-29", Date::FromYMD(2029, 8, 5)},
        {"5-Aug-30", Date::FromYMD(1930, 8, 5)},
        {"14:30:00", Date::FromSeconds(14 * 3600 + 30 * 60)},
        {"05/01/2008 02:00:00 p. m.", Date::FromYMD(2008, 1, 5, 14)},
    };
    for (const auto& c : cases) {
        auto d = Date::Parse(c.text);
        ASSERT_TRUE(d.has_value()) << c.text;
        EXPECT_EQ(*d, c.expected) << c.text;
    }
    for (const char* bad :
         {"", "abc", "31/02/2008", "2008-13-01", "12", "1.5", "25:00", "foo 5, 2008"})
        EXPECT_FALSE(Date::Parse(bad).has_value()) << bad;
}

TEST(Date, Texts) {
    EXPECT_EQ(Date::FromYMD(2008, 1, 5).ToIso(), "2008-01-05");
    EXPECT_EQ(Date::FromYMD(2008, 1, 5, 9, 5, 3).ToIso(), "2008-01-05 09:05:03");
    EXPECT_EQ(Date::FromYMD(2008, 1, 5).ToString(), "05/01/2008");
    EXPECT_EQ(Date::FromSeconds(3600).ToString(), "01:00:00");
}
