#include "exportes.h"
#include "../base/screenkit.h"
#include "../nomina/proceso.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/nomina.h"
#include "payreports/bancos.h"
#include "payreports/sua.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysfuncs/settings.h"

namespace paydesk {
namespace {

namespace fs = std::filesystem;

// A date field showing a stored date (today when there is none).
QDateEdit* SavedDate(const char* name, const std::string& iso) {
    QDateEdit* d = DateField(name);
    if (const auto date = sysfuncs::Date::Parse(iso))
        d->setDate(QDate(date->Year(), date->Month(), date->Day()));
    return d;
}

// A path box with its "&Examinar..." (a save box for a file to write).
QHBoxLayout* PathRow(QLineEdit* path, const std::string& title, const char* filter) {
    auto* row = new QHBoxLayout;
    row->addWidget(path, 1);
    auto* browse = new QPushButton("&Examinar...");
    browse->setObjectName(QString("btnExaminar_") + path->objectName());
    row->addWidget(browse);
    QObject::connect(browse, &QPushButton::clicked, path, [path, title, filter] {
        sysforms::FileBox box;
        box.title = title;
        box.start = S(path->text());
        box.filter = filter;
        box.overwritePrompt = true;
        if (const auto chosen = sysforms::CurrentPrompts().SaveFile(box)) path->setText(Q(*chosen));
    });
    return row;
}

QLineEdit* PathField(const char* name, const std::string& value) {
    auto* e = new QLineEdit(Q(value));
    e->setObjectName(name);
    e->setMinimumWidth(300);
    return e;
}

}  // namespace

// --- SUA -----------------------------------------------------------------------------

FRepSUA::FRepSUA(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FRepSUA::LoadScreen() {
    sysfuncs::CSettings s = ProgramSettings();
    const auto saved = [&](const char* key) { return s.GetSettings("SUA", key, "").ToString(); };
    auto* layout = new QFormLayout(this);
    auto* dates = new QGroupBox("Fechas de Movimientos");
    auto* d = new QFormLayout(dates);
    from_ = SavedDate("dtpInicial", saved("FeInicial"));
    to_ = SavedDate("dtpFinal", saved("FeFinal"));
    d->addRow("&Inicial:", from_);
    d->addRow("&Final:", to_);
    layout->addRow(dates);
    workers_ = PathField("txtTrabajadores", saved("Trabajadores"));
    movements_ = PathField("txtMovimientos", saved("Movimientos"));
    affiliation_ = PathField("txtAfiliatorios", saved("Afiliatorios"));
    const char* filter = "Archivos de texto (*.txt)|*.txt";
    auto* l1 = new QLabel("Archivo de &Trabajadores");
    l1->setBuddy(workers_);
    auto* l2 = new QLabel("Archivo de &Movimientos");
    l2->setBuddy(movements_);
    auto* l3 = new QLabel("Archivo de Datos &Afiliatorios");
    l3->setBuddy(affiliation_);
    layout->addRow(l1, PathRow(workers_, "Archivo de Trabajadores", filter));
    layout->addRow(l2, PathRow(movements_, "Archivo de Movimientos", filter));
    layout->addRow(l3, PathRow(affiliation_, "Archivo de Datos Afiliatorios", filter));
    auto* temporary = new QGroupBox("Eventuales");
    auto* t = new QHBoxLayout(temporary);
    auto* urban = new QRadioButton("&Urbanos");
    urban->setObjectName("optUrbanos");
    urban->setChecked(true);
    construction_ = new QRadioButton("&Construcción");
    construction_->setObjectName("optConstruccion");
    t->addWidget(urban);
    t->addWidget(construction_);
    layout->addRow(temporary);
    onlyWorkers_ = new QCheckBox("&Sólo enviar Trabajadores/Datos Afiliatorios");
    onlyWorkers_->setObjectName("chkSoloTrabajadores");
    layout->addRow(onlyWorkers_);
    connect(onlyWorkers_, &QCheckBox::toggled, this, [this](bool only) {
        movements_->setEnabled(!only);
        if (auto* b = findChild<QPushButton*>("btnExaminar_txtMovimientos")) b->setEnabled(!only);
    });
    monthEnd_ = new QLabel;
    monthEnd_->setObjectName("lblFinDeMes");
    layout->addRow(monthEnd_);
    payreports::CSUA sua;
    sua.INIT(FMain::Instance()->INIT());
    monthEnd_->setText(Q(sua.FinDeMes()));
    layout->addRow(ButtonRow(this, {{"&Aceptar", "btnAceptar"}, {"&Cerrar", "btnCerrar"}}));
    connect(findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, this,
            [this] { Aceptar(); });
    connect(findChild<QPushButton*>("btnCerrar"), &QPushButton::clicked, this, &QWidget::close);
}

bool FRepSUA::Aceptar() {
    payreports::SuaOptions o;
    o.inicial = DateOf(from_->date());
    o.final = DateOf(to_->date());
    o.trabajadores = S(workers_->text());
    o.movimientos = S(movements_->text());
    o.afiliatorios = S(affiliation_->text());
    o.construccion = construction_->isChecked();
    o.soloTrabajadores = onlyWorkers_->isChecked();
    // The clerk's mistakes are said, not sent to the error dialog.
    if (o.trabajadores.empty() || o.afiliatorios.empty() ||
        (!o.soloTrabajadores && o.movimientos.empty())) {
        Say("Debe alimentar un nombre de archivo");
        return false;
    }
    if (o.final < o.inicial) {
        Say("Los rangos de las fechas no están correctos");
        return false;
    }
    setEnabled(false);
    const Step step = Guarded([&] {
        Working work;
        work.Bar()->CaptionBar("Generando Archivo...");
        payreports::CSUA sua;
        sua.INIT(FMain::Instance()->INIT());
        sua.ProgressBar(work.Bar());
        sua.Generar(o);
    });
    setEnabled(true);
    if (step != Step::kDone) return false;
    close();
    return true;
}

// --- bank ----------------------------------------------------------------------------

FReptBanco::FReptBanco(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FReptBanco::LoadScreen() {
    auto init = FMain::Instance()->INIT();
    const auto names = ProcessedPayForms();
    auto* layout = new QFormLayout(this);
    list_ = new QComboBox;
    list_->setObjectName("cboFPago");
    for (const auto& name : names)
        list_->addItem(Q(name));
    layout->addRow("&Forma de Pago:", list_);
    bank_ = new QComboBox;
    bank_->setObjectName("cboBanco");
    payreports::CBancos bancos;
    bancos.INIT(init);
    for (const auto& b : bancos.Bancos())
        bank_->addItem(Q(b));
    layout->addRow("&Banco:", bank_);
    sheet_ = new QComboBox;
    sheet_->setObjectName("cboFormato");
    layout->addRow("F&ormato:", sheet_);
    sysfuncs::CSettings s = ProgramSettings();
    output_ = PathField("txtArchivo", s.GetSettings("Bancos", "Archivo", "").ToString());
    auto* label = new QLabel("&Archivo:");
    label->setBuddy(output_);
    layout->addRow(label, PathRow(output_, "Archivo para el Banco",
                                  "Archivos de texto (*.txt)|*.txt|Todos (*.*)|*.*"));
    layout->addRow(ButtonRow(this, {{"&Aceptar", "btnAceptar"}, {"&Cerrar", "btnCerrar"}}));
    connect(findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, this,
            [this] { Aceptar(); });
    connect(findChild<QPushButton*>("btnCerrar"), &QPushButton::clicked, this, &QWidget::close);
    if (names.empty()) {
        Say("No se proceso la Nómina");
        CloseWhenActivated();
        return;
    }
    const sysfuncs::Variant res = init->INI().ResourcePath();
    try {
        sheets_ = payreports::CBancos::StyleSheets(
            (fs::path(res.IsEmpty() ? "" : res.ToString()) / "BancosNom").string());
    } catch (const sysfuncs::Error& e) {
        sysforms::CurrentPrompts().Message(e.Description(), "", sysforms::Icon::kError);
        CloseWhenActivated();
        return;
    }
    for (const auto& sheet : sheets_)
        sheet_->addItem(Q(fs::path(sheet).stem().string()));
}

bool FReptBanco::Aceptar() {
    if (list_->count() == 0 || sheet_->currentIndex() < 0) return false;
    payreports::BankOptions o;
    o.fPago = S(list_->currentText());
    o.banco = S(bank_->currentText());
    o.styleSheet = sheets_.at(static_cast<size_t>(sheet_->currentIndex()));
    o.output = S(output_->text());
    if (o.output.empty()) {
        Say("Debe alimentar un nombre de archivo");
        return false;
    }
    ProgramSettings().SaveSettings("Bancos", "Archivo", o.output);
    const Step step = Guarded([&] {
        Working work;
        payreports::CBancos b;
        b.INIT(FMain::Instance()->INIT());
        b.ProgressBar(work.Bar());
        b.Generar(o);
    });
    if (step != Step::kDone) return false;
    Say("Archivo del banco: " + o.output);
    return true;
}

}  // namespace paydesk
