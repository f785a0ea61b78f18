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
    if (!sysfuncs::ReadTextLines(path, lines_)) {
        fileName_ = sysfuncs::Variant();
        throw sysfuncs::Error(53, "LexicalAnalizer", "No se encontró el archivo: " + path);
    }
    fileName_ = path;
    open_ = true;
    line_ = 0;
    next_ = 0;
    buffer_.clear();
    tokenLength_ = 0;
    token_ = Tok::NoneYet;
}

void CLex::CloseFile() {
    open_ = false;
    lines_.clear();
    next_ = 0;
    fileName_ = sysfuncs::Variant();
}

bool CLex::ReadLine(std::string& out) {
    if (!open_ || next_ >= lines_.size()) return false;
    out = lines_[next_++];
    ++line_;
    return true;
}

void CLex::Advance() {
    text_.clear();
    number_ = 0;
    if (buffer_.size() > tokenLength_) {
        buffer_ = buffer_.substr(tokenLength_);
    } else if (!ReadLine(buffer_)) {
        buffer_.clear();
        tokenLength_ = 0;
        token_ = Tok::Unknown;  // the end of the file
        return;
    }
    for (;;) {
        // Blanks around, then a leading tab at a time.
        buffer_ = sysfuncs::Trim(buffer_);
        while (!buffer_.empty() && buffer_[0] == '\t')
            buffer_ = sysfuncs::Trim(buffer_.substr(1));
        if (!buffer_.empty() && buffer_[0] == '\'') {  // a comment: the rest of the line
            if (!ReadLine(buffer_)) {
                buffer_.clear();
                tokenLength_ = 0;
                token_ = Tok::Unknown;
                return;
            }
            continue;
        }
        break;
    }
    if (buffer_.empty()) {  // a blank line is a token of its own
        tokenLength_ = 0;
        token_ = Tok::Unknown;
        return;
    }
    if (buffer_[0] == '"') {
        const size_t close = buffer_.find('"', 1);
        if (close != std::string::npos) {
            text_ = buffer_.substr(1, close - 1);
            tokenLength_ = close + 1;
            token_ = Tok::Literal;
            return;
        }
    }
    size_t end = buffer_.find_first_of(" \t");
    if (end == std::string::npos) end = buffer_.size();
    const std::string word = buffer_.substr(0, end);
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
