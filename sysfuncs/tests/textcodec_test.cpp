#include "sysfuncs/textcodec.h"

#include <gtest/gtest.h>

using namespace sysfuncs;

TEST(TextCodec, Windows1252RoundTrips) {
    const std::string utf8 = "Peña Ñandú €5 “año” ü";
    const std::string cp = Utf8ToCp1252(utf8);
    EXPECT_EQ(cp,
              "Pe\xF1"
              "a \xD1"
              "and\xFA \x80"
              "5 \x93"
              "a\xF1o\x94 \xFC");
    EXPECT_EQ(Cp1252ToUtf8(cp), utf8);
    EXPECT_EQ(Utf8ToCp1252("日本"), "??") << "characters the code page lacks";
}

TEST(TextCodec, FilesAreReadAsUtf8OrElseWindows1252) {
    EXPECT_EQ(DecodeTextFile("001Sueldo"), "001Sueldo");
    EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBF"
                             "a\xC3\xB1o"),
              "año")
        << "byte-order mark dropped";
    EXPECT_EQ(DecodeTextFile("a\xF1o"), "año") << "not UTF-8: Windows-1252";
    EXPECT_FALSE(IsValidUtf8("\xC0\xAF")) << "overlong form";
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80")) << "surrogate";
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
}
