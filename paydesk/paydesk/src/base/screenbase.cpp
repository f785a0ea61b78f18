#include "paydesk/screenbase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "paydesk/app.h"
#include "paydesk/ferror.h"
#include "paydesk/fmain.h"

namespace paydesk {

ScreenBase::ScreenBase(ScreenSpec spec) : spec_(std::move(spec)) {
    setObjectName(QString::fromStdString(spec_.key));
    setAttribute(Qt::WA_DeleteOnClose);
}

ScreenBase::~ScreenBase() = default;

std::string ScreenBase::TitleOf(const ScreenSpec& spec, const std::string& company) {
    if (spec.form == TitleForm::kPlain) return spec.title;
    std::string t = "[" + std::to_string(spec.option) + "]" + spec.title;
    if (spec.form == TitleForm::kNumberedCompany && !company.empty()) t += " - " + company;
    return t;
}

bool ScreenBase::Load() {
    setWindowTitle(QString::fromStdString(TitleOf(spec_, CompanyName())));
    if (FMain* main = FMain::Instance()) setWindowIcon(main->windowIcon());
    const Step access = Guarded([&] {
        if (FMain* main = FMain::Instance()) main->INIT()->AccessOpcion(spec_.option);
    });
    Step loaded = access;
    if (access == Step::kDone) loaded = Guarded([&] { LoadScreen(); });
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QApplication::restoreOverrideCursor();
    if (loaded == Step::kQuit) return false;
    abandoned_ = loaded == Step::kAbandoned;
    return !abandoned_;
}

bool ScreenBase::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && abandoned_) {
        abandoned_ = false;
        close();
        return true;
    }
    return QWidget::event(e);
}

void ScreenBase::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 && spec_.help > 0) {
        OpenHelp(spec_.help);
        return;
    }
    QWidget::keyPressEvent(e);
}

void ScreenBase::closeEvent(QCloseEvent* e) {
    if (Busy::Active()) {
        e->ignore();
        return;
    }
    ReleaseEngine();
    QWidget::closeEvent(e);
    if (FMain* main = FMain::Instance()) main->ScreenClosed(this);
    if (SingleFunctionMode()) EndProgram();
}

FPendiente::FPendiente(ScreenSpec spec) : ScreenBase(std::move(spec)) {}

void FPendiente::LoadScreen() {
    auto* layout = new QVBoxLayout(this);
    auto* label =
        new QLabel("Esta pantalla todavía no está disponible en esta versión de paydesk.");
    label->setObjectName("lblPendiente");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    auto* close = new QPushButton("C&errar");
    close->setObjectName("btnCerrar");
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close, 0, Qt::AlignCenter);
}

}  // namespace paydesk
