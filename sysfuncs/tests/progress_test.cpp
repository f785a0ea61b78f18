#include "sysfuncs/progress.h"

#include <gtest/gtest.h>

#include <cstdio>

using sysfuncs::NullProgressBar;
using sysfuncs::TerminalProgressBar;
using sysfuncs::Variant;

TEST(Progress, ValuesAreTruncatedCappedAndCheckedForNumbers) {
    NullProgressBar p;
    p.ProgessBarValue(45.9);
    EXPECT_EQ(p.Value(), 45);
    p.ProgessBarValue(250);
    EXPECT_EQ(p.Value(), 100) << "above the maximum shows the maximum";
    p.ProgessBarValue("no es numero");
    EXPECT_EQ(p.Value(), 100) << "a value that is not a number changes nothing";
    p.Max("x");
    EXPECT_EQ(p.Maximum(), 100);
    p.Max(10);
    p.ProgessBarValue(50);
    EXPECT_EQ(p.Value(), 10);
    EXPECT_EQ(p.CaptionBar(), "Un momento por favor...");
    p.Cancel();
    EXPECT_FALSE(p.Canceled()) << "cancelling must be offered first";
    p.AllowCancel(true);
    p.Cancel();
    EXPECT_TRUE(p.Canceled());
}

TEST(Progress, TerminalDrawsOneLine) {
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* f = open_memstream(&buf, &len);
    {
        TerminalProgressBar t(f);
        t.CaptionBar("Creando Conceptos de Nómina...");
        t.ProgessBarValue(50);
        t.HideForm();
    }
    std::fclose(f);
    const std::string out(buf, len);
    free(buf);
    EXPECT_NE(out.find("Creando Conceptos"), std::string::npos);
    EXPECT_NE(out.find(" 50%"), std::string::npos);
    EXPECT_EQ(out.back(), '\n');
}
