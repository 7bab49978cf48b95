// ripbench: how fast and how lean the rip engine is, against the plainest
// way of doing the same work. It makes a 10-minute disc image with mkdisc,
// then times, each in a child process of its own so that peak memory is
// that side's alone:
//   WAV rip through the real batch   vs  a sequential copy of the .bin
//   MP3 rip at 128 kbit/s, quality CD vs  the lame command-line encoder
// and, for memory only, a WAV rip of a 2-minute disc, whose peak must not
// be lower than the 10-minute one's by more than noise.
//
//   ripbench [--mkdisc PATH] [--dir DIR] [--runs N]
// mkdisc is looked for next to this binary (../tools/mkdisc) unless given;
// DIR (default: bench-tmp beside the binary) holds the image and outputs.
#include "drive/modakrip32.h"
#include "engine/modgeneral.h"
#include "engine/riphost.h"
#include "output/clsfileio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Four tracks of a 10-minute disc (45000 frames) and of a 2-minute one.
const std::vector<int> longDisc{15000, 12000, 10000, 8000};
const std::vector<int> shortDisc{3000, 2400, 2000, 1600};

class HeadlessHost : public RipHost {
public:
    HeadlessHost(QString folder, bool mp3, QStringList names)
        : m_folder(std::move(folder)), m_mp3(mp3), m_names(std::move(names)) { }

    void ChangeProgress(const QString &, float, float) override { }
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
    void setTitle(const QString &) override { }
    QString programFolder() const override { return m_folder; }

    int messages = 0;

private:
    QString m_folder;
    bool m_mp3;
    QStringList m_names;
};

struct Outcome {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs work in a child process; the child's exit status is work's result.
Outcome inChild(const std::function<bool()> &work)
{
    std::fflush(nullptr); // or the child prints the parent's pending lines again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const bool ok = work();
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    Outcome o;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return o;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    o.peakKiB = usage.ru_maxrss;
    return o;
}

bool runProgram(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    std::perror(program.c_str());
    return false;
}

// The best time and the highest peak of several runs.
Outcome repeat(int runs, const std::function<Outcome()> &one)
{
    Outcome best;
    for (int i = 0; i < runs; ++i) {
        // A flush in one side must not pay for the dirty pages of another.
        sync();
        const Outcome o = one();
        if (!o.ok)
            return o;
        best.seconds = i == 0 ? o.seconds : std::min(best.seconds, o.seconds);
        best.peakKiB = std::max(best.peakKiB, o.peakKiB);
        best.ok = true;
    }
    return best;
}

bool makeDisc(const QString &mkdisc, const QString &cue, const std::vector<int> &frames)
{
    std::vector<std::string> args{cue.toStdString()};
    for (int f : frames)
        args.push_back(std::to_string(f));
    return inChild([&] { return runProgram(mkdisc.toStdString(), args); }).ok;
}

// Opens the image as the drive and rips every track of it, as Start does.
bool ripImage(const QString &cue, const QString &folder, bool mp3)
{
    setenv("TAVREL_CD_IMAGES", QFile::encodeName(cue).constData(), 1);
    const QStringList drives = ListDrives();
    const auto image = std::find_if(drives.begin(), drives.end(),
                                    [](const QString &d) { return d.startsWith("Image "); });
    if (image == drives.end())
        return false;
    const QStringList names = SelectDrive(static_cast<int32_t>(image - drives.begin()));
    if (names.isEmpty())
        return false;
    HeadlessHost host(folder, mp3, names);
    StartBatch(host);
    return host.messages == 0;
}

bool copyFile(const QString &from, const QString &to)
{
    const int in = open(QFile::encodeName(from).constData(), O_RDONLY);
    const int out = open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0)
        return false;
    // The same request size as the rippers, so only the work differs.
    std::vector<char> buffer(26 * 2352);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (write(out, buffer.data(), static_cast<size_t>(n)) != n)
            return false;
    }
    return close(in) == 0 && close(out) == 0;
}

// The whole image as one WAV file, for an encoder that reads WAV (lame's
// raw input goes through a reader that may seek on it).
bool writeWav(const QString &bin, const QString &wav)
{
    QFile in(bin);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray audio = in.readAll();
    clsFileIo out;
    const bool ok = out.OpenFile(wav) && out.writeWavHeader(static_cast<int32_t>(audio.size()))
                    && out.WriteBytes(audio.constData(), static_cast<int32_t>(audio.size()));
    out.CloseFile();
    return ok;
}

bool onPath(const char *program)
{
    const char *path = std::getenv("PATH");
    if (!path)
        return false;
    for (const QString &dir : QString::fromLocal8Bit(path).split(':'))
        if (access(QFile::encodeName(dir + '/' + program).constData(), X_OK) == 0)
            return true;
    return false;
}

qint64 totalSize(const QString &folder, const QString &pattern)
{
    qint64 sum = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList({pattern}, QDir::Files))
        sum += f.size();
    return sum;
}

// Every WAV file's audio, in track order, against the image's bytes.
bool wavMatchesImage(const QString &folder, const QString &bin)
{
    QFile image(bin);
    if (!image.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = image.readAll();
    QByteArray ripped;
    for (const QFileInfo &f : QDir(folder).entryInfoList({"*.wav"}, QDir::Files, QDir::Name)) {
        QFile wav(f.filePath());
        if (!wav.open(QIODevice::ReadOnly))
            return false;
        ripped += wav.readAll().mid(44);
    }
    return ripped == all;
}

void row(const char *name, const Outcome &o)
{
    if (!o.ok)
        std::printf("  %-34s FAILED\n", name);
    else
        std::printf("  %-34s %8.3f s %10.1f MiB\n", name, o.seconds, o.peakKiB / 1024.0);
}

void ratio(const char *name, const Outcome &ours, const Outcome &theirs)
{
    if (ours.ok && theirs.ok && theirs.seconds > 0)
        std::printf("  %-34s %8.2fx %9.2fx\n", name, ours.seconds / theirs.seconds,
                    static_cast<double>(ours.peakKiB) / std::max(1L, theirs.peakKiB));
}

} // namespace

int main(int argc, char **argv)
{
    const QString self = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    QString mkdisc = self + QStringLiteral("/../tools/mkdisc");
    QString dir = self + QStringLiteral("/bench-tmp");
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--mkdisc")
            mkdisc = QString::fromLocal8Bit(argv[i + 1]);
        else if (opt == "--dir")
            dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (opt == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: ripbench [--mkdisc PATH] [--dir DIR] [--runs N]\n");
            return 2;
        }
    }
    if (!QFileInfo(mkdisc).isExecutable()) {
        std::fprintf(stderr, "ripbench: no mkdisc at %s (give --mkdisc PATH)\n", qPrintable(mkdisc));
        return 2;
    }
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString cue = dir + "/long.cue", bin = dir + "/long.bin";
    const QString shortCue = dir + "/short.cue";
    if (!makeDisc(mkdisc, cue, longDisc) || !makeDisc(mkdisc, shortCue, shortDisc)) {
        std::fprintf(stderr, "ripbench: mkdisc failed\n");
        return 1;
    }
    auto fresh = [&](const QString &name) {
        const QString path = dir + '/' + name;
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    };

    std::printf("ripbench: 10-minute disc image (45000 frames, 4 tracks), best of %d runs, in %s\n",
                runs, qPrintable(dir));
    std::printf("  %-34s %10s %14s\n", "", "time", "peak memory");

    const Outcome wav = repeat(runs, [&] {
        const QString out = fresh("wav");
        return inChild([&] { return ripImage(cue, out, false); });
    });
    const Outcome copy = repeat(runs, [&] {
        return inChild([&] { return copyFile(bin, dir + "/copy.bin"); });
    });
    sync();
    const Outcome wavShort = inChild([&] { return ripImage(shortCue, fresh("wav-short"), false); });
    const bool exact = wavMatchesImage(dir + "/wav", bin);

    const Outcome mp3 = repeat(runs, [&] {
        const QString out = fresh("mp3");
        return inChild([&] { return ripImage(cue, out, true); });
    });
    const bool haveLame = onPath("lame") && writeWav(bin, dir + "/long.wav");
    Outcome lame;
    if (haveLame)
        lame = repeat(runs, [&] {
            return inChild([&] {
                return runProgram("lame", {"--quiet", "-m", "j", "-b", "128", "--cbr", "-q", "3",
                                           (dir + "/long.wav").toStdString(),
                                           (dir + "/lame.mp3").toStdString()});
            });
        });

    row("WAV rip (engine)", wav);
    row("sequential copy of the .bin", copy);
    row("MP3 rip 128 kbit/s (engine)", mp3);
    if (haveLame)
        row("lame -b 128 -m j --cbr -q 3", lame);
    else
        std::printf("  %-34s skipped: lame is not installed\n", "lame");
    row("WAV rip of a 2-minute disc", wavShort);

    std::printf("\n  %-34s %9s %10s\n", "ratios", "time", "memory");
    ratio("WAV rip / copy", wav, copy);
    if (haveLame)
        ratio("MP3 rip / lame", mp3, lame);
    if (wav.ok && wavShort.ok)
        std::printf("  %-34s %9s %9.2fx\n", "WAV rip 10 min / 2 min", "",
                    static_cast<double>(wav.peakKiB) / std::max(1L, wavShort.peakKiB));

    std::printf("\n  WAV files bit-exact against the image: %s\n", exact ? "yes" : "NO");
    std::printf("  MP3 bytes: engine %lld", static_cast<long long>(totalSize(dir + "/mp3", "*.mp3")));
    if (haveLame)
        std::printf(", lame %lld", static_cast<long long>(QFileInfo(dir + "/lame.mp3").size()));
    std::printf("\n");
    return wav.ok && copy.ok && mp3.ok && exact ? 0 : 1;
}
