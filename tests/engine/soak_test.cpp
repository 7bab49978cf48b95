// Many batches, each ended at a random event pump by Stop, by Exit (the
// running file closed and the batch abandoned, as a program that ends from
// the pump does) or by the window's close (the batch abandoned), or left to
// run to its end, in WAV and in MP3, over a random choice of ticked tracks,
// from the fake disc and from the fake drive (whose MP3 requests queue up
// deeper for the encoder). Every round must end with exactly the files a
// rip on one thread makes and without a message. TAVREL_SOAK_SEED picks
// another sequence of rounds.
#include "engine/modgeneral.h"

#include "cdaudio/cddrive.h"
#include "engine/encoderstream.h"
#include "support/fakedrive.h"

#include "recordinghost.h"

#include <QFileInfo>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <utility>

namespace {

// The MPEG frames of an MP3 file, behind its ID3v2 tag if it has one: ten
// header bytes, then the tag's size in four 7-bit bytes.
QByteArray withoutId3Tag(const QByteArray &file)
{
    if (file.size() < 10 || !file.startsWith("ID3"))
        return file;
    qsizetype size = 0;
    for (int i = 6; i < 10; ++i)
        size = size << 7 | (static_cast<uint8_t>(file[i]) & 0x7F);
    const bool footer = static_cast<uint8_t>(file[5]) & 0x10;
    return file.mid(10 + size + (footer ? 10 : 0));
}

const struct Preload {
    Preload() { fakedrive::preloadSelf(); }
} preload;

const std::vector<int32_t> trackStarts = {0, 70, 131, 200};
constexpr int32_t leadOut = 240;

int32_t trackStart(size_t t) { return trackStarts[t]; }
int32_t trackEnd(size_t t) { return t + 1 < trackStarts.size() ? trackStarts[t + 1] : leadOut; }
int requestsOf(int32_t frames) { return (frames + 25) / 26; }

enum class Ending { None, Stop, Exit, Close };

const char *nameOf(Ending e)
{
    switch (e) {
    case Ending::None: return "none";
    case Ending::Stop: return "Stop";
    case Ending::Exit: return "Exit";
    case Ending::Close: return "close";
    }
    return "?";
}

using AudioOf = std::function<QByteArray(int32_t start, int32_t end)>;

// The MP3 file of blocks [start, end) as one stream fed frame by frame.
QByteArray straightMp3(const EncoderSettings &settings, const QByteArray &audio)
{
    EncoderStreamHandle stream(settings);
    const int32_t end = static_cast<int32_t>(audio.size() / 2352), start = 0;
    QByteArray bytes;
    for (int32_t f = 0; f < end - start; ++f) {
        const int32_t n = stream.encodeFrame(reinterpret_cast<const uint8_t *>(audio.constData()) + f * 2352);
        bytes.append(reinterpret_cast<const char *>(stream.output()), n);
    }
    const int32_t n = stream.finish();
    bytes.append(reinterpret_cast<const char *>(stream.output()), n);
    return bytes;
}

::testing::AssertionResult holdsWav(const QByteArray &bytes, const AudioOf &audioOf, int32_t start, int32_t frames)
{
    const int32_t audio = frames * 2352;
    if (bytes.size() != 44 + audio)
        return ::testing::AssertionFailure() << bytes.size() << " bytes, " << 44 + audio << " wanted";
    if (littleEndian32(bytes, 40) != audio)
        return ::testing::AssertionFailure() << "the header states " << littleEndian32(bytes, 40);
    if (bytes.mid(44) != audioOf(start, start + frames))
        return ::testing::AssertionFailure() << "other audio";
    return ::testing::AssertionSuccess();
}

// insert puts the disc in the drive it stands for and chooses the drive.
void soak(int rounds, const QString &folder, const std::function<void()> &insert, const AudioOf &audioOf)
{
    const char *seedText = std::getenv("TAVREL_SOAK_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 24u;
    std::mt19937 random(seed);
    std::map<std::pair<size_t, int32_t>, QByteArray> mp3s; // by track and frames

    for (int round = 0; round < rounds; ++round) {
        insert();

        RecordingHost host;
        host.folder = folder;
        host.program = folder;
        host.mp3 = random() % 2 == 0;
        std::vector<size_t> ticked;
        for (size_t t = 0; t < trackStarts.size(); ++t) {
            const bool tick = random() % 3 != 0;
            host.tracks.push_back({QStringLiteral("Track %1").arg(t + 1), tick});
            if (tick)
                ticked.push_back(t);
        }
        int pumps = 0;
        for (size_t t : ticked)
            pumps += requestsOf(trackEnd(t) - trackStart(t));
        const auto ending = static_cast<Ending>(random() % 4);
        const int at = 1 + static_cast<int>(random() % static_cast<unsigned>(pumps + 1));
        const QString trace = QStringLiteral("seed %1, round %2: %3, %4 at pump %5 of %6, tracks")
                                  .arg(seed).arg(round).arg(host.mp3 ? "MP3" : "WAV", nameOf(ending))
                                  .arg(at).arg(pumps);
        SCOPED_TRACE(trace.toStdString() + [&] {
            std::string s;
            for (size_t t : ticked)
                s += " " + std::to_string(t + 1);
            return s;
        }());

        for (size_t t = 0; t < trackStarts.size(); ++t)
            QFile::remove(folder + QStringLiteral("/Track %1.%2").arg(t + 1).arg(host.mp3 ? "mp3" : "wav"));
        const EncoderSettings settings = encoderSettingsFor(host);

        QByteArray atExit;
        QString exitFile;
        host.onPump = [&](int n) {
            if (n != at)
                return;
            switch (ending) {
            case Ending::None: break;
            case Ending::Stop: StopBatch(); break;
            case Ending::Close: AbandonBatch(); break;
            case Ending::Exit:
                CloseRunningTrackFile();
                atExit = fileBytes(exitFile);
                break;
            }
        };
        // Which track and request the pump falls in.
        size_t hitTrack = ticked.size();
        int hitRequest = 0;
        {
            int left = at;
            for (size_t j = 0; j < ticked.size(); ++j) {
                const int n = requestsOf(trackEnd(ticked[j]) - trackStart(ticked[j]));
                if (left <= n) {
                    hitTrack = j;
                    hitRequest = left;
                    break;
                }
                left -= n;
            }
        }
        if (ending == Ending::Exit && hitTrack < ticked.size())
            exitFile = folder + QStringLiteral("/Track %1.%2").arg(ticked[hitTrack] + 1).arg(host.mp3 ? "mp3" : "wav");

        StartBatch(host);
        CancelRequested = false;

        EXPECT_TRUE(host.messages.empty()) << host.messages.front().text.toStdString();
        EXPECT_EQ(host.titles, QStringList{QStringLiteral("Tavrel ( Obrin )")});
        for (size_t j = 0; j < ticked.size(); ++j) {
            const size_t t = ticked[j];
            const int32_t length = trackEnd(t) - trackStart(t);
            int32_t frames = length;
            bool made = true;
            if (ending != Ending::None && hitTrack < ticked.size()) {
                if (j > hitTrack)
                    made = false;
                else if (j == hitTrack && ending == Ending::Stop && host.mp3)
                    frames = std::min(length, 26 * (hitRequest + 1));
                else if (j == hitTrack && ending != Ending::Stop)
                    frames = std::min(length, 26 * hitRequest);
            }
            const QString path = folder + QStringLiteral("/Track %1.%2").arg(t + 1).arg(host.mp3 ? "mp3" : "wav");
            SCOPED_TRACE(path.toStdString());
            ASSERT_EQ(QFileInfo::exists(path), made);
            if (!made)
                continue;
            const QByteArray whole = fileBytes(path);
            QByteArray bytes = whole;
            if (host.mp3) {
                // The tag ahead of the audio is the batch's, not the encoder's.
                bytes = withoutId3Tag(whole);
                auto [entry, fresh] = mp3s.try_emplace({t, frames});
                if (fresh)
                    entry->second = straightMp3(settings, audioOf(trackStart(t), trackStart(t) + frames));
                EXPECT_TRUE(bytes == entry->second) << bytes.size() << " bytes against " << entry->second.size();
            } else {
                EXPECT_TRUE(holdsWav(bytes, audioOf, trackStart(t), frames));
            }
            if (ending == Ending::Exit && path == exitFile) {
                EXPECT_TRUE(atExit == whole) << "written after the exit";
            }
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

TEST(Soak, StopExitAndCloseAtRandomPumpsLeaveTheFilesOfARipOnOneThread)
{
    soak(
        240, scratchFolder(),
        [] {
            fakedisc::Disc disc;
            disc.trackStarts = trackStarts;
            disc.leadOut = leadOut;
            fakedisc::install({disc});
            SelectDrive(0);
        },
        fakeAudio);
    fakedisc::uninstall();
}

TEST(Soak, OnADriveTooStopExitAndCloseLeaveTheFilesOfARipOnOneThread)
{
    ASSERT_TRUE(fakedrive::loaded()) << "the fake drive library is not loaded";
    ::setenv("TAVREL_CD_IMAGES", "", 1);
    const QString folder = scratchFolder();
    const QString discDir = folder + QStringLiteral("/disc");
    const QString out = folder + QStringLiteral("/out");
    QDir().mkpath(discDir);
    QDir().mkpath(out);
    std::vector<int32_t> lengths;
    for (size_t t = 0; t < trackStarts.size(); ++t)
        lengths.push_back(trackEnd(t) - trackStart(t));
    soak(
        60, out,
        [&] {
            CloseDrive();
            fakedrive::insert(fakedrive::Disc::audio(lengths), discDir.toStdString());
            cdaudio::forgetDrives();
            ListDrives();
            SelectDrive(0);
        },
        [](int32_t start, int32_t end) {
            const auto bytes = fakedrive::audioBytes(start, end);
            return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        });
    CloseDrive();
    fakedrive::removeDrive();
    cdaudio::forgetDrives();
}

} // namespace
