// Calendar date and time of day, counted in whole seconds from the zero date
// 1899-12-30 00:00:00 (so the serial number of a date is its day count).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sysfuncs {

class Date {
  public:
    // The zero date, 1899-12-30 00:00:00.
    constexpr Date() = default;

    // The given calendar date and time; empty when any part is out of range
    // (month 1..12, day within the month, year 100..9999, 0..23:59:59).
    static std::optional<Date> Make(int year, int month, int day, int hour = 0, int minute = 0,
                                    int second = 0);
    // Like Make but throws Error 5 for an invalid date: for literals in code.
    static Date FromYMD(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    // Month and day overflow into the next ones, as date arithmetic expects:
    // (2008, 13, 1) is 2009-01-01 and (2008, 3, 0) is 2008-02-29.
    static Date Serial(int year, int month, int day);
    // From a serial number: days since the zero date, fraction = time of day.
    static Date FromSerial(double serial);
    static constexpr Date FromSeconds(int64_t seconds) {
        Date d;
        d.seconds_ = seconds;
        return d;
    }
    // Current local date and time; today's date at midnight.
    static Date Now();
    static Date Today();
    // Reads the date texts the system and its operators write:
    // "2008-01-05[ 14:30[:00]]", "05/01/2008[ 14:30:00]" (day first),
    // "jan 5, 2008", "ene 05, 2008 9:5:3", "05/ene/2008", "5-jan-08",
    // "14:30:00" (time alone). Month names may be English or Spanish,
    // abbreviated or full, any letter case. Empty when it is not a date.
    static std::optional<Date> Parse(std::string_view text);

    // Whole seconds since the zero date.
    constexpr int64_t Seconds() const { return seconds_; }
    // Days since the zero date, with the time as a fraction.
    double ToSerial() const;
    // Days since the zero date (the date part only).
    int64_t DayNumber() const;

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    // 1 = Sunday ... 7 = Saturday.
    int Weekday() const;
    // Same date at midnight; the time alone on the zero date.
    Date DatePart() const;
    Date TimePart() const;
    // True when the time of day is not midnight.
    bool HasTime() const { return TimePart().seconds_ != 0; }

    Date AddSeconds(int64_t n) const { return FromSeconds(seconds_ + n); }
    Date AddDays(int64_t n) const { return FromSeconds(seconds_ + n * 86400); }
    // Calendar months: the day moves to the month's last day when the target
    // month is shorter (Jan 31 + 1 month = Feb 28/29). Time is kept.
    Date AddMonths(int n) const;
    Date AddYears(int n) const { return AddMonths(n * 12); }

    // "2008-01-05" or "2008-01-05 14:30:00" when there is a time.
    std::string ToIso() const;
    // "2008-01-05 14:30:00" always.
    std::string ToIsoDateTime() const;
    // Display text in the product's locale: "05/01/2008", "05/01/2008 14:30:00",
    // or "14:30:00" for a time on the zero date.
    std::string ToString() const;

    friend constexpr bool operator==(Date a, Date b) = default;
    friend constexpr auto operator<=>(Date a, Date b) = default;

  private:
    int64_t seconds_ = 0;
};

// Spanish display abbreviations "ene".."dic" and names "enero".."diciembre";
// English abbreviations "jan".."dec". `month` is 1..12.
const char* SpanishMonthAbbrev(int month);
const char* SpanishMonthName(int month);
const char* EnglishMonthAbbrev(int month);
// 1..12 for an English or Spanish month name or abbreviation, any case; 0 otherwise.
int MonthFromName(std::string_view name);

}  // namespace sysfuncs
