#include "engine/modgeneral.h"

#include "common/carryon.h"
#include "common/checked.h"
#include "common/paths.h"
#include "drive/modakrip32.h"
#include "engine/batchstate.h"
#include "engine/forwardinghost.h"
#include "engine/knowndisc.h"
#include "engine/mp3line.h"
#include "lookup/disctoc.h"
#include "tags/id3tag.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <deque>
#include <cmath>
#include <iterator>
#include <vector>

bool CancelRequested = false;

namespace {

// Ends the running state on every way out of the batch.
class RunningBatch {
public:
    RunningBatch() { batchState().begin(); }
    ~RunningBatch() { batchState().end(); }
    RunningBatch(const RunningBatch &) = delete;
    RunningBatch &operator=(const RunningBatch &) = delete;
};

struct QualityEntry {
    int position;
    int32_t preset;
};

constexpr QualityEntry qualityTable[] = {
    {0, 1},    {1, 0},    {2, 2},    {3, 3},    {4, 1000},
    {5, 6000}, {6, 7000}, {7, 8000}, {8, 9000}, {9, 10000},
};

// The list's text as a whole number of kbit/s, rounded half to even like the
// conversion the list was written for.
int32_t bitrateFromText(const QString &text)
{
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw ErrorReport::typeMismatch();
    const double rounded = std::nearbyint(value);
    if (rounded < INT32_MIN || rounded > INT32_MAX)
        throw ErrorReport::overflow();
    return static_cast<int32_t>(rounded);
}

// The range of the entry at list position i (from 1): table entries i - 1
// and i, both inside the table; an audio track that closes its session ends
// at that session's lead-out. Audio hidden before track 1 comes first.
void trackRange(int position, int32_t &startBlock, int32_t &endBlock)
{
    if (HiddenTrackEnd > 0 && position == 1) {
        startBlock = 0;
        endBlock = HiddenTrackEnd;
        return;
    }
    if (HiddenTrackEnd > 0)
        --position;
    constexpr int lastEntry = static_cast<int>(std::size(TrackTable.Entries)) - 1;
    checkSubscript(position - 1, 0, lastEntry);
    checkSubscript(position, 0, lastEntry);
    startBlock = TocAddressToLba(TrackTable.Entries[position - 1].Address);
    endBlock = TrackEndLba(position);
}

// The table entry that starts the track at list position i (from 1); -1
// for the audio hidden before track 1, which no entry starts.
int tableEntryOf(int position)
{
    if (HiddenTrackEnd > 0)
        return position - 2;
    return position - 1;
}

QString dataTrackText(const QString &text)
{
    return QStringLiteral("\"%1\" is a data track, not audio, so no file was made for it.")
        .arg(text);
}

QString trackFilePath(const QString &folder, const QString &text, bool mp3)
{
    return AddBackslash(folder) + TrackFileName(text) + (mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav"));
}

// The ticked entries that would be saved to one file, as a message; empty
// when every file name is its own.
QString nameClashText(const RipHost &host)
{
    const bool mp3 = host.mp3Chosen();
    const QString folder = host.outPath();
    QMap<QString, QList<int>> positions; // by file name, in list order
    QStringList order;
    const int count = host.trackCount();
    for (int i = 0; i < count; ++i) {
        if (!host.trackTicked(i))
            continue;
        const QString file = trackFilePath(folder, host.trackText(i), mp3);
        if (!positions.contains(file))
            order.append(file);
        positions[file].append(i + 1);
    }
    QString lines;
    for (const QString &file : order) {
        const QList<int> &at = positions[file];
        if (at.size() < 2)
            continue;
        QStringList entries;
        for (int p : at)
            entries.append(QString::number(p));
        lines += QStringLiteral("\n\"%1\": entries %2").arg(file, entries.join(QStringLiteral(", ")));
    }
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Some ticked tracks have the same name, so each would overwrite the file "
                          "of the one before, and nothing was ripped. Give each of them a name of "
                          "its own, then press Start again.")
           + lines;
}

// The host as a ripper sees it: everything passes to the window, and the
// track's last message is kept for the batch's report of it.
class TrackHost : public ForwardingHost {
public:
    explicit TrackHost(RipHost &host) : ForwardingHost(host) { }

    void showMessage(const QString &text, const QString &title, MessageIcon icon) override
    {
        lastMessage = text;
        m_host.showMessage(text, title, icon);
    }

    QString lastMessage;
};

// The end of the disc's audio: the end of its last audio track, which on an
// Enhanced CD is the first session's lead-out.
int32_t discAudioEnd()
{
    int32_t end = 0;
    const int tracks = std::min(TrackTable.LastTrack - TrackTable.FirstTrack + 1, 99);
    for (int entry = 0; entry < tracks; ++entry)
        if (!IsDataTrack(entry))
            end = std::max(end, TrackEndLba(entry + 1));
    return end;
}

// What decides a track's outcome once it is over: whether Stop or a close
// had come when its reading ended, and its last message.
struct TrackEnding {
    bool stoppedWhenRead = false;
    bool dropped = false;
    bool raised = false; // an error report left the ripper: its problem is said
    QString lastMessage;
};

void judgeTrack(TrackReport &report, const TrackEnding &ending)
{
    if (ending.raised)
        return;
    if (report.sums.complete && ending.lastMessage.isEmpty())
        report.outcome = TrackReport::Outcome::Ripped;
    else if (ending.lastMessage.isEmpty() && ending.stoppedWhenRead)
        report.outcome = TrackReport::Outcome::Stopped;
    else
        report.problem = ending.lastMessage;
}

// Rips one track of the batch with its checksums counted over the audio
// as it is read, and says in report how it came off the disc; an error
// report that leaves the ripper is written there as the track's problem
// before it goes on to the batch. An MP3 track may still be encoding when
// this returns: its ending comes once it is over.
void ripCounted(RipHost &host, Mp3Line &line, const DiscToc &toc, int position, const QString &fileName,
                int32_t startBlock, int32_t endBlock, bool mp3, const EncoderSettings &settings,
                const QByteArray &tag, TrackReport &report, TrackEnding &ending)
{
    report.position = position;
    const int entry = tableEntryOf(position);
    report.tocIndex = entry;
    report.number = entry >= 0 ? TrackTable.Entries[entry].TrackNumber : 0;
    report.file = fileName;
    report.startBlock = startBlock;
    report.endBlock = endBlock;
    const int64_t samples = std::max<int64_t>(0, int64_t{endBlock} - startBlock) * 588;
    // Hidden audio is part of no track the database knows.
    const TrackPlace place = entry >= 0 ? trackPlace(toc, static_cast<size_t>(entry), samples)
                                        : TrackPlace{samples, false, false};
    TrackChecksums sums(place);
    batchState().countTrack(&sums);
    batchState().scans().trackStarts(startBlock, place);
    TrackHost trackHost(host);
    try {
        if (mp3 && !readsOnceFirst(host, toc, entry)) {
            line.rip(host, fileName, startBlock, endBlock, settings, tag, [&ending](const Mp3TrackEnd &end) {
                ending.dropped = end.dropped;
                ending.lastMessage = end.lastMessage;
            });
        } else {
            // An MP3 track that may be read twice is ripped whole, after
            // those before it, before the batch goes on: its second reading
            // would make the file again. (The batch ended them before a
            // WAV track.)
            if (mp3)
                line.finishAll();
            // Once at full speed when the database knows the disc, else (or
            // after a reading that does not match it) through verification.
            ripKnownTrack(trackHost, toc, entry, sums, [&](RipHost &ripHost) {
                if (mp3)
                    RipTrackToMp3(ripHost, fileName, startBlock, endBlock, settings, tag);
                else
                    RipTrackToWav(ripHost, fileName, startBlock, endBlock);
            }, report);
            ending.lastMessage = trackHost.lastMessage;
        }
    } catch (const ErrorReport &error) {
        report.problem = QString::fromStdString(error.description());
        report.retries = batchState().retries();
        report.sums = sums.sums();
        batchState().countTrack(nullptr);
        batchState().scans().trackEnds(endBlock, false);
        ending.raised = true;
        throw;
    } catch (...) {
        batchState().countTrack(nullptr);
        batchState().scans().trackEnds(endBlock, false);
        ending.raised = true;
        throw;
    }
    ending.stoppedWhenRead = CancelRequested || batchState().abandoned();
    report.retries = batchState().retries();
    report.sums = sums.sums();
    batchState().countTrack(nullptr);
    batchState().scans().trackEnds(endBlock, report.sums.complete);
}

} // namespace

QString TrackFileName(const QString &text)
{
    QString name = text;
    // A separator would lead out of the folder, a zero byte cut the name.
    // The others are refused by FAT and NTFS, where players and music
    // folders on other systems often live; names from a disc or a lookup
    // hold them ("AC/DC", "Why?", "Live: 1999").
    static const QString refused = QStringLiteral("/\\:*?\"<>|");
    for (QChar &c : name)
        if (c.unicode() < 0x20 || refused.contains(c))
            c = QLatin1Char('_');
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.fill(QLatin1Char('_'));
    return name;
}

QString AddBackslash(const QString &path)
{
    return joinPath(path, QString());
}

int32_t qualityPreset(int position)
{
    for (const QualityEntry &e : qualityTable)
        if (e.position == position)
            return e.preset;
    return 0;
}

EncoderSettings encoderSettingsFor(const RipHost &host)
{
    EncoderSettings s{};
    s.selector = 256;
    s.layoutVersion = 1;
    s.layoutSize = sizeof(EncoderSettings);
    s.sampleRate = 44100;
    s.outputSampleRate = 0;
    s.channelMode = 1;
    // A text that gives no bitrate leaves the field 0, which the encoder
    // refuses with its own message for every MP3 track.
    carryOn([&] { s.bitrate = static_cast<uint32_t>(bitrateFromText(host.bitrateText())); });
    s.mpegVersion = 1;
    s.psychoModel = 0;
    s.emphasis = 0;
    s.vbrMethod = -1;
    carryOn([&] { s.preset = qualityPreset(host.qualityIndex()); });
    return s;
}

void StopBatch()
{
    CancelRequested = true;
}

bool batchRunning()
{
    return batchState().running();
}

void AbandonBatch()
{
    batchState().abandon();
}

bool batchAbandoned()
{
    return batchState().abandoned();
}

void CloseRunningTrackFile()
{
    AbandonBatch();
    // A copy: a file that closes may leave the list.
    const std::vector<TrackFile *> files = batchState().runningFiles();
    for (TrackFile *file : files) {
        try {
            file->finishAndClose();
        } catch (const ErrorReport &) {
            // A fault while fitting the header; the program ends all the
            // same, and the system closes the file with it.
        }
    }
}

void StartBatch(RipHost &host)
{
    // A Start pressed inside a rip's event pump would run a whole batch
    // inside the running one.
    if (batchState().running())
        return;
    if (host.outPath().isEmpty()) {
        host.showMessage(QStringLiteral(" Select recording path !"), QString(), MessageIcon::None);
        return;
    }
    // Two ticked tracks of one name would leave only the second; nothing is
    // ripped until the user has told them apart.
    QString clash;
    carryOn([&] { clash = nameClashText(host); });
    if (!clash.isEmpty()) {
        host.showMessage(clash, QString(), MessageIcon::None);
        return;
    }
    RunningBatch running;
    CancelRequested = false;

    // Filled whatever the format, so that a switch to MP3 during the batch
    // rips with the chosen settings instead of an all-zero record.
    EncoderSettings settings{};
    carryOn([&] { settings = encoderSettingsFor(host); });

    BatchReport report;
    report.started = QDateTime::currentDateTime();
    report.mp3 = host.mp3Chosen();
    report.folder = host.outPath();
    report.toc = discTocOf(TrackTable);
    carryOn([&] { report.readOffset = host.readOffset(); });
    const int32_t audioEnd = discAudioEnd();
    batchState().setReadCorrection({report.readOffset, audioEnd});
    // Only a real drive's audio can lie a few samples off.
    batchState().scans().begin(audioEnd, DriveReadsTakeTime(CurrentDrive));

    int count = 0;
    carryOn([&] { count = host.trackCount(); });
    // Each track's ending, beside its report; a deque, so that the MP3
    // line's word of a track lands where it was left.
    std::deque<TrackEnding> endings;
    {
        Mp3Line line;
        for (int i = 1; i <= count; ++i) {
            carryOn([&] { line.settleThrough(); });
            if (CancelRequested || batchState().abandoned() || batchState().outOfRoom() || batchState().discRemoved())
                break;
            // One step per track: a track whose name or range cannot be formed
            // is skipped whole, never ripped with the values of the one before.
            carryOn([&] {
                if (!host.trackTicked(i - 1))
                    return;
                const bool mp3 = host.mp3Chosen();
                const QString text = host.trackText(i - 1);
                int32_t startBlock = 0;
                int32_t endBlock = 0;
                trackRange(i, startBlock, endBlock);
                const bool data = tableEntryOf(i) >= 0 && IsDataTrack(tableEntryOf(i));
                // Whatever this track says comes after every MP3 track
                // before it has ended.
                if (!mp3 || data)
                    line.finishAll();
                if (batchState().outOfRoom())
                    return;
                // Its bytes would make a file of noise.
                if (data) {
                    host.showMessage(dataTrackText(text), QString(), MessageIcon::None);
                    return;
                }
                const QString fileName = trackFilePath(host.outPath(), text, mp3);
                // The names as they stand when the track starts.
                const QByteArray tag = mp3 ? renderId3v2Tag(host.trackTags(i - 1)) : QByteArray();
                // The report keeps the track also when an error report ends it;
                // the batch goes on with the next.
                report.tracks.emplace_back();
                endings.emplace_back();
                ripCounted(host, line, report.toc, i, fileName, startBlock, endBlock, mp3, settings, tag,
                           report.tracks.back(), endings.back());
            });
        }
        carryOn([&] { line.finishAll(); });
    }

    // Each scan that got its margins, for the track it belongs to.
    std::vector<OffsetSums> offsets = batchState().scans().end();
    offsets.resize(report.tracks.size());
    for (size_t t = 0; t < report.tracks.size(); ++t) {
        report.tracks[t].offsets = offsets[t];
        judgeTrack(report.tracks[t], endings[t]);
    }
    // A track begun behind one that filled the disk was never ripped.
    for (size_t t = report.tracks.size(); t-- > 0;)
        if (endings[t].dropped)
            report.tracks.erase(report.tracks.begin() + static_cast<std::ptrdiff_t>(t));

    carryOn([&] { host.setTitle(QStringLiteral("Tavrel ( Obrin )")); });
    carryOn([&] { host.batchEnded(report); });
}
