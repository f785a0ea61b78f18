// The migration of a small old company into a new one on both database
// kinds, compared table by table with what the old files hold; the damaged
// and missing variants stop (or go on) as they must.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "payupgrade/oldfile.h"
#include "payupgrade/upgrade.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "testsupport/company_test.h"
#include "testsupport/oldcompany.h"

namespace {

using testsupport::OldCompany;

// Each test works on an old company written afresh under root_ and on the target database that the
// base class supplies. A test first alters either side or a member, then calls Upgrade, and then
// reads rows back through Table or Value. Upgrade takes root_, control_ and oldTaxTables_ as they
// stand at the call, so changes made later have no effect on it.
class Migrate : public testsupport::CompanyTest {
  protected:
    void SetUp() override {
        CompanyTest::SetUp();
        root_ = files_.Dir().file("zarvo");
        control_ = OldCompany::Write(root_);
    }
    // Runs a migration; the error's description, "" when it went through.
    std::string Upgrade() {
        // A fresh CUpgrade for each call, so a second migration in the same test takes over
        // nothing from the first but what lies in the database and the files.
        payupgrade::CUpgrade u;
        u.INIT(init_);
        u.DrvPath(control_);
        // Old paths on drive C resolve below the temporary root, so the test never needs a real
        // drive.
        u.Drives({{'C', root_}});
        u.OldTaxTables(oldTaxTables_);
        try {
            u.Upgrade();
        } catch (const sysfuncs::Error& e) {
            // EXPECT rather than ASSERT: a fatal assertion needs a function returning void, and
            // the description must still reach the caller when the source is wrong.
            EXPECT_EQ(e.Source(), "nomUpgrade");
            return e.Description();
        }
        // Reached only when nothing was thrown. After a failed run summary_ still holds the result
        // of the last good one.
        summary_ = u.Result();
        return "";
    }
    // Rows with dates as yyyy-mm-dd and amounts as plain decimals.
    std::vector<std::string> Table(const std::string& sql) {
        // Each row becomes one string with a bar after every field, so a NULL reads "NULL|" and an
        // empty text just "|". The order of rows is the query's own; a query without ORDER BY is
        // used where a single row is expected.
        std::vector<std::string> out;
        for (auto rs = Db().OpenRS(sql); !rs->IsEOF(); rs->MoveNext()) {
            std::string row;
            for (int c = 0; c < rs->FieldCount(); ++c) {
                const sysfuncs::Variant v = rs->Fields(c);
                std::string s;
                // NULL is tested before the types so that it never reaches a conversion. Currency
                // and Double share one path, so an amount compares alike whichever of the two a
                // database returns.
                if (v.IsNull())
                    s = "NULL";
                else if (v.type() == sysfuncs::Variant::Type::Date)
                    s = sysfuncs::Format(v, "yyyy-mm-dd");
                else if (v.type() == sysfuncs::Variant::Type::Currency ||
                         v.type() == sysfuncs::Variant::Type::Double)
                    s = v.ToCurrency().ToString();
                else
                    s = v.ToString();
                row += s + "|";
            }
            out.push_back(row);
        }
        return out;
    }
    std::string Path(const std::string& name) { return root_ + "/" + name; }
    std::string Workers() { return Value("SELECT COUNT(*) FROM nomTrabajadores").ToString(); }

    std::string root_, control_;
    // On by default; the test that keeps the company's own tax tables turns it off before calling
    // Upgrade.
    bool oldTaxTables_ = true;
    payupgrade::Summary summary_;
};

TEST_P(Migrate, EveryTableHoldsTheOldCompany) {
    // A row that must go: the migration replaces the workers.
    Exec("INSERT INTO nomTrabajadores (TrabID, Nombre) VALUES (7, 'DE ANTES')");
    // Read before the migration, because concept 0 must come out with the value the new company
    // already had.
    const std::string acum0 = Value("SELECT Acum FROM nomConceptos WHERE ID = 0").ToString();
    // Both start from 'n', so the 's' expected of concept 1 below can only come from the
    // migration.
    Exec("UPDATE nomConceptos SET Acum = 'n' WHERE ID IN (1, 3)");
    ASSERT_EQ(Upgrade(), "");
    using V = std::vector<std::string>;
    EXPECT_EQ(Table("SELECT Nombre, Direccion1, Direccion2, Ciudad, CPostal, Telefono1, RFC, "
                    "RegEdo, Representante, SalMinReg, SalMinAnual, CalcRU, Redondeo FROM "
                    "nomEmpresa"),
              V({"MAQUILAS DEL NORTE SA|AV. JUáREZ 100|CENTRO|MONTERREY, N.L.|64000|8181818181|"
                 "MNO850101AB1|EDO-123|PEÑA SOTO ANA|278.8|101762|n|0.5|"}));
    EXPECT_EQ(
        Table("SELECT ID, FeIniAn, FeFinAn, AnIMSS, NProc, FeFin1, FeFin2, Factor, SalMinMes, "
              "AjAnual, DiasAjAn, ConNormal FROM nomProceso ORDER BY ID"),
        V({"q|2025-01-01|2025-12-31|2025|7|2025-01-15|2025-01-31|2|8364|s|15|10|",
           "s|2025-01-01|2025-12-31|2025|10|1997-01-15|1997-01-31|4.33|8364|s|15|10|"}));
    EXPECT_EQ(
        Table("SELECT ID, Descripcion, Acum FROM nomConceptos WHERE ID <= 3 ORDER BY ID"),
        V({"0|NO USAR|" + acum0 + "|", "1|SUELDO|s|", "2|BORRADO|s|", "3|PRIMA DOMINICAL|n|"}))
        << "field 2 of 1 to 3 sets Acum, any other leaves it";
    EXPECT_EQ(Table("SELECT CatID, Descripcion, PerBase, SDI FROM nomCateg WHERE CatID IN "
                    "('OP1', 'SUP') ORDER BY CatID"),
              V({"OP1|OPERADOR|350|366.5|", "SUP|SUPERVISOR|600|628.4|"}));
    EXPECT_EQ(Table("SELECT ID, Formula FROM nomFormulas ORDER BY ID"),
              V({"1|PB*DT|", "2||", "3|SI(FA>0,PB*FA,0)|"}));
    EXPECT_EQ(Table("SELECT ID, Formula FROM nomFormIMSS ORDER BY ID"), V({"1|PB*1.0452|"}));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM nomImpISPTM").ToString(), "18");
    EXPECT_EQ(Table("SELECT * FROM nomImpISPTA ORDER BY LimInferior"),
              V({"0.01|8952.49|0|1.92|", "8952.5|75984.55|171.88|6.4|"}));
    EXPECT_EQ(Table("SELECT * FROM nomImpISPTMS"), V({"0.01|100|0|1|"}));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM nomImpISPTAS").ToString(), "0");
    EXPECT_EQ(Table("SELECT * FROM nomImpCREDM"), V({"0.01|1768.96|407.02|"}));

    // Worker 103's address stops at 30 characters, the one text counted in cutTexts. Worker 104
    // has no sex, address or postcode and a NULL birth date: the one counted in withoutPersonal.
    // Its PtaEvt "x" is kept as it is and counted in oddCodes.
    EXPECT_EQ(Table("SELECT TrabID, FPago, Nombre, Depto, Categoria, Turno, PtaEvt, PercBase, "
                    "SalDiaInt, Activo, FeIngreso, FeSeparacion, Sexo, Direccion1, CP, FechaNac, "
                    "PercBaseAnt, SalDiaIntAnt, Telefono FROM nomTrabajadores ORDER BY TrabID"),
              V({"101|q|GARCÍA LÓPEZ JUAN|ADM|OP1|1|p|350|366.5|s|2020-01-15|NULL|m|"
                 "CALLE 1|64000|1980-01-01|340|356|NULL|",
                 "102|q|PEÑA RUIZ MARÍA|ADM|OP1|1|e|350|366.5|s|2020-01-15|NULL|f|CALLE 2|"
                 "64000|1980-01-01|340|356|NULL|",
                 "103|s|SOTO VEGA LUIS|ADM|OP1|1|p|350|366.5|n|2020-01-15|NULL|m|"
                 "CALLE 3 CON UN NOMBRE MUY LARG|64000|1980-01-01|340|356|NULL|",
                 "104|s|RAMOS PAZ EVA|ADM|OP1|1|x|350|366.5|s|2020-01-15|NULL|||"
                 "|NULL|340|356|NULL|"}));
    EXPECT_EQ(Table("SELECT TrabID, Concepto, Folio, Saldo, Abono, Frecuencia, SigPeriodo, "
                    "SaldoInic, PeriodoInic, FeInicio, Referencia FROM nomPyDFijas"),
              V({"101|71|1|5000|500|1|7|6000|5|2025-03-01|PRESTAMO|"}));
    // Eleven rows, the number the checks after later migrations rely on. Months without an amount
    // have no row: worker 101 goes from month 2 to month 4 for concept 1.
    EXPECT_EQ(Table("SELECT TrabID, Concepto, Mes, Acum FROM nomAcum ORDER BY TrabID, Concepto, "
                    "Mes"),
              V({"101|1|1|7500|", "101|1|2|7600|", "101|1|4|3800|", "101|180|2|12.5|",
                 "101|181|4|345.67|", "102|1|1|4000|", "102|201|4|-12.5|", "103|1|1|2100|",
                 "103|1|2|2250|", "103|1|3|1100|", "104|182|3|20|"}));
    EXPECT_EQ(Table("SELECT Tmov, FPago, TrabID, Concepto, DepMov, CatMov, Tiempo, Valor FROM "
                    "nomMovimientos ORDER BY TrabID, Concepto"),
              V({"v|q|101|5|ADM|OP1|0|250|", "t|q|101|10|||2|0|", "v|s|103|5|||0|80|"}));

    EXPECT_EQ(summary_.workers, 4);
    EXPECT_EQ(summary_.withoutPersonal, 1);
    EXPECT_EQ(summary_.skippedOrphans, 2);  // a fixed item and an accumulator of worker 999
    EXPECT_EQ(summary_.duplicateMovements, 1);
    EXPECT_EQ(summary_.summedAccumulators, 1);
    EXPECT_EQ(summary_.cutTexts, 1);
    EXPECT_EQ(summary_.oddCodes, 1);  // PtaEvt "x"
    // The report is joined into one text, so the checks below can look for fragments and print the
    // whole of it when one is absent.
    const std::string lines = [&] {
        std::string all;
        for (const std::string& l : summary_.Lines())
            all += l + "\n";
        return all;
    }();
    EXPECT_NE(lines.find("nomacq03.dbf"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Direccion1 recortado a 30"), std::string::npos) << lines;

    // A second migration into the same company gives the same tables.
    ASSERT_EQ(Upgrade(), "");
    EXPECT_EQ(Workers(), "4");
    // OP1 and SUP exist from the first run, so this time both count as updated.
    EXPECT_EQ(summary_.categoriesUpdated, 2);
    // Still the eleven rows listed above: the second run replaces the accumulators and does not
    // add to them.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM nomAcum").ToString(), "11");
}

// Every case damages a newly written company in one way. The migration must then fail with a
// description containing the case's message, and the target must look as it did before the call,
// which shows that the checks come ahead of the first write.
TEST_P(Migrate, DamagedAndMissingFilesStopBeforeAnyChange) {
    struct Case {
        const char* what;
        std::function<void(const std::string& root)> damage;
        const char* message;
    } cases[] = {
        {"missing control file",
         [](const std::string& r) { std::filesystem::remove(r + "/EMP/zarvo001.drv"); },
         "No se encontró el archivo de control"},
        {"missing workers",
         [](const std::string& r) { std::filesystem::remove(r + "/DAT/nomcatdb.dbf"); },
         "No se encontro Trabajadores: nomcatdb.dbf"},
        {"missing personal data",
         [](const std::string& r) { std::filesystem::remove(r + "/DAT/nomgendb.dbf"); },
         "No se encontro Trabajadores: nomgendb.dbf"},
        {"missing text file",
         [](const std::string& r) { std::filesystem::remove(r + "/TAB/nomtbimc.txt"); },
         "nomtbimc.txt"},
        {"truncated data file",
         [](const std::string& r) {
             // The header is left alone while the file loses its last 30 bytes, so the two no
             // longer agree.
             const auto p = r + "/DAT/nompyddb.dbf";
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 30);
         },
         "nompyddb.dbf está dañado"},
        {"record 1 missing",
         [](const std::string& r) { OldCompany::Delete(r + "/TAB/nomtbsmm", 1); },
         "nomtbsmm.dbf no tiene el registro 1"},
        {"old format",
         [](const std::string& r) {
             // Version "1x": a 2048-byte header of 20-byte field descriptors.
             std::string h(2048, '\0');
             h[0] = '1', h[1] = '0', h[18] = 3, h[22] = 1;
             // The first descriptor begins at byte 24 with the name, ended by the zeros the string
             // was filled with. Its offsets 16 and 17, bytes 40 and 41 of the file, are set on the
             // next line.
             std::memcpy(&h[24], "NUMERO", 6);
             h[24 + 16] = 'n', h[24 + 17] = 3;
             OldCompany::Text(r + "/DAT/nomamvdb.dbf", h);
             // The key file belonged to the data just overwritten; it goes too, so that the data
             // file's format is what the migration meets.
             std::filesystem::remove(r + "/DAT/nomamvtm.idx");
         },
         "nomamvdb.dbf es del formato 1.x"},
        {"field code missing",
         [](const std::string& r) {
             // Relies on "norm" being the last field Smm returns. If another were added after it,
             // pop_back would drop the wrong one and the expected message would not come.
             auto fields = OldCompany::Smm();
             fields.pop_back();  // no "norm"
             std::filesystem::remove(r + "/TAB/nomtbsmm.dbf");
             OldCompany::File(r + "/TAB/nomtbsmm", fields, "", "", {{{"sdmr", "100"}}});
         },
         "nomtbsmm.dbf no tiene el campo norm"},
        {"wrong tax line",
         [](const std::string& r) { OldCompany::Text(r + "/TAB/nomtbimc.txt", "1,2\r\n"); },
         "nomtbimc.txt, línea 1: se esperaban 3 números"},
        {"duplicate lower limit",
         [](const std::string& r) {
             OldCompany::Text(r + "/TAB/nomtbima.txt", "1,2,3,4\r\n1,5,6,7\r\n");
         },
         "nomtbima.txt, línea 2: el límite inferior 1 ya está en la tabla"},
    };
    for (const Case& c : cases) {
        // Starting from an empty folder keeps the damage of one case out of the next.
        std::filesystem::remove_all(root_);
        control_ = OldCompany::Write(root_);
        // The previous case left its worker 7 behind, as its migration was refused. Deleting first
        // gives exactly one known row for the count below.
        Exec("DELETE FROM nomTrabajadores");
        Exec("INSERT INTO nomTrabajadores (TrabID, Nombre) VALUES (7, 'DE ANTES')");
        c.damage(root_);
        const std::string why = Upgrade();
        // If the migration went through, why is empty and the search fails as well, so this also
        // catches a case that was not refused. EXPECT lets the remaining cases run, and c.what
        // tells which one failed.
        EXPECT_NE(why.find(c.message), std::string::npos) << c.what << ": " << why;
        // The marker worker and the company's name are both still in place: neither the workers
        // nor the company row were touched.
        EXPECT_EQ(Workers(), "1") << c.what;
        EXPECT_EQ(Value("SELECT Nombre FROM nomEmpresa").ToString(), "Empresa Nueva") << c.what;
    }
}

// Several defects at once that must not stop the migration: two broken key files, a deleted record
// and upper-case file names. The data files stay whole, so every record can still be reached
// without its key, and each broken key file must leave a note in the summary.
TEST_P(Migrate, DamagedKeyFilesAndOddRecordsStillMigrate) {
    // nomgendb's key file broken: personal data found by a record-order scan.
    {
        // Opening for reading and writing keeps the contents, so only the eight bytes from offset
        // 514 change; opening for output alone would empty the file.
        std::fstream k(Path("DAT/nomgendb.idx"), std::ios::in | std::ios::out | std::ios::binary);
        k.seekp(512 + 2);
        const char junk[8] = {'\x7f', '\x7f', '\x7f', '\x7f', '\x7f', '\x7f', '\x7f', '\x7f'};
        k.write(junk, sizeof junk);
    }
    // A deleted concept in the middle: later names keep their numbers.
    OldCompany::Delete(Path("TAB/nomtbpyd"), 3);
    // Forty movements over several leaves whose first leaf points back at
    // itself: walked in key order it would never end.
    std::vector<OldCompany::Record> moves;
    // Concepts 1 to 40 for one worker give forty different keys, so none is dropped as a duplicate
    // and the count at the end must be exactly 40.
    for (int c = 1; c <= 40; ++c)
        moves.push_back(OldCompany::Move("v", "q", "101", std::to_string(c), "", "", "0", "1"));
    std::filesystem::remove(Path("DAT/nomamvdb.dbf"));
    std::filesystem::remove(Path("DAT/nomamvtm.idx"));
    // The 256 is the block size of the key file and must agree with the factor used for the offset
    // below.
    OldCompany::File(Path("DAT/nomamvdb"), OldCompany::Mov(), "nomamvtm", "ntr+conc", moves, 'd',
                     256);
    {
        std::fstream k(Path("DAT/nomamvtm.idx"), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char first[4];
        k.seekg(10);
        k.read(reinterpret_cast<char*>(first), 4);
        // Four bytes from offset 10, lowest first, give the number of the first leaf: 03 00 00 00
        // is 3, whose link to the next leaf then lies at 3 * 256 + 6 = 774.
        const long leaf = first[0] | first[1] << 8 | first[2] << 16 | first[3] << 24;
        // With 0 the write below would land at byte 6 of the file's first block and damage
        // something other than a leaf.
        ASSERT_GT(leaf, 0);
        // The leaf's own number goes into its link, which makes the chain a loop of one.
        k.seekp(leaf * 256 + 6);
        k.write(reinterpret_cast<const char*>(first), 4);
    }
    // Upper-case names as a DOS copy leaves them.
    std::filesystem::rename(Path("DAT/nomamvdb.dbf"), Path("DAT/NOMAMVDB.DBF"));
    std::filesystem::rename(Path("DAT/nomamvtm.idx"), Path("DAT/NOMAMVTM.IDX"));
    // Taken before the migration, since concept 2 must keep whatever name the target had.
    const std::string second =
        Value("SELECT Descripcion FROM nomConceptos WHERE ID = 2").ToString();
    ASSERT_EQ(Upgrade(), "");
    // Row 1 is worker 102. The right sex and address show that the scan matched personal data to
    // its worker and did not simply take the next record.
    EXPECT_EQ(Table("SELECT TrabID, Sexo, Direccion1 FROM nomTrabajadores ORDER BY TrabID")[1],
              "102|f|CALLE 2|");
    EXPECT_EQ(summary_.withoutPersonal, 1);
    // Records count from 1 and concepts from 0, so the deleted record 3 is concept 2. Concept 3
    // must still get its name from record 4 and not move down by one.
    EXPECT_EQ(Table("SELECT ID, Descripcion FROM nomConceptos WHERE ID IN (2, 3) ORDER BY ID"),
              std::vector<std::string>({"2|" + second + "|", "3|PRIMA DOMINICAL|"}))
        << "the deleted record leaves concept 2 as it was";
    // All forty once each: the looping leaf neither repeated movements nor cut them short.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM nomMovimientos").ToString(), "40");
    std::string notes;
    for (const std::string& n : summary_.notes)
        notes += n + "\n";
    // The notes name the data file, not the key file that is broken, and in lower case even for
    // the one renamed to NOMAMVDB.DBF.
    EXPECT_NE(notes.find("nomgendb.dbf: índice dañado"), std::string::npos) << notes;
    EXPECT_NE(notes.find("nomamvdb.dbf: índice dañado"), std::string::npos) << notes;
}

// The first migration brings in worker 101, so that a row of nomTrabContab can refer to him. The
// second would have to replace that worker; it must stop with the table's name and leave the
// workers and accumulators of the first run in place.
TEST_P(Migrate, RowsOfTheTargetThatHoldItsWorkersStop) {
    ASSERT_EQ(Upgrade(), "");
    Exec("INSERT INTO nomTrabContab (TrabID, Concepto, KontraID) VALUES (101, 1, '1101')");
    const std::string why = Upgrade();
    EXPECT_NE(why.find("nomTrabContab"), std::string::npos) << why;
    EXPECT_EQ(Workers(), "4");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM nomAcum").ToString(), "11") << "nothing deleted";
}

TEST_P(Migrate, TheCompanysTaxTablesStayUnlessTheOldOnesAreAskedFor) {
    const auto before = Table("SELECT * FROM nomImpISPTM ORDER BY LimInferior");
    // With an empty table the comparison at the end would hold even if the migration had wiped it.
    ASSERT_FALSE(before.empty());
    oldTaxTables_ = false;
    std::filesystem::remove(Path("TAB/nomtbimc.txt"));  // not needed then
    ASSERT_EQ(Upgrade(), "");
    EXPECT_EQ(Table("SELECT * FROM nomImpISPTM ORDER BY LimInferior"), before);
    EXPECT_EQ(Workers(), "4");
}

TEST_P(Migrate, ATargetOfAnOlderSchemaIsRefused) {
    // One below the current number, whatever that is, so the test stays valid when the schema's
    // version rises.
    Exec("UPDATE nomEmpresa SET Version = Version - 1");
    const std::string why = Upgrade();
    EXPECT_NE(why.find("versión anterior"), std::string::npos) << why;
    EXPECT_EQ(Value("SELECT Nombre FROM nomEmpresa").ToString(), "Empresa Nueva");
}

// TEST_P bodies need parameters to run; this line supplies the database kinds for every test of
// the fixture above.
PAYDESK_BOTH_KINDS(Migrate);

// The same kind of damage seen from OldFile itself, without a database. Here the loop spans two
// leaves, so comparing a leaf's link with its own number would not be enough to notice it.
TEST(OldFileWalk, ALoopingLeafChainEndsWithAnErrorNamingTheFile) {
    testsupport::TempDir dir;
    std::vector<OldCompany::Record> moves;
    for (int c = 1; c <= 40; ++c)
        moves.push_back(OldCompany::Move("v", "q", "7", std::to_string(c), "", "", "0", "1"));
    OldCompany::File(dir.file("mov"), OldCompany::Mov(), "movidx", "ntr+conc", moves, 'd', 256);
    {
        // The second leaf points back at the first.
        std::fstream k(dir.file("movidx.idx"), std::ios::in | std::ios::out | std::ios::binary);
        unsigned char first[4], next[4];
        k.seekg(10);
        k.read(reinterpret_cast<char*>(first), 4);
        const long leaf = first[0] | first[1] << 8 | first[2] << 16 | first[3] << 24;
        k.seekg(leaf * 256 + 6);
        k.read(reinterpret_cast<char*>(next), 4);
        // The link at offset 6 of the first leaf gives the second. A value above 0 confirms that
        // the forty keys did not fit in one leaf.
        const long second = next[0] | next[1] << 8 | next[2] << 16 | next[3] << 24;
        ASSERT_GT(second, 0);
        // The chain now runs first, second, first and so on without end.
        k.seekp(second * 256 + 6);
        k.write(reinterpret_cast<const char*>(first), 4);
    }
    payupgrade::OldFile f(dir.file("mov"), "mov");
    // The key file still opens; Check then reports the damage as a text, while Walk raises it as
    // an error.
    ASSERT_TRUE(f.UseIndex("movidx"));
    EXPECT_NE(f.Check(), "");
    int seen = 0;
    try {
        f.Walk([&](int32_t) { ++seen; });
        ADD_FAILURE() << "the walk ended as if whole after " << seen;
    } catch (const sysfuncs::Error& e) {
        EXPECT_NE(e.Description().find("mov.dbf está dañado"), std::string::npos)
            << e.Description();
    }
    // The walk may hand out records before it notices the loop, but no more than the forty the
    // file holds.
    EXPECT_LE(seen, 40);
}

}  // namespace
