// The IMSS affiliation forms on each database kind: the shipped form files
// name every key, and hires, salary changes and terminations are printed
// one form each through the print-forms engine's PDF printer, each form
// starting from the file's own marks.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "formprint/printerforms.h"
#include "payreports/imss.h"
#include "testsupport/errors.h"
#include "testsupport/payroll_test.h"

using payreports::CFormasIMSS;
using payreports::FormaIMSS;
using sysfuncs::Date;
using testsupport::Shell;

namespace {

// What the filler gave each form, marks starting as the files have them.
class Forms : public payreports::FormTarget {
  public:
    void ValueField(const std::string& key, const sysfuncs::Variant& value) override {
        current_[key] = value.IsNull() ? "" : value.ToString();
    }
    int FieldCount(const std::string&) const override { return 0; }
    void PrintForm() override { printed.push_back(current_); }
    void CleanValue() override {
        current_.clear();
        for (const char* m :
             {"Planta", "Eventual", "SexoFemenino", "SexoMasculino", "Fijo", "Variable", "Mixto"})
            current_[m] = "X";
    }
    void EndDoc() override {}
    std::vector<std::map<std::string, std::string>> printed;

  private:
    std::map<std::string, std::string> current_;
};

// The marks of a form that still show.
std::string Marks(const std::map<std::string, std::string>& form,
                  const std::vector<const char*>& marks) {
    std::string out;
    for (const char* m : marks)
        if (form.count(m) && form.at(m) == "X") out += std::string(out.empty() ? "" : " ") + m;
    return out;
}
const std::vector<const char*> kHireMarks = {"Planta", "Eventual", "SexoFemenino", "SexoMasculino"};
const std::vector<const char*> kChangeMarks = {"Planta", "Eventual", "Fijo", "Variable", "Mixto"};

}  // namespace

class Imss : public PayrollTest {
  protected:
    void SetUp() override {
        PayrollTest::SetUp();
        if (HasFatalFailure()) return;
        Exec(
            "UPDATE nomEmpresa SET Nombre = 'PAPELERA DEL NORTE SA DE CV', RegIMSS = "
            "'Y12-34567-10-8', Representante = 'LUIS GARZA', PuestoRep = 'GERENTE'");
        Exec(
            "INSERT INTO nomCateg (CatID, Descripcion, PerBase, SDI) VALUES ('OPE', 'Operador', 0, "
            "0)");
        Worker(1, "q", "300", Date::FromYMD(2025, 2, 3));
        Worker(2, "q", "300", Date::FromYMD(2024, 1, 1));
        Exec(
            "UPDATE nomTrabajadores SET Nombre = 'MUÑOZ ÁVILA JOSÉ', PtaEvt = 'p', Sexo = 'm', "
            "Categoria = 'OPE', SalDiaInt = 320.5, SalDiaIntAnt = 300 WHERE TrabID = 1");
        Exec(
            "UPDATE nomTrabajadores SET Nombre = 'PEREZ LUNA ANA', PtaEvt = 'e', Sexo = 'f', "
            "MotivoBaja = 'RENUNCIA' WHERE TrabID = 2");
        Exec("UPDATE nomTrabajadores SET FeSeparacion = " +
             init_->FN().FormatDBFecha(sysfuncs::Variant(Date::FromYMD(2025, 3, 15))).ToString() +
             " WHERE TrabID = 2");
    }
    CFormasIMSS Filler() {
        CFormasIMSS f;
        f.INIT(init_);
        return f;
    }
    void Change(int trab, Date when, const char* sdi, const char* ref, int folio) {
        Exec(
            "INSERT INTO nomPyDFijas (TrabID, Concepto, Folio, Saldo, Abono, Frecuencia, "
            "SigPeriodo, PendXApl, SaldoInic, PeriodoInic, FeInicio, Referencia) VALUES (" +
            std::to_string(trab) + ", 262, " + std::to_string(folio) + ", 0, 0, 0, 0, 0, " + sdi +
            ", 0, " + init_->FN().FormatDBFecha(sysfuncs::Variant(when)).ToString() + ", '" + ref +
            "')");
    }
};

TEST_P(Imss, HiresChangesAndTerminations) {
    payreports::ImssOptions o;
    o.fecha = Date::FromYMD(2025, 1, 1);
    Forms hires;
    EXPECT_EQ(Filler().Imprimir(hires, FormaIMSS::kAlta, o), 1) << "worker 2 was hired before";
    const auto& h = hires.printed.at(0);
    EXPECT_EQ(h.at("ApellidoPaterno"), "MUÑOZ");
    EXPECT_EQ(h.at("Nombre"), "JOSÉ");
    EXPECT_EQ(h.at("SDI"), "320.50");
    EXPECT_EQ(h.at("FeIngresoDia") + h.at("FeIngresoMes") + h.at("FeIngresoAA"), "030225");
    EXPECT_EQ(h.at("Categoria"), "Operador");
    EXPECT_EQ(h.at("Representante"), "LUIS GARZA");
    EXPECT_EQ(Marks(h, kHireMarks), "Planta SexoMasculino");
    o.fecha = Date::FromYMD(2026, 1, 1);
    Forms none;
    EXPECT_EQ(Filler().Imprimir(none, FormaIMSS::kAlta, o), 0) << "a date after every hire";

    // Two changes since the date: the older one is the newer one's previous wage.
    // The hire's own salary record is the first.
    Exec(
        "UPDATE nomPyDFijas SET SaldoInic = 320.5, Referencia = 'fF=1.0000' WHERE TrabID = 1 "
        "AND Concepto = 262");
    Change(1, Date::FromYMD(2025, 4, 1), "350", "vF=0.9000", 12);
    Change(1, Date::FromYMD(2025, 6, 1), "360", "mF=0.8500", 13);
    o.fecha = Date::FromYMD(2025, 3, 1);
    o.representante = "ANA RUIZ";
    Forms changes;
    EXPECT_EQ(Filler().Imprimir(changes, FormaIMSS::kCambio, o), 2);
    EXPECT_EQ(changes.printed[0].at("SDI"), "350.00");
    EXPECT_EQ(changes.printed[0].at("SDIAnterior"), "320.50");
    EXPECT_EQ(Marks(changes.printed[0], kChangeMarks), "Planta Variable")
        << "the marks start afresh";
    EXPECT_EQ(changes.printed[1].at("SDIAnterior"), "350.00");
    EXPECT_EQ(Marks(changes.printed[1], kChangeMarks), "Planta Mixto");
    EXPECT_EQ(changes.printed[1].at("Representante"), "ANA RUIZ");

    Forms gone;
    EXPECT_EQ(Filler().Imprimir(gone, FormaIMSS::kBaja, o), 1);
    EXPECT_EQ(gone.printed[0].at("Motivo"), "RENUNCIA");
    EXPECT_EQ(gone.printed[0].at("FeSepDia") + gone.printed[0].at("FeSepMes"), "1503");

    o.from = "9";
    o.to = "2";
    EXPECT_EQ(testsupport::ErrorOf([&] {
                  Forms f;
                  Filler().Imprimir(f, FormaIMSS::kAlta, o);
              }).Description(),
              "El rango es incorrecto");
}

// Each shipped form names every key of its form and prints on paper.
TEST_P(Imss, TheShippedFormsOnPaper) {
    const std::set<std::string> common = {"IMSS",
                                          "IMSSEmpresa",
                                          "RFC",
                                          "ApellidoPaterno",
                                          "ApellidoMaterno",
                                          "Nombre",
                                          "NombreEmpresa",
                                          "DireccionEmpresa",
                                          "CiudadEmpresa",
                                          "Representante",
                                          "Puesto"};
    const std::map<FormaIMSS, std::set<std::string>> own = {
        {FormaIMSS::kAlta,
         {"SDI", "FeIngresoDia", "FeIngresoMes", "FeIngresoAA", "Categoria", "LugarNacimiento",
          "FechaNacimiento", "Padre", "Madre", "UMF", "Direccion", "Ciudad", "Planta", "Eventual",
          "SexoFemenino", "SexoMasculino"}},
        {FormaIMSS::kCambio,
         {"SDI", "SDIAnterior", "Fijo", "Variable", "Mixto", "Categoria", "FeModifDia",
          "FeModifMes", "FeModifAA", "Planta", "Eventual"}},
        {FormaIMSS::kBaja, {"FeSepDia", "FeSepMes", "FeSepAA", "Motivo"}},
    };
    const std::string pdfFolder = files_.Dir().file("pdf");
    std::filesystem::create_directories(pdfFolder);
    for (const auto& [forma, keys] : own) {
        formprint::CPrinterForms engine;
        engine.PdfFolder(pdfFolder);
        engine.DeviceName(formprint::CPrinterForms::kPdfPrinter);
        engine.FileName(std::string(PAYDESK_RESOURCES) + "/Default/" + CFormasIMSS::Archivo(forma));
        std::set<std::string> named;
        for (const auto& f : engine.Form().Fields())
            if (!f->DataSource.IsNull()) named.insert(f->DataSource.ToString());
        for (const auto& k : common)
            EXPECT_TRUE(named.count(k)) << CFormasIMSS::Archivo(forma) << " lacks " << k;
        for (const auto& k : keys)
            EXPECT_TRUE(named.count(k)) << CFormasIMSS::Archivo(forma) << " lacks " << k;
        engine.DeviceFile(CFormasIMSS::Nombre(forma));
        payreports::FormsOf<formprint::CPrinterForms> target(engine);
        payreports::ImssOptions o;
        o.fecha = Date::FromYMD(2024, 1, 1);
        Filler().Imprimir(target, forma, o);
    }
    const std::string text = Shell("pdftotext -layout '" + pdfFolder + "/AFIL02.pdf' -");
    EXPECT_NE(text.find("AVISO DE INSCRIPCIÓN DEL TRABAJADOR"), std::string::npos) << text;
    EXPECT_NE(text.find("MUÑOZ"), std::string::npos) << text;
    EXPECT_NE(text.find("Y12-34567-10-8"), std::string::npos) << text;
    const std::string pages = Shell("pdfinfo '" + pdfFolder + "/AFIL02.pdf' | grep Pages:");
    EXPECT_EQ(pages.substr(pages.find_last_of(' ') + 1), "2\n") << "one form a worker";
}

PAYDESK_BOTH_KINDS(Imss);
