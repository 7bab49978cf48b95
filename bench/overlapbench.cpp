// overlapbench: what a rip costs beyond reading the disc, on a CD drive. A
// fake SCSI drive of 48x speed (support/fakedrive.h) holds a disc of ten
// tracks (five minutes unless told), read through the CD-audio library with full verification; side by
// side in one run, in rounds whose sides take turns going first:
//   reading alone: the rippers' requests of 26 frames, as they read them,
//                  with nothing done with the audio;
//   WAV:           the engine's batch, Start to the closing title;
//   MP3:           the engine's batch at 128 kbit/s, quality "CD";
//   MP3 in turn:   the same work in turn on one thread: read a request,
//                  encode it, write it, flush it, then read the next.
// It prints the median time of each side and the ratios to reading alone,
// each with the bound it is held to and whether it holds. The WAV files must
// be the disc's audio and the engine's MP3 files the same bytes as those
// made in turn.
//
//   overlapbench [--rounds N] [--frames N] [--tracks N]
// The last track's encoding runs on after the last read, so the shorter
// the tracks, the closer a rip comes to reading alone.
// The drive library is loaded by the benchmark itself; its scratch folder is
// bench-tmp beside the binary. Lookups stay off.
#include "cdaudio/cddrive.h"
#include "drive/modakrip32.h"
#include "engine/encoderstream.h"
#include "engine/modgeneral.h"
#include "engine/requestcursor.h"
#include "fakedrivebatch.h"
#include "headlesshost.h"
#include "output/trackfile.h"
#include "support/fakedrive.h"
#include "support/mp3file.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using fakedrivebatch::median;
using fakedrivebatch::trackPath;

// Each track's requests, read and counted, and for the side in turn also
// encoded, written and flushed, one request at a time.
bool readTracks(HeadlessHost &host, const std::vector<int32_t> &starts, const QString *mp3Folder)
{
    const EncoderSettings settings = encoderSettingsFor(host);
    auto block = std::make_unique<AudioReadRequest>();
    for (size_t t = 0; t + 1 < starts.size(); ++t) {
        RequestCursor cursor(starts[t], starts[t + 1]);
        cursor.prepare(*block);
        std::unique_ptr<EncoderStreamHandle> stream;
        std::unique_ptr<TrackFile> file;
        if (mp3Folder) {
            stream = std::make_unique<EncoderStreamHandle>(settings);
            file = std::make_unique<TrackFile>(trackPath(*mp3Folder, int(t) + 1, "mp3"), TrackFormat::Mp3);
            if (!file->open())
                return false;
        }
        while (!cursor.finished()) {
            if (!cursor.readNext(host, *block))
                return false;
            if (file) {
                for (int32_t k = 0; k < cursor.requestFrames(); ++k) {
                    const int32_t n = stream->encodeFrame(block->FrameData + k * FrameBytes);
                    if (n > 0 && !file->write(stream->output(), n))
                        return false;
                }
                if (!file->flush())
                    return false;
            }
            cursor.advance();
            cursor.reportProgress(host, QStringLiteral("Reading"));
        }
        if (file) {
            const int32_t n = stream->finish();
            if ((n > 0 && !file->write(stream->output(), n)) || !file->flush() || !file->close())
                return false;
        }
    }
    return true;
}

enum SideKind { ReadAlone, Wav, Mp3, Mp3InTurn, SideCount };
const char *const sideNames[SideCount] = {"reading alone", "WAV (engine)", "MP3 (engine)",
                                          "MP3 in turn on one thread"};

} // namespace

int main(int argc, char **argv)
{
    if (!fakedrivebatch::withFakeDrive("overlapbench"))
        return 1;
    ::setenv("TAVREL_LOOKUPS", "off", 1);
    ::setenv("TAVREL_CD_IMAGES", "", 1);
    const fakedrivebatch::BatchBench bench = fakedrivebatch::batchBench("overlapbench", argc, argv, 48);
    const fakedrivebatch::BatchOptions &o = bench.options;
    const fs::path &dir = bench.dir;
    const std::vector<int32_t> &starts = bench.starts;
    const fakedrive::Disc &disc = bench.disc;

    std::vector<double> seconds[SideCount];
    int status = 0;
    for (int r = 0; r < o.rounds; ++r) {
        for (int k = 0; k < SideCount; ++k) {
            const auto side = static_cast<SideKind>((k + r) % SideCount);
            const QString folder = fakedrivebatch::sideFolder(dir, side);
            const QStringList names = fakedrivebatch::insertAndChoose(disc, bench.discDir);
            HeadlessHost host(folder, side == Mp3 || side == Mp3InTurn, names);
            bool ok = names.size() == static_cast<qsizetype>(o.tracks);
            const auto t0 = Clock::now();
            if (ok && side == ReadAlone)
                ok = readTracks(host, starts, nullptr);
            else if (ok && side == Mp3InTurn)
                ok = readTracks(host, starts, &folder);
            else if (ok)
                StartBatch(host);
            seconds[side].push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            CloseDrive();
            ok = ok && host.messages == 0;
            if (side == Wav || side == Mp3)
                ok = ok && host.lastTitle == QStringLiteral("Tavrel ( Obrin )");
            if (side == Wav)
                ok = ok && fakedrivebatch::wavFilesHoldTheAudio(folder, starts);
            if (!ok) {
                std::fprintf(stderr, "overlapbench: %s failed in round %d\n", sideNames[side], r + 1);
                status = 1;
            }
        }
        // The engine's MP3 files against those made in turn, of this round.
        for (int t = 1; t <= o.tracks; ++t) {
            QFile a(trackPath(QString::fromStdString((dir / ("side" + std::to_string(Mp3))).string()), t, "mp3"));
            QFile b(trackPath(QString::fromStdString((dir / ("side" + std::to_string(Mp3InTurn))).string()), t, "mp3"));
            if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || behindTag(a.readAll()) != b.readAll()) {
                std::fprintf(stderr, "overlapbench: the engine's MP3 of track %d differs\n", t);
                status = 1;
            }
        }
        std::fprintf(stderr, "overlapbench: round %d of %d done\n", r + 1, o.rounds);
    }
    fakedrive::removeDrive();

    std::printf("a %d-frame disc of %d tracks on a fake 48x drive, verified reads, "
                "median of %d rounds\n", o.frames, o.tracks, o.rounds);
    for (int s = 0; s < SideCount; ++s)
        std::printf("  %-28s %8.2f s\n", sideNames[s], median(seconds[s]));
    const double read = median(seconds[ReadAlone]);
    struct Bound {
        SideKind side;
        double most; // 0: shown, held to nothing
    } bounds[] = {{Mp3, 1.05}, {Wav, 1.02}, {Mp3InTurn, 0}};
    for (const Bound &b : bounds) {
        const double ratio = median(seconds[b.side]) / read;
        if (b.most > 0)
            std::printf("  %-28s %8.3fx  (at most %.2f: %s)\n", (std::string(sideNames[b.side]) + " / reading").c_str(),
                        ratio, b.most, ratio <= b.most ? "holds" : "DOES NOT HOLD");
        else
            std::printf("  %-28s %8.3fx\n", (std::string(sideNames[b.side]) + " / reading").c_str(), ratio);
    }
    return status;
}
