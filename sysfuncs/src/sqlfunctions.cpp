// Functions of the file kind that replace SQLite's own: the Spanish
// collation ES, LIKE with the file engine's wildcards, exact money sums and
// the integer division "\".
#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "jetfunctions_int.h"

namespace sysfuncs::jetfunctions {
namespace {

// --- Spanish collation ------------------------------------------------------

UCollator* SpanishCollator() {
    // Secondary strength: case is ignored, accents count; Ñ sorts after N.
    static UCollator* coll = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("es", &status);
        if (U_FAILURE(status)) return static_cast<UCollator*>(nullptr);
        ucol_setStrength(c, UCOL_SECONDARY);
        return c;
    }();
    return coll;
}

int CompareSpanish(void*, int n1, const void* s1, int n2, const void* s2) {
    UCollator* c = SpanishCollator();
    if (!c) {
        const int r = std::string(static_cast<const char*>(s1), static_cast<size_t>(n1))
                          .compare(std::string(static_cast<const char*>(s2), static_cast<size_t>(n2)));
        return r < 0 ? -1 : r > 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(c, static_cast<const char*>(s1), n1,
                                                static_cast<const char*>(s2), n2, &status);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

// --- LIKE with * ? # [list] --------------------------------------------------

std::u32string Decode(const unsigned char* s, int n) {
    std::u32string out;
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

char32_t Fold(char32_t c) {
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

// True when text[ti..] matches pattern[pi..] (case ignored).
bool Match(const std::u32string& p, size_t pi, const std::u32string& t, size_t ti) {
    while (pi < p.size()) {
        const char32_t pc = p[pi];
        if (pc == U'*') {
            while (pi < p.size() && p[pi] == U'*')
                ++pi;
            if (pi == p.size()) return true;
            for (size_t k = ti; k <= t.size(); ++k)
                if (Match(p, pi, t, k)) return true;
            return false;
        }
        if (ti >= t.size()) return false;
        const char32_t tc = t[ti];
        if (pc == U'?') {
        } else if (pc == U'#') {
            if (tc < U'0' || tc > U'9') return false;
        } else if (pc == U'[') {
            const size_t close = p.find(U']', pi + 1);
            if (close == std::u32string::npos) {
                if (Fold(tc) != Fold(pc)) return false;
            } else {
                size_t k = pi + 1;
                const bool negate = k < close && p[k] == U'!';
                if (negate) ++k;
                bool found = false;
                for (; k < close; ++k) {
                    if (k + 2 < close && p[k + 1] == U'-') {
                        if (Fold(tc) >= Fold(p[k]) && Fold(tc) <= Fold(p[k + 2])) found = true;
                        k += 2;
                    } else if (Fold(tc) == Fold(p[k])) {
                        found = true;
                    }
                }
                if (found == negate) return false;
                pi = close;
            }
        } else if (Fold(tc) != Fold(pc)) {
            return false;
        }
        ++pi;
        ++ti;
    }
    return ti == t.size();
}

void Like(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // like(pattern, text): the text LIKE the pattern.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* ps = sqlite3_value_text(argv[0]);
    const int pn = sqlite3_value_bytes(argv[0]);
    const auto* ts = sqlite3_value_text(argv[1]);
    const int tn = sqlite3_value_bytes(argv[1]);
    if (pn > 50000) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    sqlite3_result_int(ctx, Match(Decode(ps, pn), 0, Decode(ts, tn), 0) ? 1 : 0);
}

// --- exact sums ------------------------------------------------------------

// Adds values as ten-thousandths in integers, so sums of money are exact;
// whole numbers stay whole. Values beyond the exact range fall back to a
// double sum.
struct Sum {
    int64_t whole = 0;   // while every value is an integer
    int64_t scaled = 0;  // ten-thousandths once a fraction appeared
    double wide = 0;     // beyond the exact range
    int64_t count = 0;
    bool fractional = false;
    bool overflow = false;
};

void SumStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* s = static_cast<Sum*>(sqlite3_aggregate_context(ctx, sizeof(Sum)));
    if (!s) return;
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (type == SQLITE_NULL) return;
    ++s->count;
    if (s->overflow) {
        s->wide += sqlite3_value_double(argv[0]);
        return;
    }
    if (type == SQLITE_INTEGER && !s->fractional) {
        const int64_t v = sqlite3_value_int64(argv[0]);
        if (!__builtin_add_overflow(s->whole, v, &s->whole)) return;
        s->overflow = true;
        s->wide = static_cast<double>(s->whole) + static_cast<double>(v);
        return;
    }
    if (!s->fractional) {
        s->fractional = true;
        if (__builtin_mul_overflow(s->whole, int64_t{10000}, &s->scaled)) {
            s->overflow = true;
            s->wide = static_cast<double>(s->whole) + sqlite3_value_double(argv[0]);
            return;
        }
    }
    const double v = sqlite3_value_double(argv[0]);
    const double x = v * 10000.0;
    int64_t k;
    if (!(std::fabs(x) < 9.0e15) || __builtin_add_overflow(s->scaled, std::llround(x), &k)) {
        s->overflow = true;
        s->wide = static_cast<double>(s->scaled) / 10000.0 + v;
        return;
    }
    s->scaled = k;
}

void Result(sqlite3_context* ctx, const Sum& s) {
    if (s.overflow)
        sqlite3_result_double(ctx, s.wide);
    else if (s.fractional)
        sqlite3_result_double(ctx, static_cast<double>(s.scaled) / 10000.0);
    else
        sqlite3_result_int64(ctx, s.whole);
}

void SumFinal(sqlite3_context* ctx) {
    auto* s = static_cast<Sum*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || s->count == 0) {
        sqlite3_result_null(ctx);
        return;
    }
    Result(ctx, *s);
}

void TotalFinal(sqlite3_context* ctx) {
    auto* s = static_cast<Sum*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || s->count == 0) {
        sqlite3_result_double(ctx, 0.0);
        return;
    }
    if (s->overflow)
        sqlite3_result_double(ctx, s->wide);
    else
        sqlite3_result_double(ctx, s->fractional ? static_cast<double>(s->scaled) / 10000.0
                                                 : static_cast<double>(s->whole));
}

void AvgFinal(sqlite3_context* ctx) {
    auto* s = static_cast<Sum*>(sqlite3_aggregate_context(ctx, 0));
    if (!s || s->count == 0) {
        sqlite3_result_null(ctx);
        return;
    }
    double total = s->overflow     ? s->wide
                   : s->fractional ? static_cast<double>(s->scaled) / 10000.0
                                   : static_cast<double>(s->whole);
    sqlite3_result_double(ctx, total / static_cast<double>(s->count));
}

// --- a \ b --------------------------------------------------------------------

void IntegerDivision(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Both sides are rounded to whole numbers first (halves to even).
    const double a = std::nearbyint(sqlite3_value_double(argv[0]));
    const double b = std::nearbyint(sqlite3_value_double(argv[1]));
    if (b == 0) {
        sqlite3_result_error(ctx, "#11#División entre cero", -1);
        return;
    }
    if (std::fabs(a) > 9.2e18 || std::fabs(b) > 9.2e18) {
        sqlite3_result_error(ctx, "#6#Desbordamiento", -1);
        return;
    }
    sqlite3_result_int64(ctx, static_cast<int64_t>(a) / static_cast<int64_t>(b));
}

}  // namespace

void RegisterReplacements(sqlite3* db) {
    sqlite3_create_collation(db, "ES", SQLITE_UTF8, nullptr, CompareSpanish);
    for (int args : {2, 3})
        sqlite3_create_function(db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Like,
                                nullptr, nullptr);
    sqlite3_create_function(db, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                            SumStep, SumFinal);
    sqlite3_create_function(db, "total", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                            SumStep, TotalFinal);
    sqlite3_create_function(db, "avg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                            SumStep, AvgFinal);
    sqlite3_create_function(db, "JETIDIV", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            IntegerDivision, nullptr, nullptr);
}

}  // namespace sysfuncs::jetfunctions
