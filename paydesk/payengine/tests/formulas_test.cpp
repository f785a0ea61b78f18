// The payroll and IMSS formula lists over their tables.
#include "payengine/formulas.h"

#include <gtest/gtest.h>

#include "sysfuncs/error.h"
#include "testsupport/errors.h"
#include "testsupport/tempdir.h"

using payengine::CAcumMemoria;
using payengine::CFormulaIMSS;
using payengine::CFormulaNOM;
using payengine::CFormulasIMSS;
using payengine::CFormulasNOM;
using sysfuncs::Variant;
using testsupport::ErrorOf;

namespace {

class Lists : public ::testing::Test {
  protected:
    Lists() : config_("XDG_CONFIG_HOME", dir_.file("config")) {
        sysfuncs::CDataBase::CreateDatabase(dir_.file("e.db"));
        init_ = std::make_shared<payengine::CInit>();
        init_->SetInit("paydesk", "6.0", dir_.file("e.db"));
        init_->DBO().Execute("CREATE TABLE nomFormulas (ID smallint, Formula varchar(255))");
        init_->DBO().Execute("CREATE TABLE nomFormIMSS (ID smallint, Formula varchar(255))");
    }
    void Row(const char* table, int id, const std::string& text) {
        init_->DBO().Execute(std::string("INSERT INTO ") + table + " (ID, Formula) VALUES (" +
                             std::to_string(id) + ", " + init_->FN().Quotes(text) + ")");
    }
    std::vector<std::string> Stored(const char* table) {
        std::vector<std::string> out;
        for (auto rs = init_->DBO().OpenRS(std::string("SELECT ID, Formula FROM ") + table +
                                           " ORDER BY ID");
             !rs->IsEOF(); rs->MoveNext())
            out.push_back(rs->Fields(0).ToString() + ":" + rs->Fields(1).ToString());
        return out;
    }
    testsupport::TempDir dir_;
    testsupport::ScopedEnv config_;
    std::shared_ptr<payengine::CInit> init_;
};

}  // namespace

TEST_F(Lists, StoredRowsLoadIntoTheirParts) {
    Row("nomFormulas", 2, "s4t:p7 = 1");
    Row("nomFormulas", 1, "q2e:p5 = p6 * 2");
    Row("nomFormulas", 3, "t0x:p8 = p9 + 1");
    CFormulasNOM list;
    list.INIT(init_);
    list.GetData();
    ASSERT_EQ(list.Count(), 3);
    auto f = list.Item(1);
    EXPECT_EQ(f->ID(), "K0001");
    EXPECT_EQ(f->FormaPago(), "q");
    EXPECT_EQ(f->Turno(), 2);
    EXPECT_EQ(f->TipoTrabajador(), "e");
    EXPECT_EQ(f->Expresion(), "p5 = p6 * 2");
    EXPECT_EQ(f->Concepto(), 5);
    EXPECT_EQ(list.Item(2)->Turno(), 0) << "a shift digit 4..9 loads as 0";
    EXPECT_EQ(list.Item("K0003")->TipoTrabajador(), "t");
    EXPECT_EQ(list.Item(3)->Concepto(), 8);

    const auto missing = ErrorOf([&] { list.Item(7); });
    EXPECT_EQ(missing.Number(), 1);
    EXPECT_EQ(missing.Source(), "nomFormulaNOM");
    EXPECT_EQ(missing.Description(), "El Numero '7' no existe");
    EXPECT_EQ(ErrorOf([&] { list.Item("K0009"); }).Description(), "El Numero 'K0009' no existe");
}

TEST_F(Lists, ApplicabilityOfAPayrollFormula) {
    CFormulaNOM f;
    f.FormaPago("Quincena");
    EXPECT_EQ(f.FormaPago(), "q");
    f.TipoTrabajador("X");
    EXPECT_EQ(f.TipoTrabajador(), "t");
    f.Turno(5);
    EXPECT_EQ(f.Turno(), 0) << "outside 0..3 is ignored";
    f.Expresion("p5 = p6 + 1");
    CAcumMemoria store;
    f.AcumTrab(&store);
    EXPECT_EQ(f.Calcular("s", 1, "p"), -1);
    EXPECT_EQ(store.Acum(5, 0), 0) << "nothing written";
    EXPECT_EQ(f.Calcular("Quincena", 1, "p"), 5);
    EXPECT_EQ(store.Acum(5, 0), 1);
    f.Turno(2);
    EXPECT_EQ(f.Calcular("q", 1, "p"), -1);
    f.Turno(0);
    f.TipoTrabajador("E");
    EXPECT_EQ(f.Calcular("q", 3, "p"), -1);
    EXPECT_EQ(f.Calcular("q", 3, "E"), 5);
    EXPECT_EQ(f.Stored(), "q0e:p5 = p6 + 1");
    EXPECT_THROW(f.Expresion("p5 = x"), sysfuncs::Error);
}

TEST_F(Lists, SavingRenumbersAndKeepsKeys) {
    CFormulasNOM list;
    list.INIT(init_);
    list.Actualizar();  // an empty list leaves the table as it was
    Row("nomFormulas", 1, "t0t:p1 = 1");
    list.Actualizar();
    EXPECT_EQ(Stored("nomFormulas"), std::vector<std::string>{"1:t0t:p1 = 1"});

    for (const char* text : {"p2 = 2", "p3 = 3", "p4 = 4"}) {
        auto f = std::make_shared<CFormulaNOM>();
        f->Expresion(text);
        list.Agregar(f);
    }
    list.Quitar("K0002");
    auto extra = std::make_shared<CFormulaNOM>();
    extra->Expresion("p9 = 9");
    list.Agregar(extra, 1);
    EXPECT_EQ(extra->ID(), "K0004") << "removing never lowers the counter";
    EXPECT_EQ(list.Item(1)->ID(), "K0004");
    list.Actualizar();
    EXPECT_EQ(Stored("nomFormulas"),
              (std::vector<std::string>{"1:t0t:p9 = 9", "2:t0t:p2 = 2", "3:t0t:p4 = 4"}));
}

TEST_F(Lists, AFailingSaveRollsTheTableBack) {
    Row("nomFormulas", 1, "t0t:p1 = 1");
    CFormulasNOM list;
    list.INIT(init_);
    list.GetData();
    auto f = std::make_shared<CFormulaNOM>();
    f->Expresion("p2 = 2 + " + std::string(300, '1'));  // longer than the table below accepts
    list.Agregar(f);
    init_->DBO().Execute("DROP TABLE nomFormulas");
    init_->DBO().Execute(
        "CREATE TABLE nomFormulas (ID smallint, Formula varchar(255) CHECK (length(Formula) <= "
        "255))");
    Row("nomFormulas", 1, "t0t:p1 = 1");
    const auto e = ErrorOf([&] { list.Actualizar(); });
    EXPECT_NE(e.Number(), 0);
    EXPECT_EQ(e.Source(), "nomFormulaNOM");
    EXPECT_EQ(Stored("nomFormulas"), std::vector<std::string>{"1:t0t:p1 = 1"}) << "rolled back";
}

TEST_F(Lists, OneBadRowStopsTheLoad) {
    Row("nomFormIMSS", 1, "p276 = 1");
    Row("nomFormIMSS", 2, "p277 = (p261");
    CFormulasIMSS list;
    list.INIT(init_);
    const auto e = ErrorOf([&] { list.GetData(); });
    EXPECT_EQ(e.Number(), 3);
    EXPECT_EQ(e.Description(), "Falta un parentesis");
    EXPECT_EQ(e.Source(), "nomFormulaNOM");
}

TEST_F(Lists, TheSdiListEvaluatesInOrder) {
    Row("nomFormIMSS", 1, "p276 = 1 + (15 + 6 * 0.25) / 365");
    Row("nomFormIMSS", 2, "p277 = p261 * p276");
    Row("nomFormIMSS", 3, "");
    CFormulasIMSS list;
    list.INIT(init_);
    list.GetData();
    EXPECT_EQ(list.Count(), 3) << "an empty row is an empty formula";
    CAcumMemoria store;
    store.Acum(261, 0, 365);
    list.Evaluar(store);
    EXPECT_DOUBLE_EQ(store.Acum(277, 0), 381.5);
}
