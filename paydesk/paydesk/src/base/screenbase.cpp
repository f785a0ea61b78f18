#include "paydesk/screenbase.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>

#include "paydesk/app.h"
#include "paydesk/ferror.h"
#include "paydesk/fmain.h"

namespace paydesk {

ScreenBase::ScreenBase(ScreenInfo info) : info_(std::move(info)) {
    setObjectName(QString::fromStdString(info_.key));
    setAttribute(Qt::WA_DeleteOnClose);
}

ScreenBase::~ScreenBase() = default;

std::string ScreenBase::TitleOf(const ScreenInfo& info, const std::string& company) {
    if (info.form == TitleForm::kPlain) return info.title;
    std::string t = "[" + std::to_string(info.option) + "]" + info.title;
    if (info.form == TitleForm::kNumberedCompany && !company.empty()) t += " - " + company;
    return t;
}

bool ScreenBase::Load() {
    setWindowTitle(QString::fromStdString(TitleOf(info_, CompanyName())));
    if (FMain* main = FMain::Instance()) setWindowIcon(main->windowIcon());
    const Step access = Guarded([&] {
        if (FMain* main = FMain::Instance()) main->INIT()->AccessOpcion(info_.option);
    });
    Step loaded = access;
    if (access == Step::kDone) loaded = Guarded([&] { LoadScreen(); });
    if (!testAttribute(Qt::WA_Resized)) adjustSize();
    if (const QScreen* s = QApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QApplication::restoreOverrideCursor();
    if (loaded == Step::kQuit) return false;
    abandoned_ = abandoned_ || loaded == Step::kAbandoned;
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
    if (e->key() == Qt::Key_F1 && info_.help > 0) {
        OpenHelp(info_.help);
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

}  // namespace paydesk
