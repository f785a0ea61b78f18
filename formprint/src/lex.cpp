#include "formprint/lex.h"

#include "sysfuncs/error.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textfile.h"

namespace formprint {
namespace {

const char* const kKeywords[kKeywordCount] = {
    "FORMSVERTICAL", "FORMSHORIZONTAL",
    "SCALEMODE",     "ORIENTATION",
    "PAPERBIN",      "PAPERSIZE",
    "PRINTQUALITY",  "BEGINFORM",
    "ENDFORM",       "TOP",
    "LEFT",          "WIDTH",
    "HEIGHT",        "BEGINFIELD",
    "ENDFIELD",      "BEGINLABEL",
    "ENDLABEL",      "BEGINFONT",
    "ENDFONT",       "BEGINPICTURE",
    "ENDPICTURE",    "BEGINBARCODE",
    "ENDBARCODE",    "BEGINLINE",
    "ENDLINE",       "BEGINCIRCLE",
    "ENDCIRCLE",     "INDEXES",
    "LEFTINCREMENT", "TOPINCREMENT",
    "BACKCOLOR",     "FORECOLOR",
    "ALIGNMENT",     "VALUE",
    "FONT",          "MULTILINE",
    "FORMAT",        "DATASOURCE",
    "NAME",          "SIZE",
    "CHARSET",       "WEIGHT",
    "UNDERLINE",     "ITALIC",
    "STRIKETHROUGH", "PICTUREPATH",
    "DIRECTION",     "STYLE",
    "UPCNOTCHES",    "BOTTOM",
    "RIGHT",         "BOX",
    "MODE",          "FILLCOLOR",
    "FILLSTYLE",     "RADIUS",
    "ASPECT",        "START",
    "END",           "=",
    "DEFAULT",       "'",
};

static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == 62, "the keyword table");

// Optional sign, digits, optional point and fraction (a lone point is no number).
bool IsNumber(const std::string& t, double& value) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i, ++digits;
    }
    if (digits == 0 || i != t.size()) return false;
    try {
        value = sysfuncs::ReadNumber(t);
    } catch (const sysfuncs::Error& e) {
        e.Reraise("LexicalAnalizer");  // 6 when it does not fit
    }
    return true;
}

}  // namespace

const char* CLex::KeywordText(Tok t) {
    const int i = static_cast<int>(t);
    return i >= 0 && i < kKeywordCount ? kKeywords[i] : "";
}

void CLex::FileName(const std::string& path) {
    CloseFile();
    sysfuncs::Contain("LexicalAnalizer", [&] {
        if (!sysfuncs::ReadTextFile(path, content_)) {
            fileName_ = sysfuncs::Variant();
            sysfuncs::Raise(sysfuncs::Err::kFileNotFound, "LexicalAnalizer", path);
        }
    });
    fileName_ = path;
    open_ = true;
    line_ = 0;
    nextLine_ = 0;
    cur_ = end_ = 0;
    tokenLength_ = 0;
    token_ = Tok::NoneYet;
}

void CLex::CloseFile() {
    open_ = false;
    content_.clear();
    content_.shrink_to_fit();
    nextLine_ = 0;
    cur_ = end_ = 0;
    fileName_ = sysfuncs::Variant();
}

bool CLex::ReadLine() {
    if (!open_ || nextLine_ >= content_.size()) return false;
    const size_t nl = content_.find('\n', nextLine_);
    size_t e = nl == std::string::npos ? content_.size() : nl;
    if (e > nextLine_ && content_[e - 1] == '\r') --e;
    cur_ = nextLine_;
    end_ = e;
    nextLine_ = nl == std::string::npos ? content_.size() : nl + 1;
    ++line_;
    return true;
}

namespace {

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

void CLex::Advance() {
    text_.clear();
    number_ = 0;
    if (end_ - cur_ > tokenLength_) {
        cur_ += tokenLength_;
    } else if (!ReadLine()) {
        cur_ = end_ = 0;
        tokenLength_ = 0;
        token_ = Tok::Unknown;  // the end of the file
        return;
    }
    for (;;) {
        // Blanks and tabs around the rest of the line.
        while (cur_ < end_ && Blank(content_[cur_]))
            ++cur_;
        while (end_ > cur_ && Blank(content_[end_ - 1]))
            --end_;
        if (cur_ < end_ && content_[cur_] == '\'') {  // a comment: the rest of the line
            if (!ReadLine()) {
                cur_ = end_ = 0;
                tokenLength_ = 0;
                token_ = Tok::Unknown;
                return;
            }
            continue;
        }
        break;
    }
    if (cur_ >= end_) {  // a blank line is a token of its own
        tokenLength_ = 0;
        token_ = Tok::Unknown;
        return;
    }
    const std::string_view rest(content_.data() + cur_, end_ - cur_);
    if (rest[0] == '"') {
        const size_t close = rest.find('"', 1);
        if (close != std::string_view::npos) {
            text_ = std::string(rest.substr(1, close - 1));
            tokenLength_ = close + 1;
            token_ = Tok::Literal;
            return;
        }
    }
    size_t end = rest.find_first_of(" \t");
    if (end == std::string_view::npos) end = rest.size();
    const std::string word(rest.substr(0, end));
    tokenLength_ = end;
    if (IsNumber(word, number_)) {
        token_ = Tok::Number;
        return;
    }
    const std::string upper = sysfuncs::Upper(word);
    for (int i = 0; i < kKeywordCount; ++i) {
        if (upper == kKeywords[i]) {
            token_ = static_cast<Tok>(i);
            return;
        }
    }
    token_ = Tok::Unknown;
}

bool CLex::Match(Tok t) {
    if (token_ == Tok::NoneYet) Advance();
    return token_ == t;
}

void CLex::Fail(const char* what) const {
    throw sysfuncs::Error(1, "LexicalAnalizer", std::string(what) + std::to_string(line_));
}

sysfuncs::Variant CLex::GetString(const sysfuncs::Variant& def) {
    Advance();
    if (token_ != Tok::Equals) Fail("Se esperaba el signo '=', Linea:");
    Advance();
    if (token_ == Tok::Literal) return text_;
    if (token_ == Tok::Default) return def;
    Fail("Se esperaba una literal, Linea:");
}

sysfuncs::Variant CLex::GetNumber(const sysfuncs::Variant& def) {
    Advance();
    if (token_ != Tok::Equals) Fail("Se esperaba el signo '=', Linea:");
    Advance();
    if (token_ == Tok::Number) return number_;
    if (token_ == Tok::Default) return def;
    Fail("Se esperaba un numero, Linea:");
}

sysfuncs::Variant CLex::GetStringID(const sysfuncs::Variant& def) {
    Advance();
    if (token_ == Tok::Literal) return text_;
    if (token_ == Tok::Default) return def;
    Fail("Se esperaba el nombre del campo. Linea:");
}

}  // namespace formprint
