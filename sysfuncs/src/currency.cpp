#include "sysfuncs/currency.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "sysfuncs/error.h"

namespace sysfuncs {
namespace {

[[noreturn]] void Overflow() {
    throw Error(errOverflow, "Currency", "Desbordamiento");
}

int64_t Checked(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        Overflow();
    return static_cast<int64_t>(v);
}

// Divides rounding half away from zero.
__int128 DivRound(__int128 a, __int128 b) {
    __int128 q = a / b;
    __int128 r = a % b;
    if (r < 0) r = -r;
    if (2 * r >= (b < 0 ? -b : b)) q += ((a < 0) != (b < 0)) ? -1 : 1;
    return q;
}

}  // namespace

Currency Currency::FromDouble(double v) {
    // Beyond the type's range (a double this large has no fraction left).
    if (!std::isfinite(v) || std::fabs(v) >= 922337203685477.6) Overflow();
    // Most amounts have four decimals or fewer: then the nearest whole number
    // of ten-thousandths is what the decimal text gives, without the text.
    const double scaled = v * 10000.0;
    if (std::fabs(scaled) < 9.0e15) {
        const double whole = std::nearbyint(scaled);
        if (std::fabs(scaled - whole) < 1e-6) return FromRaw(static_cast<int64_t>(whole));
    }
    // Go through the shortest decimal text that reads back as the same double,
    // so that 1.15 (stored as 1.149999...) becomes exactly 1.1500, as typed.
    char buf[512];
    const auto r = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed);
    if (r.ec != std::errc()) Overflow();
    *r.ptr = '\0';
    auto c = Parse(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    if (!c) Overflow();
    return *c;
}

std::optional<Currency> Currency::Parse(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    if (i == n) return std::nullopt;
    bool neg = false;
    if (text[i] == '-' || text[i] == '+') {
        neg = text[i] == '-';
        ++i;
    }
    __int128 whole = 0;
    int digits = 0;
    bool seenPoint = false;
    int decimals = 0;
    __int128 frac = 0;  // first 5 decimals, the fifth for rounding
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            ++digits;
            if (!seenPoint) {
                whole = whole * 10 + (c - '0');
                if (whole > (__int128)1e20) return std::nullopt;
            } else {
                if (decimals < 5) {
                    frac = frac * 10 + (c - '0');
                }
                ++decimals;
            }
        } else if (c == ',' && !seenPoint) {
            continue;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    for (int d = decimals; d < 5; ++d)
        frac *= 10;
    // Value * 10^5 exactly (up to the sticky remainder).
    __int128 v5 = whole * 100000 + frac;
    __int128 raw = v5 / 10;
    const int last = static_cast<int>(v5 % 10);
    if (last >= 5) ++raw;  // half away from zero (sign applied below)
    if (neg) raw = -raw;
    if (raw > std::numeric_limits<int64_t>::max() || raw < std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return FromRaw(static_cast<int64_t>(raw));
}

std::string Currency::ToString() const {
    const bool neg = raw_ < 0;
    const unsigned __int128 a = neg ? -(__int128)raw_ : raw_;
    std::string s = std::to_string(static_cast<unsigned long long>(a / kScale));
    unsigned f = static_cast<unsigned>(a % kScale);
    if (f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04u", f);
        std::string fs = buf;
        while (!fs.empty() && fs.back() == '0')
            fs.pop_back();
        s += "." + fs;
    }
    return neg ? "-" + s : s;
}

Currency Currency::Round(int decimals) const {
    if (decimals >= 4) return *this;
    if (decimals < 0) decimals = 0;
    int64_t unit = 1;
    for (int i = decimals; i < 4; ++i)
        unit *= 10;
    return FromRaw(Checked(DivRound(raw_, unit) * unit));
}

Currency& Currency::operator+=(Currency o) {
    raw_ = Checked((__int128)raw_ + o.raw_);
    return *this;
}

Currency& Currency::operator-=(Currency o) {
    raw_ = Checked((__int128)raw_ - o.raw_);
    return *this;
}

Currency operator*(Currency a, Currency b) {
    return Currency::FromRaw(Checked(DivRound((__int128)a.raw_ * b.raw_, Currency::kScale)));
}

Currency operator*(Currency a, int64_t n) {
    return Currency::FromRaw(Checked((__int128)a.raw_ * n));
}

}  // namespace sysfuncs

namespace sysfuncs {

Currency Currency::operator-() const {
    if (raw_ == std::numeric_limits<int64_t>::min()) Overflow();
    return FromRaw(-raw_);
}

}  // namespace sysfuncs
