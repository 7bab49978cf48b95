// The bar of the main window's progress display: a box filled from its left
// edge to a width in pixels with its own window colour, and with its
// parent's window colour beyond that. Setting a new width repaints only the
// strip between the old and the new edge, and the box keeps its size, so a
// progress report costs at most one thin paint and never a resize. The box
// paints every pixel of itself, so nothing beneath it is drawn.
#pragma once

#include <QWidget>

class ProgressStrip : public QWidget {
    Q_OBJECT
public:
    explicit ProgressStrip(QWidget *parent = nullptr);

    // The filled width in pixels; 0 is an empty bar. A width beyond the box
    // is kept as given and shows as a full box.
    int barWidth() const { return m_barWidth; }
    void setBarWidth(int pixels);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_barWidth = 0;
};
