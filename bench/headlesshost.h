// The engine's host in a benchmark: every track ticked under the names
// given, 128 kbit/s at quality "CD" (the window's choice), no events to
// pump; each message is printed and counted, and the last title kept.
#pragma once

#include "engine/riphost.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <utility>

class HeadlessHost : public RipHost {
public:
    HeadlessHost(QString folder, bool mp3, QStringList names)
        : m_folder(std::move(folder)), m_mp3(mp3), m_names(std::move(names)) { }

    void ChangeProgress(const QString &, float, float totVal) override
    {
        if (totVal == 0.0f)
            std::abort();
    }
    void pumpEvents() override { }
    void showMessage(const QString &text, const QString &title, MessageIcon) override
    {
        std::fprintf(stderr, "message: %s | %s\n", qPrintable(title), qPrintable(text));
        ++messages;
    }
    QString outPath() const override { return m_folder; }
    bool mp3Chosen() const override { return m_mp3; }
    QString bitrateText() const override { return QStringLiteral("128"); }
    int qualityIndex() const override { return 8; } // "CD", the window's choice
    int trackCount() const override { return static_cast<int>(m_names.size()); }
    bool trackTicked(int) const override { return true; }
    QString trackText(int position) const override { return m_names.at(position); }
    void setTitle(const QString &title) override { lastTitle = title; }
    QString programFolder() const override { return m_folder; }

    int messages = 0;
    QString lastTitle;

private:
    QString m_folder;
    bool m_mp3;
    QStringList m_names;
};
