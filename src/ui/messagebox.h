// Every message box of the program goes through showMessageBox, so tests can
// record the boxes instead of blocking on them.
#pragma once

#include "common/messageicon.h"

#include <QString>

#include <functional>

class QWidget;

struct MessageBoxRecord {
    QString text;
    QString title;
    MessageIcon icon;
};

// An empty title shows the application's title, "Tavrel". OK button only.
void showMessageBox(QWidget *parent, const QString &text, const QString &title = QString(),
                    MessageIcon icon = MessageIcon::None);

// While a recorder is set, boxes are handed to it and not shown.
void setMessageBoxRecorder(std::function<void(const MessageBoxRecord &)> recorder);
