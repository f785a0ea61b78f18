// The error dialog as an operator meets it and what it leaves in the log:
// the three answers, the default on Esc, one private entry a call, and no
// password in either.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QPlainTextEdit>

#include "sysforms/ferror.h"
#include "sysfuncs/strings.h"
#include "testsupport/qtdrive.h"
#include "testsupport/tempdir.h"

TEST(ErrorDialog, SecretsNeverReachALogOrABox) {
    // Stripping removes the whole pair, user names included, and keeps the order of what remains.
    EXPECT_EQ(sysfuncs::StripCredentials("ODBC;DSN=n;Password=abc;UID=u;DATABASE=d"),
              "ODBC;DSN=n;DATABASE=d");
    EXPECT_EQ(sysfuncs::StripCredentials("/d/e.mdb;PWD=k;USER=a;UPWD=b"), "/d/e.mdb");
    // Blanking works inside running text: the value becomes ***, the UID stays, and a braced value
    // is hidden whole even with a semicolon in it.
    EXPECT_EQ(sysfuncs::BlankSecrets("no se abrió ODBC;DSN=n;PWD=abc;UID=u y password={x;y}."),
              "no se abrió ODBC;DSN=n;PWD=***;UID=u y password=***.");
}

TEST(ErrorDialog, TheErrorDialogLogsAndAnswers) {
    testsupport::TempDir dir;
    // Sends the log to the temporary directory, so the test reads a file that nothing else writes
    // to.
    testsupport::ScopedEnv state("XDG_STATE_HOME", dir.path());
    testsupport::ScriptedPrompts prompts;
    const sysfuncs::Error error(3146, "CDataBase", "ODBC;DSN=x;PWD=secreta; falló");
    EXPECT_EQ(sysforms::ErrorText(error, "", {}),
              "Fuente del Error: CDataBase\r\n[3146]-ODBC;DSN=x;PWD=***; falló\r\n")
        << "two lines without engine errors";
    EXPECT_EQ(sysforms::ErrorText(error, "paso 3", {{1, "uno"}}),
              "Fuente del Error: CDataBase\r\nDetalle:\r\npaso 3\r\nError-0:\r\n[3146]-ODBC;"
              "DSN=x;PWD=***; falló\r\nColección de Errores:\r\n[1]-uno\r\n");
    struct Case {
        const char* button;
        // Closing the window must give the same action as btnContinue, 1.
        int action;
    } cases[] = {{"btnRetry", 0}, {"btnContinue", 1}, {"btnQuit", 3}, {nullptr, 1}};
    std::string text;
    for (const Case& c : cases) {
        // Must exist before GetUserAction, which blocks until the driver has answered the dialog.
        testsupport::ModalDriver driver({[&](QWidget* w) {
            text = testsupport::Child<QPlainTextEdit>(w, "txtError")->toPlainText().toStdString();
            if (c.button)
                testsupport::Click(w, c.button);
            else
                w->close();  // Esc or the window manager: the default
        }});
        EXPECT_EQ(sysforms::GetUserAction("paydesk", "6.0", "Nómina", error), c.action)
            << (c.button ? c.button : "close");
    }
    // text holds what the last dialog showed, since each case overwrites it.
    EXPECT_EQ(text.find("secreta"), std::string::npos);
    const std::string log = dir.file("paydesk/paydeskerr.log");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    // The mask drops the file type bits; the rest must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string written = testsupport::ReadFile(log);
    size_t entries = 0;
    // The increment steps past the start of each match, or find() would return the same one for
    // ever.
    for (size_t at = 0; (at = written.find("Fuente del Error", at)) != std::string::npos; ++at)
        ++entries;
    // Four cases make four entries; the earlier ErrorText calls add none.
    EXPECT_EQ(entries, 4u) << "one entry a call";
    EXPECT_EQ(written.find("secreta"), std::string::npos);
    // After a four-digit year the first dash is at index 4.
    EXPECT_EQ(written[4], '-') << "an ISO date: " << written.substr(0, 20);
}
