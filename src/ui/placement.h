// Windows open centred on the screen they are shown on.
#pragma once

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

// The frame, title bar included, is what is centred.
inline void centreOnScreen(QWidget *window)
{
    QScreen *shownOn = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!shownOn)
        return;
    QRect area = window->frameGeometry();
    area.moveCenter(shownOn->availableGeometry().center());
    window->move(area.topLeft());
}
