// What the desktop program decides without its windows, and the error
// dialog with its log: the command line, the function numbers, the status
// text, the error text, secrets kept out of logs and about boxes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QPlainTextEdit>

#include "paydesk/ferror.h"
#include "paydesk/shell.h"
#include "sysfuncs/strings.h"
#include "testsupport/qtdrive.h"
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

TEST(Shell, SecretsNeverReachALogOrABox) {
    EXPECT_EQ(sysfuncs::StripCredentials("ODBC;DSN=n;Password=abc;UID=u;DATABASE=d"),
              "ODBC;DSN=n;DATABASE=d");
    EXPECT_EQ(sysfuncs::StripCredentials("/d/e.mdb;PWD=k;USER=a;UPWD=b"), "/d/e.mdb");
    EXPECT_EQ(sysfuncs::BlankSecrets("no se abrió ODBC;DSN=n;PWD=abc;UID=u y password={x;y}."),
              "no se abrió ODBC;DSN=n;PWD=***;UID=u y password=***.");
}

TEST(Shell, TheErrorDialogLogsAndAnswers) {
    testsupport::TempDir dir;
    testsupport::ScopedEnv state("XDG_STATE_HOME", dir.path());
    testsupport::ScriptedPrompts prompts;
    const sysfuncs::Error error(3146, "CDataBase", "ODBC;DSN=x;PWD=secreta; falló");
    EXPECT_EQ(paydesk::ErrorText(error, "", {}),
              "Fuente del Error: CDataBase\r\n[3146]-ODBC;DSN=x;PWD=***; falló\r\n")
        << "two lines without engine errors";
    EXPECT_EQ(paydesk::ErrorText(error, "paso 3", {{1, "uno"}}),
              "Fuente del Error: CDataBase\r\nDetalle:\r\npaso 3\r\nError-0:\r\n[3146]-ODBC;"
              "DSN=x;PWD=***; falló\r\nColección de Errores:\r\n[1]-uno\r\n");
    struct Case {
        const char* button;
        int action;
    } cases[] = {{"btnRetry", 0}, {"btnContinue", 1}, {"btnQuit", 3}, {nullptr, 1}};
    std::string text;
    for (const Case& c : cases) {
        testsupport::ModalDriver driver({[&](QWidget* w) {
            text = testsupport::Child<QPlainTextEdit>(w, "txtError")->toPlainText().toStdString();
            if (c.button)
                testsupport::Click(w, c.button);
            else
                w->close();  // Esc or the window manager: the default
        }});
        EXPECT_EQ(paydesk::GetUserAction("paydesk", "6.0", "Nómina", error), c.action)
            << (c.button ? c.button : "close");
    }
    EXPECT_EQ(text.find("secreta"), std::string::npos);
    const std::string log = dir.file("paydesk/paydeskerr.log");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string written = testsupport::ReadFile(log);
    size_t entries = 0;
    for (size_t at = 0; (at = written.find("Fuente del Error", at)) != std::string::npos; ++at)
        ++entries;
    EXPECT_EQ(entries, 4u) << "one entry a call";
    EXPECT_EQ(written.find("secreta"), std::string::npos);
    EXPECT_EQ(written[4], '-') << "an ISO date: " << written.substr(0, 20);
}
