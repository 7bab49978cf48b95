// Window geometry is designed in twips (1/1440 inch); widgets are placed in
// pixels at the widget's logical DPI (15 twips a pixel at 96 dpi).
#pragma once

#include <QRect>
#include <QWidget>

#include <cmath>

inline int twipsToPixelsX(const QWidget *w, double twips)
{
    return static_cast<int>(std::lround(twips * w->logicalDpiX() / 1440.0));
}

inline int twipsToPixelsY(const QWidget *w, double twips)
{
    return static_cast<int>(std::lround(twips * w->logicalDpiY() / 1440.0));
}

inline double pixelsToTwipsX(const QWidget *w, double pixels)
{
    return pixels * 1440.0 / w->logicalDpiX();
}

inline double pixelsToTwipsY(const QWidget *w, double pixels)
{
    return pixels * 1440.0 / w->logicalDpiY();
}

inline QRect twipsRect(const QWidget *w, int left, int top, int width, int height)
{
    return {twipsToPixelsX(w, left), twipsToPixelsY(w, top), twipsToPixelsX(w, width),
            twipsToPixelsY(w, height)};
}
