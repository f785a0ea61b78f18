// A value as the system passes it around: Empty (never set), Null (a database
// null), a boolean, an integer, a double, money, a date or a text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "sysfuncs/currency.h"
#include "sysfuncs/date.h"

namespace sysfuncs {

class Variant {
  public:
    enum class Type { Empty, Null, Boolean, Long, Double, Currency, Date, String };

    // Empty.
    Variant() = default;
    Variant(bool v) : v_(v) {}
    Variant(int v) : v_(static_cast<int64_t>(v)) {}
    Variant(long v) : v_(static_cast<int64_t>(v)) {}
    Variant(long long v) : v_(static_cast<int64_t>(v)) {}
    Variant(double v) : v_(v) {}
    Variant(Currency v) : v_(v) {}
    Variant(Date v) : v_(v) {}
    Variant(const char* v) : v_(std::string(v)) {}
    Variant(std::string v) : v_(std::move(v)) {}
    Variant(std::string_view v) : v_(std::string(v)) {}

    // The database null.
    static Variant Null() { return Variant(NullTag{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool IsEmpty() const { return type() == Type::Empty; }
    bool IsNull() const { return type() == Type::Null; }
    bool IsString() const { return type() == Type::String; }
    // A number or a text that reads as one (Empty and booleans count as 0
    // and -1/0, as in the platform's rules; Null and dates do not).
    bool IsNumeric() const;
    // A date or a text that reads as a date (Date::Parse).
    bool IsDate() const;

    // Conversions. Null raises Error 94 "Uso no válido de Null"; a text that
    // is not a number or date raises Error 13 "No coinciden los tipos".
    double ToDouble() const;
    // Rounded to the nearest integer, halves to even (the platform's rule).
    int64_t ToLong() const;
    Currency ToCurrency() const;
    Date ToDate() const;
    bool ToBool() const;
    // Display text: "" for Empty, numbers without grouping and with "." as
    // decimal point, dates as Date::ToString.
    std::string ToString() const;

    // The stored value of a given type (undefined if the type differs).
    const std::string& AsString() const { return std::get<std::string>(v_); }
    int64_t AsLong() const { return std::get<int64_t>(v_); }
    double AsDouble() const { return std::get<double>(v_); }
    Currency AsCurrency() const { return std::get<Currency>(v_); }
    Date AsDate() const { return std::get<Date>(v_); }
    bool AsBool() const { return std::get<bool>(v_); }

    // Same type and same value.
    friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

  private:
    struct EmptyTag {
        friend bool operator==(EmptyTag, EmptyTag) { return true; }
    };
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    explicit Variant(NullTag t) : v_(t) {}
    std::variant<EmptyTag, NullTag, bool, int64_t, double, Currency, Date, std::string> v_;
};

// Reads a number the way the platform's numeric conversion does: optional
// sign, digits with "," grouping, "." decimals, an optional exponent,
// surrounding blanks allowed. False when the text is not a number.
bool ParseNumber(std::string_view text, double& out);

// The platform's text of a double: up to 15 significant digits, no trailing
// zeros, "." as decimal point ("0.3", "1250.5", "1E+20").
std::string DoubleToString(double v);

}  // namespace sysfuncs
