/*
 * Shows a borderless start-up window with the product's name, version and state beside a drawn
 * logo. CSplash owns an FSplash, which lays out fixed labels inside a frame, and its setters write
 * into those labels. The name is the one text that is fitted to its space, by shrinking its font.
 * ShowForm also sets a wait cursor for the whole application, which lasts until the CSplash object
 * is destroyed.
 */
#include "sysforms/splash.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "dialogs_int.h"

namespace sysforms {

namespace {

constexpr int kWidth = 560, kHeight = 330, kMargin = 10;
// Measured from the frame's left edge, not the window's, since the labels are children of the
// frame.
constexpr int kTextLeft = 190;
// 20 twips at 96 pixels per inch.
constexpr double kSlack = 20.0 / 15.0;
constexpr int kNamePoints = 26;

constexpr const char* kRights = "Derechos Reservados © 2026 Equipo de desarrollo de paydesk";
constexpr const char* kAddress = "www.paydesk.example";
constexpr const char* kWarning =
    "Advertencia: este programa está protegido por las leyes de derechos de autor y los "
    "tratados internacionales. La reproducción o distribución no autorizada de este programa, "
    "o de cualquier parte del mismo, será perseguida y sancionada conforme a la ley.";

// The product's mark: a pay slip with a coin, drawn as paths so it is sharp
// at any size.
class Logo : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The drawing below uses a square of 100 units. At the 130 by 130 pixels given by FSplash
        // the factor is 1.3, and the shorter side decides for other shapes.
        const double s = std::min(width(), height()) / 100.0;
        p.scale(s, s);
        // Tile.
        QLinearGradient tile(0, 0, 100, 100);
        tile.setColorAt(0, QColor(0x1f, 0x5f, 0x99));
        tile.setColorAt(1, QColor(0x12, 0x3a, 0x63));
        // The filled shapes have no outline; a pen is set again only for the strokes on the coin.
        p.setPen(Qt::NoPen);
        p.setBrush(tile);
        p.drawRoundedRect(QRectF(2, 2, 96, 96), 18, 18);
        // Slip with a folded corner.
        QPainterPath slip;
        slip.moveTo(24, 16);
        // The top edge stops at x = 62 and slants to (76, 30), leaving the corner that the fold
        // triangle covers.
        slip.lineTo(62, 16);
        slip.lineTo(76, 30);
        slip.lineTo(76, 84);
        slip.lineTo(24, 84);
        slip.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(slip);
        QPainterPath fold;
        fold.moveTo(62, 16);
        fold.lineTo(62, 30);
        fold.lineTo(76, 30);
        fold.closeSubpath();
        p.setBrush(QColor(0xc9, 0xd8, 0xe8));
        p.drawPath(fold);
        // Lines of the slip.
        p.setBrush(QColor(0x9a, 0xae, 0xc4));
        // The bars start at y = 36, 45, 54 and 63; the last is 18 units wide instead of 32, like
        // the short end of a paragraph.
        for (int i = 0; i < 4; ++i)
            p.drawRoundedRect(QRectF(31, 36 + i * 9, i == 3 ? 18 : 32, 4), 2, 2);
        // Coin.
        p.setBrush(QColor(0x2e, 0x9e, 0x5b));
        p.drawEllipse(QPointF(70, 74), 17, 17);
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        // Without clearing the brush, drawPath() would fill the open curve as well as stroke it.
        p.setBrush(Qt::NoBrush);
        QPainterPath peso;
        peso.moveTo(76, 67);
        peso.cubicTo(70, 61, 62, 66, 66, 72);
        peso.cubicTo(70, 77, 78, 77, 74, 82);
        peso.cubicTo(71, 86, 65, 84, 63, 81);
        p.drawPath(peso);
        p.drawLine(QPointF(70, 61), QPointF(70, 87));
    }
};

}  // namespace

// The splash window: white, framed, no title bar.
class FSplash : public QWidget {
  public:
    FSplash()
        : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setObjectName("FSplash");
        setFixedSize(kWidth, kHeight);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
        setPalette(pal);
        // Makes Qt paint the background with the palette's Window colour set above.
        setAutoFillBackground(true);
        // Created before the labels, because Label() uses it as their parent and takes their width
        // from its geometry.
        frame = new QFrame(this);
        frame->setObjectName("fraSplash");
        frame->setFrameShape(QFrame::Box);
        // Ten pixels of margin on each side leave a frame of 540 by 310.
        frame->setGeometry(kMargin, kMargin, kWidth - 2 * kMargin, kHeight - 2 * kMargin);
        auto* logo = new Logo(frame);
        logo->setGeometry(28, 36, 130, 130);

        name = Label("lblProductName", kNamePoints, true, 30);
        version = Label("lblVersion", 11, false, 84);
        state = Label("lblState", 18, true, 110);
        // A copy of the palette, so the red reaches this label and not its siblings.
        QPalette red = state->palette();
        red.setColor(QPalette::WindowText, QColor(0xc0, 0x10, 0x10));
        state->setPalette(red);
        auto* rights = Label("lblRights", 9, false, 182, 28);
        rights->setText(kRights);
        auto* address = Label("lblAddress", 9, false, 202, 28);
        address->setText(kAddress);
        auto* warning = new QLabel(kWarning, frame);
        warning->setObjectName("lblWarning");
        warning->setWordWrap(true);
        QFont small = warning->font();
        small.setPointSize(7);
        warning->setFont(small);
        warning->setGeometry(28, 228, frame->width() - 56, 70);
    }

    // The room the name line has: from its left edge to the frame's right.
    int NameRoom() const { return frame->width() - name->x(); }
    bool NameFits() const {
        // In 350 pixels a text 348 wide fits, since 349.33 is within the room, while one 349 wide
        // does not, since 350.33 exceeds it.
        return QFontMetrics(name->font()).horizontalAdvance(name->text()) + kSlack <= NameRoom();
    }

    QFrame* frame;
    QLabel *name, *version, *state;

  protected:
    // Keys and clicks are swallowed, so they neither close the window nor travel further.
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }

  private:
    QLabel* Label(const char* objectName, int points, bool bold, int top, int left = kTextLeft) {
        auto* l = new QLabel(frame);
        l->setObjectName(objectName);
        QFont f = l->font();
        f.setPointSize(points);
        f.setBold(bold);
        l->setFont(f);
        // The width runs to the frame's right edge, and the height follows the font plus 4 pixels,
        // so a different point size needs no other change.
        l->setGeometry(left, top, frame->width() - left, QFontMetrics(f).height() + 4);
        return l;
    }
};

CSplash::CSplash() : form_(new FSplash) {
    form_->version->clear();
    form_->state->clear();
}

CSplash::~CSplash() {
    form_->raise();
    delete form_;
    // Pops the one cursor ShowForm pushed; an object that was never shown pushed none and must not
    // pop somebody else's.
    if (shown_) QApplication::restoreOverrideCursor();
}

void CSplash::ProductName(const std::string& name) {
    QLabel* label = form_->name;
    label->setText(QString::fromStdString(name));
    QFont f = label->font();
    // Starts again from the full size, so a short name set after a long one grows back.
    f.setPointSize(kNamePoints);
    label->setFont(f);
    // Goes down one point at a time and stops at 1 even if the text is still too wide, because Qt
    // rejects a point size of 0.
    while (!form_->NameFits() && f.pointSize() > 1) {
        f.setPointSize(f.pointSize() - 1);
        label->setFont(f);
    }
    // The height must follow the font that was finally chosen; the left edge stays put.
    label->resize(form_->NameRoom(), QFontMetrics(f).height() + 4);
}

void CSplash::ProductVersion(const std::string& version) {
    form_->version->setText("Versión " + QString::fromStdString(version));
}

void CSplash::ProductState(const std::string& state) {
    form_->state->setText(QString::fromStdString(state));
}

void CSplash::ShowForm() {
    form_->show();
    CentreOnScreen(form_);
    // Override cursors nest, so repeated calls must push just one to match the single restore in
    // the destructor.
    if (!shown_) QApplication::setOverrideCursor(Qt::WaitCursor);
    shown_ = true;
    // Lets the window paint now, as the caller may keep the thread busy before any event loop
    // runs.
    QApplication::processEvents();
}

std::string CSplash::NameText() const {
    return form_->name->text().toStdString();
}

int CSplash::NamePointSize() const {
    return form_->name->font().pointSize();
}

std::string CSplash::VersionText() const {
    return form_->version->text().toStdString();
}

std::string CSplash::StateText() const {
    return form_->state->text().toStdString();
}

bool CSplash::NameFits() const {
    return form_->NameFits();
}

QWidget* CSplash::Window() const {
    return form_;
}

}  // namespace sysforms
