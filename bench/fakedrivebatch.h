// What the benchmarks that rip batches from the fake CD drive share: their
// command line and scratch folder, a disc of tracks of one length, the
// median of their rounds and a line of their results, and the check that a
// batch's WAV files hold the disc's own audio.
#pragma once

#include "cdaudio/cddrive.h"
#include "drive/modakrip32.h"
#include "support/fakedrive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fakedrivebatch {

// The whole number after name on the command line ("--rounds 5"), kept
// within [least, most]; fallback when the command line does not give it.
inline int option(int argc, char **argv, const char *name, int fallback, int least = 1, int most = INT_MAX)
{
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == name)
            return std::clamp(std::atoi(argv[i + 1]), least, most);
    return fallback;
}

// Runs the benchmark named bench again with the fake drive loaded, unless
// it is; false, with a message, when it cannot be loaded.
inline bool withFakeDrive(const char *bench)
{
    fakedrive::preloadSelf();
    if (fakedrive::loaded())
        return true;
    std::fprintf(stderr, "%s: the fake drive library could not be loaded\n", bench);
    return false;
}

// The benchmark's scratch folder, bench-tmp/<bench> beside the binary, made
// if need be.
inline std::filesystem::path scratchFolder(const char *bench)
{
    const std::filesystem::path dir = std::filesystem::canonical("/proc/self/exe").parent_path() / "bench-tmp" / bench;
    std::filesystem::create_directories(dir);
    return dir;
}

// The command line of a batch benchmark:
//   [--rounds N] [--frames N] [--tracks N]
// by default three rounds of a five-minute disc of ten tracks.
struct BatchOptions {
    int rounds = 3;
    int32_t frames = 22500;
    int tracks = 10;
};

inline BatchOptions batchOptions(int argc, char **argv)
{
    BatchOptions o;
    o.rounds = option(argc, argv, "--rounds", o.rounds);
    o.frames = option(argc, argv, "--frames", o.frames, 300);
    o.tracks = option(argc, argv, "--tracks", o.tracks, 1, 99);
    return o;
}

// A folder of its own for a side of the benchmark under dir, emptied.
inline QString sideFolder(const std::filesystem::path &dir, int side)
{
    const QString folder = QString::fromStdString((dir / ("side" + std::to_string(side))).string());
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// What a batch benchmark works on: its command line, its scratch folder
// with the disc's files in discDir, and a disc of equal tracks (starts:
// their first blocks, then the lead-out) on a drive of the given speed
// (times 75 frames a second) that takes 10 ms a seek.
struct BatchBench {
    BatchOptions options;
    std::filesystem::path dir;
    QString discDir;
    fakedrive::Disc disc;
    std::vector<int32_t> starts;
};

inline BatchBench batchBench(const char *bench, int argc, char **argv, int speed)
{
    BatchBench b{batchOptions(argc, argv), scratchFolder(bench), {}, {}, {0}};
    b.discDir = QString::fromStdString((b.dir / "disc").string());
    QDir().mkpath(b.discDir);
    // Tracks of one length, the last taking what is left.
    const int32_t frames = b.options.frames;
    const int tracks = b.options.tracks;
    std::vector<int32_t> lengths(static_cast<size_t>(tracks), frames / tracks);
    lengths.back() = frames - (tracks - 1) * (frames / tracks);
    for (int32_t n : lengths)
        b.starts.push_back(b.starts.back() + n);
    b.disc = fakedrive::Disc::audio(lengths);
    b.disc.delayFrameUs = 1000000 / (75 * speed);
    b.disc.delaySeekUs = 10000;
    return b;
}

// One line of the results: a ratio, and when most is above 0 the bound it
// is held to and whether it holds.
inline void printRatio(const std::string &name, double ratio, double most)
{
    if (most > 0)
        std::printf("  %-34s %8.3fx  (at most %.2f: %s)\n", name.c_str(), ratio, most,
                    ratio <= most ? "holds" : "DOES NOT HOLD");
    else
        std::printf("  %-34s %8.3fx\n", name.c_str(), ratio);
}

// Puts the disc in the drive (its files in discDir), lists the drives
// afresh and chooses the first, as the window does: the names of its
// tracks.
inline QStringList insertAndChoose(const fakedrive::Disc &disc, const QString &discDir)
{
    fakedrive::insert(disc, discDir.toStdString());
    cdaudio::forgetDrives();
    ListDrives();
    return SelectDrive(0);
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// "Track 01.wav" and on, in folder, as the batch names the tracks.
inline QString trackPath(const QString &folder, int n, const char *extension)
{
    return QStringLiteral("%1/Track %2.%3").arg(folder).arg(n, 2, 10, QLatin1Char('0')).arg(QLatin1String(extension));
}

// Whether each track's WAV file in folder holds, behind its header, the
// disc's audio of that track.
inline bool wavFilesHoldTheAudio(const QString &folder, const std::vector<int32_t> &starts)
{
    for (size_t t = 0; t + 1 < starts.size(); ++t) {
        const std::vector<uint8_t> audio = fakedrive::audioBytes(starts[t], starts[t + 1]);
        QFile f(trackPath(folder, static_cast<int>(t) + 1, "wav"));
        if (!f.open(QIODevice::ReadOnly)
            || f.readAll().mid(44) != QByteArray(reinterpret_cast<const char *>(audio.data()),
                                                 static_cast<qsizetype>(audio.size())))
            return false;
    }
    return true;
}

} // namespace fakedrivebatch
