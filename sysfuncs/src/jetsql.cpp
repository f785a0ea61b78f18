#include "jetsql_int.h"

#include <cctype>
#include <map>
#include <optional>

#include "sysfuncs/date.h"
#include "sysfuncs/error.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"

namespace sysfuncs::jetsql {
namespace {

enum class K { Word, Quoted, Number, Str, DQStr, DateLit, Punct };

struct Tok {
    Tok(K kind, std::string value, bool inlineOnly = false)
        : k(kind), text(std::move(value)), noParam(inlineOnly) {}
    K k;
    std::string text;      // Str/DQStr: decoded value; DateLit: ISO or raw
    bool noParam = false;  // a literal that must stay in the text
    int raw = -1;          // position among the literals of the original text
    std::string rawText;   // the literal as written
};

[[noreturn]] void SyntaxError(const std::string& sql, const std::string& what = "") {
    throw Error(3075, "",
                "Error de sintaxis" + (what.empty() ? "" : " (" + what + ")") +
                    " en la expresión de consulta '" + sql + "'.");
}

// ASCII classes without the locale (the text is UTF-8; bytes above 127 are
// parts of names).
bool IsWordStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsWordChar(unsigned char c) {
    return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A number starts with a digit, or with "." and a digit right after
// something that is not a name.
bool NumberStartsAt(std::string_view s, size_t i) {
    if (IsDigit(s[i])) return true;
    if (s[i] != '.' || i + 1 >= s.size() || !IsDigit(s[i + 1])) return false;
    return i == 0 || (!IsWordChar(static_cast<unsigned char>(s[i - 1])) && s[i - 1] != ']' &&
                      s[i - 1] != '`');
}

// End of the number that starts at i.
size_t NumberEnd(std::string_view s, size_t i) {
    const size_t n = s.size();
    size_t j = i;
    while (j < n && IsDigit(s[j]))
        ++j;
    if (j < n && s[j] == '.') {
        ++j;
        while (j < n && IsDigit(s[j]))
            ++j;
    }
    if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < n && IsDigit(s[k])) {
            while (k < n && IsDigit(s[k]))
                ++k;
            j = k;
        }
    }
    return j;
}

// End (one past the closing quote) of the quoted literal at i, or npos.
size_t QuotedEnd(std::string_view s, size_t i) {
    const char q = s[i];
    size_t j = i + 1;
    for (;;) {
        const size_t at = s.find(q, j);
        if (at == std::string_view::npos) return at;
        if (at + 1 < s.size() && s[at + 1] == q) {
            j = at + 2;
            continue;
        }
        return at + 1;
    }
}

std::string Unquote(std::string_view raw) {
    const char q = raw.front();
    std::string v;
    v.reserve(raw.size());
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        v += raw[i];
        if (raw[i] == q) ++i;  // doubled quote
    }
    return v;
}

std::vector<Tok> Tokenize(const std::string& s) {
    std::vector<Tok> out;
    out.reserve(s.size() / 4);
    size_t i = 0;
    const size_t n = s.size();
    int literals = 0;
    auto literal = [&](K kind, std::string text, size_t from, size_t to) {
        Tok t{kind, std::move(text)};
        t.raw = literals++;
        t.rawText = s.substr(from, to - from);
        out.push_back(std::move(t));
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (IsWordStart(c)) {
            size_t j = i;
            while (j < n && IsWordChar(static_cast<unsigned char>(s[j])))
                ++j;
            out.push_back({K::Word, s.substr(i, j - i)});
            i = j;
        } else if (NumberStartsAt(s, i)) {
            const size_t j = NumberEnd(s, i);
            literal(K::Number, s.substr(i, j - i), i, j);
            i = j;
        } else if (c == '\'' || c == '"') {
            const size_t j = QuotedEnd(s, i);
            if (j == std::string::npos) SyntaxError(s, "literal sin cerrar");
            literal(c == '\'' ? K::Str : K::DQStr, Unquote(std::string_view(s).substr(i, j - i)), i,
                    j);
            i = j;
        } else if (c == '[' || c == '`') {
            const char close = c == '[' ? ']' : '`';
            const size_t end = s.find(close, i + 1);
            if (end == std::string::npos) SyntaxError(s, "nombre sin cerrar");
            out.push_back({K::Quoted, s.substr(i, end - i + 1)});
            i = end + 1;
        } else if (c == '#') {
            const size_t end = s.find('#', i + 1);
            if (end == std::string::npos) SyntaxError(s, "fecha sin cerrar");
            literal(K::DateLit, s.substr(i + 1, end - i - 1), i, end + 1);
            i = end + 1;
        } else {
            static const char* kTwo[] = {"<=", ">=", "<>", "!=", "||", "==", "<<", ">>"};
            std::string p(1, static_cast<char>(c));
            for (const char* t : kTwo)
                if (i + 1 < n && s[i] == t[0] && s[i + 1] == t[1]) p = t;
            out.push_back({K::Punct, p});
            i += p.size();
        }
    }
    return out;
}

bool IsWord(const Tok& t, const char* w) {
    return t.k == K::Word && EqualsNoCase(t.text, w);
}
bool IsPunct(const Tok& t, const char* p) {
    return t.k == K::Punct && t.text == p;
}

std::string Unbracket(const std::string& name) {
    if (name.size() >= 2 && (name.front() == '[' || name.front() == '`'))
        return name.substr(1, name.size() - 2);
    return name;
}

bool WordLike(const Tok& t) {
    return t.k != K::Punct;
}
bool Operator(const Tok& t) {
    return t.k == K::Punct && t.text != "(" && t.text != ")" && t.text != "," && t.text != "." &&
           t.text != ";";
}

bool IsKeyword(const Tok& t) {
    static const char* kKeywords[] = {"IN",         "VALUES", "AS",   "ON",   "AND",   "OR",
                                      "NOT",        "EXISTS", "FROM", "JOIN", "WHERE", "KEY",
                                      "SELECT",     "UNION",  "BY",   "THEN", "ELSE",  "WHEN",
                                      "REFERENCES", "HAVING", "SET",  "INTO", "TABLE", "DISTINCT"};
    if (t.k != K::Word) return false;
    for (const char* k : kKeywords)
        if (EqualsNoCase(t.text, k)) return true;
    return false;
}

// Spacing of the rendered text: words apart, operators apart, a parenthesis
// apart from keywords and from the table of a definition, "f(x)" together.
bool NeedsSpace(const Tok& prev, const Tok& t, const Tok* before) {
    if (IsPunct(t, "*") && (IsPunct(prev, "(") || IsPunct(prev, "."))) return false;
    if (IsPunct(prev, "*") && IsPunct(t, ")")) return false;
    if (WordLike(prev) && WordLike(t)) return true;
    if (Operator(prev) || Operator(t)) return true;
    if (IsPunct(prev, ")") && WordLike(t)) return true;
    if (IsPunct(t, "(") &&
        (IsKeyword(prev) || (before && (IsWord(*before, "TABLE") || IsWord(*before, "INTO")))))
        return true;
    return false;
}

std::string QuoteText(const std::string& v) {
    return "'" + ReplaceAll(v, "'", "''") + "'";
}

// The text of a token in SQLite's dialect, or "?" when it becomes a parameter.
std::string Render(const Tok& t) {
    switch (t.k) {
        case K::Str:
        case K::DateLit:
            return QuoteText(t.text);
        default:
            return t.text;
    }
}

Param ToParam(const Tok& t) {
    Param p;
    if (t.k == K::Number) {
        const bool integral = t.text.find_first_of(".eE") == std::string::npos;
        if (integral && t.text.size() <= 18) {
            p.kind = Param::kInteger;
            p.i = ReadInteger(t.text);
        } else {
            p.kind = Param::kReal;
            p.r = ReadNumber(t.text);  // error 6 when it does not fit
        }
    } else {
        p.kind = Param::kText;
        p.text = t.text;
    }
    return p;
}

bool IsTextType(const std::string& w) {
    static const char* kTypes[] = {"varchar",  "char",  "text",      "memo",  "longtext",
                                   "nvarchar", "nchar", "character", "string"};
    for (const char* t : kTypes)
        if (EqualsNoCase(w, t)) return true;
    return false;
}

StatementKind KindOf(const std::vector<Tok>& t) {
    if (t.empty() || t[0].k != K::Word) return StatementKind::kOther;
    const std::string w = Upper(t[0].text);
    if (w == "SELECT") return StatementKind::kSelect;
    if (w == "INSERT") return StatementKind::kInsert;
    if (w == "UPDATE") return StatementKind::kUpdate;
    if (w == "DELETE") return StatementKind::kDelete;
    if (w == "CREATE") return StatementKind::kCreate;
    if (w == "ALTER") return StatementKind::kAlter;
    if (w == "DROP") return StatementKind::kDrop;
    return StatementKind::kOther;
}

// SELECT cols INTO t FROM ...  ->  CREATE TABLE t AS SELECT cols FROM ...
bool RewriteSelectInto(std::vector<Tok>& t, std::string& target) {
    int depth = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        if (IsPunct(t[i], "("))
            ++depth;
        else if (IsPunct(t[i], ")"))
            --depth;
        else if (depth == 0 && IsWord(t[i], "FROM"))
            return false;
        else if (depth == 0 && IsWord(t[i], "INTO") && i + 1 < t.size() &&
                 (t[i + 1].k == K::Word || t[i + 1].k == K::Quoted)) {
            const Tok name = t[i + 1];
            target = Unbracket(name.text);
            t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i) + 2);
            std::vector<Tok> head = {
                {K::Word, "CREATE"}, {K::Word, "TABLE"}, name, {K::Word, "AS"}};
            t.insert(t.begin(), head.begin(), head.end());
            return true;
        }
    }
    return false;
}

// UPDATE t SET m = expr  ->  m = CUR(expr) for money columns.
void WrapMoneyAssignments(std::vector<Tok>& t, const MoneyColumnTest& isMoney) {
    if (!isMoney || t.size() < 4 || (t[1].k != K::Word && t[1].k != K::Quoted) ||
        !IsWord(t[2], "SET"))
        return;
    const std::string table = Unbracket(t[1].text);
    std::vector<Tok> out(t.begin(), t.begin() + 3);
    size_t i = 3;
    while (i < t.size()) {
        // Target column: everything up to "=" at depth 0.
        size_t eq = i;
        while (eq < t.size() && !IsPunct(t[eq], "="))
            ++eq;
        if (eq >= t.size()) {
            out.insert(out.end(), t.begin() + static_cast<long>(i), t.end());
            break;
        }
        const std::string column = Unbracket(t[eq - 1].text);
        out.insert(out.end(), t.begin() + static_cast<long>(i),
                   t.begin() + static_cast<long>(eq) + 1);
        size_t end = eq + 1;
        int depth = 0;
        while (end < t.size()) {
            if (IsPunct(t[end], "("))
                ++depth;
            else if (IsPunct(t[end], ")"))
                --depth;
            else if (depth == 0 && (IsPunct(t[end], ",") || IsWord(t[end], "WHERE")))
                break;
            ++end;
        }
        const bool wrap = end > eq + 1 && isMoney(table, column);
        if (wrap) out.push_back({K::Word, "CUR"}), out.push_back({K::Punct, "("});
        out.insert(out.end(), t.begin() + static_cast<long>(eq) + 1,
                   t.begin() + static_cast<long>(end));
        if (wrap) out.push_back({K::Punct, ")"});
        if (end >= t.size()) break;
        if (IsWord(t[end], "WHERE")) {
            out.insert(out.end(), t.begin() + static_cast<long>(end), t.end());
            break;
        }
        out.push_back(t[end]);  // ","
        i = end + 1;
    }
    t = out;
}

// The value of a short run of digits (already checked by AllDigits).
int Digits(const std::string& s) {
    int v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

bool AllDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Splits on blanks.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '\t') {
            if (!cur.empty()) out.push_back(cur), cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// "h:m[:s]" -> seconds of the day, or -1.
int ParseTime(const std::string& s) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : s) {
        if (c == ':')
            parts.push_back(cur), cur.clear();
        else
            cur += c;
    }
    parts.push_back(cur);
    if (parts.size() < 2 || parts.size() > 3) return -1;
    for (auto& p : parts)
        if (!AllDigits(p) || p.size() > 2) return -1;
    const int h = Digits(parts[0]), m = Digits(parts[1]),
              sec = parts.size() == 3 ? Digits(parts[2]) : 0;
    if (h > 23 || m > 59 || sec > 59) return -1;
    return h * 3600 + m * 60 + sec;
}

std::string Iso(int y, int m, int d, int secs) {
    auto date = Date::Make(y, m, d);
    if (!date || secs < 0) return "";
    return date->AddSeconds(secs).ToIsoDateTime();
}

// "mmm dd, yyyy [h:m:s]" with an English or Spanish month name.
std::string MonthNameForm(const std::string& text) {
    std::vector<std::string> w = Words(text);
    if (w.size() != 3 && w.size() != 4) return "";
    std::string mon = w[0];
    if (!mon.empty() && mon.back() == '.') mon.pop_back();
    const int m = MonthFromName(mon);
    if (m == 0) return "";
    std::string day = w[1];
    if (day.empty() || day.back() != ',') return "";
    day.pop_back();
    if (!AllDigits(day) || day.size() > 2 || !AllDigits(w[2]) || w[2].size() != 4) return "";
    const int secs = w.size() == 4 ? ParseTime(w[3]) : 0;
    return Iso(Digits(w[2]), m, Digits(day), secs);
}

// "yyyy-mm-dd[ hh:mm[:ss]]"
std::string IsoForm(const std::string& text) {
    std::vector<std::string> w = Words(text);
    if (w.empty() || w.size() > 2) return "";
    const std::string& d = w[0];
    if (d.size() != 10 || d[4] != '-' || d[7] != '-' || !AllDigits(d.substr(0, 4)) ||
        !AllDigits(d.substr(5, 2)) || !AllDigits(d.substr(8, 2)))
        return "";
    const int secs = w.size() == 2 ? ParseTime(w[1]) : 0;
    return Iso(Digits(d.substr(0, 4)), Digits(d.substr(5, 2)), Digits(d.substr(8, 2)), secs);
}

// "m/d/yyyy[ h:m:s]" (month first inside # #)
std::string UsForm(const std::string& text) {
    std::vector<std::string> w = Words(text);
    if (w.empty() || w.size() > 2) return "";
    std::vector<std::string> p;
    std::string cur;
    for (char c : w[0]) {
        if (c == '/' || c == '-')
            p.push_back(cur), cur.clear();
        else
            cur += c;
    }
    p.push_back(cur);
    if (p.size() != 3) return "";
    for (auto& x : p)
        if (!AllDigits(x) || x.size() > 4) return "";
    int y = Digits(p[2]);
    if (p[2].size() <= 2) y += y < 30 ? 2000 : 1900;
    const int secs = w.size() == 2 ? ParseTime(w[1]) : 0;
    return Iso(y, Digits(p[0]), Digits(p[1]), secs);
}

}  // namespace

std::string TextDateLiteralToIso(const std::string& text) {
    if (text.size() < 8 || text.size() > 40) return "";
    if (std::isdigit(static_cast<unsigned char>(text[0]))) return IsoForm(text);
    return MonthNameForm(text);
}

std::string JetDateLiteralToIso(const std::string& raw) {
    const std::string text = Trim(raw);
    if (std::string iso = TextDateLiteralToIso(text); !iso.empty()) return iso;
    if (std::string iso = UsForm(text); !iso.empty()) return iso;
    if (const int secs = ParseTime(text); secs >= 0) return Date().AddSeconds(secs).ToIsoDateTime();
    if (auto d = Date::Parse(text)) return d->ToIsoDateTime();
    return "";
}

std::vector<std::string> SplitStatements(const std::string& sql) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"' || c == '#' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == ';') {
            if (!Trim(cur).empty()) out.push_back(Trim(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (!Trim(cur).empty()) out.push_back(Trim(cur));
    return out;
}

Translated Translate(const std::string& sql, const MoneyColumnTest& isMoney, Plan* plan) {
    std::vector<Tok> in = Tokenize(sql);
    int literalCount = 0;
    for (const auto& t : in)
        if (t.raw >= 0) ++literalCount;
    if (plan) {
        plan->paramOf.assign(static_cast<size_t>(literalCount), -2);
        plan->inlineRaw.assign(static_cast<size_t>(literalCount), std::string());
        plan->paramCount = 0;
        plan->valid = false;
    }
    Translated result;
    result.kind = KindOf(in);

    if (result.kind == StatementKind::kSelect && RewriteSelectInto(in, result.target)) {
        result.selectInto = true;
        result.kind = StatementKind::kCreate;
    }
    if (result.kind == StatementKind::kUpdate) WrapMoneyAssignments(in, isMoney);

    // Target table, for messages and caches.
    if (result.target.empty()) {
        for (size_t i = 0; i + 1 < in.size(); ++i) {
            if ((IsWord(in[i], "TABLE") || IsWord(in[i], "INTO") ||
                 (IsWord(in[i], "FROM") && result.kind == StatementKind::kDelete) ||
                 (i == 0 && result.kind == StatementKind::kUpdate)) &&
                (in[i + 1].k == K::Word || in[i + 1].k == K::Quoted)) {
                result.target = Unbracket(in[i + 1].text);
                break;
            }
        }
    }

    const bool ddl = result.kind == StatementKind::kCreate || result.kind == StatementKind::kAlter;
    std::vector<Tok> out;
    out.reserve(in.size() + 8);
    std::map<int, Tok> pendingLimit;
    int depth = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        Tok t = in[i];
        const bool nextIsParen = i + 1 < in.size() && IsPunct(in[i + 1], "(");
        const bool prevIsDot = !out.empty() && IsPunct(out.back(), ".");
        switch (t.k) {
            case K::Punct:
                if (t.text == "(") {
                    ++depth;
                } else if (t.text == ")") {
                    if (auto it = pendingLimit.find(depth); it != pendingLimit.end()) {
                        out.push_back({K::Word, "LIMIT"});
                        out.push_back(it->second);
                        pendingLimit.erase(it);
                    }
                    --depth;
                } else if (t.text == "&") {
                    t.text = "||";
                } else if (t.text == "/") {
                    out.push_back({K::Punct, "*"});
                    out.push_back({K::Number, "1.0", true});
                }
                break;
            case K::DQStr:
                t.k = K::Str;
                [[fallthrough]];
            case K::Str:
                if (std::string iso = TextDateLiteralToIso(t.text); !iso.empty()) {
                    t.k = K::DateLit;
                    t.text = iso;
                }
                break;
            case K::DateLit: {
                std::string iso = JetDateLiteralToIso(t.text);
                if (iso.empty()) SyntaxError(sql, "fecha #" + t.text + "#");
                t.text = iso;
                break;
            }
            case K::Word: {
                if (prevIsDot) break;
                const std::string up = Upper(t.text);
                if (!nextIsParen) {
                    if (up == "TRUE")
                        t = {K::Number, "-1", true};
                    else if (up == "FALSE")
                        t = {K::Number, "0", true};
                    else if (up == "MOD")
                        t = {K::Punct, "%"};
                } else if (up == "ISNULL") {
                    t.text = "JETISNULL";
                } else if (up == "LEFT") {
                    t.text = "JETLEFT";
                } else if (up == "RIGHT") {
                    t.text = "JETRIGHT";
                }
                if (up == "SELECT") {
                    out.push_back(t);
                    size_t j = i + 1;
                    while (j < in.size() && (IsWord(in[j], "DISTINCT") || IsWord(in[j], "ALL") ||
                                             IsWord(in[j], "DISTINCTROW"))) {
                        out.push_back(IsWord(in[j], "DISTINCTROW") ? Tok{K::Word, "DISTINCT"}
                                                                   : in[j]);
                        ++j;
                    }
                    if (j + 1 < in.size() && IsWord(in[j], "TOP") && in[j + 1].k == K::Number) {
                        if (j + 2 < in.size() && IsWord(in[j + 2], "PERCENT"))
                            SyntaxError(sql, "TOP PERCENT");
                        Tok limit = in[j + 1];
                        limit.noParam = true;
                        pendingLimit.insert_or_assign(depth, limit);
                        j += 2;
                    }
                    i = j - 1;
                    continue;
                }
                // A text column type in a table definition compares without case.
                if (ddl && IsTextType(t.text) && !out.empty() &&
                    (out.back().k == K::Word || out.back().k == K::Quoted) && out.size() >= 2 &&
                    (IsPunct(out[out.size() - 2], "(") || IsPunct(out[out.size() - 2], ",") ||
                     IsWord(out[out.size() - 2], "COLUMN") || IsWord(out[out.size() - 2], "ADD"))) {
                    out.push_back(t);
                    if (nextIsParen) {
                        size_t j = i + 1;
                        while (j < in.size() && !IsPunct(in[j], ")"))
                            out.push_back(in[j++]);
                        if (j < in.size()) out.push_back(in[j]);
                        i = j;
                    }
                    out.push_back({K::Word, "COLLATE"});
                    out.push_back({K::Word, "NOCASE"});
                    continue;
                }
                break;
            }
            default:
                break;
        }
        out.push_back(t);
    }
    if (auto it = pendingLimit.find(0); it != pendingLimit.end()) {
        out.push_back({K::Word, "LIMIT"});
        out.push_back(it->second);
    }

    // Render, turning literals into parameters where that cannot change the
    // meaning of the statement.
    const bool parametrize =
        result.kind == StatementKind::kSelect || result.kind == StatementKind::kInsert ||
        result.kind == StatementKind::kUpdate || result.kind == StatementKind::kDelete;
    std::vector<bool> selectList(1, false), orderBy(1, false);
    depth = 0;
    std::string& text = result.sql;
    text.reserve(sql.size() + 16);
    const Tok* prev = nullptr;
    for (size_t i = 0; i < out.size(); ++i) {
        const Tok& t = out[i];
        if (prev && NeedsSpace(*prev, t, i >= 2 ? &out[i - 2] : nullptr)) text += ' ';
        if (IsPunct(t, "(")) {
            ++depth;
            if (selectList.size() <= static_cast<size_t>(depth)) {
                selectList.resize(static_cast<size_t>(depth) + 1);
                orderBy.resize(static_cast<size_t>(depth) + 1);
            }
            // A parenthesis inside a select list is still part of it.
            selectList[static_cast<size_t>(depth)] = selectList[static_cast<size_t>(depth) - 1];
            orderBy[static_cast<size_t>(depth)] = false;
        } else if (IsPunct(t, ")")) {
            if (depth > 0) --depth;
        } else if (t.k == K::Word && depth >= 0) {
            const auto d = static_cast<size_t>(depth);
            if (IsWord(t, "SELECT"))
                selectList[d] = true;
            else if (IsWord(t, "FROM"))
                selectList[d] = false;
            else if (IsWord(t, "BY") && prev && (IsWord(*prev, "ORDER") || IsWord(*prev, "GROUP")))
                orderBy[d] = true;
            else if (IsWord(t, "LIMIT") || IsWord(t, "HAVING") || IsWord(t, "UNION") ||
                     IsWord(t, "WHERE"))
                orderBy[d] = false;
        }
        const bool literal = t.k == K::Number || t.k == K::Str || t.k == K::DateLit;
        const auto d = static_cast<size_t>(depth < 0 ? 0 : depth);
        if (literal && parametrize && !t.noParam && !selectList[d] && !orderBy[d]) {
            text += '?';
            if (plan && t.raw >= 0)
                plan->paramOf[static_cast<size_t>(t.raw)] = static_cast<int>(result.params.size());
            result.params.push_back(ToParam(t));
        } else {
            if (plan && t.raw >= 0) {
                plan->paramOf[static_cast<size_t>(t.raw)] = -1;
                plan->inlineRaw[static_cast<size_t>(t.raw)] = t.rawText;
            }
            text += Render(t);
        }
        prev = &t;
    }
    if (plan) {
        plan->paramCount = result.params.size();
        plan->valid = true;
        for (int slot : plan->paramOf)
            if (slot == -2) plan->valid = false;  // a literal went missing: do not reuse
    }
    return result;
}

bool ScanShape(std::string_view s, Shape& out) {
    out.key.clear();
    out.literals.clear();
    out.key.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    auto cut = [&](Shape::Literal::Kind kind, size_t from, size_t to) {
        out.literals.push_back({kind, s.substr(from, to - from)});
        out.key += '\x01';
    };
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (IsWordStart(c)) {
            size_t j = i;
            while (j < n && IsWordChar(static_cast<unsigned char>(s[j])))
                ++j;
            out.key.append(s, i, j - i);
            i = j;
        } else if (NumberStartsAt(s, i)) {
            const size_t j = NumberEnd(s, i);
            cut(Shape::Literal::kNumber, i, j);
            i = j;
        } else if (c == '\'' || c == '"') {
            const size_t j = QuotedEnd(s, i);
            if (j == std::string_view::npos) return false;
            cut(c == '\'' ? Shape::Literal::kText : Shape::Literal::kDQText, i, j);
            i = j;
        } else if (c == '[' || c == '`') {
            const size_t end = s.find(c == '[' ? ']' : '`', i + 1);
            if (end == std::string_view::npos) return false;
            out.key.append(s, i, end - i + 1);
            i = end + 1;
        } else if (c == '#') {
            const size_t end = s.find('#', i + 1);
            if (end == std::string_view::npos) return false;
            cut(Shape::Literal::kDate, i, end + 1);
            i = end + 1;
        } else {
            out.key += static_cast<char>(c);
            ++i;
        }
    }
    return true;
}

bool ParamsFromShape(const Shape& shape, const Plan& plan, std::vector<Param>& out) {
    if (!plan.valid || plan.paramOf.size() != shape.literals.size()) return false;
    out.resize(plan.paramCount);
    for (size_t i = 0; i < shape.literals.size(); ++i) {
        const auto& lit = shape.literals[i];
        const int slot = plan.paramOf[i];
        if (slot < 0) {
            if (lit.raw != plan.inlineRaw[i]) return false;
            continue;
        }
        Param& p = out[static_cast<size_t>(slot)];
        switch (lit.kind) {
            case Shape::Literal::kNumber:
                p = ToParam(Tok{K::Number, std::string(lit.raw)});
                break;
            case Shape::Literal::kText:
            case Shape::Literal::kDQText: {
                p.kind = Param::kText;
                p.text = Unquote(lit.raw);
                if (std::string iso = TextDateLiteralToIso(p.text); !iso.empty())
                    p.text = std::move(iso);
                break;
            }
            case Shape::Literal::kDate: {
                const std::string content(lit.raw.substr(1, lit.raw.size() - 2));
                std::string iso = JetDateLiteralToIso(content);
                if (iso.empty()) SyntaxError(std::string(lit.raw), "fecha #" + content + "#");
                p.kind = Param::kText;
                p.text = std::move(iso);
                break;
            }
        }
    }
    return true;
}

}  // namespace sysfuncs::jetsql
