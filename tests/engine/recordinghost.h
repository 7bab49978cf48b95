// A RipHost for the engine's tests: the controls are plain values, and the
// progress reports, messages and titles are recorded. onPump runs at every
// event pump with its number (from 1), which is how a test presses Stop or
// Start, or changes a control, in the middle of a track. Also the scratch
// folders, the fake disc and the file reading that the tests share.
#pragma once

#include "common/errorreport.h"
#include "drive/modakrip32.h"
#include "engine/riphost.h"
#include "support/fakedisc.h"
#include "support/mp3file.h"
#include "support/scratch.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

struct ProgressRecord {
    QString status;
    float curVal;
    float totVal;
};

struct MessageRecord {
    QString text;
    QString title;
    MessageIcon icon;
};

struct TrackEntry {
    QString text;
    bool ticked = true;
};

class RecordingHost : public RipHost {
public:
    void ChangeProgress(const QString &status, float curVal, float totVal) override
    {
        if (totVal == 0)
            throw ErrorReport::divisionByZero();
        progress.push_back({status, curVal, totVal});
    }
    void pumpEvents() override
    {
        ++pumps;
        if (onPump)
            onPump(pumps);
    }
    void showMessage(const QString &text, const QString &title, MessageIcon icon) override
    {
        messages.push_back({text, title, icon});
    }
    QString outPath() const override { return folder; }
    bool mp3Chosen() const override { return mp3; }
    QString bitrateText() const override { return bitrate; }
    int qualityIndex() const override { return quality; }
    int trackCount() const override { return static_cast<int>(tracks.size()); }
    bool trackTicked(int position) const override { return tracks.at(position).ticked; }
    QString trackText(int position) const override { return tracks.at(position).text; }
    void setTitle(const QString &t) override { titles.push_back(t); }
    QString programFolder() const override { return program; }
    int32_t readOffset() const override { return offset; }
    std::vector<Pressing> knownPressings() const override { return pressings; }
    void batchEnded(const BatchReport &report) override { reports.push_back(report); }
    TrackTags trackTags(int position) const override
    {
        ++tagRequests;
        return tags ? tags(position) : RipHost::trackTags(position);
    }

    QString folder;
    bool mp3 = false;
    QString bitrate = QStringLiteral("128");
    int quality = 8;
    std::vector<TrackEntry> tracks;
    std::function<TrackTags(int)> tags; // unset: the host's default
    mutable int tagRequests = 0;
    QString program = QStringLiteral(TAVREL_TEST_TMP);
    int32_t offset = 0; // the drive's read offset correction
    std::vector<Pressing> pressings; // what the database holds of the disc, as the window has it

    std::vector<ProgressRecord> progress;
    std::vector<MessageRecord> messages;
    std::vector<BatchReport> reports;
    QStringList titles;
    int pumps = 0;
    std::function<void(int)> onPump;
};

// The track's one message about its file: critical, naming the file and the
// system's reason for the error.
inline ::testing::AssertionResult oneFileMessage(const RecordingHost &host, const QString &file, int error)
{
    if (host.messages.size() != 1)
        return ::testing::AssertionFailure() << host.messages.size() << " messages";
    const MessageRecord &m = host.messages[0];
    if (!m.text.contains(file) || !m.text.contains(QString::fromLocal8Bit(std::strerror(error)))
        || m.icon != MessageIcon::Critical)
        return ::testing::AssertionFailure() << m.text.toStdString();
    return ::testing::AssertionSuccess();
}

// A fresh, empty folder of its own for each test.
inline QString scratchFolder()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    return testsupport::scratchFolder(QStringLiteral("engine"),
                                      QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                                                  QString::fromLatin1(info->name())));
}

using testsupport::fileBytes;

// What the fake disc holds in blocks [start, end).
inline QByteArray fakeAudio(int32_t start, int32_t end)
{
    QByteArray bytes;
    bytes.reserve((end - start) * 2352);
    for (int32_t lba = start; lba < end; ++lba)
        for (int i = 0; i < 2352; ++i)
            bytes.append(static_cast<char>(fakedisc::frameByte(lba, i)));
    return bytes;
}

inline int32_t littleEndian32(const QByteArray &bytes, int offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(bytes.at(offset + i));
    return static_cast<int32_t>(v);
}

// One fake disc with the given track starts and lead-out, opened as
// CurrentDrive; the counters start from zero.
inline void openFakeDisc(std::vector<int32_t> trackStarts, int32_t leadOut)
{
    fakedisc::Disc disc;
    disc.trackStarts = std::move(trackStarts);
    disc.leadOut = leadOut;
    fakedisc::install({disc});
    SelectDrive(0);
    fakedisc::counters() = fakedisc::Counters{};
}
