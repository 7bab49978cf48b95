#include "ui/messagebox.h"

#include <QMessageBox>

#include <utility>

namespace {
std::function<void(const MessageBoxRecord &)> g_recorder;
}

void setMessageBoxRecorder(std::function<void(const MessageBoxRecord &)> recorder)
{
    g_recorder = std::move(recorder);
}

void showMessageBox(QWidget *parent, const QString &text, const QString &title, MessageIcon icon)
{
    const QString shownTitle = title.isEmpty() ? QStringLiteral("Tavrel") : title;
    if (g_recorder) {
        g_recorder({text, shownTitle, icon});
        return;
    }
    QMessageBox box(icon == MessageIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon,
                    shownTitle, text, QMessageBox::Ok, parent);
    box.exec();
}
