// paycli ledger: a ledger made and linked, the workers' accounts taken
// whole or not at all, and the close posting the fortnight's voucher.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_fixture.h"
#include "testsupport/company.h"
#include "testsupport/tempdir.h"

namespace {

using LedgerCli = PaycliTest;

TEST_F(LedgerCli, MadeLinkedAccountsAndTheCloseVoucher) {
    const std::string db = files_.Dir().file("e.mdb"), ledger = files_.Dir().file("c.mdb");
    const std::string res = files_.Resources();
    ASSERT_EQ(Run({"create", db, "--password", "k", "--year", "2025", "--resources", res}), 0)
        << err_;
    ASSERT_EQ(Run({"import-workers", db,
                   Write("t.csv",
                         "TrabID,Nombre,PercBase,SalDiaInt,FeIngreso,Depto\n"
                         "1,ALBA RUIZ ANA,300,320,2020-01-01,ADM\n"
                         "2,BRAVO SOSA LUIS,400,420,2020-01-01,VEN\n"),
                   "--password", "k", "--resources", res}),
              0)
        << err_;
    ASSERT_EQ(Run({"ledger", ledger, "create", "--name", "CONTA SA", "--ledger-password", "lp"}), 0)
        << err_;
    EXPECT_NE(out_.find("Contabilidad creada: CONTA SA"), std::string::npos) << out_;
    EXPECT_EQ(Run({"ledger", db, "vouchers", "--password", "k"}), 1) << "not linked yet";
    EXPECT_NE(err_.find("no tiene conexión contable"), std::string::npos) << err_;
    EXPECT_EQ(Run({"ledger", db, "link", ledger, "--ledger-password", "mala", "--password", "k"}),
              1)
        << "a wrong key links nothing";
    ASSERT_EQ(Run({"ledger", db, "link", ledger, "--ledger-password", "lp", "--password", "k"}), 0)
        << err_;

    // Bad rows: each refused with its line, and nothing kept.
    struct Case {
        const char* text;
        const char* error;
    } bad[] = {
        {"TrabID,Concepto,Cuenta\n1,1,6100-0001-000-000\n", "Línea 2: Cuenta no afectable"},
        {"TrabID,Concepto,Cuenta\n1,1,6100-0009-001-000\n", "Línea 2: Cuenta no encontrada"},
        {"TrabID,Concepto,Cuenta\n1,1,61-1\n", "Línea 2: Cuenta no valida"},
        {"TrabID,Concepto,Cuenta\n1,1,6100-0001-001-000\n",
         "La contracuenta NETO A PAGAR no esta definida"},
        {"TrabID,Concepto,Cuenta\n9,1,6100-0001-001-000\n", "No se encontró registro"},
    };
    for (const auto& c : bad) {
        EXPECT_EQ(Run({"ledger", db, "accounts", Write("bad.csv", c.text), "--password", "k"}), 1)
            << c.text;
        EXPECT_NE(err_.find(c.error), std::string::npos) << c.text << err_;
    }
    ASSERT_EQ(Run({"ledger", db, "accounts",
                   Write("cuentas.csv",
                         "TrabID,Concepto,Cuenta\n"
                         "1,1,6100-0001-001-000\n1,101,2100-0001-000-000\n"
                         "1,111,2100-0002-000-000\n1,400,2200-0001-000-000\n"
                         "2,1,6100-0001-002-000\n2,101,2100-0001-000-000\n"
                         "2,111,2100-0002-000-000\n2,400,2200-0001-000-000\n"),
                   "--password", "k"}),
              0)
        << err_;
    ASSERT_EQ(Run({"run", db, "--pay-form", "q", "--password", "k"}), 0) << err_;
    ASSERT_EQ(Run({"close", db, "--pay-form", "q", "--voucher", "T", "--password", "k"}), 0)
        << err_;
    EXPECT_NE(out_.find("Pólizas contables: 2 (Quincena No.: 01 Del 01/ene/25 Al 15/ene/25)"),
              std::string::npos)
        << out_;
    ASSERT_EQ(Run({"ledger", db, "vouchers", "--password", "k"}), 0) << err_;
    EXPECT_NE(out_.find("Póliza 1  15/01/2025  NOMINA  Quincena No.: 01"), std::string::npos)
        << out_;
    EXPECT_NE(out_.find("6100-0001-001-000 SUELDOS ADMINISTRACION               4,500.00"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("Póliza 2"), std::string::npos) << out_;
    EXPECT_EQ(Run({"close", db, "--pay-form", "q", "--voucher", "X", "--password", "k"}), 2);
}

}  // namespace
