// paycli migrate: an old company brought in over a new one, guarded by the
// administrator's key, and the next fortnight's payroll run on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli_fixture.h"
#include "testsupport/company.h"
#include "testsupport/oldcompany.h"
#include "testsupport/tempdir.h"

namespace {

class MigrateCli : public PaycliTest {
  protected:
    // The seed formulas as the old product kept them (DOS lines).
    static void DosCopy(const std::string& from, const std::string& to) {
        std::ifstream in(from);
        std::string text, line;
        while (std::getline(in, line))
            text += line + "\r\n";
        testsupport::OldCompany::Text(to, text + "\x1A");
    }
};

TEST_F(MigrateCli, TheOldCompanyReplacesTheNewOneAndItsPayrollRuns) {
    const std::string db = files_.Dir().file("e.mdb"), res = files_.Resources();
    const std::string root = files_.Dir().file("zarvo");
    const std::string control = testsupport::OldCompany::Write(root);
    DosCopy(res + "/Default/Formulas.txt", root + "/TAB/nomtbfor.txt");
    DosCopy(res + "/Default/FormulasIMSS.txt", root + "/TAB/nomtbsdi.txt");
    ASSERT_EQ(Run({"create", db, "--password", "k", "--year", "2025", "--resources", res}), 0)
        << err_;
    const std::vector<std::string> base = {"migrate",     db, control, "--password", "k",
                                           "--resources", res};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> w = base;
        w.insert(w.end(), extra.begin(), extra.end());
        return w;
    };
    EXPECT_EQ(Run(base), 2) << "nothing is replaced without --replace";
    EXPECT_NE(err_.find("--replace"), std::string::npos) << err_;
    EXPECT_EQ(Run(with({"--replace", "--drives", "C"})), 2);
    EXPECT_NE(err_.find("LETRA=CARPETA"), std::string::npos) << err_;

    // With an administrator's key, only that key lets it run.
    ASSERT_EQ(
        Run({"keys", db, "set", "--admin", "--password", "k", "--resources", res}, "adm1\nadm1\n"),
        0)
        << err_;
    EXPECT_EQ(Run(with({"--replace", "--drives", "C=" + root}), "otra\n"), 1);
    EXPECT_NE(err_.find("Clave del administrador incorrecta"), std::string::npos) << err_;
    ASSERT_EQ(Run(with({"--replace", "--drives", "C=" + root}), "adm1\n"), 0) << err_;
    EXPECT_NE(out_.find("Trabajadores: 4 (sin datos personales en nomgendb: 1)"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("deberá reprocesar las nóminas"), std::string::npos);

    // The next fortnight runs on what came over.
    ASSERT_EQ(Run({"run", db, "--pay-form", "q", "--password", "k", "--resources", res}), 0)
        << err_;
    EXPECT_NE(out_.find("No. 07"), std::string::npos) << out_;
    auto init = testsupport::CompanyFiles::Open(db + ";PWD=k");
    auto rs = init->DBO().OpenRS("SELECT COUNT(DISTINCT TrabID) FROM nomNominaq");
    EXPECT_EQ(rs->Fields(0).ToLong(), 2) << "workers 101 and 102 are paid fortnightly";
}

}  // namespace
