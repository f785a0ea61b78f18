// The text area of the viewer: one or two panes side by side over the same
// lines, a divider between them that can be dragged (dropped at the right
// edge it closes the second pane), a horizontal scroll bar per pane and one
// vertical scroll bar for both.
#pragma once

#include <QWidget>
#include <array>

#include "repview/linetable.h"

class QScrollBar;
class QSplitter;

namespace repview {

class ReportView : public QWidget {
  public:
    explicit ReportView(const CLineTable* table, QWidget* parent = nullptr);

    // The screen font size in points.
    void SetFontSize(int points);
    int FontSize() const { return fontSize_; }
    // The first line shown (from 1); kept within 1 .. line count + 1. Any
    // change clears the search highlight.
    size_t TopLine() const { return top_; }
    void SetTopLine(size_t line);
    // Text rows that fit in a pane: its height in points / font size - 3,
    // rounded.
    int LinesPerScreen() const;
    // Makes `line` the top line with `length` characters from `column` drawn
    // in blue.
    void ShowFound(size_t line, size_t column, size_t length);
    bool Highlighted() const { return highlight_; }
    // Panes shown (1 or 2) and where the second starts, in pixels.
    int Panes() const;
    void SetDivider(int x);
    // The first character shown in a pane (from 1).
    int HorizontalOffset(int pane) const;
    void SetHorizontalOffset(int pane, int offset);
    QScrollBar* VerticalBar() const { return vbar_; }
    // Sets the scroll ranges again after the lines or the size changed.
    void Relayout();
    // Draws pane `pane`'s rows (used by the panes).
    void PaintPane(QWidget* area, int pane);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void ClearHighlight();

    const CLineTable* table_;
    QSplitter* split_;
    std::array<QWidget*, 2> areas_{};
    std::array<QScrollBar*, 2> hbars_{};
    QScrollBar* vbar_;
    int fontSize_ = 8;
    size_t top_ = 1;
    bool highlight_ = false, settingTop_ = false;
    size_t foundColumn_ = 0, foundLength_ = 0;
};

}  // namespace repview
