#include "riplog/riplog.h"

#include "support/scratch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TrackResult accurate(int confidence, int total, SumVersion v, int32_t offset = 0)
{
    TrackResult r;
    r.verdict = Verdict::Accurate;
    r.confidence = confidence;
    r.totalConfidence = total;
    r.version = v;
    r.offset = offset;
    return r;
}

RipLogTrack track(int number, const QString &file, TrackResult result)
{
    RipLogTrack t;
    t.number = number;
    t.file = file;
    t.startBlock = number * 1000;
    t.endBlock = number * 1000 + 900;
    t.sums.crc32 = 0xdeadbeef;
    t.sums.v1 = 0x0000abcd;
    t.sums.v2 = 0x12345678;
    t.sums.complete = true;
    t.result = result;
    return t;
}

RipLog sampleLog()
{
    RipLog log;
    log.version = QStringLiteral("0.1.0");
    log.source = QStringLiteral("HL-DT-ST DVDRAM GH24NSD1 LG00");
    log.readOffset = 6;
    log.toc.tracks = {{0, true}, {75258, true}, {130073, true}};
    log.toc.leadOut = 335953;
    log.time = QDateTime(QDate(2026, 12, 24), QTime(8, 15, 30), Qt::UTC);
    TrackResult notAccurate;
    notAccurate.verdict = Verdict::NotAccurate;
    notAccurate.totalConfidence = 9;
    notAccurate.frame450Found = true;
    notAccurate.frame450Offset = -2;
    log.tracks = {track(1, QStringLiteral("/music/Pesem čšž 01.wav"), accurate(12, 15, SumVersion::V2)),
                  track(2, QStringLiteral("/music/Track 02.wav"), accurate(7, 7, SumVersion::V1, 667)),
                  track(3, QStringLiteral("/music/Track 03.wav"), notAccurate)};
    log.tracks[2].retries = 2;
    log.tracks[2].repairedFrames = 1;
    log.tracks[2].unverifiedFrames = 3;
    return log;
}

QStringList linesOf(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'));
}

} // namespace

TEST(RipLogTest, TheLogSaysWhatWasRippedAndHowSureItIs)
{
    const QStringList lines = linesOf(ripLogText(sampleLog()));
    for (const char *expected : {
             "Tavrel 0.1.0 rip log",
             "Started: 2026-12-24T08:15:30Z",
             "Drive: HL-DT-ST DVDRAM GH24NSD1 LG00",
             "Read offset: +6 samples",
             "      2     75258     54815  audio",
             "  Lead-out    335953",
             "AccurateRip disc: 003-00084264-001cc184-19117f03",
             "FreeDB id: 19117f03",
             "Track 01",
             "  File: /music/Pesem čšž 01.wav",
             "  Range: blocks 1000 to 1900 (900 frames)",
             "  CRC32: DEADBEEF",
             "  AccurateRip v1: 0000ABCD  v2: 12345678",
             "  Result: accurate (confidence 12 of 15, v2)",
             "  Result: accurate only at read offset +673, +667 from the one applied (confidence 7 of 7, v1); "
             "this drive's read offset may be +673",
             "  Result: not accurate (9 rips of this track in the database); frame 450 agrees with a pressing at "
             "read offset +4",
             "  Read problems: none",
             "  Read problems: 2 retries, 1 frame repaired, 3 frames not verified",
             "Summary: 3 tracks: 2 accurate, 1 not accurate",
         }) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
    }
}

TEST(RipLogTest, FailedAndStoppedTracksSaySoAndShowNoChecksums)
{
    RipLog log = sampleLog();
    log.image = true;
    log.source = QStringLiteral("/home/u/disc.cue");
    log.readOffset = 0;
    log.tracks[0].outcome = RipLogTrack::Outcome::Failed;
    log.tracks[0].problem = QStringLiteral("The disc could not be read at block 1200.");
    log.tracks[1].outcome = RipLogTrack::Outcome::Stopped;
    log.tracks[2].result = TrackResult{};
    log.tracks[2].result.verdict = Verdict::NotReached;
    log.tracks[2].result.reason = "lookups are turned off";
    const QByteArray text = ripLogText(log);
    const QStringList lines = linesOf(text);
    EXPECT_TRUE(lines.contains("Image: /home/u/disc.cue"));
    EXPECT_TRUE(lines.contains("Read offset: 0 samples"));
    EXPECT_TRUE(lines.contains("  Result: failed: The disc could not be read at block 1200."));
    EXPECT_TRUE(lines.contains("  Result: stopped before its end"));
    EXPECT_TRUE(lines.contains("  Result: database not reached: lookups are turned off"));
    EXPECT_TRUE(lines.contains("Summary: 3 tracks: 1 database not reached, 1 failed, 1 stopped"));
    EXPECT_EQ(text.count("CRC32:"), 1);
}

// How each track was read, below its result; a track read through
// verification alone says nothing of it, as in every log before. Only a
// reading through verification can have repaired frames that go uncounted.
TEST(RipLogTest, ATrackNotReadThroughVerificationAloneSaysHowItWasRead)
{
    using Reading = RipLogTrack::Reading;
    const struct {
        Reading reading;
        const char *line; // nullptr: no such line
        bool verified;
    } cases[] = {
        {Reading::Verified, nullptr, true},
        {Reading::Once, "  Reading: read once at full speed, without verification: it matches the database "
                        "(confidence 12)", false},
        {Reading::OnceUnchecked, "  Reading: read once at full speed, without verification, and stopped before it "
                                 "could be checked against the database", false},
        {Reading::AgainNoMatch, "  Reading: read again with verification: read once at full speed, it did not "
                                "match the database", true},
        {Reading::AgainReadFailed, "  Reading: read again with verification: reading it once at full speed failed",
         true},
    };
    for (const auto &c : cases) {
        RipLog log = sampleLog();
        log.repairsCounted = false; // a drive's log
        log.tracks[0].reading = c.reading;
        log.tracks[0].onceConfidence = 12;
        const QStringList lines = linesOf(ripLogText(log));
        const QStringList problems = lines.filter(QStringLiteral("  Read problems: "));
        ASSERT_FALSE(problems.isEmpty());
        EXPECT_EQ(problems.front().contains(QStringLiteral("not counted")), c.verified) << int(c.reading);
        const auto result = lines.indexOf(QStringLiteral("  Result: accurate (confidence 12 of 15, v2)"));
        ASSERT_GE(result, 0);
        EXPECT_EQ(lines.filter(QStringLiteral("  Reading: ")).size(), c.line ? 1 : 0) << int(c.reading);
        if (c.line) {
            EXPECT_EQ(lines.value(result + 1), QString::fromUtf8(c.line));
        }
    }
}

// The hash line checked by coreutils' sha256sum, and every change to the
// text above it found.
TEST(RipLogTest, TheLastLineIsTheSha256OfEverythingAbove)
{
    const QByteArray text = ripLogText(sampleLog());
    ASSERT_TRUE(text.endsWith('\n'));
    const qsizetype last = text.lastIndexOf('\n', text.size() - 2) + 1;
    const QByteArray above = text.left(last);
    ASSERT_TRUE(text.mid(last).startsWith("SHA-256: "));
    EXPECT_EQ(text.mid(last).size(), qsizetype(9 + 64 + 1));

    const QString sha256sum = QStandardPaths::findExecutable("sha256sum");
    if (!sha256sum.isEmpty()) {
        QProcess p;
        p.start(sha256sum, {});
        p.write(above);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(-1));
        EXPECT_EQ(p.readAllStandardOutput().left(64), text.mid(last + 9, 64));
    }

    EXPECT_TRUE(ripLogIntact(text));
    QByteArray changed = text;
    changed[text.indexOf("12 of 15") + 1] = '3';
    EXPECT_FALSE(ripLogIntact(changed));
    EXPECT_FALSE(ripLogIntact(above));
    EXPECT_FALSE(ripLogIntact(text.left(text.size() - 1)));
    EXPECT_FALSE(ripLogIntact(QByteArray()));
}

TEST(RipLogTest, TheLogIsANewFileNamedAfterTheDiscAndTheTime)
{
    const QString folder = testsupport::scratchFolder(QStringLiteral("riplog"), QStringLiteral("new file"));
    const RipLog log = sampleLog();
    EXPECT_EQ(ripLogFileName(log), "Tavrel 19117f03 2026-12-24 08.15.30.log");

    QString problem;
    ASSERT_TRUE(writeRipLog(folder, log, &problem)) << problem.toStdString();
    QFile file(QDir(folder).filePath(ripLogFileName(log)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ripLogText(log));
    file.close();

    RipLog again = log;
    again.tracks.pop_back();
    EXPECT_FALSE(writeRipLog(folder, again, &problem));
    EXPECT_TRUE(problem.contains(QLatin1String("could not be created"))) << problem.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ripLogText(log));
}
