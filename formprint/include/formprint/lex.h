// The lexical analyser of form files: keywords, numbers, string literals and
// the unrecognised token, read line by line.
#pragma once

#include <string>
#include <vector>

#include "sysfuncs/variant.h"

namespace formprint {

// Tokens: the keywords, then the other kinds.
enum class Tok {
    FormsVertical,
    FormsHorizontal,
    ScaleMode,
    Orientation,
    PaperBin,
    PaperSize,
    PrintQuality,
    BeginForm,
    EndForm,
    Top,
    Left,
    Width,
    Height,
    BeginFIELD,
    EndField,
    BEGINLABEL,
    EndLabel,
    BeginFont,
    EndFont,
    BeginPicture,
    EndPicture,
    BeginBarCode,
    EndBarCode,
    BeginLine,
    EndLine,
    BeginCircle,
    EndCircle,
    Indexes,
    LeftIncrement,
    TopIncrement,
    BackColor,
    ForeColor,
    Alignment,
    Value,
    Font,
    MultiLine,
    Format,
    DataSource,
    Name,
    Size,
    Charset,
    Weight,
    Underline,
    Italic,
    Strikethrough,
    PicturePath,
    Direction,
    Style,
    UPCNotches,
    Bottom,
    Right,
    Box,
    Mode,
    FillColor,
    FillStyle,
    Radius,
    Aspect,
    Start,
    End,
    Equals,
    Default,
    Apostrophe,
    // not keywords:
    Number,
    Literal,
    Unknown,
    NoneYet,
};

// The number of keywords (the entries before Number).
constexpr int kKeywordCount = static_cast<int>(Tok::Number);

class CLex {
  public:
    // Opens a form file (read whole; UTF-8, or Windows-1252 when it is not);
    // Line back to 0, no token read yet. A file that cannot be opened leaves
    // FileName Empty and raises Error 53 "No se encontró el archivo".
    void FileName(const std::string& path);
    const sysfuncs::Variant& FileName() const { return fileName_; }
    // Lines read so far: the line of the current token.
    int Line() const { return line_; }
    // Reads the next token.
    void Advance();
    // True when the current token is `t` (reading one first if none was
    // read since opening). Never consumes.
    bool Match(Tok t);
    Tok Current() const { return token_; }
    // The text of the current literal / value of the current number.
    const std::string& Text() const { return text_; }
    double Number() const { return number_; }
    // "= value" (literal or Default); the value token stays current.
    sysfuncs::Variant GetString(const sysfuncs::Variant& def);
    // "= value" (number or Default).
    sysfuncs::Variant GetNumber(const sysfuncs::Variant& def);
    // A name (literal or Default) without "=".
    sysfuncs::Variant GetStringID(const sysfuncs::Variant& def);
    void CloseFile();
    // The keyword's text as held in the table (upper case).
    static const char* KeywordText(Tok t);

  private:
    bool ReadLine();
    [[noreturn]] void Fail(const char* what) const;

    sysfuncs::Variant fileName_;
    // The file's text, read once; the lexer walks it with offsets, so its
    // time is linear in the size of the file whatever the line lengths.
    std::string content_;
    size_t nextLine_ = 0;  // offset of the next line to read
    bool open_ = false;
    int line_ = 0;
    size_t cur_ = 0, end_ = 0;  // rest of the current line from the current token on
    size_t tokenLength_ = 0;
    Tok token_ = Tok::NoneYet;
    std::string text_;
    double number_ = 0;
};

}  // namespace formprint
