// A RipHost that passes every call to another, for the engine's hosts that
// watch a ripper's calls and change one or two of them. Internal to the
// engine.
#pragma once

#include "engine/riphost.h"

class ForwardingHost : public RipHost {
public:
    explicit ForwardingHost(RipHost &host) : m_host(host) { }

    void ChangeProgress(const QString &status, float curVal, float totVal) override
    {
        m_host.ChangeProgress(status, curVal, totVal);
    }
    void pumpEvents() override { m_host.pumpEvents(); }
    void showMessage(const QString &text, const QString &title, MessageIcon icon) override
    {
        m_host.showMessage(text, title, icon);
    }
    QString outPath() const override { return m_host.outPath(); }
    bool mp3Chosen() const override { return m_host.mp3Chosen(); }
    QString bitrateText() const override { return m_host.bitrateText(); }
    int qualityIndex() const override { return m_host.qualityIndex(); }
    int trackCount() const override { return m_host.trackCount(); }
    bool trackTicked(int position) const override { return m_host.trackTicked(position); }
    QString trackText(int position) const override { return m_host.trackText(position); }
    void setTitle(const QString &title) override { m_host.setTitle(title); }
    QString programFolder() const override { return m_host.programFolder(); }
    int32_t readOffset() const override { return m_host.readOffset(); }
    std::vector<Pressing> knownPressings() const override { return m_host.knownPressings(); }
    TrackTags trackTags(int position) const override { return m_host.trackTags(position); }
    void batchEnded(const BatchReport &report) override { m_host.batchEnded(report); }

protected:
    RipHost &m_host;
};
