#include "proceso.h"
#include "../base/screenkit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "paydesk/ferror.h"
#include "paydesk/fmain.h"
#include "payengine/catalogos.h"
#include "payreports/poliza.h"
#include "payreports/printer.h"
#include "sysforms/ferror.h"
#include "sysforms/progbar.h"
#include "sysforms/prompts.h"
#include "sysforms/widgets.h"
#include "sysfuncs/format.h"
#include "sysfuncs/settings.h"

namespace paydesk {
namespace {

using sysfuncs::Variant;

std::string Short(const sysfuncs::Date& d) {
    return sysfuncs::Format(Variant(d), "dd/mm/yyyy");
}

QPushButton* Button(const char* caption, const char* name, const char* tip = "") {
    QPushButton* b = sysforms::Button(caption, name, nullptr);
    b->setToolTip(tip);
    return b;
}

QComboBox* PayFormList(const std::vector<std::string>& names, const char* tip = "") {
    auto* list = new QComboBox;
    list->setObjectName("cboFPago");
    list->setToolTip(tip);
    for (const auto& n : names)
        list->addItem(Q(n));
    return list;
}

// "&Aceptar" and "&Cancelar" under a screen's fields: accept runs `accept`,
// cancel closes the screen.
QHBoxLayout* AcceptCancel(QWidget* screen, const std::function<void()>& accept,
                          bool cancelDefault) {
    QHBoxLayout* row =
        ButtonRow(screen, {{"&Aceptar", "btnAceptar"}, {"&Cancelar", "btnCancelar"}});
    auto* cancel = screen->findChild<QPushButton*>("btnCancelar");
    cancel->setDefault(cancelDefault);
    QObject::connect(screen->findChild<QPushButton*>("btnAceptar"), &QPushButton::clicked, screen,
                     accept);
    QObject::connect(cancel, &QPushButton::clicked, screen, &QWidget::close);
    return row;
}

// Runs an engine operation with its progress window, the screen's controls
// off meanwhile.
Step Locked(const std::vector<QWidget*>& controls,
            const std::function<void(const std::shared_ptr<sysforms::CProgBar>&)>& work) {
    for (QWidget* w : controls)
        w->setEnabled(false);
    const Step step = Guarded([&] {
        Working busy;
        work(busy.Bar());
    });
    for (QWidget* w : controls)
        w->setEnabled(true);
    return step;
}

// The status line's look: a tinted background under dark text.
void Paint(QLabel* line, const char* tint) {
    line->setStyleSheet(QString("QLabel { color: black; background: %1; padding: 2px; }")
                            .arg(QString::fromLatin1(tint)));
}
constexpr const char* kGreen = "#c8e6c9";
constexpr const char* kRed = "#ffcdd2";
constexpr const char* kYellow = "#fff59d";

}  // namespace

std::vector<std::string> ProcessedPayForms() {
    payengine::CNomina n;
    n.INIT(FMain::Instance()->INIT());
    return PayForms([&](const std::string& name) {
        const long s = n.Status(Variant(name));
        return s >= 5 && s < 10;
    });
}

std::vector<std::string> PayForms(const std::function<bool(const std::string&)>& keep) {
    std::vector<std::string> out;
    payengine::CFPagos& pagos = FMain::Instance()->FPagos();
    for (int i = 1; i <= pagos.Count(); ++i) {
        const std::string name = pagos.Item(Variant(i)).ToString();
        if (keep(name)) out.push_back(name);
    }
    return out;
}

// --- FProceso -----------------------------------------------------------------------

FProceso::FProceso(ScreenInfo info) : ScreenBase(std::move(info)) {}

std::string FProceso::PayForm() const {
    return S(list_->currentText());
}

void FProceso::LoadScreen() {
    Working busy;
    busy.Bar()->ProgessBarValue(10);
    nomina_ = std::make_unique<payengine::CNomina>();
    nomina_->INIT(FMain::Instance()->INIT());
    busy.Bar()->ProgessBarValue(20);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* label = new QLabel("Proceso de...");
    list_ = PayFormList(PayForms([](const std::string&) { return true; }));
    label->setBuddy(list_);
    top->addWidget(label);
    top->addWidget(list_, 1);
    layout->addLayout(top);
    for (auto [line, name] : {std::pair<QLabel**, const char*>{&period_, "lblPeriodo"},
                              std::pair<QLabel**, const char*>{&imss_, "lblIMSS"},
                              std::pair<QLabel**, const char*>{&status_, "lblStatus"}}) {
        *line = new QLabel;
        (*line)->setObjectName(name);
        Paint(*line, kGreen);
        layout->addWidget(*line);
    }
    params_ = new QGroupBox("Parametros de Proceso");
    auto* form = new QFormLayout(params_);
    days_ = new QLineEdit;
    days_->setObjectName("txtDias");
    days_->setToolTip("Días a cotizar ante el IMSS en este proceso");
    factor_ = new QLineEdit;
    factor_->setObjectName("txtFactor");
    factor_->setToolTip("Factor para elevar el periodo de pago a un mes");
    for (QLineEdit* e : {days_, factor_}) {
        e->setAlignment(Qt::AlignRight);
        e->installEventFilter(this);
    }
    form->addRow("Días a Cotizar IMSS:", days_);
    form->addRow("Factor:", factor_);
    ajuste_ = new QCheckBox("Ajuste de Impuestos");
    ajuste_->setObjectName("chkAjuste");
    genera_ = new QCheckBox("Genera Tiempo Normal");
    genera_->setObjectName("chkGenera");
    genera_->setToolTip(
        "Genera Movimiento de Tiempo (15, 7, etc, días) a Trabajadores sin Movimiento alimentado");
    fechas_ = new QCheckBox("Actualizar Fechas");
    fechas_->setObjectName("chkActualizaFechas");
    fechas_->setToolTip(
        "Incrementa el No. de Perido al ejecutar el cierre de nómina de este "
        "período");
    registro_ = new QCheckBox("Generar Registro");
    registro_->setObjectName("chkRegistro");
    for (QCheckBox* c : {ajuste_, genera_, fechas_, registro_})
        form->addRow(c);
    trace_button_ = Button("Registro", "btnRegistro", "Ver Registro de proceso");
    trace_button_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    trace_button_->hide();
    form->addRow(trace_button_);
    layout->addWidget(params_);
    auto* buttons = new QHBoxLayout;
    ok_ = Button("&Aceptar", "btnAceptar", "Ejecuta el proceso de nómina");
    close_ = Button("&Cerrar", "btnCerrar");
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    connect(trace_button_, &QPushButton::clicked, this, [this] { VerRegistro(); });
    connect(list_, &QComboBox::currentIndexChanged, this, [this](int i) { Select(i); });
    busy.Bar()->ProgessBarValue(40);
    nomina_->ProgressBar(busy.Bar());
    nomina_->ProcesoPreparar();
    busy.Bar()->ProgessBarValue(100);
    Select(0);
}

void FProceso::Select(int index) {
    if (index < 0 || index >= list_->count()) return;
    if (list_->currentIndex() != index) return list_->setCurrentIndex(index);
    const Variant f(PayForm());
    payengine::CNomina& n = *nomina_;
    ok_->setEnabled(true);
    days_->setText(Q(sysfuncs::Format(Variant(n.DiasACotizar(f)), "#0")));
    factor_->setText(Q(sysfuncs::Format(Variant(n.Factor(f)), "0.0000")));
    ajuste_->setChecked(n.AjusteImpuestos(f));
    genera_->setChecked(n.GeneraMovs(f));
    fechas_->setChecked(n.ActualizaFechas(f));
    period_->setText(Q("Período No. " + sysfuncs::Format(Variant(n.NoPeriodo(f)), "00") + " Del " +
                       Short(n.FechaInicio(f)) + " Al " + Short(n.FechaFinal(f))));
    imss_->setText(Q("IMSS Del " + Short(n.FechaInCot(f)) + " Al " + Short(n.FechaFinCot(f))));
    const long s = n.Status(f);
    Paint(status_, kGreen);
    if (s > 1000) {
        status_->setText("NO HA EFECTUADO EL CIERRE ANUAL");
        Paint(status_, kRed);
        status_->show();
        ok_->setEnabled(false);
        return;
    }
    const long d = s - 10 * (s / 10);
    std::string text;
    switch (s % 5) {
        case 1:
            text = "Es fin de MES";
            break;
        case 2:
            text = "Es fin de BIMESTRE";
            break;
        case 3:
            text = "Es fin de AÑO";
            break;
        default:
            if (d == 5) {
                text = "Reproceso";
                ajuste_->setChecked(false);
            }
    }
    if (d > 5) {
        text = "Reproceso y " + text;
        Paint(status_, kYellow);
    }
    status_->setText(Q(text));
    status_->setVisible(d > 0);
    if (d <= 0) ajuste_->setChecked(false);
}

bool FProceso::Take(QLineEdit* field) {
    const Variant f(PayForm());
    try {
        const auto v = payengine::SheetAmount(S(field->text()));
        if (!v) throw sysfuncs::Error(13, "paydesk", "No coinciden los tipos");
        if (field == days_) {
            nomina_->DiasACotizar(f, static_cast<int>(v->ToDouble()));
            days_->setText(Q(sysfuncs::Format(Variant(nomina_->DiasACotizar(f)), "#0")));
        } else {
            nomina_->Factor(f, *v);
            factor_->setText(Q(sysfuncs::Format(Variant(nomina_->Factor(f)), "0.0000")));
        }
        return true;
    } catch (const sysfuncs::Error& e) {
        Say(e.Description());
        return false;
    }
}

bool FProceso::eventFilter(QObject* watched, QEvent* e) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && e->type() == QEvent::FocusIn) field->selectAll();
    if (field && e->type() == QEvent::FocusOut && !checking_ && nomina_ && CheckOnLeave(e)) {
        checking_ = true;
        if (!Take(field)) field->setFocus();
        checking_ = false;
    }
    return ScreenBase::eventFilter(watched, e);
}

bool FProceso::Aceptar() {
    for (QLineEdit* e : {days_, factor_})
        if (!Take(e)) {
            e->setFocus();
            return false;
        }
    const std::string f = PayForm();
    nomina_->AjusteImpuestos(Variant(f), ajuste_->isChecked());
    nomina_->GeneraMovs(Variant(f), genera_->isChecked());
    nomina_->ActualizaFechas(Variant(f), fechas_->isChecked());
    std::string trace;
    const Step step = Locked({params_, list_, ok_, close_}, [&](const auto& bar) {
        // A private file of its own for each run's trace.
        trace = registro_->isChecked() ? payreports::PrivateTempFile("paydesk-") : "";
        nomina_->ProgressBar(bar);
        nomina_->Procesar(f, trace);
    });
    nomina_->ProgressBar(nullptr);
    Select(list_->currentIndex());
    if (step != Step::kDone) return false;
    trace_ = trace;
    trace_button_->setVisible(!trace_.empty());
    if (!trace_.empty()) VerRegistro();
    return true;
}

void FProceso::VerRegistro() {
    if (trace_.empty()) return;
    payengine::CGlobals g;
    Guarded([&] {
        payreports::StartViewer(
            g.AppName(), g.AppVersion(),
            {trace_, g.AppName(), g.AppVersion(), "-s", g.AppName() + " - Proceso de Nómina"});
    });
}

// --- FCierreNOM ---------------------------------------------------------------------

FCierreNOM::FCierreNOM(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FCierreNOM::LoadScreen() {
    nomina_ = std::make_unique<payengine::CNomina>();
    nomina_->INIT(FMain::Instance()->INIT());
    const auto names = ProcessedPayForms();
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    list_ = PayFormList(names, "Período a Cerrar");
    top->addRow("&Forma de Pago:", list_);
    layout->addLayout(top);
    voucher_ = new QGroupBox("Poliza Contable");
    auto* v = new QFormLayout(voucher_);
    const sysfuncs::CSettings settings = ProgramSettings();
    reference_ =
        new QLineEdit(Q(settings.GetSettings("CierreNOM", "Referencia", "NOMINA").ToString()));
    reference_->setObjectName("txtReferencia");
    reference_->setToolTip("Referencia (No. Fact., No. Cheque, etc.)");
    date_ = DateField("dtpFecha", "Fecha de la poliza");
    source_ = new QLineEdit(Q(settings.GetSettings("CierreNOM", "Fuente", "d").ToString()));
    source_->setObjectName("txtFuente");
    source_->setToolTip("Fuente de la poliza [0 = Presupuesto]");
    concept_ = new QLineEdit;
    concept_->setObjectName("txtConcepto");
    concept_->setToolTip("Concepto de la poliza");
    concept_->setMaxLength(50);
    concept_->setMinimumWidth(340);
    v->addRow("&Referencia:", reference_);
    v->addRow("&Fecha:", date_);
    v->addRow("&Fuente:", source_);
    v->addRow("&Concepto:", concept_);
    auto* order = new QHBoxLayout;
    byWorker_ = new QRadioButton("&Trabajador");
    byWorker_->setObjectName("optTrabajador");
    byDepartment_ = new QRadioButton("De&partamento");
    byDepartment_->setObjectName("optDepartamento");
    summary_ = new QRadioButton("&Resumen");
    summary_->setObjectName("optResumen");
    const std::string kind = settings.GetSettings("CierreNOM", "TipoPoliza", "R").ToString();
    (kind == "T" ? byWorker_ : kind == "D" ? byDepartment_ : summary_)->setChecked(true);
    for (auto* r : {byWorker_, byDepartment_, summary_})
        order->addWidget(r);
    v->addRow(order);
    layout->addWidget(voucher_);
    layout->addLayout(AcceptCancel(
        this, [this] { Aceptar(); }, true));
    connect(list_, &QComboBox::currentIndexChanged, this, [this](int i) { Select(i); });
    if (names.empty()) {
        Say("No se proceso Nómina");
        CloseWhenActivated();
        return;
    }
    nomina_->CierrePreparar();
    payengine::CEmpresa empresa;
    empresa.INIT(FMain::Instance()->INIT());
    empresa.GetData();
    linked_ = !empresa.UbicacionLedgra.empty();
    voucher_->setEnabled(linked_);
    Select(0);
}

void FCierreNOM::Select(int index) {
    if (index < 0 || index >= list_->count()) return;
    const Variant f(S(list_->itemText(index)));
    payengine::CNomina& n = *nomina_;
    concept_->setText(Q(payreports::ConceptoPoliza(n, S(list_->itemText(index)))));
    const sysfuncs::Date end = n.FechaFinal(f);
    date_->setDate(QDate(end.Year(), end.Month(), end.Day()));
}

bool FCierreNOM::Aceptar() {
    const int index = list_->currentIndex();
    if (index < 0) return false;
    const std::string f = S(list_->currentText());
    // Another desktop may have closed or run it again since the list was made.
    {
        payengine::CNomina fresh;
        fresh.INIT(FMain::Instance()->INIT());
        const long s = fresh.Status(Variant(f));
        if (s < 5 || s >= 10) {
            Say("La nómina de " + f + " ya no está procesada: se quita de la lista");
            list_->removeItem(index);
            if (list_->count() == 0) close();
            return false;
        }
    }
    const payreports::TipoPoliza tipo = byWorker_->isChecked() ? payreports::TipoPoliza::kTrabajador
                                        : byDepartment_->isChecked()
                                            ? payreports::TipoPoliza::kDepartamento
                                            : payreports::TipoPoliza::kResumen;
    payreports::Encabezado header;
    header.referencia = S(reference_->text());
    header.concepto = S(concept_->text());
    header.fuente = S(source_->text());
    header.fecha = DateOf(date_->date());
    std::string warning;
    // Repeating after a failure starts again with a new ledger transaction
    // and new vouchers: nothing of the failed try is left.
    const Step step = Locked({list_, voucher_}, [&](const auto& bar) {
        auto init = FMain::Instance()->INIT();
        nomina_->INIT(init);
        nomina_->ProgressBar(bar);
        nomina_->CierrePreparar();
        warning = payreports::CerrarConPoliza(
            init, *nomina_, f, linked_ ? FMain::Instance()->INITcon() : nullptr, tipo, header);
    });
    nomina_->ProgressBar(nullptr);
    voucher_->setEnabled(linked_);
    if (step != Step::kDone) return false;
    if (linked_) {
        sysfuncs::CSettings s = ProgramSettings();
        s.SaveSettings("CierreNOM", "Referencia", header.referencia);
        s.SaveSettings("CierreNOM", "Fuente", header.fuente);
        s.SaveSettings("CierreNOM", "TipoPoliza", std::string(1, payreports::Letra(tipo)));
    }
    if (!warning.empty()) {
        // The period is closed; only its vouchers are missing.
        sysforms::AppendErrorLog(sysforms::ErrorLogPath(payengine::CGlobals().AppName()), warning);
        Say(warning, "Cierre de Nómina");
    }
    list_->removeItem(index);
    if (list_->count() == 0) close();
    return true;
}

// --- FActSDI ------------------------------------------------------------------------

FActSDI::FActSDI(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FActSDI::LoadScreen() {
    engine_ = std::make_unique<payengine::CNomActSDI>();
    engine_->INIT(FMain::Instance()->INIT());
    const auto names =
        PayForms([this](const std::string& name) { return engine_->ActualizaSDI(Variant(name)); });
    auto* layout = new QFormLayout(this);
    list_ = PayFormList(names);
    layout->addRow("&Forma de Pago:", list_);
    date_ = DateField("dtpFechaCambio", "Fecha de Cambio de Salario");
    layout->addRow("Fe. de &Cambio:", date_);
    layout->addRow(AcceptCancel(
        this, [this] { Aceptar(); }, true));
    if (names.empty()) {
        Say("No hay períodos que se encuentren en Fin de Bimestre");
        CloseWhenActivated();
    }
}

bool FActSDI::Aceptar() {
    const int index = list_->currentIndex();
    if (index < 0) return false;
    const std::string f = S(list_->currentText());
    const Step step = Locked({list_, date_}, [&](const auto& bar) {
        engine_->ProgressBar(bar);
        engine_->Actualizar(f, DateOf(date_->date()));
    });
    engine_->ProgressBar(nullptr);
    if (step != Step::kDone) return false;
    list_->removeItem(index);
    if (list_->count() == 0) close();
    return true;
}

// --- FCierreAnual -------------------------------------------------------------------

FCierreAnual::FCierreAnual(ScreenInfo info) : ScreenBase(std::move(info)) {}

void FCierreAnual::LoadScreen() {
    engine_ = std::make_unique<payengine::CCierreAnual>();
    engine_->INIT(FMain::Instance()->INIT());
    const auto names = PayForms(
        [this](const std::string& name) { return engine_->AnDeCierre(Variant(name)) > 1000; });
    auto* layout = new QFormLayout(this);
    list_ = PayFormList(names);
    layout->addRow("&Forma de Pago:", list_);
    layout->addRow(AcceptCancel(
        this, [this] { Aceptar(); }, false));
    if (names.empty()) {
        Say("No hay Períodos en Cierre Anual");
        CloseWhenActivated();
    }
}

bool FCierreAnual::Aceptar() {
    const int index = list_->currentIndex();
    if (index < 0) return false;
    if (sysforms::CurrentPrompts().Message("Este proceso actualiza el sistema, desea continuar?",
                                           "Cierre Anual", sysforms::Icon::kInformation,
                                           sysforms::Buttons::kYesNoHelp,
                                           Info().help) != sysforms::Answer::kYes) {
        close();
        return false;
    }
    const std::string f = S(list_->currentText());
    const Step step = Locked({list_}, [&](const auto& bar) {
        engine_->ProgressBar(bar);
        engine_->CierreAnual(f);
    });
    engine_->ProgressBar(nullptr);
    if (step != Step::kDone) return false;
    list_->removeItem(index);
    if (list_->count() == 0) close();
    return true;
}

}  // namespace paydesk
