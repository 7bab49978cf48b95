#include "riplog/riplog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <iterator>

namespace {

const QByteArray hashPrefix = "SHA-256: ";

QString hex8(uint32_t v)
{
    return QString::asprintf("%08X", v);
}

QString signedSamples(int32_t v)
{
    return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v);
}

} // namespace

QString trackResultText(const RipLogTrack &t, int32_t readOffset)
{
    switch (t.outcome) {
    case RipLogTrack::Outcome::Failed:
        return QStringLiteral("failed: ") + t.problem;
    case RipLogTrack::Outcome::Stopped:
        return QStringLiteral("stopped before its end");
    case RipLogTrack::Outcome::Ripped:
        break;
    }
    const TrackResult &r = t.result;
    switch (r.verdict) {
    case Verdict::Accurate: {
        const QString how = QStringLiteral("confidence %1 of %2, %3")
                                .arg(r.confidence)
                                .arg(r.totalConfidence)
                                .arg(r.version == SumVersion::V2 ? QStringLiteral("v2") : QStringLiteral("v1"));
        if (r.offset == 0)
            return QStringLiteral("accurate (%1)").arg(how);
        return QStringLiteral("accurate only at read offset %1, %2 from the one applied (%3); "
                              "this drive's read offset may be %1")
            .arg(signedSamples(readOffset + r.offset), signedSamples(r.offset), how);
    }
    case Verdict::NotAccurate: {
        QString text = QStringLiteral("not accurate (%1 rips of this track in the database)").arg(r.totalConfidence);
        if (r.frame450Found && r.frame450Offset == 0)
            text += QStringLiteral("; frame 450 agrees with a pressing, so the track differs elsewhere");
        else if (r.frame450Found)
            text += QStringLiteral("; frame 450 agrees with a pressing at read offset %1")
                        .arg(signedSamples(readOffset + r.frame450Offset));
        return text;
    }
    case Verdict::NotInDatabase:
        return QStringLiteral("disc not in the database");
    case Verdict::NotReached:
        return QStringLiteral("database not reached: ") + QString::fromStdString(r.reason);
    case Verdict::NotChecked:
        break;
    }
    return QStringLiteral("not checked: ") + QString::fromStdString(r.reason);
}

QString trackReadingText(const RipLogTrack &t)
{
    switch (t.reading) {
    case RipLogTrack::Reading::Verified:
        break;
    case RipLogTrack::Reading::Once:
        return QStringLiteral("read once at full speed, without verification: it matches the database "
                              "(confidence %1)")
            .arg(t.onceConfidence);
    case RipLogTrack::Reading::OnceUnchecked:
        return QStringLiteral("read once at full speed, without verification, and stopped before it could be "
                              "checked against the database");
    case RipLogTrack::Reading::AgainNoMatch:
        return QStringLiteral("read again with verification: read once at full speed, it did not match the "
                              "database");
    case RipLogTrack::Reading::AgainReadFailed:
        return QStringLiteral("read again with verification: reading it once at full speed failed");
    }
    return QString();
}

namespace {

QString problemsText(const RipLogTrack &t, bool repairsCounted)
{
    QStringList parts;
    const auto count = [&](int n, const char *one, const char *many) {
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    count(t.retries, "retry", "retries");
    count(t.repairedFrames, "frame repaired", "frames repaired");
    count(t.unverifiedFrames, "frame not verified", "frames not verified");
    QString text = parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
    // A track read once at full speed went through no verification.
    const bool verified = t.reading != RipLogTrack::Reading::Once && t.reading != RipLogTrack::Reading::OnceUnchecked;
    if (!repairsCounted && verified)
        text += QStringLiteral(" (frames repaired by verification are not counted)");
    return text;
}

// Every kind of result that some track has, with how many have it.
QString summary(const RipLog &log)
{
    const char *kinds[] = {"accurate", "not accurate", "disc not in the database", "database not reached",
                           "not checked", "failed", "stopped"};
    // The verdicts index the first five kinds.
    static_assert(size_t(Verdict::Accurate) == 0 && size_t(Verdict::NotChecked) == 4);
    int counts[std::size(kinds)] = {};
    for (const RipLogTrack &t : log.tracks) {
        if (t.outcome == RipLogTrack::Outcome::Failed)
            ++counts[5];
        else if (t.outcome == RipLogTrack::Outcome::Stopped)
            ++counts[6];
        else
            ++counts[size_t(t.result.verdict)];
    }
    QStringList parts;
    for (size_t k = 0; k < std::size(kinds); ++k)
        if (counts[k] > 0)
            parts << QStringLiteral("%1 %2").arg(counts[k]).arg(QLatin1String(kinds[k]));
    const QString tracks = log.tracks.size() == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(log.tracks.size());
    return parts.isEmpty() ? QStringLiteral("Summary: no tracks")
                           : QStringLiteral("Summary: %1: %2").arg(tracks, parts.join(QStringLiteral(", ")));
}

QByteArray hashLine(const QByteArray &above)
{
    return hashPrefix + QCryptographicHash::hash(above, QCryptographicHash::Sha256).toHex() + '\n';
}

} // namespace

QByteArray ripLogText(const RipLog &log)
{
    const DiscIds ids = discIds(log.toc);
    QStringList l;
    l << QStringLiteral("Tavrel %1 rip log").arg(log.version);
    l << QStringLiteral("Started: %1").arg(log.time.toString(Qt::ISODate));
    l << (log.image ? QStringLiteral("Image: ") : QStringLiteral("Drive: ")) + log.source;
    l << QStringLiteral("Read offset: %1 samples").arg(signedSamples(log.readOffset));
    l << QString();
    l << QStringLiteral("Table of contents");
    l << QStringLiteral("  Track     Start    Length  Kind");
    for (size_t i = 0; i < log.toc.tracks.size(); ++i) {
        const TocTrack &t = log.toc.tracks[i];
        const int32_t next = i + 1 < log.toc.tracks.size() ? log.toc.tracks[i + 1].start : log.toc.leadOut;
        l << QStringLiteral("  %1  %2  %3  %4")
                 .arg(i + 1, 5)
                 .arg(t.start, 8)
                 .arg(next - t.start, 8)
                 .arg(t.audio ? QStringLiteral("audio") : QStringLiteral("data"));
    }
    l << QStringLiteral("  Lead-out  %1").arg(log.toc.leadOut, 8);
    l << QStringLiteral("AccurateRip disc: %1").arg(QString::fromStdString(accurateRipEntry(ids)));
    l << QStringLiteral("FreeDB id: %1").arg(QString::asprintf("%08x", ids.freedb));
    for (const RipLogTrack &t : log.tracks) {
        l << QString();
        l << QStringLiteral("Track %1").arg(t.number, 2, 10, QLatin1Char('0'));
        l << QStringLiteral("  File: %1").arg(t.file);
        l << QStringLiteral("  Range: blocks %1 to %2 (%3 frames)")
                 .arg(t.startBlock)
                 .arg(t.endBlock)
                 .arg(t.endBlock - t.startBlock);
        if (t.outcome == RipLogTrack::Outcome::Ripped) {
            l << QStringLiteral("  CRC32: %1").arg(hex8(t.sums.crc32));
            l << QStringLiteral("  AccurateRip v1: %1  v2: %2").arg(hex8(t.sums.v1), hex8(t.sums.v2));
        }
        l << QStringLiteral("  Result: %1").arg(trackResultText(t, log.readOffset));
        if (const QString reading = trackReadingText(t); !reading.isEmpty())
            l << QStringLiteral("  Reading: %1").arg(reading);
        l << QStringLiteral("  Read problems: %1").arg(problemsText(t, log.repairsCounted));
    }
    l << QString();
    l << summary(log);
    const QByteArray above = (l.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    return above + hashLine(above);
}

bool ripLogIntact(const QByteArray &text)
{
    if (!text.endsWith('\n'))
        return false;
    const qsizetype start = text.lastIndexOf('\n', text.size() - 2) + 1;
    const QByteArray above = text.left(start);
    return text.mid(start) == hashLine(above);
}

QString ripLogFileName(const RipLog &log)
{
    return QStringLiteral("Tavrel %1 %2.log")
        .arg(QString::asprintf("%08x", discIds(log.toc).freedb), log.time.toString(QStringLiteral("yyyy-MM-dd hh.mm.ss")));
}

bool writeRipLog(const QString &folder, const RipLog &log, QString *problem, QString *path)
{
    QFile file(QDir(folder).filePath(ripLogFileName(log)));
    if (path)
        *path = file.fileName();
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *problem = QStringLiteral("The rip log %1 could not be created: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    const QByteArray text = ripLogText(log);
    if (file.write(text) != text.size() || !file.flush()) {
        *problem = QStringLiteral("The rip log %1 could not be written: %2").arg(file.fileName(), file.errorString());
        file.close();
        file.remove();
        return false;
    }
    file.close();
    return true;
}
