#include "sysfuncs/strings.h"

#include <cctype>

namespace sysfuncs {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view s, std::string_view what, size_t from) {
    if (what.size() > s.size()) return std::string::npos;
    for (size_t i = from; i + what.size() <= s.size(); ++i)
        if (EqualsNoCase(s.substr(i, what.size()), what)) return i;
    return std::string::npos;
}

std::string StripCredentials(std::string s) {
    const bool odbc = Upper(s.substr(0, 4)) == "ODBC";
    // The desktop form keeps its path (everything before the first ";").
    size_t pos = odbc ? 0 : s.find(';');
    if (pos == std::string::npos) return s;
    if (!odbc) ++pos;
    std::string out = s.substr(0, pos);
    while (pos < s.size()) {
        const size_t semi = s.find(';', pos);
        const size_t end = semi == std::string::npos ? s.size() : semi + 1;
        const std::string pair = s.substr(pos, end - pos);
        const size_t eq = pair.find('=');
        const std::string key = eq == std::string::npos ? "" : Upper(Trim(pair.substr(0, eq)));
        // Every way a driver may be given a password, and the account.
        const bool password = key == "PWD" || key == "UPWD" || key == "PASSWORD";
        const bool secret = password || (odbc ? (key == "UID" || key == "USER" || key == "USERNAME")
                                              : key == "USER");
        if (!secret) out += pair;
        pos = end;
    }
    // A desktop path left with nothing after it loses its trailing ";".
    if (!odbc && !out.empty() && out.back() == ';') out.pop_back();
    return out;
}

std::string BlankSecrets(const std::string& text) {
    std::string out;
    const std::string upper = Upper(text);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos, keyLen = 0;
        for (const char* key : {"PWD=", "PASSWORD="}) {
            const size_t at = upper.find(key, pos);
            if (at < best) best = at, keyLen = std::char_traits<char>::length(key);
        }
        if (best == std::string::npos) break;
        const size_t value = best + keyLen;
        size_t end = value;
        if (end < text.size() && text[end] == '{') {
            end = text.find('}', end);
            end = end == std::string::npos ? text.size() : end + 1;
        } else {
            while (end < text.size() && text[end] != ';' && text[end] != '\r' &&
                   text[end] != '\n' && text[end] != ' ' && text[end] != '\'' && text[end] != '"')
                ++end;
        }
        out += text.substr(pos, value - pos) + (end > value ? "***" : "");
        pos = end;
    }
    return out + (pos < text.size() ? text.substr(pos) : "");
}

}  // namespace sysfuncs
