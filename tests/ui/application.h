// The one QApplication of a window test program, made on first use, since
// widgets need one and a program may hold only one.
#pragma once

#include <QApplication>

inline void ensureApplication()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tavrel_ui_test";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
