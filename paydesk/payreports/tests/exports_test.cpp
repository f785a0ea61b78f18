// The files that leave the system (the SUA files and the bank dispersion)
// and the receipts' pages, on each database kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "payreports/bancos.h"
#include "payreports/recibos.h"
#include "payreports/sua.h"
#include "sysfuncs/error.h"
#include "sysfuncs/format.h"
#include "sysfuncs/strings.h"
#include "sysfuncs/textcodec.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"
#include "testsupport/tempdir.h"

using payreports::BankOptions;
using payreports::CBancos;
using payreports::CRecibos;
using payreports::CSUA;
using payreports::ReceiptOptions;
using payreports::SuaOptions;
using sysfuncs::Date;
using sysfuncs::Variant;
using testsupport::ErrorOf;

namespace {

using testsupport::Shell;

// The records of a file (CR LF ends), as UTF-8.
Lines Records(const std::string& path) {
    const std::string text = testsupport::ReadFile(path);
    Lines out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        out.push_back(sysfuncs::Cp1252ToUtf8(text.substr(at, end - at)));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return out;
}

// A form engine that keeps every printed page's values.
class Pages : public payreports::FormTarget {
  public:
    explicit Pages(int slots) : slots_(slots) {}
    void ValueField(const std::string& key, const Variant& value) override {
        current_[key] = value.IsNull() || value.IsEmpty() ? "" : value.ToString();
    }
    int FieldCount(const std::string& name) const override { return name == "CveP" ? slots_ : 0; }
    void PrintForm() override { pages.push_back(current_); }
    void CleanValue() override { current_.clear(); }
    void EndDoc() override { ++docs; }
    std::vector<std::map<std::string, std::string>> pages;
    int docs = 0;

  private:
    int slots_;
    std::map<std::string, std::string> current_;
};

}  // namespace

class Exports : public PayrollTest {
  protected:
    void SetUp() override {
        PayrollTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("UPDATE nomEmpresa SET Nombre = 'PAPELERA DEL NORTE', RegIMSS = 'Y12-34567-10-8'");
    }
    void Person(int id, const std::string& name, const std::string& fields) {
        Exec("UPDATE nomTrabajadores SET Nombre = " + init_->FN().Quotes(name) +
             (fields.empty() ? "" : ", " + fields) + " WHERE TrabID = " + std::to_string(id));
    }
    std::string D(int y, int m, int d) {
        return init_->FN().FormatDBFecha(Date::FromYMD(y, m, d)).ToString();
    }
    testsupport::TempDir out_;
};

TEST_P(Exports, BankDispersion) {
    Accumulate("150");
    Worker(1, "q", "100");  // 1,500 earned
    Item(1, 150, 1, "5000", "200.50");
    Person(1, "PEÑA LOPEZ MARIA",
           "BancoNombre = 'BANORTE', BancoNoCta = '072-180-001', NoRFC = "
           "'PELM800101AB1', CURP = 'PELM800101MDFXXX01'");
    Worker(2, "q", "80");             // 1,200 earned
    Item(2, 150, 1, "5000", "1200");  // net 0: left out
    Person(2, "RUIZ SOTO JUAN", "BancoNombre = 'BANORTE'");
    Worker(3, "q", "10");  // 150 earned
    Person(3, "ABREGO DIAZ LUIS", "BancoNombre = 'BBVA', BancoNoCta = '012180015'");
    Worker(4, "s", "50");  // another pay form: no results here
    Person(4, "ZAPATA CRUZ ANA", "BancoNombre = 'BBVA'");
    Process("q");

    const std::string sheets = std::string(PAYDESK_RESOURCES) + "/Default/BancosNom";
    const auto list = CBancos::StyleSheets(sheets);
    ASSERT_EQ(list.size(), 2u);
    CBancos b;
    b.INIT(init_);
    b.Today(Date::FromYMD(1997, 1, 16));
    EXPECT_EQ(b.Bancos(), (Lines{"(Todos)", "BANORTE", "BBVA"}));
    BankOptions o;
    o.styleSheet = sheets + "/DispersionCSV.xsl";
    o.output = out_.file("banco.csv");
    const std::string xml = b.Documento(o);
    EXPECT_NE(xml.find("<Trabajadores NombreEmpresa=\"PAPELERA DEL NORTE\" FormaPago=\"Quincena\" "
                       "Periodo=\"1\" FechaInicioPeriodo=\"1997-01-01\" "
                       "FechaFinPeriodo=\"1997-01-15\" FechaDeHoy=\"1997-01-16\" "
                       "FechaPago=\"1997-01-15\">"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("TrabID=\"000001\" Nombre=\"PEÑA LOPEZ MARIA\" NoRFC=\"PELM800101AB1\" "
                       "NoIMSS=\"\" CURP=\"PELM800101MDFXXX01\" BancoNombre=\"BANORTE\" "
                       "BancoNoCta=\"072-180-001\" Neto=\"1299.50\" Nombres=\"MARIA\" "
                       "ApellidoPaterno=\"PEÑA\" ApellidoMaterno=\"LOPEZ\""),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("000002"), std::string::npos) << "net 0 is left out";
    EXPECT_EQ(xml.find("000004"), std::string::npos) << "no results in this pay form";
    EXPECT_LT(xml.find("ABREGO"), xml.find("PEÑA")) << "in name order";
    b.Generar(o);
    // Windows-1252, as the sheet declares; paid on the period's pay date.
    EXPECT_EQ(testsupport::ReadFile(o.output),
              std::string("Cuenta,Importe,Beneficiario,RFC,CURP,Referencia,Fecha\r\n"
                          "012180015,150.00,\"ABREGO DIAZ LUIS\",,,NOMINA Quincena 1 000003,"
                          "1997-01-15\r\n"
                          "072180001,1299.50,\"PE\xD1"
                          "A LOPEZ MARIA\",PELM800101AB1,PELM800101MDFXXX01,"
                          "NOMINA Quincena 1 000001,1997-01-15\r\n"));
    // Nothing with accounts and amounts is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_.path()),
                            std::filesystem::directory_iterator()),
              1);
    // The document through xsltproc gives the same file.
    std::ofstream(out_.file("doc.xml")) << xml;
    EXPECT_EQ(Shell("xsltproc '" + o.styleSheet + "' '" + out_.file("doc.xml") + "'") + "\r\n",
              testsupport::ReadFile(o.output));

    o.styleSheet = sheets + "/DispersionFija.xsl";
    o.banco = "banorte";  // any case
    o.output = out_.file("banco.txt");
    o.fechaPago = Date::FromYMD(1997, 1, 14);
    b.Generar(o);
    const Lines fixed = Records(o.output);
    ASSERT_EQ(fixed.size(), 3u);
    EXPECT_EQ(fixed[0],
              "HNOMINAPAPELERA DEL NORTE                      19970114000001000000000129950" +
                  std::string(44, ' '));
    EXPECT_EQ(fixed[1], "D000001000000000072180001000000000129950PEÑA LOPEZ MARIA" +
                            std::string(24, ' ') + "PELM800101AB1NOM000001" + std::string(18, ' '));
    EXPECT_EQ(fixed[2], "T000001000000000129950" + std::string(98, ' '));
    for (const auto& r : fixed)
        EXPECT_EQ(sysfuncs::Utf8Length(r), 120u) << r;

    // Every shipped sheet writes the encoding it declares.
    for (const auto& sheet : list) {
        const std::string text = testsupport::ReadFile(sheet);
        const auto at = text.find("<xsl:output");
        const std::string declared = sysfuncs::Lower(text.substr(
            text.find("encoding=\"", at) + 10,
            text.find('"', text.find("encoding=\"", at) + 10) - text.find("encoding=\"", at) - 10));
        o.styleSheet = sheet;
        o.banco = "BANORTE";
        o.output = out_.file("enc.txt");
        b.Generar(o);
        const std::string bytes = testsupport::ReadFile(o.output);
        ASSERT_TRUE(declared == "windows-1252" || declared == "iso-8859-1") << sheet << declared;
        EXPECT_NE(bytes.find("PE\xD1"
                             "A"),
                  std::string::npos)
            << sheet;
        EXPECT_EQ(bytes.find("\xC3\x91"), std::string::npos) << sheet;
    }

    // A bank no worker has, a sheet that does not exist: refused by name.
    o.banco = "HSBC";
    EXPECT_EQ(ErrorOf([&] { b.Generar(o); }).Description(),
              "Ningún trabajador tiene el banco 'HSBC'; los bancos son: BANORTE, BBVA");
    o.banco = "(Todos)";
    // A company sheet of its own: a name still picks exactly its sheet.
    const std::string own = out_.file("BancosNom");
    std::filesystem::create_directories(own + "/Default");
    for (const auto& sheet : list)
        std::filesystem::copy_file(
            sheet, own + "/Default/" + std::filesystem::path(sheet).filename().string());
    std::filesystem::copy_file(sheets + "/DispersionCSV.xsl", own + "/MiBanco.xsl");
    EXPECT_EQ(CBancos::StyleSheet(own, "DispersionFija"), own + "/Default/DispersionFija.xsl");
    EXPECT_EQ(CBancos::StyleSheet(own, "MiBanco.xsl"), own + "/MiBanco.xsl");
    EXPECT_EQ(CBancos::StyleSheets(own),
              (Lines{own + "/MiBanco.xsl", own + "/Default/DispersionCSV.xsl",
                     own + "/Default/DispersionFija.xsl"}));
    EXPECT_EQ(
        ErrorOf([&] { CBancos::StyleSheet(own, "NoExiste"); }).Description(),
        "No existe la hoja de estilo 'NoExiste'; hay: MiBanco, DispersionCSV, DispersionFija");

    // A style sheet may not write files.
    const std::string evil = out_.file("evil.xsl");
    std::ofstream(evil)
        << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
           "<xsl:template match=\"/\"><exsl:document href=\""
        << out_.file("escrito.txt")
        << "\"><xsl:text>x</xsl:text></exsl:document></xsl:template></xsl:stylesheet>";
    o.styleSheet = evil;
    o.output = out_.file("otro.txt");
    EXPECT_NE(ErrorOf([&] { b.Generar(o); }).Number(), 0);
    EXPECT_FALSE(std::filesystem::exists(out_.file("escrito.txt")));
    EXPECT_FALSE(std::filesystem::exists(o.output)) << "a failed transformation writes nothing";

    // No style sheet in a folder: its Default subfolder is offered.
    std::filesystem::create_directories(out_.file("hojas/Default"));
    std::filesystem::copy_file(sheets + "/DispersionCSV.xsl", out_.file("hojas/Default/A.xsl"));
    EXPECT_EQ(CBancos::StyleSheets(out_.file("hojas")), (Lines{out_.file("hojas/Default/A.xsl")}));
    EXPECT_EQ(ErrorOf([&] { CBancos::StyleSheets(out_.file("nada")); }).Number(), 1);
    o.output = "";
    EXPECT_EQ(ErrorOf([&] { b.Generar(o); }).Description(), "Debe alimentar un nombre de archivo");
}

TEST_P(Exports, SuaRecords) {
    Exec("INSERT INTO nomCateg (CatID, Descripcion, PerBase, SDI) VALUES ('OP', 'OPERADOR', 0, 0)");
    // 1: permanent, a name of particles, dashes in the NSS, a salary change, an
    // incapacity and 20 days of absence in February.
    Worker(1, "q", "100", Date::FromYMD(1990, 5, 7));
    Person(1, "ÑUÑEZ DE LA FUENTE MARIA DE LOS ANGELES",
           "NoIMSS = '12-34-56-7890-1', NoRFC = 'NUFM-900101', SalDiaInt = 123.45, Categoria = "
           "'OP', UnidMedicoFam = '01234', CP = '64000', Sexo = 'f', FechaNac = " +
               D(1975, 3, 9));
    Exec(
        "INSERT INTO nomPyDFijas (TrabID, Concepto, Folio, Saldo, Abono, Frecuencia, SigPeriodo, "
        "PendXApl, SaldoInic, PeriodoInic, FeInicio, Referencia) VALUES (1, 262, 5, 150, 0, 1, 1, "
        "0, 150.5, 1, " +
        D(1997, 2, 10) + ", '')");
    Exec(
        "INSERT INTO nomPyDFijas (TrabID, Concepto, Folio, Saldo, Abono, Frecuencia, SigPeriodo, "
        "PendXApl, SaldoInic, PeriodoInic, FeInicio, Referencia) VALUES (1, 201, 1, 3, 0, 1, 1, "
        "0, 3, 1, " +
        D(1997, 2, 20) + ", 'AB123456')");
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (1, 202, 2, 20)");
    Exec(
        "UPDATE nomPyDFijas SET SaldoInic = 123.45 WHERE TrabID = 1 AND Concepto = 262 AND "
        "Folio = 1");                                            // the SDI of its hiring
    Exec("UPDATE nomProceso SET CveProc = 102 WHERE ID = 'q'");  // February's close pending
    // 2: a termination and a re-hire inside the range; an INFONAVIT credit.
    Worker(2, "q", "100", Date::FromYMD(1997, 2, 17));
    Person(2, "PEREZ SOTO JUAN",
           "NoIMSS = '11111111111', SalDiaInt = 200, FeSeparacion = " + D(1997, 2, 5) +
               ", NoInfonavit = '1234567890'");
    Item(2, 112, 1, "0", "250.75");
    Exec("UPDATE nomPyDFijas SET SaldoInic = 200 WHERE TrabID = 2 AND Concepto = 262");
    // 3: hired inside the range by the program (no separation date).
    Worker(3, "s", "100", Date::FromYMD(1997, 2, 12));
    Person(3, "LOPEZ RUIZ ANA", "NoIMSS = '22222222222', SalDiaInt = 105.20, PtaEvt = 'e'");
    Exec("DELETE FROM nomPyDFijas WHERE TrabID = 3");  // its first records date its hiring
    // 4: separated inside the range.
    Worker(4, "q", "100", Date::FromYMD(1990, 1, 1), 1, "D1", false);
    Person(4, "SOTO GIL LUIS",
           "NoIMSS = '33333333333', SalDiaInt = 90, FeSeparacion = " + D(1997, 2, 21));
    // 5: separated before the range: nothing.
    Worker(5, "q", "100", Date::FromYMD(1990, 1, 1), 1, "D1", false);
    Person(5, "VEGA MAR EVA", "NoIMSS = '44444444444', FeSeparacion = " + D(1997, 1, 10));

    SuaOptions o;
    o.inicial = Date::FromYMD(1997, 2, 1);
    o.final = Date::FromYMD(1997, 2, 28);
    o.trabajadores = out_.file("TRABAJA.TXT");
    o.movimientos = out_.file("MOVIMIEN.TXT");
    o.afiliatorios = out_.file("AFILIA.TXT");
    CSUA s;
    s.INIT(init_);
    EXPECT_EQ(s.FinDeMes(), "Es Fin de Mes de Quincena");
    s.Generar(o);
    const std::string reg = "Y1234567108";
    EXPECT_EQ(Records(o.movimientos),
              (Lines{
                  // In name order (Ñ after N, before P). 1, period by period:
                  // absences (14 at most) from the start; the change; the
                  // incapacity, then the rest of the absences.
                  reg + "12345678901" + "11" + "01021997" + std::string(8, ' ') + "09" + "0012345",
                  reg + "12345678901" + "07" + "10021997" + std::string(8, ' ') + "00" + "0015050",
                  reg + "12345678901" + "12" + "20021997" + "AB123456" + "03" + "0015050",
                  reg + "12345678901" + "11" + "10021997" + std::string(8, ' ') + "05" + "0015050",
                  // 2: termination, re-hire.
                  reg + "11111111111" + "02" + "05021997" + std::string(8, ' ') + "00" + "0000000",
                  reg + "11111111111" + "08" + "17021997" + std::string(8, ' ') + "00" + "0020000",
                  // 4: separated inside the range.
                  reg + "33333333333" + "02" + "21021997" + std::string(8, ' ') + "00" + "0000000",
              }));
    // The new worker reaches the workers file, with its affiliation data.
    const Lines workers = Records(o.trabajadores);
    ASSERT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers[0], reg + "22222222222" + std::string(13, ' ') + std::string(18, ' ') +
                              payreports::Pad("LOPEZ$RUIZ$ANA", 50) + "20" + "12021997" +
                              "0010520" + payreports::Pad("s3", 17) + std::string(10, ' ') +
                              "01011996100000000");
    EXPECT_EQ(Records(o.afiliatorios).size(), 1u);

    // Only workers and affiliation data: everyone, inactive ones included.
    o.soloTrabajadores = true;
    o.construccion = true;
    std::filesystem::remove(o.movimientos);
    s.Generar(o);
    EXPECT_FALSE(std::filesystem::exists(o.movimientos));
    const Lines all = Records(o.trabajadores);
    ASSERT_EQ(all.size(), 5u);
    for (const auto& r : all)
        EXPECT_EQ(sysfuncs::Utf8Length(r), 164u) << r;
    const std::string& maria = all[1];  // LOPEZ, ÑUÑEZ, PEREZ, SOTO, VEGA
    EXPECT_EQ(maria.substr(11, 11), "12345678901") << "dashes removed";
    EXPECT_EQ(maria.substr(22, 13), "NUFM900101   ");
    EXPECT_EQ(sysfuncs::Utf8Substr(maria, 53, 50),
              payreports::Pad("ÑUÑEZ$DE LA FUENTE$MARIA DE LOS ANGELES", 50))
        << "padded to 50";
    EXPECT_EQ(sysfuncs::Utf8Substr(maria, 113, 7), "0012345") << "123.45 x 100";
    const std::string juan = all[2];
    EXPECT_EQ(sysfuncs::Utf8Substr(juan, 137, 27), "123456789001031997202507500")
        << "credit, the day after the range, the discount x 10000";
    EXPECT_EQ(sysfuncs::Utf8Substr(all[0], 103, 1), "3") << "a construction temporary";
    const Lines afil = Records(o.afiliatorios);
    ASSERT_EQ(afil.size(), 5u);
    EXPECT_EQ(sysfuncs::Utf8Substr(afil[1], 162, 7), "6400034") << "postal code, UMF 4-5";
    EXPECT_EQ(sysfuncs::Utf8Substr(afil[1], 194, 10), "09/03/1975");
    EXPECT_EQ(sysfuncs::Utf8Substr(afil[1], 229, 21), "FOPERADOR       0120 ");
    // Windows-1252 bytes.
    EXPECT_NE(testsupport::ReadFile(o.trabajadores)
                  .find("\xD1U\xD1"
                        "EZ"),
              std::string::npos);

    o.inicial = Date::FromYMD(1997, 3, 1);
    EXPECT_EQ(ErrorOf([&] { s.Generar(o); }).Description(),
              "Los rangos de las fechas no están correctos");
    o.inicial = Date::FromYMD(1997, 2, 1);
    o.afiliatorios = "";
    EXPECT_EQ(ErrorOf([&] { s.Generar(o); }).Description(), "Debe alimentar un nombre de archivo");
}

// A small company's April 2024 as the SUA program reads it, byte for byte:
// wages rounded to the cent, a re-hire whose incapacity came before his
// termination, records period by period (incapacities, then absences),
// absences of the month asked and on their day although June's close is
// pending, names split with their particles, the CURP, and Windows-1252
// text in upper case without accents (Ñ kept).
TEST_P(Exports, SuaFilesOfAPastMonth) {
    Exec("UPDATE nomProceso SET CveProc = 106 WHERE ID = 'q'");  // June pending
    auto item = [&](int trab, int con, int folio, const char* saldo, const std::string& date,
                    const char* ref) {
        Exec(
            "INSERT INTO nomPyDFijas (TrabID, Concepto, Folio, Saldo, Abono, Frecuencia, "
            "SigPeriodo, PendXApl, SaldoInic, PeriodoInic, FeInicio, Referencia) VALUES (" +
            std::to_string(trab) + ", " + std::to_string(con) + ", " + std::to_string(folio) +
            ", " + saldo + ", 0, 1, 1, 0, " + saldo + ", 1, " + date + ", '" + ref + "')");
    };
    // 1: an SDI of 327.8356 raised on 15 April to 431.8685; absences: one
    // day without a day (the accumulators' 3 less the 2 of 8 April), and
    // June's 5 that do not belong to April.
    Worker(1, "q", "300", Date::FromYMD(2020, 1, 6));
    Person(1, "MONTES DE OCA VILLASEÑOR JOSÉ GUADALUPE",
           "NoIMSS = '12-34-56-7890-3', SalDiaInt = 431.8685");
    Exec("DELETE FROM nomPyDFijas WHERE TrabID = 1");
    item(1, 262, 1, "327.8356", D(2024, 1, 1), "");
    item(1, 262, 2, "431.8685", D(2024, 4, 15), "");
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (1, 202, 4, 3)");
    Exec("INSERT INTO nomAcum (TrabID, Concepto, Mes, Acum) VALUES (1, 202, 6, 5)");
    Exec("INSERT INTO nomFaltas (TrabID, Concepto, Fecha, Dias) VALUES (1, 202, " + D(2024, 4, 8) +
         ", 2)");
    Exec("INSERT INTO nomFaltas (TrabID, Concepto, Fecha, Dias) VALUES (1, 202, " + D(2024, 6, 3) +
         ", 5)");
    // 2: separated on 10 April, hired again on the 22nd; an incapacity of 3
    // days from the 3rd, while he was still employed.
    Worker(2, "q", "250", Date::FromYMD(2024, 4, 22));
    Person(2, "PEREZ SOTO JUAN",
           "NoIMSS = '11111111113', SalDiaInt = 250, FeSeparacion = " + D(2024, 4, 10));
    Exec("DELETE FROM nomPyDFijas WHERE TrabID = 2");
    item(2, 201, 1, "3", D(2024, 4, 3), "XY000001");
    // 3: hired on 5 April: the workers and affiliation files.
    Worker(3, "q", "300", Date::FromYMD(2024, 4, 5));
    Person(3, "ÁVILA NÚÑEZ MARÍA JOSÉ",
           "NoIMSS = '22222222226', NoRFC = 'AINM-900315-AB1', CURP = 'AINM900315MGTVXR07', "
           "SalDiaInt = 300, NombrePadre = 'JOSÉ ÁVILA', NombreMadre = 'ROSA NÚÑEZ', Direccion1 "
           "= 'AV. JUÁREZ 10', Direccion2 = 'CENTRO', CP = '37000', CiudadEdo = 'LEÓN, GTO.', "
           "Sexo = 'f', FechaNac = " +
               D(1990, 3, 15) + ", LugarNac = 'GUANAJUATO', UnidMedicoFam = '05312'");
    Exec("DELETE FROM nomPyDFijas WHERE TrabID = 3");

    SuaOptions o;
    o.inicial = Date::FromYMD(2024, 4, 1);
    o.final = Date::FromYMD(2024, 4, 30);
    o.trabajadores = out_.file("TRABAJA.TXT");
    o.movimientos = out_.file("MOVIMIEN.TXT");
    o.afiliatorios = out_.file("AFILIA.TXT");
    CSUA s;
    s.INIT(init_);
    s.Generar(o);
    const std::string reg = "Y1234567108", b8(8, ' ');
    auto file = [](const Lines& records) {
        std::string out;
        for (const auto& r : records)
            out += sysfuncs::Utf8ToCp1252(r) + "\r\n";
        return out;
    };
    EXPECT_EQ(testsupport::ReadFile(o.movimientos),
              file({
                  // ÁVILA first (Á sorts with A), but only its hire, in the
                  // workers file. MONTES DE OCA: the day-less absence at the
                  // period's start, the one of 8 April, the raise.
                  reg + "12345678903" + "11" + "01042024" + b8 + "01" + "0032784",
                  reg + "12345678903" + "11" + "08042024" + b8 + "02" + "0032784",
                  reg + "12345678903" + "07" + "15042024" + b8 + "00" + "0043187",
                  // PEREZ: the incapacity while employed, the termination,
                  // the re-hire.
                  reg + "11111111113" + "12" + "03042024" + "XY000001" + "03" + "0025000",
                  reg + "11111111113" + "02" + "10042024" + b8 + "00" + "0000000",
                  reg + "11111111113" + "08" + "22042024" + b8 + "00" + "0025000",
              }));
    EXPECT_EQ(
        testsupport::ReadFile(o.trabajadores),
        file({reg + "22222222226" + "AINM900315AB1" + "AINM900315MGTVXR07" +
              payreports::Pad("AVILA$NUÑEZ$MARIA JOSE", 50) + "1" + "0" + "05042024" + "0030000" +
              payreports::Pad("q3", 17) + std::string(10, ' ') + "01011996100000000"}));
    EXPECT_EQ(
        testsupport::ReadFile(o.afiliatorios),
        file({reg + "22222222226" + payreports::Pad("JOSE AVILA", 50) +
              payreports::Pad("ROSA NUÑEZ", 50) + payreports::Pad("AV. JUAREZ 10 CENTRO", 40) +
              "37000" + "12" + payreports::Pad("LEON, GTO.", 25) + "15/03/1990" +
              payreports::Pad("GUANAJUATO", 25) + "F" + std::string(15, ' ') + "053" + "0 "}));
    EXPECT_NE(testsupport::ReadFile(o.trabajadores)
                  .find("NU\xD1"
                        "EZ"),
              std::string::npos)
        << "Ñ as the one byte 0xD1";
}

TEST_P(Exports, ReceiptPages) {
    Accumulate("30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 150, 160");
    Worker(1, "q", "100");
    // Eleven more earnings: 12 in all, with 3 deductions.
    for (int c = 30; c <= 40; ++c)
        Movement(1, c, "0", "10");
    Item(1, 150, 1, "1000", "100");
    Item(1, 160, 1, "500", "50");
    Exec(
        "INSERT INTO nomImpISPTM (LimInferior, LimSuperior, CuotaFija, PctExedente) VALUES "
        "(0.01, 999999, 0, 10)");
    // 2: an earning with balances pushes the deduction beside it down.
    Worker(2, "q", "80");
    Item(2, 61, 1, "1000", "300");  // a loan given (concepts 61..70): earning with balances
    Item(2, 150, 1, "1000", "100");
    Accumulate("61");
    // 3: net pay 1,234.70.
    Worker(3, "q", "0");
    Movement(3, 1, "0", "1234.70");
    Exec("UPDATE nomTrabajadores SET Nombre = 'ZZ' WHERE TrabID = 3");
    Process("q");

    CRecibos r;
    r.INIT(init_);
    Pages pages(10);
    ReceiptOptions o;
    o.texto = "Gracias";
    EXPECT_EQ(r.Imprimir(pages, o), 3);
    EXPECT_EQ(pages.docs, 1);
    {
        // Mailed, each worker's pages make a message of their own.
        Pages mailed(10);
        std::vector<std::string> devices;
        payreports::OneWorkerPerMail perWorker(
            mailed, [&](const std::string& d) { devices.push_back(d); }, "ReciboNom");
        EXPECT_EQ(r.Imprimir(perWorker, o), 3);
        EXPECT_EQ(mailed.docs, 4);
        EXPECT_EQ(devices,
                  (std::vector<std::string>{"SENDTO:ReciboNom-000001", "SENDTO:ReciboNom-000001-2",
                                            "SENDTO:ReciboNom-000002", "SENDTO:ReciboNom-000003"}))
            << "worker 1's second page is an image of its own";
        EXPECT_EQ(mailed.pages.size(), 4u);
    }
    ASSERT_EQ(pages.pages.size(), 4u);
    const auto& first = pages.pages[0];
    EXPECT_EQ(first.at("Total"), "Continua...");
    EXPECT_EQ(first.at("TrabID"), "000001");
    EXPECT_EQ(first.at("Periodo"), "01");
    EXPECT_EQ(first.at("FeInicio"), "01/ene/97");
    EXPECT_EQ(first.at("CveP(1)"), "01");
    EXPECT_EQ(first.at("Dias(1)"), "15");
    EXPECT_EQ(first.at("CveD(1)"), "01") << "101 shows as 01";
    EXPECT_EQ(first.count("CveP(11)"), 0u);
    EXPECT_EQ(first.count("Texto"), 0u) << "the comment goes on the receipt's last page only";
    const auto& second = pages.pages[1];
    EXPECT_EQ(second.at("TrabID"), "000001") << "the header again";
    EXPECT_EQ(second.at("CveP(1)"), "39");
    EXPECT_EQ(second.at("CveP(2)"), "40");
    EXPECT_EQ(second.count("CveP(3)"), 0u) << "no line of the first page is left over";
    EXPECT_EQ(second.count("CveD(1)"), 0u);
    // 1,610 earned; 161.00 of tax (10% of 3,110 shared by the 0.0354 of
    // gross earnings), 100 and 50 of loans.
    EXPECT_EQ(second.at("Total"), "1,299.00");
    EXPECT_EQ(second.at("Texto"), "Gracias");

    const auto& pushed = pages.pages[2];  // worker 2: 61 with balances, then 101
    EXPECT_EQ(pushed.at("CveP(1)"), "01");
    EXPECT_EQ(pushed.at("CveP(2)"), "61");
    EXPECT_EQ(pushed.at("SaldoAnterior(2)"), "1,000.00");
    EXPECT_EQ(pushed.count("CveD(2)"), 0u) << "not on the balance fields of the loan";
    EXPECT_EQ(pushed.at("CveD(1)"), "01");
    EXPECT_EQ(pushed.at("CveD(3)"), "50") << "the loan payment pushed below";

    const auto& cash = pages.pages[3];  // worker 3: 1,234.70 less taxes
    EXPECT_EQ(cash.at("NombreTrab"), "ZZ");
    // 1,234.70 - 10% of 2,469.40 / 2 = 1,111.23; breakdown in exact decimals.
    EXPECT_EQ(cash.at("Total"), "1,111.23");
    EXPECT_EQ(cash.at("Moneda(1)"), "5");
    EXPECT_EQ(cash.at("Moneda(2)"), "1");
    EXPECT_EQ(cash.at("Moneda(5)"), "1");
    EXPECT_EQ(cash.at("Moneda(8)"), "1");
    EXPECT_EQ(cash.at("Moneda(10)"), "1");
    EXPECT_EQ(cash.at("Moneda(9)"), "0") << "every count, 0 where none goes";
    EXPECT_EQ(cash.at("Moneda(3)"), "0");
    EXPECT_EQ(cash.at("TotalLetra"), "(UN MIL CIENTO ONCE PESOS 23/100 M.N.)");

    const auto breakdown = payreports::CashBreakdown(sysfuncs::Currency::Parse("1234.70").value(),
                                                     payreports::ReceiptDenominations());
    EXPECT_EQ(breakdown, (std::vector<int>{6, 0, 0, 1, 1, 0, 2, 0, 1, 1}));
    EXPECT_EQ(payreports::CashBreakdown(sysfuncs::Currency::Parse("-5").value(),
                                        payreports::ReceiptDenominations()),
              std::vector<int>(10, 0));

    Pages test(10);
    r.Prueba(test);
    ASSERT_EQ(test.pages.size(), 3u);
    EXPECT_EQ(test.pages[0], test.pages[2]);
    EXPECT_EQ(test.pages[0].at("TrabID"), "999999");
    EXPECT_EQ(test.pages[0].at("NombreTrab"), std::string(40, 'X'));
    // Every field of the form shows on the test print.
    for (const char* key : {"NombreEmpresa", "Dir1Empresa", "RFCEmpresa", "IMSSEmpresa", "Periodo",
                            "FeInicio", "FeFinal", "Texto", "TotalP", "Total", "Moneda(1)"})
        EXPECT_FALSE(test.pages[0][key].empty()) << key;
}

PAYDESK_BOTH_KINDS(Exports);
