// The one QApplication of a window test program, made on first use, since
// widgets need one and a program may hold only one; and, for the tests of
// the main window, its message boxes recorded instead of shown.
#pragma once

#include "ui/messagebox.h"

#include <QApplication>

#include <vector>

inline void ensureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tavrel_ui_test";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// What the message boxes said, in order, since windowTestApplication().
inline std::vector<MessageBoxRecord> &recordedBoxes()
{
    static std::vector<MessageBoxRecord> boxes;
    return boxes;
}

// The application as the main window's tests want it: closing a test's
// window must not end the test program, and every message box goes to
// recordedBoxes() rather than waiting for a click.
inline void windowTestApplication()
{
    ensureApplication();
    QApplication::setQuitOnLastWindowClosed(false);
    setMessageBoxRecorder([](const MessageBoxRecord &box) { recordedBoxes().push_back(box); });
}
