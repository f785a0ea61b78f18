/*
 * Paints a window of lines from the table in one or two panes and moves it by keys, wheel and
 * scroll bars. Both panes share the top line and the vertical bar, while each has its own
 * horizontal offset. The top line lives in top_, and the vertical bar mirrors it; settingTop_
 * marks changes made by the code so that the bar's signal does not write back. Lines are read from
 * the table at each paint, so nothing is cached here. The table is borrowed and must outlive the
 * view.
 */
#include "reportview.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "sysfuncs/textcodec.h"

namespace repview {

namespace {

// A pane's text area; it draws through the view.
class TextArea : public QWidget {
  public:
    TextArea(ReportView* view, int pane) : QWidget(view), view_(view), pane_(pane) {
        // Qt does not clear the background for such a widget, so PaintPane must fill the whole
        // area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Keyboard focus stays with the ReportView, whose keyPressEvent serves both panes.
        setFocusPolicy(Qt::NoFocus);
        setMinimumWidth(0);
    }

  protected:
    void paintEvent(QPaintEvent*) override { view_->PaintPane(this, pane_); }

  private:
    ReportView* view_;
    int pane_;
};

QString Decode(const std::string& line) {
    return QString::fromStdString(sysfuncs::Cp1252ToUtf8(line));
}

}  // namespace

ReportView::ReportView(const CLineTable* table, QWidget* parent) : QWidget(parent), table_(table) {
    setObjectName("ReportView");
    setFocusPolicy(Qt::StrongFocus);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("splitPanes");
    split_->setHandleWidth(5);
    split_->setChildrenCollapsible(true);
    for (int i = 0; i < 2; ++i) {
        auto* pane = new QWidget(split_);
        pane->setMinimumWidth(0);
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        areas_[i] = new TextArea(this, i);
        areas_[i]->setObjectName(i == 0 ? "paneLeft" : "paneRight");
        hbars_[i] = new QScrollBar(Qt::Horizontal, pane);
        hbars_[i]->setObjectName(i == 0 ? "hbarLeft" : "hbarRight");
        layout->addWidget(areas_[i], 1);
        layout->addWidget(hbars_[i]);
        split_->addWidget(pane);
        // The highlight goes for both panes, but only the scrolled pane needs a repaint for its
        // new offset.
        connect(hbars_[i], &QScrollBar::valueChanged, this, [this, i] {
            ClearHighlight();
            areas_[i]->update();
        });
    }
    vbar_ = new QScrollBar(Qt::Vertical, this);
    vbar_->setObjectName("vbar");
    // Tells the user's scrolling from the code's own: with settingTop_ set, the bar is following
    // top_ and must neither change it nor drop the highlight.
    connect(vbar_, &QScrollBar::valueChanged, this, [this](int v) {
        if (!settingTop_) {
            top_ = static_cast<size_t>(std::max(1, v));
            ClearHighlight();
        }
        for (QWidget* a : areas_)
            a->update();
    });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(split_, 1);
    layout->addWidget(vbar_);
    // A size of 0 collapses the second pane, which needs the collapsible setting above.
    split_->setSizes({1 << 20, 0});  // one pane until the divider is dragged
    // Must come last, as it reaches into the areas and all the scroll bars through Relayout.
    SetFontSize(fontSize_);
}

void ReportView::SetFontSize(int points) {
    fontSize_ = points;
    QFont f("Courier New");
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(points);
    for (QWidget* a : areas_)
        a->setFont(f);
    Relayout();
}

// At 96 dpi, a pane 600 pixels high is 450 points; with an 8 point font that is 56.25 - 3, rounded
// to 53 rows. A very low pane can give 0 or less, so callers must allow for that.
int ReportView::LinesPerScreen() const {
    const double heightPoints = areas_[0]->height() * 72.0 / areas_[0]->logicalDpiY();
    return static_cast<int>(std::lround(heightPoints / fontSize_ - 3));
}

void ReportView::Relayout() {
    const int count = static_cast<int>(table_->Count());
    const int lines = LinesPerScreen();
    // Setting the range can move the bar's value and emit its signal before setValue runs; without
    // the flag that would overwrite top_.
    settingTop_ = true;
    // The extra step past the last line matches the limit in SetTopLine and gives an empty table a
    // valid range of 1 to 1.
    vbar_->setRange(1, count + 1);
    vbar_->setPageStep(lines > 0 ? lines : 1);
    vbar_->setSingleStep(1);
    vbar_->setValue(static_cast<int>(top_));
    settingTop_ = false;
    for (QScrollBar* h : hbars_) {
        // The widest line counts one byte per character, so the last offset still shows its final
        // character. The lower limit of 1 covers a table without text.
        h->setRange(1, std::max<int>(1, static_cast<int>(table_->Widest())));
        h->setPageStep(10);
        h->setSingleStep(1);
    }
    for (QWidget* a : areas_)
        a->update();
}

void ReportView::SetTopLine(size_t line) {
    top_ = std::clamp<size_t>(line, 1, table_->Count() + 1);
    ClearHighlight();
    settingTop_ = true;
    vbar_->setValue(static_cast<int>(top_));
    settingTop_ = false;
    // Repaints even when the bar's value did not change and so sent no signal.
    for (QWidget* a : areas_)
        a->update();
}

void ReportView::ShowFound(size_t line, size_t column, size_t length) {
    SetTopLine(line);
    // Set after SetTopLine, which clears any highlight. The match is therefore always on the first
    // row, and PaintPane looks for it there.
    highlight_ = true;
    foundColumn_ = column;
    foundLength_ = length;
    for (QWidget* a : areas_)
        a->update();
}

void ReportView::ClearHighlight() {
    if (!highlight_) return;
    highlight_ = false;
    for (QWidget* a : areas_)
        a->update();
}

// The second pane counts as shown while its width is above 0, so dragging the divider to the edge
// brings this back to 1.
int ReportView::Panes() const {
    const QList<int> sizes = split_->sizes();
    return sizes.size() > 1 && sizes[1] > 0 ? 2 : 1;
}

void ReportView::SetDivider(int x) {
    const int total = split_->width();
    x = std::clamp(x, 0, total);
    split_->setSizes({x, total - x});
}

int ReportView::HorizontalOffset(int pane) const {
    return hbars_[pane]->value();
}

void ReportView::SetHorizontalOffset(int pane, int offset) {
    hbars_[pane]->setValue(offset);
}

// Fills the area, then draws one row per line from top_ down. Rows past the end of the table come
// back as empty text and stay blank.
void ReportView::PaintPane(QWidget* area, int pane) {
    QPainter p(area);
    const QPalette& pal = palette();
    p.fillRect(area->rect(), pal.color(QPalette::Base));
    p.setFont(area->font());
    const QFontMetrics fm(area->font());
    const int textHeight = fm.height();
    const int rows = LinesPerScreen();
    // The bar counts characters from 1 and QString from 0.
    const int from = HorizontalOffset(pane) - 1;
    for (int i = 0; i < rows; ++i) {
        const QRect band(0, i * textHeight, area->width(), textHeight);
        if (band.top() > area->height()) break;
        p.fillRect(band, pal.color(QPalette::Base));
        const std::string raw = table_->Line(top_ + static_cast<size_t>(i));
        const int baseline = band.top() + fm.ascent();
        if (i == 0 && highlight_) {
            // Drawn in three parts so the found text stands out in blue.
            const size_t at = std::min(foundColumn_, raw.size());
            const size_t stop = std::min(foundColumn_ + foundLength_, raw.size());
            const QString all = Decode(raw);
            // The match is given in bytes, while the cuts are made in the decoded text; decoding
            // the part before it turns one position into the other.
            const int foundStart = static_cast<int>(Decode(raw.substr(0, at)).size());
            const int foundEnd = static_cast<int>(Decode(raw.substr(0, stop)).size());
            // The offset may cut into the match. With "Total 100", a match at 6 of length 3 and
            // from = 7, the parts are empty, "00" and empty.
            const QString parts[3] = {all.mid(from, std::max(0, foundStart - from)),
                                      all.mid(std::max(from, foundStart),
                                              std::max(0, foundEnd - std::max(from, foundStart))),
                                      all.mid(std::max(from, foundEnd))};
            const QFontMetricsF fmf(area->font());
            qreal x = 2;
            for (int k = 0; k < 3; ++k) {
                p.setPen(k == 1 ? QColor(Qt::blue) : pal.color(QPalette::Text));
                p.drawText(QPointF(x, baseline), parts[k]);
                x += fmf.horizontalAdvance(parts[k]);
            }
            continue;
        }
        p.setPen(pal.color(QPalette::Text));
        p.drawText(2, baseline, Decode(raw).mid(from));
    }
}

void ReportView::keyPressEvent(QKeyEvent* e) {
    const size_t count = table_->Count();
    const int lines = LinesPerScreen();
    // Paging moves by at least one line even when the pane is too low to hold a row.
    const size_t page = static_cast<size_t>(lines > 0 ? lines : 1);
    switch (e->key()) {
        case Qt::Key_Home:
            SetTopLine(1);
            break;
        case Qt::Key_End:
            // Puts the last line at the top of the pane; an empty table goes to 1.
            SetTopLine(std::max<size_t>(count, 1));
            break;
        case Qt::Key_PageUp:
            // Compared before subtracting, as top_ is unsigned and would wrap below 0.
            SetTopLine(top_ > page ? top_ - page : 1);
            break;
        case Qt::Key_PageDown:
            SetTopLine(std::min(top_ + page, count + 1));
            break;
        case Qt::Key_Down:
            SetTopLine(std::min(top_ + 1, count + 1));
            break;
        case Qt::Key_Up:
            SetTopLine(top_ > 1 ? top_ - 1 : 1);
            break;
        // Keys without a movement still remove the highlight.
        default:
            ClearHighlight();
            break;
    }
    e->accept();  // every key stays here
}

void ReportView::wheelEvent(QWheelEvent* e) {
    // A usual wheel notch reports 120, which makes three lines; a positive value scrolls towards
    // the start.
    const int steps = e->angleDelta().y() / 40;
    if (steps > 0)
        SetTopLine(top_ > static_cast<size_t>(steps) ? top_ - steps : 1);
    else if (steps < 0)
        SetTopLine(std::min(top_ + static_cast<size_t>(-steps), table_->Count() + 1));
    e->accept();
}

// The number of rows depends on the height, so the page step is worked out again.
void ReportView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Relayout();
}

}  // namespace repview
