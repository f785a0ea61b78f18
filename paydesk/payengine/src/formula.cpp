// The interpreter scans and evaluates in one walk. Grammar, loosest first:
//   Formula   := 'p' Primary '=' Sum
//   Sum       := Difference { '+' Difference }
//   Difference:= Product { '-' Product }
//   Product   := Quotient { '*' Quotient }
//   Quotient  := Condition { '/' Condition }
//   Condition := Primary [ cmp Sum '?' Sum [ ':' Sum ] ]
//   Primary   := number | letter Primary | '(' Sum ')' | '-' Primary
// A branch that is not taken is parsed without being evaluated, so a formula
// that passes its check reads the same way for every worker.
#include "payengine/formula.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "sysfuncs/error.h"

namespace payengine {
namespace {

constexpr const char* kSource = "nomFormula";
constexpr int kCells = 20;
constexpr int kMaxNesting = 200;

enum Token : int {
    kEnd = 0,
    kColon = 1,
    kPlus = 2,
    kMinus = 3,
    kTimes = 4,
    kDivide = 5,
    kOpen = 6,
    kClose = 7,
    kQuestion = 8,
    kGreater = 9,
    kLess = 10,
    kEqual = 11,
    kNumber = 12,
    kLetter = 13,
};

[[noreturn]] void Fail(long number, const char* description) {
    throw sysfuncs::Error(number, kSource, description);
}

// Concept number of a value: rounded, halves to even; anything that is not
// a sensible integer becomes a number outside the store.
int ConceptOfSlow(double v) {
    if (!std::isfinite(v)) return std::numeric_limits<int>::max();
    const double r = std::nearbyint(v);
    if (r > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (r < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

inline int ConceptOf(double v) {
    if (v >= -1e9 && v <= 1e9) {
        const int i = static_cast<int>(v);
        if (i == v) return i;  // the usual case: already whole
    }
    return ConceptOfSlow(v);
}

class Interpreter {
  public:
    Interpreter(std::string_view text, IAcumStore* store)
        : s_(text), store_(store), check_(store == nullptr) {}

    int Run() {
        Next();
        if (token_ != kLetter || (letter_ != 'p' && letter_ != 'P')) Fail(1, "Formula Ilegal");
        Next();
        const int target = Primary(true);
        const int conceptNo = ConceptOf(cells_[target]);
        if (token_ != kEqual) Fail(1, "Formula Ilegal");
        Next();
        const int value = Sum(true);
        if (!check_) store_->Acum(conceptNo, 0, cells_[value]);
        return conceptNo;
    }

  private:
    // --- scanner ---
    // Character classes: a token code, or one of the kinds below.
    enum : unsigned char { kSkip = 20, kLetterClass = 21, kDigitClass = 22, kIllegal = 23 };
    static constexpr std::array<unsigned char, 256> kClasses = [] {
        std::array<unsigned char, 256> t{};
        t.fill(kIllegal);
        t[' '] = t['\t'] = t['\r'] = kSkip;
        t[':'] = kColon, t['+'] = kPlus, t['-'] = kMinus, t['*'] = kTimes, t['/'] = kDivide;
        t['('] = kOpen, t[')'] = kClose, t['?'] = kQuestion, t['>'] = kGreater, t['<'] = kLess,
        t['='] = kEqual;
        for (int c = 'a'; c <= 'z'; ++c)
            t[static_cast<size_t>(c)] = t[static_cast<size_t>(c - 'a' + 'A')] = kLetterClass;
        for (int c = '0'; c <= '9'; ++c)
            t[static_cast<size_t>(c)] = kDigitClass;
        t['.'] = kDigitClass;
        return t;
    }();

    void Next() {
        for (;;) {
            if (pos_ >= s_.size()) {
                token_ = kEnd;
                return;
            }
            const auto c = static_cast<unsigned char>(s_[pos_]);
            const unsigned char k = kClasses[c];
            if (k < kSkip) {
                token_ = k;
                ++pos_;
                return;
            }
            switch (k) {
                case kSkip:
                    ++pos_;
                    continue;
                case kLetterClass:
                    token_ = kLetter;
                    letter_ = static_cast<char>(c);
                    ++pos_;
                    return;
                case kDigitClass:
                    ScanNumber();
                    return;
                default:
                    Fail(1, "Formula ilegal");
            }
        }
    }

    // The token runs over digits and "."; its value is read from the left as
    // far as it forms a decimal number (1.2.3 reads 1.2): the digits as one
    // integer over a power of ten, exact as the decimal text reads.
    void ScanNumber() {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const char* p = s_.data() + pos_;
        const char* const begin = p;
        const char* const end = s_.data() + s_.size();
        const char* readable = nullptr;  // end of the readable prefix when cut short
        uint64_t mantissa = 0;
        int digits = 0, decimals = 0;
        bool point = false, exact = true;
        for (; p < end; ++p) {
            const char c = *p;
            if (c >= '0' && c <= '9') {
                if (readable) continue;
                if (digits < 19) {
                    mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
                    digits += mantissa != 0;
                    decimals += point;
                } else {
                    exact = false;
                }
            } else if (c == '.') {
                if (point && !readable) readable = p;
                point = true;
            } else {
                break;
            }
        }
        double v;
        if (exact && decimals == 0) {
            v = static_cast<double>(mantissa);
        } else if (exact && mantissa < (uint64_t{1} << 53) && decimals <= 22) {
            v = static_cast<double>(mantissa) / kPow10[decimals];
        } else {
            char buf[64];
            const size_t n = std::min<size_t>(
                static_cast<size_t>((readable ? readable : p) - begin), sizeof buf - 1);
            std::memcpy(buf, begin, n);
            buf[n] = 0;
            v = std::strtod(buf, nullptr);
        }
        number_ = v;
        token_ = kNumber;
        pos_ = static_cast<size_t>(p - s_.data());
    }

    // --- value stack ---
    int Push(double v) {
        if (depth_ >= kCells) Fail(6, "Expresion muy compleja");
        cells_[depth_] = v;
        return depth_++;
    }
    void Release() {
        if (depth_ == 0) Fail(5, "(error interno) stack underflow");
        --depth_;
    }

    double Read(char letter, int conceptNo) const {
        if (check_) return 0;
        int slot = 0;
        switch (letter) {
            case 'm':
            case 'M':
                slot = 1;
                break;
            case 'b':
            case 'B':
                slot = 2;
                break;
            case 'a':
            case 'A':
                slot = 3;
                break;
            default:
                slot = 0;
        }
        return store_->Acum(conceptNo, slot);
    }

    // --- grammar; `eval` false parses without evaluating ---
    int Sum(bool eval) {
        const int left = Difference(eval);
        while (token_ == kPlus) {
            Next();
            const int right = Difference(eval);
            if (eval) cells_[left] += cells_[right];
            Release();
        }
        return left;
    }

    int Difference(bool eval) {
        const int left = Product(eval);
        while (token_ == kMinus) {
            Next();
            const int right = Product(eval);
            if (eval) cells_[left] -= cells_[right];
            Release();
        }
        return left;
    }

    int Product(bool eval) {
        const int left = Quotient(eval);
        while (token_ == kTimes) {
            Next();
            const int right = Quotient(eval);
            if (eval) cells_[left] *= cells_[right];
            Release();
        }
        return left;
    }

    int Quotient(bool eval) {
        const int left = Condition(eval);
        while (token_ == kDivide) {
            Next();
            const int right = Condition(eval);
            if (eval) {
                const double d = cells_[right];
                if (d == 0) {
                    // While checking every conceptNo reads 0: that proves nothing.
                    if (check_)
                        cells_[left] = 0;
                    else if (cells_[left] == 0)
                        Fail(6, "Desbordamiento");
                    else
                        Fail(11, "División entre cero");
                } else {
                    cells_[left] /= d;
                }
            }
            Release();
        }
        return left;
    }

    int Condition(bool eval) {
        const int left = Primary(eval);
        if (token_ != kGreater && token_ != kLess && token_ != kEqual) return left;
        enum { kGt, kGe, kLt, kLe, kEq } op;
        const int first = token_;
        Next();
        if (first == kGreater) {
            op = token_ == kEqual ? kGe : kGt;
        } else if (first == kLess) {
            op = token_ == kEqual ? kLe : kLt;
        } else {
            op = kEq;
        }
        if (token_ == kEqual) Next();
        const int right = Sum(eval);
        if (token_ != kQuestion) Fail(1, "Formula Ilegal");
        Next();
        bool holds = false;
        if (eval) {
            const double a = cells_[left], b = cells_[right];
            switch (op) {
                case kGt:
                    holds = a > b;
                    break;
                case kGe:
                    holds = a >= b;
                    break;
                case kLt:
                    holds = a < b;
                    break;
                case kLe:
                    holds = a <= b;
                    break;
                case kEq:
                    holds = a == b;
                    break;
            }
        }
        const int then = Sum(eval && holds);
        if (eval && holds) cells_[left] = cells_[then];
        if (token_ == kColon) {
            Next();
            const int otherwise = Sum(eval && !holds);
            if (eval && !holds) cells_[left] = cells_[otherwise];
            Release();
        }
        // Without an else part a false test leaves the left operand's value.
        Release();
        Release();
        return left;
    }

    int Primary(bool eval) {
        if (++nesting_ > kMaxNesting) Fail(6, "Expresion muy compleja");
        int cell;
        switch (token_) {
            case kNumber:
                cell = Push(number_);
                Next();
                break;
            case kLetter: {
                const char letter = letter_;
                if (letter != 'p' && letter != 'P' && letter != 'm' && letter != 'M' &&
                    letter != 'b' && letter != 'B' && letter != 'a' && letter != 'A')
                    Fail(2, "Los conceptos deben empezar con 'p', 'm', 'b', 'a'");
                Next();
                cell = Primary(eval);
                if (eval) cells_[cell] = Read(letter, ConceptOf(cells_[cell]));
                break;
            }
            case kOpen:
                Next();
                cell = Sum(eval);
                if (token_ != kClose) Fail(3, "Falta un parentesis");
                Next();
                break;
            case kMinus:
                Next();
                cell = Primary(eval);
                if (eval) cells_[cell] = -cells_[cell];
                break;
            default:
                Fail(4, "Se esperaba un numero o concepto");
        }
        --nesting_;
        return cell;
    }

    std::string_view s_;
    size_t pos_ = 0;
    int token_ = kEnd;
    char letter_ = 0;
    double number_ = 0;
    std::array<double, kCells> cells_{};
    int depth_ = 0;
    int nesting_ = 0;
    IAcumStore* store_;
    bool check_;
};

}  // namespace

double CAcumMemoria::Acum(int concepto, int periodo) const {
    if (concepto < 0 || concepto >= kConceptos || periodo < 0 || periodo >= kColumnas) return 0;
    return values_[static_cast<size_t>(concepto * kColumnas + periodo)];
}

void CAcumMemoria::Acum(int concepto, int periodo, double value) {
    if (concepto < 0 || concepto >= kConceptos || periodo < 0 || periodo >= kColumnas) return;
    values_[static_cast<size_t>(concepto * kColumnas + periodo)] = value;
}

int EvaluateFormula(std::string_view text, IAcumStore* store) {
    return Interpreter(text, store).Run();
}

void CFormula::Expresion(const std::string& text) {
    if (text.empty()) {  // no formula: nothing to check, Calcular gives -1
        expresion_.clear();
        concepto_ = 0;
        return;
    }
    const int target = EvaluateFormula(text, nullptr);
    if (target < 0) return;  // a negative target is not kept
    expresion_ = text;
    concepto_ = target;
}

int CFormula::Calcular() {
    if (expresion_.empty()) return -1;
    concepto_ = EvaluateFormula(expresion_, store_);
    return concepto_;
}

}  // namespace payengine
