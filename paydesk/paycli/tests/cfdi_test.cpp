// paycli cfdi build: the processed fortnight's receipts, each valid for the
// SAT's schemas, or none at all with every problem named.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "commands.h"
#include "testsupport/company.h"

namespace fs = std::filesystem;

namespace {

class CfdiCli : public ::testing::Test {
  protected:
    int Run(std::vector<std::string> words) {
        words.insert(words.begin(), "paycli");
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(w.data());
        std::ostringstream out, err;
        const int rc = paycli::Main(static_cast<int>(argv.size()), argv.data(), out, err);
        out_ = out.str();
        err_ = err.str();
        return rc;
    }
    testsupport::CompanyFiles files_;
    std::string out_, err_;
};

TEST_F(CfdiCli, TheFortnightsReceiptsOrNoneWithEveryProblem) {
    const std::string connect = files_.NewKeyedCompany("e.mdb", "k");
    const std::string db = files_.Dir().file("e.mdb"), res = files_.Resources();
    paycli::FillDemo(testsupport::CompanyFiles::Open(connect), res);
    const std::vector<std::string> pw = {"--password", "k", "--resources", res};
    auto with = [&](std::vector<std::string> w) {
        w.insert(w.end(), pw.begin(), pw.end());
        return w;
    };
    const std::string out = files_.Dir().file("cfdi");
    EXPECT_EQ(Run(with({"cfdi", db, "build", "--pay-form", "q", "--dir", out})), 1)
        << "nothing processed yet";
    ASSERT_EQ(Run(with({"run", db, "--pay-form", "q"})), 0) << err_;

    // Two workers without what the receipt needs: nothing is written.
    {
        auto init = testsupport::CompanyFiles::Open(connect);
        init->DBO().Execute("UPDATE nomTrabajadores SET CURP = '' WHERE TrabID = 1");
        init->DBO().Execute("UPDATE nomTrabajadores SET CPFiscal = '' WHERE TrabID = 2");
    }
    EXPECT_EQ(Run(with({"cfdi", db, "build", "--pay-form", "q", "--dir", out})), 1);
    EXPECT_NE(err_.find("2 problema(s)"), std::string::npos) << err_;
    EXPECT_NE(err_.find("Trabajador 1: no tiene CURP"), std::string::npos) << err_;
    EXPECT_NE(err_.find("Trabajador 2: no tiene el código postal"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(out));

    // Only the others asked for: written, each valid.
    ASSERT_EQ(Run(with({"cfdi", db, "build", "--pay-form", "q", "--dir", out, "--from", "3"})), 0)
        << err_;
    EXPECT_NE(out_.find("22 recibos electrónicos válidos"), std::string::npos) << out_;
    EXPECT_TRUE(fs::exists(fs::path(out) / "recibo-3.xml"));
    EXPECT_FALSE(fs::exists(fs::path(out) / "recibo-1.xml"));
}

}  // namespace
