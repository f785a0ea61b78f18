// The SAT's schemas and transform, offline: a payroll receipt validates as
// xmllint finds it, its original string is xsltproc's, and each kind of
// mistake is named with its line.
#include "payreports/cfdi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sysfuncs/error.h"
#include "sysfuncs/strings.h"
#include "testsupport/tempdir.h"

namespace {

const std::string kSat = std::string(PAYDESK_RESOURCES) + "/sat";
const std::string kSample = std::string(PAYREPORTS_TESTDATA) + "/cfdi_nomina.xml";

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a command writes on its standard output, and its exit status.
std::pair<std::string, int> Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int rc = ::pclose(p);
    return {out, WEXITSTATUS(rc)};
}

TEST(SatEsquemas, AReceiptValidatesAndGivesTheSatsOriginalString) {
    const payreports::CSatEsquemas sat(kSat);
    const std::string xml = Read(kSample);
    EXPECT_EQ(sat.Validar(xml), std::vector<std::string>{});
    testsupport::TempDir dir;
    std::ofstream(dir.file("todo.xsd")) << sat.EsquemaConjunto();
    const auto lint = Shell("xmllint --noout --nonet --schema '" + dir.file("todo.xsd") + "' '" +
                            kSample + "' 2>&1");
    EXPECT_EQ(lint.second, 0) << lint.first;

    const std::string cadena = sat.CadenaOriginal(xml);
    EXPECT_EQ(cadena.substr(0, 40), "||4.0|NQ|2025010101|2025-01-15T18:00:00|");
    EXPECT_NE(cadena.find("|Pago de nómina|"), std::string::npos);
    const auto xslt =
        Shell("xsltproc '" + sat.Transformacion() + "' '" + kSample + "' 2>/dev/null");
    ASSERT_EQ(xslt.second, 0);
    EXPECT_EQ(cadena, xslt.first);
}

TEST(SatEsquemas, EachMistakeIsNamedWithItsLine) {
    const payreports::CSatEsquemas sat(kSat);
    const std::string xml = Read(kSample);
    struct Case {
        const char* from;
        const char* to;
        const char* says;
    } cases[] = {
        {" ClaveEntFed=\"GUA\"", "", "ClaveEntFed"},
        {"ClaveEntFed=\"GUA\"", "ClaveEntFed=\"GTO\"", "ClaveEntFed"},
        {"TipoPercepcion=\"019\"", "TipoPercepcion=\"007\"", "TipoPercepcion"},
        {"NoCertificado=\"30001000000500003416\"", "NoCertificado=\"123\"", "NoCertificado"},
        {"ClaveProdServ=\"84111505\"", "ClaveProdServ=\"84111506\"", "ClaveProdServ"},
        {"Moneda=\"MXN\"", "Moneda=\"USD\"", "Moneda"},
        {"Curp=\"XEXX010101HNEXXXA4\"", "Curp=\"XEXX\"", "Curp"},
    };
    for (const Case& c : cases) {
        const std::string bad = sysfuncs::ReplaceAll(xml, c.from, c.to);
        ASSERT_NE(bad, xml) << c.from;
        const auto problems = sat.Validar(bad);
        ASSERT_FALSE(problems.empty()) << c.from;
        EXPECT_NE(problems.front().find(c.says), std::string::npos) << problems.front();
        EXPECT_EQ(problems.front().rfind("línea ", 0), 0u) << problems.front();
    }
    const auto notXml = sat.Validar("<cfdi:Comprobante");
    ASSERT_EQ(notXml.size(), 1u);
    EXPECT_NE(notXml[0].find("no es XML"), std::string::npos);
    EXPECT_THROW(sat.CadenaOriginal("nada"), sysfuncs::Error);
}

TEST(SatEsquemas, AFolderWithoutTheFilesIsRefused) {
    testsupport::TempDir dir;
    try {
        payreports::CSatEsquemas sat(dir.path());
        ADD_FAILURE();
    } catch (const sysfuncs::Error& e) {
        EXPECT_EQ(e.Number(), 53);
        EXPECT_NE(e.Description().find("cfdv40.xsd"), std::string::npos) << e.Description();
    }
}

}  // namespace

// The sample company's first fortnight: every worker's receipt is valid for
// the SAT's schemas and adds up to what the run paid him.
#include "commands.h"
#include "payengine/nomina.h"
#include "testsupport/company.h"

namespace {

TEST(ReciboCFDI, TheSampleFortnightGivesAValidReceiptPerWorker) {
    testsupport::CompanyFiles files;
    const std::string connect = files.NewKeyedCompany();
    auto init = testsupport::CompanyFiles::Open(connect);
    paycli::FillDemo(init, files.Resources());
    payengine::CNomina n;
    n.INIT(init);
    n.ProcesoPreparar();
    n.Procesar("q");
    const payreports::CSatEsquemas sat(kSat);
    payreports::CReciboCFDI r;
    r.INIT(init);
    const auto workers = r.Trabajadores("q");
    ASSERT_EQ(workers.size(), 24u);
    testsupport::TempDir dir;
    std::ofstream(dir.file("todo.xsd")) << sat.EsquemaConjunto();
    for (long id : workers) {
        const std::string xml = r.Construir("q", id, "2025-01-15T18:00:00");
        EXPECT_EQ(sat.Validar(xml), std::vector<std::string>{}) << id << "\n" << xml;
        // Net pay: perceptions and other payments less deductions.
        auto rs = init->DBO().OpenRS(
            "SELECT SUM(CASE WHEN Concepto <= 100 THEN Valor ELSE -Valor END) FROM nomNominaq "
            "WHERE TrabID = " +
            std::to_string(id) + " AND Concepto BETWEEN 1 AND 200");
        const double net = rs->Fields(0).ToDouble();
        const auto at = xml.find(" Total=\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NEAR(std::stod(xml.substr(at + 8)), net, 0.011) << id;
        if (id == workers.front()) {
            std::ofstream(dir.file("uno.xml")) << xml;
            const auto lint = Shell("xmllint --noout --nonet --schema '" + dir.file("todo.xsd") +
                                    "' '" + dir.file("uno.xml") + "' 2>&1");
            EXPECT_EQ(lint.second, 0) << lint.first;
        }
    }
}

TEST(ReciboCFDI, WhatIsMissingIsNamed) {
    testsupport::CompanyFiles files;
    const std::string connect = files.NewKeyedCompany();
    auto init = testsupport::CompanyFiles::Open(connect);
    paycli::FillDemo(init, files.Resources());
    payengine::CNomina n;
    n.INIT(init);
    n.ProcesoPreparar();
    n.Procesar("q");
    payreports::CReciboCFDI r;
    r.INIT(init);
    const long id = r.Trabajadores("q").front();
    const std::string w = " WHERE TrabID = " + std::to_string(id);
    struct Case {
        std::string sql, says;
    } cases[] = {
        {"UPDATE nomTrabajadores SET CURP = ''" + w, "no tiene CURP"},
        {"UPDATE nomTrabajadores SET CPFiscal = ''" + w, "código postal de su domicilio fiscal"},
        {"UPDATE nomConceptos SET SatTipo = '' WHERE ID = 1", "el concepto 1 (Sueldo)"},
        {"UPDATE nomConceptos SET SatTipo = 'D001' WHERE ID = 1", "tipo del SAT de percepción"},
        {"UPDATE nomEmpresa SET RegimenFiscal = ''", "La empresa no tiene régimen fiscal"},
    };
    for (const Case& c : cases) {
        init->DBO().BeginTrans();
        init->DBO().Execute(c.sql);
        try {
            r.Construir("q", id, "2025-01-15T18:00:00");
            ADD_FAILURE() << c.sql;
        } catch (const sysfuncs::Error& e) {
            EXPECT_NE(e.Description().find(c.says), std::string::npos) << e.Description();
        }
        init->DBO().RollBack();
    }
    EXPECT_NO_THROW(r.Construir("q", id, "2025-01-15T18:00:00"));
}

}  // namespace
