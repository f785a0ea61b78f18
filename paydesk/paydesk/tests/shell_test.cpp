// What the desktop program decides without its windows: the command line,
// the function numbers and the status text.
#include <gtest/gtest.h>

#include "paydesk/shell.h"
#include "testsupport/tempdir.h"

using paydesk::ParseCommandLine;

TEST(Shell, TheCommandLine) {
    struct Case {
        std::vector<std::string> words;
        std::optional<int> function;
        std::optional<std::string> db;
        const char* why;
    } cases[] = {
        {{}, {}, {}, "nothing: the main window on the stored database"},
        {{"8"}, 8, {}, "a function"},
        {{"3", "14"}, 14, {}, "the later number wins"},
        {{"-db", "/datos/empresa dos.mdb"}, {}, "/datos/empresa dos.mdb", "a path with spaces"},
        {{"-DB"}, {}, {}, "-DB as the last word is ignored"},
        {{"-DB", "\"nomina\""}, {}, "nomina", "quotes both sides are dropped"},
        {{"-DB", "\"nomina"}, {}, "\"nomina", "one quote stays"},
        {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
         10,
         {},
         "words after the tenth are not read"},
    };
    for (const auto& c : cases) {
        const auto line = ParseCommandLine(c.words);
        EXPECT_EQ(line.function, c.function) << c.why;
        EXPECT_EQ(line.dataBase, c.db) << c.why;
    }
    // On a server kind only the database part changes; attributes are refused.
    const std::string stored = "ODBC;DSN=nomina;DATABASE=viejo;UID=ana;PWD=x;";
    const auto server = paydesk::ChooseDataBase(ParseCommandLine({"-DB", "nuevo"}), 4, stored);
    EXPECT_NE(server.find("Database=nuevo"), std::string::npos) << server;
    EXPECT_EQ(server.find("viejo"), std::string::npos) << server;
    EXPECT_NE(server.find("UID=ana"), std::string::npos) << server;
    for (const char* bad : {"x;DRIVER=evil", "a=b", "{x}"})
        EXPECT_THROW(paydesk::ChooseDataBase(ParseCommandLine({"-DB", bad}), 4, stored),
                     sysfuncs::Error)
            << bad;
    EXPECT_EQ(paydesk::ChooseDataBase(ParseCommandLine({"-DB", "a.mdb"}), 2, "b.mdb"), "a.mdb");
}

TEST(Shell, FunctionNumbersOpenTheirMenuEntries) {
    const std::pair<int, std::pair<int, int>> table[] = {
        {1, {2, 0}},   {5, {2, 4}},  {6, {3, 10}}, {7, {3, 11}}, {8, {3, 1}},  {9, {3, 20}},
        {13, {3, 24}}, {14, {3, 3}}, {15, {4, 0}}, {19, {4, 4}}, {20, {3, 4}}, {21, {3, 25}}};
    for (const auto& [n, menu] : table)
        EXPECT_EQ(paydesk::FunctionMenu(n), menu) << n;
    EXPECT_FALSE(paydesk::FunctionMenu(0));
    EXPECT_FALSE(paydesk::FunctionMenu(22));
}

TEST(Shell, StatusText) {
    EXPECT_EQ(paydesk::StatusText({{"Quincena", 1005}, {"Semana", 35}, {"Mensual", 9}}),
              "Quincena esta en FIN de año 1005\r\nSemana esta en FIN de mes 3");
    EXPECT_EQ(paydesk::StatusText({{"Quincena", 5}}), "");
}

// The help book has a section for every help context the screens open.
TEST(Shell, TheHelpBookHasEveryContext) {
    const std::string book =
        testsupport::ReadFile(std::string(PAYDESK_RESOURCES) + "/Default/Paydesk.html");
    for (int context :
         {100, 130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 240, 250, 260, 270,
          280, 290, 295, 300, 310, 320, 330, 335, 340, 350, 360, 370, 380, 900, 910}) {
        const std::string anchor = "<a name=\"" + std::to_string(context) + "\"></a>";
        EXPECT_NE(book.find(anchor), std::string::npos) << context;
    }
}
