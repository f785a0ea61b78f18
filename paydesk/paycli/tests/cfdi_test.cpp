// paycli cfdi build: the processed fortnight's receipts, each valid for the
// SAT's schemas, or none at all with every problem named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli_fixture.h"
#include "commands.h"
#include "testsupport/company.h"

namespace fs = std::filesystem;

namespace {

using CfdiCli = PaycliTest;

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

    // Sealed with the company's CSD, its password typed on the terminal.
    const std::string script =
        "set -e; cd '" + files_.Dir().path() +
        "'; openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out "
        "c.pem -days 3650 -subj '/CN=PRUEBA/x500UniqueIdentifier=CBA1203154K2' "
        "-set_serial 0x3330303031303030303030353030303033343136 2>/dev/null; "
        "openssl x509 -in c.pem -outform DER -out c.cer; openssl pkcs8 -topk8 "
        "-in k.pem -outform DER -out k.key -v2 aes256 -passout pass:clave8";
    ASSERT_EQ(std::system(script.c_str()), 0);
    const std::string sealed = files_.Dir().file("sellados");
    EXPECT_EQ(Run(with({"cfdi", db, "build", "--pay-form", "q", "--dir", sealed, "--seal"})), 1);
    EXPECT_NE(err_.find("no tiene el certificado y la llave del CSD"), std::string::npos) << err_;
    ASSERT_EQ(Run(with({"company", db, "set", "CertificadoCSD=" + files_.Dir().file("c.cer"),
                        "LlaveCSD=" + files_.Dir().file("k.key")})),
              0)
        << err_;
    const std::vector<std::string> seal = {"cfdi",  db,     "build",  "--pay-form", "q",
                                           "--dir", sealed, "--from", "3",          "--seal"};
    EXPECT_EQ(Run(with(seal), "mala\n"), 1);
    EXPECT_NE(err_.find("no es correcta"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(sealed));
    ASSERT_EQ(Run(with(seal), "clave8\n"), 0) << err_;
    EXPECT_NE(out_.find("22 recibos electrónicos válidos, sellados,"), std::string::npos) << out_;
    std::ifstream in(fs::path(sealed) / "recibo-3.xml");
    std::stringstream xml;
    xml << in.rdbuf();
    EXPECT_NE(xml.str().find("NoCertificado=\"30001000000500003416\""), std::string::npos);
    EXPECT_EQ(xml.str().find("Sello=\"\""), std::string::npos) << "sealed";
}

}  // namespace
