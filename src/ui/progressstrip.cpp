#include "ui/progressstrip.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

ProgressStrip::ProgressStrip(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted here, and a larger box shows its old pixels
    // where they were, so Qt neither clears the box first nor repaints the
    // whole of it on a resize.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setAutoFillBackground(false);
}

void ProgressStrip::setBarWidth(int pixels)
{
    const int old = std::clamp(m_barWidth, 0, width());
    m_barWidth = pixels;
    const int now = std::clamp(pixels, 0, width());
    if (now != old)
        update(std::min(old, now), 0, std::abs(now - old), height());
}

void ProgressStrip::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QColor fill = palette().color(QPalette::Window);
    const QColor empty = parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                        : palette().color(QPalette::Base);
    const QRect filled(0, 0, std::clamp(m_barWidth, 0, width()), height());
    for (const QRect &r : event->region()) {
        const QRect left = r & filled;
        if (!left.isEmpty())
            painter.fillRect(left, fill);
        const QRect right = r & QRect(filled.right() + 1, 0, width() - filled.width(), height());
        if (!right.isEmpty())
            painter.fillRect(right, empty);
    }
}
