#include "engine/modgeneral.h"

#include "common/carryon.h"
#include "common/checked.h"
#include "drive/modakrip32.h"
#include "engine/trackio.h"

#include <climits>
#include <cmath>
#include <iterator>

bool CancelRequested = false;
bool AbandonRequested = false;

namespace {

bool s_batchRunning = false;

// Ends the running state on every way out of the batch.
class RunningBatch {
public:
    RunningBatch() { s_batchRunning = true; }
    ~RunningBatch() { s_batchRunning = false; }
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
        throw ErrorReport(13, programSource, "Type mismatch");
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

} // namespace

QString AddBackslash(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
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
    return s_batchRunning;
}

void AbandonBatch()
{
    AbandonRequested = true;
}

void CloseRunningTrackFile()
{
    AbandonBatch();
    TrackFile *file = TrackFile::running();
    if (!file)
        return;
    try {
        file->close();
    } catch (const ErrorReport &) {
        // A fault while fitting the header; the program ends all the same,
        // and the system closes the file with it.
    }
}

void StartBatch(RipHost &host)
{
    // A Start pressed inside a rip's event pump would run a whole batch
    // inside the running one.
    if (s_batchRunning)
        return;
    if (host.outPath().isEmpty()) {
        host.showMessage(QStringLiteral(" Select recording path !"), QString(), MessageIcon::None);
        return;
    }
    RunningBatch running;
    CancelRequested = false;
    AbandonRequested = false;
    clearOutputOutOfRoom();

    // Filled whatever the format, so that a switch to MP3 during the batch
    // rips with the chosen settings instead of an all-zero record.
    EncoderSettings settings{};
    carryOn([&] { settings = encoderSettingsFor(host); });

    int count = 0;
    carryOn([&] { count = host.trackCount(); });
    for (int i = 1; i <= count; ++i) {
        if (CancelRequested || AbandonRequested || outputOutOfRoom())
            break;
        // One step per track: a track whose name or range cannot be formed
        // is skipped whole, never ripped with the values of the one before.
        carryOn([&] {
            if (!host.trackTicked(i - 1))
                return;
            const bool mp3 = host.mp3Chosen();
            const QString fileName = AddBackslash(host.outPath()) + host.trackText(i - 1)
                                     + (mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav"));
            int32_t startBlock = 0;
            int32_t endBlock = 0;
            trackRange(i, startBlock, endBlock);
            if (mp3)
                RipTrackToMp3(host, fileName, startBlock, endBlock, settings);
            else
                RipTrackToWav(host, fileName, startBlock, endBlock);
        });
    }

    carryOn([&] { host.setTitle(QStringLiteral("Tavrel ( Obrin )")); });
}
