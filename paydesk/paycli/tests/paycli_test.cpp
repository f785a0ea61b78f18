// paycli's commands as a clerk types them: a company created, workers and
// movements imported (all or nothing), a period run, listed, printed,
// exported and closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "payengine/init.h"
#include "testsupport/tempdir.h"

namespace {

namespace fs = std::filesystem;

class Paycli : public ::testing::Test {
  protected:
    Paycli()
        : config_("XDG_CONFIG_HOME", dir_.file("config")),
          data_("XDG_DATA_HOME", dir_.file("data")),
          temp_("TEMP", dir_.path()) {}
    // Runs paycli with the words; its exit status, output and errors.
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
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir_.file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_, data_, temp_;
    std::string out_, err_;
};

}  // namespace

TEST_F(Paycli, AYearsFirstFortnightFromTheCommandLine) {
    const std::string db = dir_.file("empresa.mdb");
    ASSERT_EQ(Run({"create", db, "--password", "clave", "--year", "2025"}), 0) << err_;
    EXPECT_NE(out_.find("Tablas de impuestos cargadas: "), std::string::npos)
        << "a year whose law the resources carry: " << out_;
    EXPECT_EQ(Run({"create", db, "--password", "clave"}), 1) << "it exists";
    ASSERT_EQ(Run({"tax-tables", db, "--password", "clave", "--load", "2025"}), 0) << err_;
    // 2026's law: its UMA and both zones' minimum wages with the tables.
    const std::string y2026 = dir_.file("2026.mdb");
    ASSERT_EQ(Run({"create", y2026, "--password", "clave", "--year", "2026"}), 0) << err_;
    {
        payengine::CInit init;
        init.SetInit("paydesk", "6.0", y2026 + ";PWD=clave");
        auto rs =
            init.DBO().OpenRS("SELECT SalMinDF, SalMinReg, SalMinZLFN, LeyVigente FROM nomEmpresa");
        EXPECT_EQ(rs->Fields(0).ToString() + "|" + rs->Fields(1).ToString() + "|" +
                      rs->Fields(2).ToString() + "|" + rs->Fields(3).ToString(),
                  "117.31|315.04|440.87|s");
    }
    EXPECT_EQ(Run({"create", dir_.file("1999.mdb"), "--password", "clave", "--year", "1999"}), 0);
    EXPECT_EQ(out_.find("Tablas de impuestos"), std::string::npos) << "no file of that year";

    // Office spreadsheets: semicolons, quotes, Windows-1252, day-first dates.
    const std::string workers = Write("trabajadores.csv",
                                      "TrabID;Nombre;FPago;PercBase;FeIngreso;Depto\r\n"
                                      "1;\"PE\xD1"
                                      "A LOPEZ, MARIA\";q;500;01/06/2024;ADM\r\n"
                                      "2;RUIZ SOTO JUAN;Quincena;233.3333;2024-06-01;VEN\r\n");
    ASSERT_EQ(Run({"import-workers", db, workers, "--password", "clave"}), 0) << err_;
    EXPECT_EQ(out_, "2 trabajadores importados (archivo leído como Windows-1252)\n");
    {
        // Without SalDiaInt the company's integration rule gives it: a first
        // year of service, 15 days of year-end bonus and 12 of vacation at
        // 25 %: 500 x (1 + (15 + 12 x 0.25) / 365) = 524.6575.
        auto init = std::make_shared<payengine::CInit>();
        init->SetInit("paydesk", "6.0", db + ";PWD=clave");
        auto rs = init->DBO().OpenRS("SELECT SalDiaInt FROM nomTrabajadores WHERE TrabID = 1");
        EXPECT_EQ(rs->Fields(0).ToCurrency().ToString(), "524.6575");
        auto rec =
            init->DBO().OpenRS("SELECT Saldo FROM nomPyDFijas WHERE TrabID = 1 AND Concepto = 262");
        ASSERT_FALSE(rec->IsEOF());
        EXPECT_EQ(rec->Fields(0).ToCurrency().ToString(), "524.6575")
            << "the salary record holds it too, never 0";
    }

    // A file with faults imports nothing, and says every fault.
    const std::string bad = Write("malos.csv",
                                  "TrabID,Nombre,FPago,Turno\n"
                                  "3,UNO,q,1\n"
                                  "4,DOS,x,1\n"
                                  "5,TRES,q,7\n"
                                  "3,REPETIDO,q,1\n");
    EXPECT_EQ(Run({"import-workers", db, bad, "--password", "clave"}), 1);
    EXPECT_NE(err_.find("línea 3: Forma de pago incongruente"), std::string::npos) << err_;
    EXPECT_NE(err_.find("línea 4: Debe ser entre 1 y 3"), std::string::npos) << err_;
    EXPECT_NE(err_.find("línea 5: se repite TrabID 3"), std::string::npos) << err_;
    EXPECT_EQ(Run({"import-workers", db, Write("columna.csv", "TrabID,Salario\n9,1\n"),
                   "--password", "clave"}),
              1);
    EXPECT_NE(err_.find("Columna desconocida: Salario"), std::string::npos);

    const std::string movements = Write("movimientos.csv",
                                        "TrabID,Concepto,Tiempo,Valor\n"
                                        "1,11,0.03,\n"
                                        "2,30,,150.50\n");
    ASSERT_EQ(Run({"import-movements", db, movements, "--password", "clave"}), 0) << err_;
    // Time is days.hours: 14.50 would be 50 hours.
    EXPECT_EQ(Run({"import-movements", db,
                   Write("horas.csv", "TrabID,Concepto,Tiempo\n1,3,14.50\n2,3,-1\n"), "--password",
                   "clave"}),
              1);
    EXPECT_NE(err_.find("línea 2: El tiempo 14.5 no es válido: es días.horas y las horas deben "
                        "ser menos de 8"),
              std::string::npos)
        << err_;
    EXPECT_NE(err_.find("línea 3: El tiempo no puede ser negativo"), std::string::npos) << err_;
    const std::string fixed = Write("fijas.csv",
                                    "TrabID,Concepto,Folio,Saldo,Abono,FeInicio\n"
                                    "2,123,1,1000,100,2025-01-01\n");
    ASSERT_EQ(Run({"import-fixed", db, fixed, "--password", "clave"}), 0) << err_;

    ASSERT_EQ(Run({"status", db, "--password", "clave"}), 0) << err_;
    EXPECT_NE(out_.find("Quincena (q): periodo 01 del 01/ene/2025"), std::string::npos) << out_;
    EXPECT_NE(out_.find("sin procesar"), std::string::npos);

    const std::string trace = dir_.file("calculo.log");
    ASSERT_EQ(Run({"run", db, "--password", "clave", "--pay-form", "q", "--trace", trace}), 0)
        << err_;
    EXPECT_NE(testsupport::ReadFile(trace).find("TRABAJADOR: 000001"), std::string::npos);
    ASSERT_EQ(Run({"status", db, "--password", "clave"}), 0);
    EXPECT_NE(out_.find("procesada, falta el cierre"), std::string::npos) << out_;

    ASSERT_EQ(Run({"listing", db, "--password", "clave"}), 0) << err_;
    EXPECT_NE(out_.find("LISTADO DE NOMINA"), std::string::npos);
    EXPECT_NE(out_.find("PEÑA LOPEZ, MARIA"), std::string::npos) << "UTF-8 on the terminal";
    ASSERT_EQ(Run({"listing", db, "--password", "clave", "--kind", "trabajadores", "--fields",
                   "1;7:1;10::> 300"}),
              0)
        << err_;
    EXPECT_NE(out_.find("PEÑA"), std::string::npos);
    EXPECT_EQ(out_.find("RUIZ"), std::string::npos) << "233.33 is not above 300";

    ASSERT_EQ(Run({"receipts", db, "--password", "clave", "--pdf", dir_.file("r/recibos.pdf")}), 0)
        << err_;
    EXPECT_EQ(out_, "2 recibos en " + dir_.file("r/recibos.pdf") + "\n");
    EXPECT_TRUE(fs::exists(dir_.file("r/recibos.pdf")));

    ASSERT_EQ(Run({"bank", db, "--password", "clave", "--out", dir_.file("banco.csv"), "--xsl",
                   "DispersionCSV"}),
              0)
        << err_;
    EXPECT_NE(testsupport::ReadFile(dir_.file("banco.csv"))
                  .find("PE\xD1"
                        "A LOPEZ, MARIA"),
              std::string::npos)
        << "the bank's Windows-1252";
    ASSERT_EQ(Run({"sua", db, "--password", "clave", "--from", "1997-01-01", "--to", "1997-01-31",
                   "--dir", dir_.path(), "--only-workers"}),
              0)
        << err_;
    EXPECT_EQ(testsupport::ReadFile(dir_.file("TRABAJA.TXT")).size(), 2u * 166);

    ASSERT_EQ(Run({"close", db, "--password", "clave", "--pay-form", "q"}), 0) << err_;
    EXPECT_NE(out_.find("Periodo cerrado. Ahora: periodo 02"), std::string::npos) << out_;
    EXPECT_EQ(Run({"close", db, "--password", "clave", "--pay-form", "q"}), 1);
    EXPECT_NE(err_.find("No se a procesado la Nómina de : q"), std::string::npos) << err_;
}

TEST_F(Paycli, UsageHelpAndWorkgroups) {
    EXPECT_EQ(Run({}), 2);
    EXPECT_NE(err_.find("paycli help COMANDO"), std::string::npos);
    ASSERT_EQ(Run({"help", "run"}), 0);
    EXPECT_EQ(out_.rfind("uso: paycli run BASE --pay-form F", 0), 0u) << out_;
    EXPECT_EQ(Run({"nada"}), 2);
    EXPECT_EQ(Run({"run"}), 2) << "no database";
    EXPECT_EQ(Run({"run", dir_.file("no.mdb"), "--pay-form"}), 2) << "an option without its value";

    const std::string wg = dir_.file("System.mdw");
    ASSERT_EQ(Run({"workgroup", "create", wg, "--password", "adm"}), 0) << err_;
    ASSERT_EQ(Run({"workgroup", "add", wg, "juan", "--password", "jpw"}), 0) << err_;
    ASSERT_EQ(Run({"workgroup", "refuse", wg, "juan", "paydeskOpcion8"}), 0) << err_;
    ASSERT_EQ(Run({"workgroup", "refuse", wg, "juan", "nomEmpresa", "--write"}), 0) << err_;
    ASSERT_EQ(Run({"workgroup", "list", wg}), 0) << err_;
    EXPECT_NE(out_.find("juan -paydeskopcion8 -escribir:nomempresa"), std::string::npos) << out_;
}

// Every refusal of an argument names it, its value and what is expected, in
// Spanish, with exit status 2; no library's own words reach the clerk.
TEST_F(Paycli, BadArgumentsAreNamed) {
    const std::string db = dir_.file("e.mdb");
    ASSERT_EQ(Run({"create", db, "--password", "clave", "--year", "2025"}), 0) << err_;
    ASSERT_EQ(Run({"import-workers", db,
                   Write("t.csv",
                         "TrabID,Nombre,PercBase,SalDiaInt,FeIngreso\n1,ANA,300,315,2024-01-01\n"),
                   "--password", "clave"}),
              0)
        << err_;
    ASSERT_EQ(Run({"run", db, "--password", "clave", "--pay-form", "q"}), 0) << err_;
    struct Case {
        std::vector<std::string> words;
        int rc;
        const char* says;
    };
    const std::string pw = "--password", key = "clave";
    const Case cases[] = {
        {{"create", dir_.file("x.mdb"), "--year", "2025x"},
         2,
         "--year 2025x: se esperaba un número entero de 1990 a 2099"},
        {{"create", dir_.file("x.mdb"), "--foo", "1"},
         2,
         "la opción --foo no existe para 'create'"},
        {{"status", db, pw, key, pw, key}, 2, "la opción --password está repetida"},
        {{"run", db, pw, key}, 2, "falta --pay-form"},
        {{"run", db, pw, key, "--pay-form", "x"},
         2,
         "--pay-form x: la empresa no tiene esa forma de pago; tiene q (Quincena), s (Semana)"},
        {{"listing", db, pw, key, "--kind", "trabajadores", "--fields", "SDI"},
         2,
         "--fields SDI: el código debe ser un número"},
        {{"listing", db, pw, key, "--kind", "concepto", "--concept", "abc"},
         2,
         "--concept abc: se esperaba un número entero de 1 a 300"},
        {{"listing", db, pw, key, "--kind", "pydfijas", "--items", "x"},
         2,
         "--items x: se esperaba un número entero de 0 a 2"},
        {{"listing", db, pw, key, "--kind", "otro"},
         2,
         "--kind otro: se esperaba uno de nomina, distribucion"},
        {{"sua", db, pw, key, "--from", "2025-02-30", "--to", "2025-03-01"},
         2,
         "--from 2025-02-30: no es una fecha válida"},
        {{"sua", db, pw, key, "--from", "2025-02-01", "--to", "2025-02-28", "--dir",
          dir_.file("no-existe")},
         2,
         "la carpeta no existe"},
        {{"bank", db, pw, key, "--out", dir_.file("b.txt"), "--xsl", "NoExiste"},
         2,
         "--xsl NoExiste: No existe la hoja de estilo 'NoExiste'; hay: DispersionCSV, "
         "DispersionFija"},
        {{"bank", db, pw, key, "--out", dir_.file("b.txt"), "--bank", "NADA"},
         1,
         "Ningún trabajador tiene el banco 'NADA'"},
        {{"sdi", db, pw, key, "--pay-form", "q", "--date", "31/31/2025"},
         2,
         "--date 31/31/2025: no es una fecha válida"},
        {{"tax-tables", db, pw, key, "--load", "1800"}, 2, "--load 1800: se esperaba un número"},
        {{"tax-tables", db, pw, key, "--load", "2031"},
         2,
         "no hay tablas de impuestos de ese año (Impuestos2031.txt)"},
        {{"receipts", db, pw, key, "--pdf", dir_.file("r.txt")},
         2,
         "el nombre debe terminar en .pdf"},
        {{"words", "abc"}, 2, "IMPORTE abc: se esperaba un número"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.words), c.rc) << c.words[0] << " " << err_;
        EXPECT_NE(err_.find(c.says), std::string::npos) << err_;
        for (const char* internal : {"stoi", "std::", "basic_string", "Subíndice"})
            EXPECT_EQ(err_.find(internal), std::string::npos) << err_;
    }
    EXPECT_FALSE(fs::exists(dir_.file("b.txt"))) << "a refused bank file is not written";
}

TEST_F(Paycli, TheDemo) {
    ASSERT_EQ(Run({"demo", dir_.file("demo")}), 0) << err_;
    EXPECT_NE(out_.find("LISTADO DE NOMINA"), std::string::npos);
    EXPECT_NE(out_.find("NETO A PAGAR"), std::string::npos);
    EXPECT_NE(out_.find("24 recibos: " + dir_.file("demo") + "/recibos.pdf"), std::string::npos)
        << out_;
    EXPECT_TRUE(fs::exists(dir_.file("demo/recibos.pdf")));
    ASSERT_EQ(Run({"status", dir_.file("demo/demo.mdb"), "--password", "demo"}), 0);
    EXPECT_NE(out_.find("Quincena (q): periodo 02 del 16/ene/2025"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Semana (s): periodo 01 del 01/ene/2025"), std::string::npos) << out_;
    // The close posted the fortnight's voucher the README shows.
    ASSERT_EQ(Run({"ledger", dir_.file("demo/demo.mdb"), "vouchers", "--password", "demo"}), 0)
        << err_;
    EXPECT_NE(out_.find("Póliza 1  15/01/2025  NOMINA  Quincena No.: 01 Del 01/ene/25 Al "
                        "15/ene/25"),
              std::string::npos)
        << out_;
    EXPECT_NE(out_.find("2200-0001-000-000 NOMINA POR PAGAR                                  "
                        "245,429.24"),
              std::string::npos)
        << out_;
    // The IMSS forms of its hires.
    ASSERT_EQ(Run({"imss", dir_.file("demo/demo.mdb"), "--password", "demo", "--form", "02",
                   "--pdf", dir_.file("afil02.pdf"), "--date", "2000-01-01"}),
              0)
        << err_;
    EXPECT_NE(out_.find(" formas AFIL02 en " + dir_.file("afil02.pdf")), std::string::npos) << out_;
    EXPECT_TRUE(fs::exists(dir_.file("afil02.pdf")));
    EXPECT_EQ(Run({"imss", dir_.file("demo/demo.mdb"), "--password", "demo", "--form", "05",
                   "--pdf", dir_.file("x.pdf"), "--date", "2000-01-01"}),
              2);
    EXPECT_NE(err_.find("--form 05: se esperaba uno de 02, 03, 04"), std::string::npos) << err_;
}
