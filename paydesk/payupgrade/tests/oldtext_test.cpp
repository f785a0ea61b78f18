// The control file, DOS paths and field readers of the migration.
#include "payupgrade/oldtext.h"
#include "payupgrade/upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/tempdir.h"

using namespace payupgrade;

// Trailing blanks and a carriage return go, as does everything from the mark on, while the closing
// backslash of the folder always stays. A line with nothing before the mark gives an empty entry.
TEST(ControlFile, EntriesAreTheTextBeforeTheMark) {
    struct Case {
        const char* line;
        const char* entry;
    } cases[] = {
        {"D:\\DAT\\ #trabajadores", "D:\\DAT\\"},
        {"C:\\DAT\\#x", "C:\\DAT\\"},  // no blank: the backslash stays
        {"#solo comentario", ""},
        {"C:\\OLD\\", "C:\\OLD\\"},
        {"C:\\OLD\\  \r", "C:\\OLD\\"},
        {"E:\\X\\   # dos blancos", "E:\\X\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ControlEntry(c.line), c.entry) << c.line;
}

TEST(ControlFile, TenEntriesFromDosText) {
    // The third line holds only a comment, yet it keeps its place as entry 2. Entries the text
    // does not reach are filled with "" up to ten.
    const auto e = ControlEntries("C:\\A\\ #0\r\nC:\\B\\\r\n#nada\r\n\x1A");
    // Fatal, because the checks below index the result.
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e[0], "C:\\A\\");
    EXPECT_EQ(e[1], "C:\\B\\");
    EXPECT_EQ(e[2], "");
    for (size_t i = 3; i < e.size(); ++i)
        EXPECT_EQ(e[i], "") << i;
    // The end-of-file mark ends the file even with text after it.
    EXPECT_EQ(OldLines("uno\r\ndos\x1A"
                       "tres")
                  .size(),
              2u);
    // The last line end closes the second line and does not open an empty third one.
    EXPECT_EQ(OldLines("uno\r\ndos\r\n").size(), 2u);
}

TEST(DosPaths, FoldersAndTheOneFallback) {
    testsupport::TempDir dir;
    const std::string root = dir.file("c");
    // Mapped with a small 'c' while the entries below say "C:", so drive letters must match in
    // either case.
    const DosPaths p(root + "/OLD/EMP/zarvo001.drv", {{'c', root}});
    EXPECT_EQ(p.ControlFolder(), root + "/OLD/EMP/");
    struct Case {
        const char* entry;
        std::string folder;
        std::optional<std::string> fallback;
    } cases[] = {
        {"C:\\OLD\\DAT\\", root + "/OLD/DAT/", root + "/OLD/EMP/DAT/"},
        {"\\DATOS\\", "/DATOS/", root + "/DATOS/"},
        {"DATOS\\", root + "/OLD/EMP/DATOS/", std::nullopt},
        {"", root + "/OLD/EMP/", std::nullopt},
        // An unmapped drive is the control file's folder.
        {"E:\\DATOS\\", root + "/OLD/EMP/DATOS/", root + "/OLD/EMP/DATOS/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.Folder(c.entry), c.folder) << c.entry;
        EXPECT_EQ(p.Fallback(c.entry), c.fallback) << c.entry;
    }
    // Without a mapping the control file's folder is the drive's root.
    EXPECT_EQ(DosPaths("/x/EMP/zarvo.drv").Fallback("\\DATOS\\"), "/x/EMP/DATOS/");
}

TEST(DosPaths, NamesMatchIgnoringCase) {
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("Old/DAT"));
    // The unnamed stream is closed at the end of the statement, so the file exists when Find looks
    // for it.
    std::ofstream(dir.file("Old/DAT/NOMCONTR.DBF")) << "x";
    const DosPaths p(dir.file("zarvo001.drv"), {{'C', dir.file("")}});
    // The answer carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(p.Find("C:\\OLD\\dat\\", "nomcontr.dbf"), dir.file("Old/DAT/NOMCONTR.DBF"));
    EXPECT_EQ(p.Find("C:\\OLD\\dat\\", "nomtbsmm.dbf"), std::nullopt);
    EXPECT_EQ(FindNoCase(dir.file("OLD/dat/")), dir.file("Old/DAT/"));
}

TEST(Readers, NumbersDatesAndTexts) {
    // A missing value means the text is refused. Empty text counts as 0, but a lone sign, grouping
    // commas, exponents and trailing letters are refused.
    struct Num {
        const char* text;
        std::optional<std::string> value;
    } nums[] = {{"-12.50", "-12.5"}, {"00042", "42"}, {"", "0"},   {"  7 ", "7"},
                {"1,234.5", {}},     {"1.2.3", {}},   {"12a", {}}, {"-", {}},
                {"1e5", {}},         {".5", "0.5"},   {"+3", "3"}};
    for (const Num& n : nums) {
        const auto v = OldNumber(n.text);
        // Fatal on a mismatch, so that below n.value is known to be present whenever v is.
        ASSERT_EQ(v.has_value(), n.value.has_value()) << n.text;
        if (v) {
            EXPECT_EQ(v->ToString(), *n.value) << n.text;
        }
    }
    struct Day {
        const char* text;
        int ymd;  // 0: no date
    } days[] = {{"20240229", 20240229}, {"19990231", 0}, {"00000000", 0},
                {"        ", 0},        {"2024O101", 0}, {"", 0},
                {"17991231", 0},        {"20011301", 0}, {"18000101", 18000101}};
    for (const Day& d : days) {
        const auto v = OldDate(d.text);
        // Packs the date into one number, 2024 * 10000 + 2 * 100 + 29 = 20240229; no real date
        // packs to 0, which is free to mean "no date".
        EXPECT_EQ(v ? v->Year() * 10000 + v->Month() * 100 + v->Day() : 0, d.ymd) << d.text;
    }
    // The literal is split because A is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(OldText("PE\xA5"
                      "A  "),
              "PEÑA");
    // The explicit length keeps the zero byte and what follows it in the string; the text must end
    // at that byte.
    EXPECT_EQ(OldText(std::string("AB\0CD", 5)), "AB");
    EXPECT_EQ(OldText("\xA4", CodePage::kCp437), "ñ");
    EXPECT_EQ(OldText("\x90", CodePage::kCp850), "É");
}

TEST(Readers, TaxLines) {
    EXPECT_EQ(TaxLine("0.01,496.07,0,1.92", 4)->at(3).ToString(), "1.92");
    // A wholly empty line still gives four numbers, whereas an empty field between commas, as in
    // "1,,3", makes the line invalid.
    EXPECT_EQ(TaxLine("", 4)->size(), 4u);
    EXPECT_FALSE(TaxLine("1,2,3", 4));
    EXPECT_FALSE(TaxLine("1,2,x,4", 4));
    EXPECT_FALSE(TaxLine("1,,3", 3));
    EXPECT_FALSE(TaxLine("1,2,3); DROP TABLE x;--", 3));
}

TEST(LogTruncation, TheDatabaseNameNeverBecomesSql) {
    // In the bracketed name a closing bracket is doubled, so x]DROP stays part of the name as
    // x]]DROP. Without a database name, and for kinds 3 and 4, there is no statement at all.
    struct Case {
        int kind;
        const char* connect;
        const char* sql;
    } cases[] = {
        {1, "ODBC;DSN=nomina;DATABASE=Empresa1;UID=sa",
         "DUMP TRANSACTION [Empresa1] WITH TRUNCATE_ONLY"},
        {1, "ODBC;DSN=n;DATABASE=x]DROP TABLE t--",
         "DUMP TRANSACTION [x]]DROP TABLE t--] WITH TRUNCATE_ONLY"},
        {1, "ODBC;DSN=n", ""},
        {2, "/datos/empresa.mdb", "PRAGMA wal_checkpoint(TRUNCATE)"},
        {3, "ODBC;DSN=IBMDB2;DATABASE=X", ""},
        {4, "ODBC;DSN=pg;DATABASE=nomina", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(payupgrade::LogTruncation(c.kind, c.connect), c.sql) << c.connect;
}
