// The concept and category screens on both database kinds: a concept's
// descriptions and flag changed, categories added, changed and removed, and
// what each refuses.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QTreeWidget>

#include "../src/parametros/conceptos.h"
#include "paydesk/app.h"
#include "paydesk/fmain.h"
#include "testsupport/company_test.h"
#include "testsupport/qtdrive.h"

using testsupport::Click;
using testsupport::Kind;
using testsupport::ModalDriver;
using testsupport::Type;

class Catalogs : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        testsupport::App();
        paydesk::SetEndProgram([] {});
        std::string why;
        connect_ = files_.NewCompany(GetParam(), &why);
        if (connect_.empty()) GTEST_SKIP() << why;
        main_ = new paydesk::FMain(connect_);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != main_) w->close();
        QApplication::processEvents();
        delete main_;
        paydesk::SetEndProgram({});
    }
    template <typename Screen>
    Screen* Open(int menu, int index) {
        main_->SelectMenu(menu, index);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* s = dynamic_cast<Screen*>(w); s && s->isVisible()) return s;
        return nullptr;
    }
    std::string One(const std::string& sql) {
        auto rs = main_->INIT()->DBO().OpenRS(sql);
        std::string row;
        for (; !rs->IsEOF(); rs->MoveNext())
            for (int c = 0; c < rs->FieldCount(); ++c)
                row += (rs->Fields(c).IsNull() ? "" : rs->Fields(c).ToString()) + "|";
        return row;
    }
    static QTreeWidgetItem* Select(QWidget* screen, const char* list, const QString& key) {
        auto* l = testsupport::Child<QTreeWidget>(screen, list);
        const auto found = l->findItems(key, Qt::MatchExactly, 0);
        if (found.isEmpty()) return nullptr;
        l->setCurrentItem(found[0]);
        found[0]->setSelected(true);
        return found[0];
    }
    testsupport::CompanyFiles files_;
    testsupport::ScriptedPrompts prompts_;
    std::string connect_;
    paydesk::FMain* main_ = nullptr;
};

TEST_P(Catalogs, AConceptIsRenamedAndItsFlagSet) {
    auto* view = Open<paydesk::FConcView>(1, 0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle().toStdString(), "Conceptos de Nómina");
    QTreeWidgetItem* row = Select(view, "lstConceptos", "040");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(2).toStdString(), "Sí");
    {
        ModalDriver driver({[](QWidget* w) {
            EXPECT_EQ(testsupport::Child<QLabel>(w, "lblNoConcepto")->text().toStdString(),
                      "No. Concepto: 040");
            Type(w, "txtDescripcion", "Despensa");
            Type(w, "txtDescAmplia", "Vales de despensa, 5% del sueldo");
            Click(w, "chkAcumula");
            Click(w, "btnAceptar");
        }});
        view->EditSelected();
    }
    EXPECT_EQ(One("SELECT Descripcion, DescAmplia, Acum FROM nomConceptos WHERE ID = 40"),
              "Despensa|Vales de despensa, 5% del sueldo|n|");
    EXPECT_EQ(row->text(1).toStdString(), "Despensa");
    EXPECT_EQ(row->text(2).toStdString(), "No");
    // Cancelled: nothing changes.
    {
        ModalDriver driver({[](QWidget* w) {
            Type(w, "txtDescripcion", "Otra");
            Click(w, "btnCancelar");
        }});
        view->EditSelected();
    }
    EXPECT_EQ(One("SELECT Descripcion FROM nomConceptos WHERE ID = 40"), "Despensa|");
    testsupport::Child<QTreeWidget>(view, "lstConceptos")->clearSelection();
    view->EditSelected();
    EXPECT_EQ(prompts_.messages.back().text, "Debe seleccionar de la lista");
    EXPECT_EQ(prompts_.messages.back().title, "Cambiar Conceptos de Nómina");
}

TEST_P(Catalogs, CategoriesAddedChangedAndRemoved) {
    auto* view = Open<paydesk::FCategView>(1, 2);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle().toStdString(), "Categorías");
    // A wrong amount keeps the dialog open with its message.
    {
        ModalDriver driver({[&](QWidget* w) {
            EXPECT_EQ(w->windowTitle().toStdString(), "Agregar Categorías");
            Type(w, "txtCatID", "SUP");
            Type(w, "txtDescripcion", "Supervisión");
            Type(w, "txtPerBase", "12,34.5");
            Click(w, "btnAceptar");
            EXPECT_TRUE(w->isVisible());
            EXPECT_EQ(prompts_.messages.back().text, "Percepción Base no es valida: 12,34.5");
            Type(w, "txtPerBase", "1,234.50");
            Click(w, "btnAceptar");
        }});
        view->Agregar();
    }
    EXPECT_EQ(One("SELECT CatID, Descripcion, PerBase FROM nomCateg"), "SUP|Supervisión|1234.5|");
    QTreeWidgetItem* row = Select(view, "lstCategorias", "SUP");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(2).toStdString(), "1,234.50");
    {
        ModalDriver driver({[](QWidget* w) {
            EXPECT_EQ(w->windowTitle().toStdString(), "Cambiar Categorías");
            EXPECT_EQ(testsupport::Child<QLineEdit>(w, "txtPerBase")->text().toStdString(),
                      "1,234.50");
            Type(w, "txtDescripcion", "Supervisor de planta");
            Click(w, "btnAceptar");
        }});
        view->Cambiar();
    }
    EXPECT_EQ(One("SELECT Descripcion FROM nomCateg WHERE CatID = 'SUP'"), "Supervisor de planta|");
    prompts_.answers = {sysforms::Answer::kNo};
    view->Quitar();
    EXPECT_EQ(prompts_.messages.back().text, "Esta seguro que desea eliminarlo?");
    EXPECT_EQ(One("SELECT COUNT(*) FROM nomCateg"), "1|") << "No keeps it";
    prompts_.answers = {sysforms::Answer::kYes};
    view->Quitar();
    EXPECT_EQ(One("SELECT COUNT(*) FROM nomCateg"), "0|");
    EXPECT_EQ(testsupport::Child<QTreeWidget>(view, "lstCategorias")->topLevelItemCount(), 0);
    view->Cambiar();
    EXPECT_EQ(prompts_.messages.back().text, "Debe seleccionar de la lista");
    EXPECT_EQ(prompts_.messages.back().title, "Cambiar Categorías");
}

PAYDESK_BOTH_KINDS(Catalogs);
