#include "sysfuncs/variant.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "sysfuncs/error.h"

namespace sysfuncs {
namespace {

[[noreturn]] void TypeMismatch() {
    throw Error(errTypeMismatch, "Variant", "No coinciden los tipos");
}
[[noreturn]] void InvalidNull() {
    throw Error(errInvalidUseOfNull, "Variant", "Uso no válido de Null");
}

}  // namespace

bool ParseNumber(std::string_view text, double& out) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    if (i == n) return false;
    std::string clean;
    if (text[i] == '-' || text[i] == '+') clean += text[i++];
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            clean += c;
            digits = true;
        } else if (c == ',' && !point && digits) {
            continue;  // thousands grouping
        } else if (c == '.' && !point) {
            clean += c;
            point = true;
        } else if ((c == 'e' || c == 'E') && digits) {
            clean += 'e';
            ++i;
            if (i < n && (text[i] == '-' || text[i] == '+')) clean += text[i++];
            bool expDigits = false;
            for (; i < n; ++i) {
                if (text[i] < '0' || text[i] > '9') return false;
                clean += text[i];
                expDigits = true;
            }
            if (!expDigits) return false;
            break;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    char* end = nullptr;
    const double v = std::strtod(clean.c_str(), &end);
    if (end != clean.c_str() + clean.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

std::string DoubleToString(double v) {
    if (v == 0) return "0";
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    const auto e = s.find('e');
    if (e == std::string::npos) return s;
    // "1e+20" -> "1E+20", "1.5e-07" -> "1.5E-07"
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    return mant + "E" + exp;
}

bool Variant::IsNumeric() const {
    switch (type()) {
        case Type::Empty:
        case Type::Boolean:
        case Type::Long:
        case Type::Double:
        case Type::Currency:
            return true;
        case Type::String: {
            double d;
            return ParseNumber(AsString(), d);
        }
        default:
            return false;
    }
}

bool Variant::IsDate() const {
    if (type() == Type::Date) return true;
    if (type() == Type::String) return Date::Parse(AsString()).has_value();
    return false;
}

double Variant::ToDouble() const {
    switch (type()) {
        case Type::Empty:
            return 0;
        case Type::Null:
            InvalidNull();
        case Type::Boolean:
            return AsBool() ? -1 : 0;
        case Type::Long:
            return static_cast<double>(AsLong());
        case Type::Double:
            return AsDouble();
        case Type::Currency:
            return AsCurrency().ToDouble();
        case Type::Date:
            return AsDate().ToSerial();
        case Type::String: {
            double d;
            if (!ParseNumber(AsString(), d)) TypeMismatch();
            return d;
        }
    }
    TypeMismatch();
}

int64_t Variant::ToLong() const {
    if (type() == Type::Long) return AsLong();
    if (type() == Type::Currency) {
        const int64_t raw = AsCurrency().Raw();
        int64_t q = raw / Currency::kScale, r = raw % Currency::kScale;
        if (r < 0) r = -r;
        if (r > Currency::kScale / 2 || (r == Currency::kScale / 2 && (q % 2 != 0)))
            q += raw < 0 ? -1 : 1;
        return q;
    }
    const double d = ToDouble();
    if (!(d >= -9.2e18 && d <= 9.2e18)) throw Error(errOverflow, "Variant", "Desbordamiento");
    return static_cast<int64_t>(std::nearbyint(d));  // default mode: halves to even
}

Currency Variant::ToCurrency() const {
    switch (type()) {
        case Type::Currency:
            return AsCurrency();
        case Type::Long:
            if (AsLong() > INT64_MAX / Currency::kScale || AsLong() < INT64_MIN / Currency::kScale)
                throw Error(errOverflow, "Currency", "Desbordamiento");
            return Currency::FromRaw(AsLong() * Currency::kScale);
        case Type::String: {
            if (auto c = Currency::Parse(AsString())) return *c;
            // "1e3" and other numbers that are no plain decimals.
            return Currency::FromDouble(ToDouble());
        }
        default:
            return Currency::FromDouble(ToDouble());
    }
}

Date Variant::ToDate() const {
    switch (type()) {
        case Type::Date:
            return AsDate();
        case Type::Null:
            InvalidNull();
        case Type::String: {
            auto d = Date::Parse(AsString());
            if (d) return *d;
            double v;
            if (ParseNumber(AsString(), v)) return Date::FromSerial(v);
            TypeMismatch();
        }
        default:
            return Date::FromSerial(ToDouble());
    }
}

bool Variant::ToBool() const {
    if (type() == Type::Boolean) return AsBool();
    if (type() == Type::String) {
        std::string s = AsString();
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s == "true" || s == "verdadero") return true;
        if (s == "false" || s == "falso") return false;
    }
    return ToDouble() != 0;
}

std::string Variant::ToString() const {
    switch (type()) {
        case Type::Empty:
            return "";
        case Type::Null:
            InvalidNull();
        case Type::Boolean:
            return AsBool() ? "True" : "False";
        case Type::Long:
            return std::to_string(AsLong());
        case Type::Double:
            return DoubleToString(AsDouble());
        case Type::Currency:
            return AsCurrency().ToString();
        case Type::Date:
            return AsDate().ToString();
        case Type::String:
            return AsString();
    }
    return "";
}

}  // namespace sysfuncs
