// Amounts in Spanish words and the RFC check character.
#include <array>
#include <cstdint>
#include <vector>

#include "sysfuncs/commonfunctions.h"

namespace sysfuncs {
namespace {

constexpr std::array<const char*, 10> kUnits = {"",      "UN",   "DOS",   "TRES", "CUATRO",
                                                "CINCO", "SEIS", "SIETE", "OCHO", "NUEVE"};
constexpr std::array<const char*, 10> kTens = {"",         "DIEZ",      "VEINTE",  "TREINTA",
                                               "CUARENTA", "CINCUENTA", "SESENTA", "SETENTA",
                                               "OCHENTA",  "NOVENTA"};
constexpr std::array<const char*, 10> kTeens = {"",          "ONCE",      "DOCE",      "TRECE",
                                                "CATORCE",   "QUINCE",    "DIECISEIS", "DIECISIETE",
                                                "DIECIOCHO", "DIECINUEVE"};
// Entry 1 is unused: one hundred has its own rule.
constexpr std::array<const char*, 10> kHundredStems = {"",     "Error", "DOSC",  "TRESC", "CUATROC",
                                                       "QUIN", "SEISC", "SETEC", "OCHOC", "NOVEC"};

// Words of a group 0..999, each word followed by a space.
std::string GroupWords(int64_t g) {
    const auto h = static_cast<size_t>(g / 100), t = static_cast<size_t>(g / 10 % 10),
               u = static_cast<size_t>(g % 10);
    std::string out;
    if (h == 1)
        out += (t == 0 && u == 0) ? "CIEN " : "CIENTO ";
    else if (h >= 2)
        out += std::string(kHundredStems[h]) + "IENTOS ";
    if (u != 0) {
        if (t == 2)
            out += std::string("VEINTI") + kUnits[u] + " ";
        else if (t == 1)
            out += std::string(kTeens[u]) + " ";
        else if (t >= 3)
            out += std::string(kTens[t]) + " Y " + kUnits[u] + " ";
        else
            out += std::string(kUnits[u]) + " ";
    } else if (t != 0) {
        out += std::string(kTens[t]) + " ";
    }
    return out;
}

// Words of 0..999,999 in the system's style ("UN MIL" for 1000).
std::string BelowMillion(int64_t n) {
    std::string out;
    if (n / 1000 > 0) out += GroupWords(n / 1000) + "MIL ";
    out += GroupWords(n % 1000);
    return out;
}

// Code points of a UTF-8 text; a byte that is not valid UTF-8 counts as one
// character of its own (a Windows-1252 "Ñ" is 0xD1 there too).
std::vector<uint32_t> CodePoints(const std::string& s) {
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(cp);
            i += static_cast<size_t>(len);
        }
    }
    return out;
}

uint32_t UpperLatin1(uint32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 32;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 32;  // à..þ, ñ -> Ñ
    return cp;
}

int RfcValue(uint32_t cp) {
    if (cp >= '0' && cp <= '9') return static_cast<int>(cp - '0');
    if (cp >= 'A' && cp <= 'N') return static_cast<int>(cp - 'A') + 10;
    if (cp == '&') return 24;
    if (cp >= 'O' && cp <= 'Z') return static_cast<int>(cp - 'O') + 25;
    if (cp == ' ') return 37;
    return 38;  // "Ñ" and anything else
}

}  // namespace

std::string NumberToWords(Currency amount) {
    if (amount.Raw() <= 0) return "Cero";
    const int64_t n = amount.IntegerPart();
    if (n >= 1'000'000'000'000) return "";
    if (n == 0) return "CERO";
    std::string out;
    if (n >= 1'000'000'000) {
        // A thousand million and above: the millions counted in thousands.
        out = BelowMillion(n / 1'000'000) + "MILLONES " + BelowMillion(n % 1'000'000);
    } else {
        const int64_t millions = n / 1'000'000;
        if (millions > 0) out += GroupWords(millions) + (millions == 1 ? "MILLON " : "MILLONES ");
        out += BelowMillion(n % 1'000'000);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string CCommonFunctions::NumToWord(const Variant& number, const std::string& formato) const {
    const Currency amount = number.ToCurrency();
    const std::string words = NumberToWords(amount);
    const auto amp = formato.find('&');
    if (amp == std::string::npos) return words;
    std::string out = formato;
    out.replace(amp, 1, words);
    const auto pct = out.find('%');
    if (pct != std::string::npos && pct + 1 < out.size() && out[pct + 1] >= '0' &&
        out[pct + 1] <= '9') {
        const int d = out[pct + 1] - '0';
        char four[8];
        std::snprintf(four, sizeof four, "%04lld", static_cast<long long>(amount.FractionDigits()));
        std::string digits = four;  // exactly four decimals of the fixed-point amount
        if (d <= 4)
            digits.resize(static_cast<size_t>(d));  // truncated, not rounded
        else
            digits.append(static_cast<size_t>(d - 4), '0');
        out.replace(pct, 2, digits);
    }
    return out;
}

std::string CCommonFunctions::RFCValido(const std::string& rfc) const {
    std::vector<uint32_t> cps = CodePoints(rfc);
    for (auto& cp : cps)
        cp = UpperLatin1(cp);
    if (cps.size() == 12) cps.insert(cps.begin(), ' ');
    if (cps.size() != 13) return "";
    int sum = 0;
    for (size_t i = 0; i < 12; ++i)
        sum += static_cast<int>(13 - i) * RfcValue(cps[i]);
    const int r = sum % 11;
    if (r == 0) return "0";
    if (r == 1) return "A";
    return std::to_string(11 - r);
}

}  // namespace sysfuncs
