// The form-file lexer: token kinds, line counting, comments and blank lines,
// literals, and the value readers with their error texts.
#include "formprint/lex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testsupport/errors.h"
#include "testsupport/tempdir.h"

using formprint::CLex;
using formprint::Tok;
using testsupport::ErrorOf;

namespace {

// What the tests compare for one token; text stays empty for kinds other than literals and
// numbers.
struct Token {
    Tok kind;
    std::string text;  // literal text or number as written
    int line;
};

// Opens `text` as a form file and reads `count` tokens.
std::vector<Token> Tokens(const std::string& text, int count) {
    // Declared before the lexer and so destroyed after it: the directory outlives the object
    // reading from it.
    testsupport::TempDir dir;
    const std::string path = dir.file("f.txt");
    // Binary mode keeps the line ends exactly as the test wrote them. The temporary stream is
    // closed at the end of this statement, so the text is on disk before the lexer opens it.
    std::ofstream(path, std::ios::binary) << text;
    CLex lex;
    lex.FileName(path);
    std::vector<Token> out;
    for (int i = 0; i < count; ++i) {
        lex.Advance();
        std::string t = lex.Current() == Tok::Literal ? lex.Text() : "";
        // to_string always prints six decimals, so 1.5 is compared as "1.500000".
        if (lex.Current() == Tok::Number) t = std::to_string(lex.Number());
        out.push_back({lex.Current(), t, lex.Line()});
    }
    return out;
}

}  // namespace

// Asks for two tokens past the last literal to show that reading beyond the end keeps giving
// Unknown on the last line, not an error.
TEST(Lex, TokenStream) {
    const auto t = Tokens(
        "top = 1.5 ' comentario\n"
        "\t\tVALUE = \"Hola  mundo\" EndField\n"
        "' sola\n"
        "\n"
        "Top=1 \"abc -2\n"
        "\"\"\n",
        14);
    const std::vector<Token> expected = {
        {Tok::Top, "", 1},
        {Tok::Equals, "", 1},
        {Tok::Number, "1.500000", 1},
        {Tok::Value, "", 2},  // the trailing comment and the tabs are skipped
        {Tok::Equals, "", 2},
        {Tok::Literal, "Hola  mundo", 2},
        {Tok::EndField, "", 2},
        {Tok::Unknown, "", 4},  // a comment line is skipped, a blank line is a token
        {Tok::Unknown, "", 5},  // "Top=1" is one word
        {Tok::Unknown, "", 5},  // "abc: no closing quote on the line, so a word
        {Tok::Number, "-2.000000", 5},
        {Tok::Literal, "", 6},
        {Tok::Unknown, "", 6},  // end of file
        {Tok::Unknown, "", 6},
    };
    // Stops the test on a size mismatch, since the loop below indexes both vectors.
    ASSERT_EQ(t.size(), expected.size());
    for (size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t[i].kind, expected[i].kind);
        EXPECT_EQ(t[i].text, expected[i].text);
        EXPECT_EQ(t[i].line, expected[i].line);
    }
}

// A number needs at least one digit and may have a sign and a point on either side of the digits,
// but no exponent or decimal comma. Keywords match in any case and only as whole words, so
// "Toppings" is not Top.
TEST(Lex, NumbersAndWords) {
    struct Case {
        const char* word;
        Tok kind;
    } cases[] = {
        {"12", Tok::Number},        {"+3", Tok::Number},
        {"-0.25", Tok::Number},     {".5", Tok::Number},
        {"7.", Tok::Number},        {".", Tok::Unknown},
        {"-", Tok::Unknown},        {"1e3", Tok::Unknown},
        {"1,5", Tok::Unknown},      {"beginfield", Tok::BeginFIELD},
        {"DEFAULT", Tok::Default},  {"=", Tok::Equals},
        {"Toppings", Tok::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Tokens(std::string(c.word) + "\n", 1)[0].kind, c.kind);
    }
}

TEST(Lex, ValueReaders) {
    testsupport::TempDir dir;
    const std::string path = dir.file("f.txt");
    std::ofstream(path) << "Value = \"x y\"\nSize = Default\nName Default\n\"Total\"\n";
    CLex lex;
    lex.FileName(path);
    EXPECT_EQ(lex.FileName().ToString(), path);
    // No line has been read yet: opening a file does not load a token.
    EXPECT_EQ(lex.Line(), 0);
    EXPECT_TRUE(lex.Match(Tok::Value));  // reads the first token
    EXPECT_TRUE(lex.Match(Tok::Value));  // and does not consume
    EXPECT_EQ(lex.GetString(sysfuncs::Variant("d")).ToString(), "x y");
    EXPECT_EQ(lex.Current(), Tok::Literal);  // the value stays current
    lex.Advance();
    // GetNumber starts from the keyword Size and reads the '=' and the value itself.
    EXPECT_EQ(lex.GetNumber(sysfuncs::Variant(10)).ToDouble(), 10);  // Default gives the default
    lex.Advance();
    EXPECT_EQ(lex.Current(), Tok::Name);
    // GetStringID expects no '='. The first call takes the word Default and returns the empty
    // string it was given; the second goes on to the literal on the next line.
    EXPECT_EQ(lex.GetStringID(sysfuncs::Variant("")).ToString(), "");
    EXPECT_EQ(lex.GetStringID(sysfuncs::Variant("")).ToString(), "Total");
}

// Two comment lines come first, so the line number in each message also proves that skipped lines
// are counted. The readers are called through member pointers so that one loop covers all three.
TEST(Lex, ReaderErrors) {
    using Reader = sysfuncs::Variant (CLex::*)(const sysfuncs::Variant&);
    struct Case {
        const char* line3;
        Reader read;
        const char* description;
    } cases[] = {
        {"Top 1", &CLex::GetNumber, "Se esperaba el signo '=', Linea:3"},
        {"Value \"a\"", &CLex::GetString, "Se esperaba el signo '=', Linea:3"},
        {"Top = \"a\"", &CLex::GetNumber, "Se esperaba un numero, Linea:3"},
        {"Value = 3", &CLex::GetString, "Se esperaba una literal, Linea:3"},
        {"Value = \"sin cierre", &CLex::GetString, "Se esperaba una literal, Linea:3"},
        {"Value =", &CLex::GetString,
         "Se esperaba una literal, Linea:4"},  // the next line is blank
        {"BeginFIELD Top", &CLex::GetStringID, "Se esperaba el nombre del campo. Linea:3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line3);
        testsupport::TempDir dir;
        std::ofstream(dir.file("f.txt")) << "' two comment lines\n   ' before\n"
                                         << c.line3 << "\n\n";
        CLex lex;
        lex.FileName(dir.file("f.txt"));
        lex.Advance();
        const auto e = ErrorOf([&] { (lex.*c.read)(sysfuncs::Variant()); });
        EXPECT_EQ(e.Number(), 1);
        EXPECT_EQ(e.Source(), "LexicalAnalizer");
        EXPECT_EQ(e.Description(), c.description);
    }
}

TEST(Lex, MissingFileLeavesNoName) {
    testsupport::TempDir dir;
    std::ofstream(dir.file("a.txt")) << "Top\n";
    CLex lex;
    // A valid file is opened first so that the failed second open has a name and an open file to
    // clear.
    lex.FileName(dir.file("a.txt"));
    const auto e = ErrorOf([&] { lex.FileName(dir.file("no.txt")); });
    EXPECT_EQ(e.Number(), 53);
    EXPECT_TRUE(lex.FileName().IsEmpty());
    // Advancing with no file open must not throw; it gives Unknown, as at the end of a file.
    lex.Advance();
    EXPECT_EQ(lex.Current(), Tok::Unknown);  // nothing is open
}

TEST(Lex, Windows1252File) {
    // "Año" in the single-byte code page, with CR LF line ends.
    const auto t = Tokens("Value = \"A\xF1o\"\r\nEndField\r\n", 4);
    EXPECT_EQ(t[2].text, "Año");
    EXPECT_EQ(t[3].kind, Tok::EndField);
    EXPECT_EQ(t[3].line, 2);
}

TEST(Lex, NumberTooLargeIsOverflow) {
    testsupport::TempDir dir;
    const std::string path = dir.file("f.txt");
    // 400 nines exceed the largest double, which is about 1.8e308.
    std::ofstream(path, std::ios::binary) << "Width = " << std::string(400, '9') << "\n";
    CLex lex;
    lex.FileName(path);
    lex.Advance();
    lex.Advance();
    // The first two calls read Width and '='. The third throws by itself, so the overflow is
    // raised while scanning the token, before any value reader is involved.
    const sysfuncs::Error e = ErrorOf([&] { lex.Advance(); });
    EXPECT_EQ(e.Number(), 6);
    EXPECT_EQ(e.Description(), "Desbordamiento");
}
