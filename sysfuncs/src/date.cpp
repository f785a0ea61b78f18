#include "sysfuncs/date.h"

#include <array>
#include <cctype>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "sysfuncs/error.h"

namespace sysfuncs {
namespace {

constexpr int64_t kDay = 86400;

// Days from 1970-01-01 for a proleptic Gregorian date.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
    int year;
    int month;
    int day;
};

constexpr Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

constexpr int64_t kZeroDay = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[static_cast<size_t>(m - 1)];
}

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

constexpr std::array<const char*, 12> kEsAbbrev = {"ene", "feb", "mar", "abr", "may", "jun",
                                                   "jul", "ago", "sep", "oct", "nov", "dic"};
constexpr std::array<const char*, 12> kEsName = {"enero",      "febrero", "marzo",     "abril",
                                                 "mayo",       "junio",   "julio",     "agosto",
                                                 "septiembre", "octubre", "noviembre", "diciembre"};
constexpr std::array<const char*, 12> kEnAbbrev = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<const char*, 12> kEnName = {"january",   "february", "march",    "april",
                                                 "may",       "june",     "july",     "august",
                                                 "september", "october",  "november", "december"};

// Splits a date text into tokens: numbers, words and the separators that
// matter (":" for times). Everything else separates.
struct Token {
    enum Kind { kNumber, kWord, kColon, kSlash, kDash } kind;
    std::string text;
};

std::vector<Token> Tokenize(std::string_view s, bool& ok) {
    std::vector<Token> out;
    ok = true;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c)) {
            size_t j = i;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({Token::kNumber, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isalpha(c)) {
            size_t j = i;
            while (j < s.size() && (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '.'))
                ++j;
            std::string w(s.substr(i, j - i));
            while (!w.empty() && w.back() == '.')
                w.pop_back();
            out.push_back({Token::kWord, w});
            i = j;
        } else if (c == ':') {
            out.push_back({Token::kColon, ":"});
            ++i;
        } else if (c == '/') {
            out.push_back({Token::kSlash, "/"});
            ++i;
        } else if (c == '-') {
            out.push_back({Token::kDash, "-"});
            ++i;
        } else if (c == ' ' || c == ',' || c == '\t') {
            ++i;
        } else {
            ok = false;
            return out;
        }
    }
    return out;
}

int ToInt(const std::string& s) {
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

int ExpandYear(const std::string& s) {
    int y = ToInt(s);
    if (s.size() <= 2) return y < 30 ? 2000 + y : 1900 + y;  // two-digit window 1930..2029
    return y;
}

}  // namespace

const char* SpanishMonthAbbrev(int month) {
    return month >= 1 && month <= 12 ? kEsAbbrev[static_cast<size_t>(month - 1)] : "";
}
const char* SpanishMonthName(int month) {
    return month >= 1 && month <= 12 ? kEsName[static_cast<size_t>(month - 1)] : "";
}
const char* EnglishMonthAbbrev(int month) {
    return month >= 1 && month <= 12 ? kEnAbbrev[static_cast<size_t>(month - 1)] : "";
}

int MonthFromName(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t i = 0; i < 12; ++i) {
        if (lower == kEsAbbrev[i] || lower == kEsName[i] || lower == kEnAbbrev[i] ||
            lower == kEnName[i])
            return static_cast<int>(i + 1);
    }
    if (lower == "sept" || lower == "set" || lower == "setiembre") return 9;
    return 0;
}

std::optional<Date> Date::Make(int year, int month, int day, int hour, int minute, int second) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    const int64_t days =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kZeroDay;
    return FromSeconds(days * kDay + hour * 3600 + minute * 60 + second);
}

Date Date::FromYMD(int year, int month, int day, int hour, int minute, int second) {
    auto d = Make(year, month, day, hour, minute, second);
    if (!d) throw Error(5, "Date", "Fecha no valida");
    return *d;
}

Date Date::Serial(int year, int month, int day) {
    int64_t m0 = static_cast<int64_t>(month) - 1;
    int64_t y = year + FloorDiv(m0, 12);
    m0 -= FloorDiv(m0, 12) * 12;
    const int64_t first = DaysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) - kZeroDay;
    return FromSeconds((first + day - 1) * kDay);
}

Date Date::FromSerial(double serial) {
    return FromSeconds(static_cast<int64_t>(std::llround(serial * kDay)));
}

Date Date::Now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return FromYMD(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                   tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

Date Date::Today() {
    return Now().DatePart();
}

std::optional<Date> Date::Parse(std::string_view text) {
    bool ok = false;
    std::vector<Token> t = Tokenize(text, ok);
    if (!ok || t.empty()) return std::nullopt;

    // A trailing time "h:m[:s]" (with an optional am/pm word).
    int hour = 0, minute = 0, second = 0;
    bool hasTime = false;
    {
        size_t n = t.size();
        int pm = -1;
        if (n > 0 && t[n - 1].kind == Token::kWord) {
            std::string w = t[n - 1].text;
            for (auto& c : w)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (w == "am" || w == "a" || w == "pm" || w == "p") {
                pm = (w[0] == 'p');
                --n;
                // "a. m." splits into "a" and "m".
            } else if (w == "m" && n >= 2 && t[n - 2].kind == Token::kWord) {
                std::string w2 = t[n - 2].text;
                for (auto& c : w2)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (w2 == "a" || w2 == "p") {
                    pm = (w2 == "p");
                    n -= 2;
                }
            }
        }
        if (n >= 3 && t[n - 1].kind == Token::kNumber && t[n - 2].kind == Token::kColon &&
            t[n - 3].kind == Token::kNumber) {
            size_t start = n - 3;
            std::vector<int> parts = {ToInt(t[n - 3].text), ToInt(t[n - 1].text)};
            if (n >= 5 && t[n - 4].kind == Token::kColon && t[n - 5].kind == Token::kNumber) {
                start = n - 5;
                parts.insert(parts.begin(), ToInt(t[n - 5].text));
            }
            hour = parts[0];
            minute = parts[1];
            second = parts.size() == 3 ? parts[2] : 0;
            if (pm == 1 && hour < 12) hour += 12;
            if (pm == 0 && hour == 12) hour = 0;
            hasTime = true;
            t.resize(start);
        } else if (pm != -1) {
            return std::nullopt;
        }
    }
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;

    if (t.empty()) {
        if (!hasTime) return std::nullopt;
        return FromSeconds(hour * 3600 + minute * 60 + second);
    }

    int y = 0, m = 0, d = 0;
    // Drop separators, remembering the shape.
    std::vector<Token> p;
    for (auto& tok : t) {
        if (tok.kind == Token::kWord && (tok.text == "T" || tok.text == "t")) continue;  // ISO "T"
        if (tok.kind == Token::kNumber || tok.kind == Token::kWord)
            p.push_back(tok);
        else if (tok.kind == Token::kColon)
            return std::nullopt;
    }
    if (p.size() != 3) return std::nullopt;

    auto isNum = [&](size_t i) { return p[i].kind == Token::kNumber; };
    if (isNum(0) && isNum(1) && isNum(2)) {
        if (p[0].text.size() == 4) {  // yyyy-mm-dd
            y = ToInt(p[0].text);
            m = ToInt(p[1].text);
            d = ToInt(p[2].text);
        } else {  // dd/mm/yyyy: the product's locale puts the day first
            d = ToInt(p[0].text);
            m = ToInt(p[1].text);
            y = ExpandYear(p[2].text);
        }
    } else if (!isNum(0) && isNum(1) && isNum(2)) {  // mmm dd, yyyy
        m = MonthFromName(p[0].text);
        d = ToInt(p[1].text);
        y = ExpandYear(p[2].text);
    } else if (isNum(0) && !isNum(1) && isNum(2)) {  // dd/mmm/yyyy
        d = ToInt(p[0].text);
        m = MonthFromName(p[1].text);
        y = ExpandYear(p[2].text);
    } else {
        return std::nullopt;
    }
    return Make(y, m, d, hour, minute, second);
}

double Date::ToSerial() const {
    return static_cast<double>(seconds_) / kDay;
}

int64_t Date::DayNumber() const {
    return FloorDiv(seconds_, kDay);
}

int Date::Year() const {
    return CivilFromDays(DayNumber() + kZeroDay).year;
}
int Date::Month() const {
    return CivilFromDays(DayNumber() + kZeroDay).month;
}
int Date::Day() const {
    return CivilFromDays(DayNumber() + kZeroDay).day;
}
int Date::Hour() const {
    return static_cast<int>((seconds_ - DayNumber() * kDay) / 3600);
}
int Date::Minute() const {
    return static_cast<int>((seconds_ - DayNumber() * kDay) % 3600 / 60);
}
int Date::Second() const {
    return static_cast<int>((seconds_ - DayNumber() * kDay) % 60);
}

int Date::Weekday() const {
    // The zero date was a Saturday (7).
    int64_t w = (DayNumber() + 6) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

Date Date::DatePart() const {
    return FromSeconds(DayNumber() * kDay);
}
Date Date::TimePart() const {
    return FromSeconds(seconds_ - DayNumber() * kDay);
}

Date Date::AddMonths(int n) const {
    const Civil c = CivilFromDays(DayNumber() + kZeroDay);
    int64_t m0 = static_cast<int64_t>(c.month) - 1 + n;
    const int64_t y = c.year + FloorDiv(m0, 12);
    m0 -= FloorDiv(m0, 12) * 12;
    const int month = static_cast<int>(m0) + 1;
    const int day = std::min(c.day, DaysInMonth(static_cast<int>(y), month));
    const int64_t days =
        DaysFromCivil(y, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kZeroDay;
    return FromSeconds(days * kDay + TimePart().seconds_);
}

std::string Date::ToIso() const {
    return HasTime() ? ToIsoDateTime() : ToIsoDateTime().substr(0, 10);
}

std::string Date::ToIsoDateTime() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", Year(), Month(), Day(), Hour(),
                  Minute(), Second());
    return buf;
}

std::string Date::ToString() const {
    char buf[48];
    if (DayNumber() == 0 && HasTime()) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", Hour(), Minute(), Second());
    } else if (HasTime()) {
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", Day(), Month(), Year(),
                      Hour(), Minute(), Second());
    } else {
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", Day(), Month(), Year());
    }
    return buf;
}

}  // namespace sysfuncs
