// Money: an exact fixed-point amount with four decimals, so that sums of
// cents never drift the way binary doubles do.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sysfuncs {

class Currency {
  public:
    static constexpr int64_t kScale = 10000;

    // Zero.
    constexpr Currency() = default;
    // A whole amount.
    constexpr Currency(int v) : raw_(static_cast<int64_t>(v) * kScale) {}

    // The amount whose scaled value (amount * 10000) is `raw`.
    static constexpr Currency FromRaw(int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    // The double rounded half away from zero to four decimals (through its
    // shortest decimal text, so 1.15 is 1.1500). Error 6 (overflow) when it
    // does not fit the type (up to +-922337203685477.5807) or is not finite.
    static Currency FromDouble(double v);
    // Parses "-1234.5", "1,234.50", "  12 " exactly (no binary detour); more
    // than four decimals are rounded half away from zero. Empty result when
    // the text is not a plain decimal number (no exponent) or does not fit.
    static std::optional<Currency> Parse(std::string_view text);

    // Amount * 10000.
    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / kScale; }
    // Shortest plain text: "1250.5", "-3", "0.0001".
    std::string ToString() const;

    // Rounded half away from zero to `decimals` (0..4) places.
    Currency Round(int decimals) const;
    // Integer part (toward zero) and the four-decimal fraction (0..9999) of
    // the absolute value.
    int64_t IntegerPart() const { return raw_ / kScale; }
    int64_t FractionDigits() const { return (raw_ < 0 ? -raw_ : raw_) % kScale; }

    // Error 6 for the smallest amount, whose negation does not fit.
    Currency operator-() const;
    Currency& operator+=(Currency o);
    Currency& operator-=(Currency o);
    friend Currency operator+(Currency a, Currency b) { return a += b; }
    friend Currency operator-(Currency a, Currency b) { return a -= b; }
    // Product rounded half away from zero to four decimals.
    friend Currency operator*(Currency a, Currency b);
    friend Currency operator*(Currency a, int64_t n);
    friend constexpr bool operator==(Currency a, Currency b) = default;
    friend constexpr auto operator<=>(Currency a, Currency b) = default;

  private:
    int64_t raw_ = 0;
};

}  // namespace sysfuncs
