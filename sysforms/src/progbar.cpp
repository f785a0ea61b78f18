/*
 * Drives a small progress window for callers that do their work on the GUI thread. CProgBar owns
 * one FProgBar, writes straight into its labels and bar, and pumps the event queue so that the
 * window repaints and its cancel button can react while the caller is busy. A confirmed cancel
 * travels from the button to CancelPressed, which drops the window and leaves form_ null. The
 * setters and getters therefore test that pointer and turn into no-ops or return empty values.
 */
#include "sysforms/progbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "dialogs_int.h"
#include "sysforms/prompts.h"

namespace sysforms {

namespace {
// kHeight is the height without the cancel button; AllowCancel adds kCancelHeight, giving 112 + 40
// = 152.
constexpr int kWidth = 340, kHeight = 112, kCancelHeight = 40;
}

// The window: message line, bar, value line and the optional cancel button.
// Closing it from the title bar only minimises it; minimised, its title
// carries the progress.
class FProgBar : public QWidget {
  public:
    explicit FProgBar(CProgBar* owner)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                               Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
          owner_(owner) {
        setObjectName("FProgBar");
        message = new QLabel("Un momento por favor...", this);
        message->setObjectName("lblMessage");
        message->setAlignment(Qt::AlignCenter);
        bar = new QProgressBar(this);
        bar->setObjectName("barProgress");
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        valueLine = new QLabel("0%", this);
        valueLine->setObjectName("lblValue");
        valueLine->setAlignment(Qt::AlignCenter);
        cancel = Button("Cancelar", "btnCancel", this);
        // Child widgets inherit the window's wait cursor, so the button needs its own arrow.
        cancel->setCursor(Qt::ArrowCursor);
        cancel->hide();
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(message);
        layout->addWidget(bar);
        layout->addWidget(valueLine);
        layout->addWidget(cancel, 0, Qt::AlignHCenter);
        setCursor(Qt::WaitCursor);
        setFixedSize(kWidth, kHeight);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { owner_->CancelPressed(); });
    }

    // The title as it should read now.
    void ApplyTitle() {
        // Minimised at 40, the title reads "40% Completado"; otherwise it is the stored caption.
        setWindowTitle(isMinimized() ? valueLine->text() + " Completado" : caption);
    }

    QString caption;
    QLabel *message, *valueLine;
    QProgressBar* bar;
    QPushButton* cancel;

  protected:
    void closeEvent(QCloseEvent* e) override {
        // Without ignore() Qt would hide the window as soon as this handler returned.
        e->ignore();
        showMinimized();
        ApplyTitle();
    }
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        // Restoring the window puts the caption back here, because Caption() leaves the title
        // alone while it is minimised.
        if (e->type() == QEvent::WindowStateChange) ApplyTitle();
    }

  private:
    CProgBar* owner_;
};

CProgBar::CProgBar() : form_(new FProgBar(this)) {}

CProgBar::~CProgBar() {
    // After a confirmed cancel form_ is null and the delete does nothing; deleteLater() already
    // has the window.
    delete form_;
}

void CProgBar::DoEvents() {
    // A click on cancel can be handled inside this call, so form_ may be null once it returns.
    QApplication::processEvents();
}

void CProgBar::Max(const sysfuncs::Variant& value) {
    if (!form_ || value.IsEmpty() || !value.IsNumeric()) return;
    // The fraction is cut, so 99.9 gives 99. A maximum of 0 makes the range 0 to 0, which Qt draws
    // as a busy indicator.
    form_->bar->setMaximum(static_cast<int>(std::trunc(value.ToDouble())));
}

void CProgBar::Caption(const std::string& text) {
    if (form_) {
        form_->caption = QString::fromStdString(text);
        if (!form_->isMinimized()) form_->ApplyTitle();
    }
    DoEvents();
}

void CProgBar::CaptionBar(const std::string& text) {
    if (form_) form_->message->setText(QString::fromStdString(text));
    DoEvents();
}

std::string CProgBar::CaptionBar() const {
    QApplication::processEvents();
    return form_ ? form_->message->text().toStdString() : "";
}

void CProgBar::ProgessBarValue(const sysfuncs::Variant& value) {
    // Pumped before the test of form_, so a cancel handled here is noticed before the window is
    // touched.
    DoEvents();
    if (!form_ || value.IsEmpty() || !value.IsNumeric()) return;
    double v = std::trunc(value.ToDouble());
    const int max = form_->bar->maximum();
    // The comparison uses magnitudes: with a maximum of 100, both 150 and -150 become 100.
    if (std::fabs(v) > std::abs(max)) v = max;
    const int shown = static_cast<int>(v);
    form_->bar->setValue(shown);
    form_->valueLine->setText(QString::number(shown) + "%");
    if (form_->isMinimized()) form_->ApplyTitle();
    DoEvents();
}

void CProgBar::AllowCancel(bool allow) {
    if (!form_) return;
    form_->cancel->setVisible(allow);
    form_->setFixedSize(kWidth, allow ? kHeight + kCancelHeight : kHeight);
}

void CProgBar::ShowForm() {
    if (form_) {
        form_->show();
        CentreOnScreen(form_);
        form_->ApplyTitle();
        form_->raise();
    }
    DoEvents();
}

void CProgBar::HideForm() {
    if (form_) form_->hide();
    DoEvents();
}

void CProgBar::CancelPressed() {
    const std::string title = form_ ? form_->caption.toStdString() : "";
    // The question runs its own event loop; any answer but yes leaves the window and canceled_ as
    // they were.
    if (CurrentPrompts().Message("Esta seguro que desea cancelar?", title, Icon::kQuestion,
                                 Buttons::kYesNo) != Answer::kYes)
        return;
    // The window goes once the click that asked has been handled.
    form_->hide();
    // The button whose click is being handled belongs to this window, so deleting it at once would
    // destroy the sender in mid-signal.
    form_->deleteLater();
    form_ = nullptr;
    canceled_ = true;
    if (queryAbandon_) queryAbandon_();
    // Override cursors stack, so the loop pops them until none is left, including those pushed
    // during queryAbandon_.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

std::string CProgBar::Title() const {
    return form_ ? form_->windowTitle().toStdString() : "";
}

std::string CProgBar::ValueLine() const {
    return form_ ? form_->valueLine->text().toStdString() : "";
}

int CProgBar::Value() const {
    return form_ ? form_->bar->value() : 0;
}

int CProgBar::Maximum() const {
    return form_ ? form_->bar->maximum() : 0;
}

bool CProgBar::Visible() const {
    return form_ && form_->isVisible();
}

bool CProgBar::CancelVisible() const {
    // isHidden() reads the button's own flag, so the answer holds even while the window itself is
    // not on screen.
    return form_ && !form_->cancel->isHidden();
}

QWidget* CProgBar::Window() const {
    return form_;
}

}  // namespace sysforms
