// ripbench: what the user waits for, from Start to the closing title,
// against the plainest way of doing the same work. It makes two disc images
// with mkdisc, a 10-minute one ripped to MP3 at 128 kbit/s (quality "CD")
// and a 74-minute one ripped to WAV, and runs in alternation, each run in a
// freshly started process of its own so that its peak memory (ru_maxrss) is
// its own alone:
//   MP3: the real window (offscreen, and on the X display in DISPLAY when
//        there is one), the engine behind a headless host, a loop over
//        libmp3lame doing the ripper's own work (26-frame requests, one encode
//        call per frame, one write per output piece, one fdatasync per
//        request), and the same loop without the fdatasync;
//   WAV: the window, the engine, and a plain copy of the image in writes of
//        61,152 bytes.
// The window and the engine also rip the 10-minute image to WAV, and the
// engine the 74-minute one to MP3, so that peak memory can be set against
// the disc's length. Every ratio is taken
// within one round, between runs that ran side by side; the figures are the
// median over the rounds with the lowest and highest beside it. The MP3
// files of every side must be the same bytes, and the WAV files the image's.
//
//   ripbench [--mkdisc PATH] [--dir DIR] [--runs N] [--no-x] [--only mp3|wav]
// mkdisc is looked for next to this binary (../tools/mkdisc) unless given;
// DIR (default: bench-tmp beside the binary) holds the images and outputs.
// N rounds (default 5). --no-x leaves out the X display even when DISPLAY
// is set; --only runs the sides of one format, for more rounds in the time.
#include "drive/modakrip32.h"
#include "engine/modgeneral.h"
#include "engine/riphost.h"
#include "headlesshost.h"
#include "support/mp3file.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <lame/lame.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int frameBytes = 2352;
constexpr int requestFrames = 26;
constexpr int requestBytes = requestFrames * frameBytes; // 61,152

// Track lengths in frames: 10 minutes (45,000 frames) in 4 tracks and
// 74 minutes (333,000 frames) in 12.
const std::vector<int> shortDisc{15000, 12000, 10000, 8000};
const std::vector<int> longDisc{30000, 27000, 33000, 25500, 29250, 24000,
                                31500, 26250, 28500, 22500, 30750, 24750};

using Clock = std::chrono::steady_clock;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock and processor time (user and system, every thread of the
// process) of one side's work; the side prints both when it is done.
class Stopwatch {
public:
    void print() const
    {
        std::printf("%.6f %.6f\n",
                    std::chrono::duration<double>(Clock::now() - m_wall).count(),
                    cpuSeconds() - m_cpu);
    }

private:
    Clock::time_point m_wall = Clock::now();
    double m_cpu = cpuSeconds();
};

// ---------------------------------------------------------------------------
// The sides, each run as "ripbench --child SIDE ..." in a process of its own.
// Each prints the seconds from its start of work to its end on stdout.

QString trackFile(const QString &folder, int track, const char *extension)
{
    return QStringLiteral("%1/Track %2.%3").arg(folder).arg(track, 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(extension));
}

int imageDriveIndex(const QStringList &drives)
{
    const auto image = std::find_if(drives.begin(), drives.end(),
                                    [](const QString &d) { return d.startsWith("Image "); });
    return image == drives.end() ? -1 : static_cast<int>(image - drives.begin());
}

bool runEngine(const QString &cue, const QString &folder, bool mp3)
{
    setenv("TAVREL_CD_IMAGES", QFile::encodeName(cue).constData(), 1);
    const int index = imageDriveIndex(ListDrives());
    if (index < 0)
        return false;
    const QStringList names = SelectDrive(index);
    if (names.isEmpty())
        return false;
    HeadlessHost host(folder, mp3, names);
    const Stopwatch watch;
    StartBatch(host);
    watch.print();
    return host.messages == 0 && host.lastTitle == QStringLiteral("Tavrel ( Obrin )");
}

// The window as the user drives it: the image chosen in the drive list,
// Select All, the folder typed in, the format clicked, then Start, which
// returns when the batch has set the closing title.
bool runWindow(int argc, char **argv, const QString &cue, const QString &folder, bool mp3)
{
    setenv("TAVREL_CD_IMAGES", QFile::encodeName(cue).constData(), 1);
    QApplication app(argc, argv);
    int messages = 0;
    setMessageBoxRecorder([&](const MessageBoxRecord &m) {
        std::fprintf(stderr, "message: %s | %s\n", qPrintable(m.title), qPrintable(m.text));
        ++messages;
    });
    frmMain window;
    window.show();
    QCoreApplication::processEvents();
    auto *drives = window.findChild<QComboBox *>(QStringLiteral("DriveList"));
    const int index = drives->findText(QStringLiteral("Image "), Qt::MatchStartsWith);
    if (index < 0)
        return false;
    drives->setCurrentIndex(index);
    window.driveChosen(index);
    window.selectAllClicked();
    window.findChild<QLineEdit *>(QStringLiteral("txtOutPath"))->setText(folder);
    if (mp3)
        window.mp3Clicked();
    else
        window.wavClicked();
    auto *bitrates = window.findChild<QComboBox *>(QStringLiteral("cmbBitrate"));
    bitrates->setCurrentIndex(bitrates->findText(QStringLiteral("128")));
    QCoreApplication::processEvents();

    const Stopwatch watch;
    window.startClicked();
    watch.print();
    return messages == 0 && window.windowTitle() == QStringLiteral("Tavrel ( Obrin )");
}

lame_t referenceEncoder()
{
    // The settings the ripper hands its encoder for 128 kbit/s, quality "CD".
    lame_t lame = lame_init();
    if (!lame)
        return nullptr;
    lame_set_num_channels(lame, 2);
    lame_set_in_samplerate(lame, 44100);
    lame_set_out_samplerate(lame, 44100);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_VBR(lame, vbr_off);
    lame_set_brate(lame, 128);
    lame_set_quality(lame, 3);
    lame_set_emphasis(lame, 0);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return nullptr;
    }
    return lame;
}

bool writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The ripper's own work over the image's tracks, with nothing of ours
// around it: one file and one encoder per track, requests of 26 frames read
// from the image, one encode call per frame and one write per piece it
// gives, and, when flushing, one fdatasync per request and one after the
// encoder's final bytes.
bool runReference(const QString &bin, const QString &folder, const std::vector<int> &tracks,
                  bool flush)
{
    const Stopwatch watch;
    const int in = open(QFile::encodeName(bin).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    std::vector<unsigned char> request(requestBytes);
    std::vector<unsigned char> output(8192);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const int out = open(QFile::encodeName(trackFile(folder, int(t) + 1, "mp3")).constData(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        lame_t lame = referenceEncoder();
        if (out < 0 || !lame)
            return false;
        for (int left = tracks[t]; left > 0;) {
            const int frames = std::min(left, requestFrames);
            const ssize_t want = static_cast<ssize_t>(frames) * frameBytes;
            if (read(in, request.data(), static_cast<size_t>(want)) != want)
                return false;
            for (int k = 0; k < frames; ++k) {
                auto *pcm = reinterpret_cast<short *>(request.data() + k * frameBytes);
                const int n = lame_encode_buffer_interleaved(lame, pcm, frameBytes / 4,
                                                             output.data(), int(output.size()));
                if (n < 0 || (n > 0 && !writeAll(out, output.data(), size_t(n))))
                    return false;
            }
            if (flush)
                fdatasync(out);
            left -= frames;
        }
        const int n = lame_encode_flush(lame, output.data(), int(output.size()));
        if (n < 0 || (n > 0 && !writeAll(out, output.data(), size_t(n))))
            return false;
        if (flush && n > 0)
            fdatasync(out);
        lame_close(lame);
        if (close(out) != 0)
            return false;
    }
    close(in);
    watch.print();
    return true;
}

bool runCopy(const QString &bin, const QString &to)
{
    const Stopwatch watch;
    const int in = open(QFile::encodeName(bin).constData(), O_RDONLY | O_CLOEXEC);
    const int out = open(QFile::encodeName(to).constData(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (in < 0 || out < 0)
        return false;
    std::vector<char> buffer(requestBytes);
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!writeAll(out, buffer.data(), static_cast<size_t>(n)))
            return false;
    }
    if (close(in) != 0 || close(out) != 0)
        return false;
    watch.print();
    return true;
}

std::vector<int> framesOf(const char *list)
{
    std::vector<int> frames;
    for (const QString &f : QString::fromLatin1(list).split(',', Qt::SkipEmptyParts))
        frames.push_back(f.toInt());
    return frames;
}

// The process may run on four of the cores it was given, no more; false
// when it was given fewer.
bool onFourCores()
{
    cpu_set_t given;
    CPU_ZERO(&given);
    if (sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) < 4)
        return false;
    // The last four: the first usually takes the system's interrupts.
    cpu_set_t four;
    CPU_ZERO(&four);
    for (int cpu = CPU_SETSIZE - 1, kept = 0; cpu >= 0 && kept < 4; --cpu)
        if (CPU_ISSET(cpu, &given)) {
            CPU_SET(cpu, &four);
            ++kept;
        }
    return sched_setaffinity(0, sizeof four, &four) == 0;
}

// ripbench --child SIDE ARGS...; the exit status says whether it worked.
int child(int argc, char **argv)
{
    // A message box or a stuck rip must not hang the whole benchmark.
    alarm(900);
    const std::string side = argv[2];
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    bool ok = false;
    if (side == "window" && argc == 6)
        ok = runWindow(argc, argv, arg(3), arg(4), std::strcmp(argv[5], "mp3") == 0);
    else if (side == "engine" && argc == 6)
        ok = runEngine(arg(3), arg(4), std::strcmp(argv[5], "mp3") == 0);
    else if (side == "engine-4" && argc == 6)
        ok = onFourCores() && runEngine(arg(3), arg(4), std::strcmp(argv[5], "mp3") == 0);
    else if (side == "reference" && argc == 7)
        ok = runReference(arg(3), arg(4), framesOf(argv[5]), std::strcmp(argv[6], "flush") == 0);
    else if (side == "copy" && argc == 5)
        ok = runCopy(arg(3), arg(4));
    std::fflush(nullptr);
    return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The parent: makes the images, runs the sides and reports.

struct Run {
    bool ok = false;
    double seconds = 0; // wall clock, as the side measured it
    double cpu = 0;     // processor time of the side's process
    long peakKiB = 0;
};

std::string self;

// Starts this program again as a child side and waits for it; env entries
// of the form NAME=VALUE are set in the child only.
Run runChild(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        for (const std::string &e : env) {
            const auto eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char *> argv{const_cast<char *>(self.c_str()), const_cast<char *>("--child")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(self.c_str(), argv.data());
        std::perror(self.c_str());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    Run run;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
    run.ok = run.ok && std::sscanf(text.c_str(), "%lf %lf", &run.seconds, &run.cpu) == 2;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

bool makeDisc(const std::string &mkdisc, const QString &cue, const std::vector<int> &frames)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<std::string> args{mkdisc, cue.toStdString()};
        for (int f : frames)
            args.push_back(std::to_string(f));
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(mkdisc.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)
        && WEXITSTATUS(status) == 0;
}

std::string joinFrames(const std::vector<int> &frames)
{
    std::string s;
    for (int f : frames)
        s += (s.empty() ? "" : ",") + std::to_string(f);
    return s;
}

// Files are compared a slice at a time: the parent's own peak memory is
// where every child's starts, so the parent never holds a whole file.
constexpr qint64 sliceBytes = 256 * 1024;

bool sameBytes(QFile &a, QFile &b, qint64 bytes)
{
    while (bytes > 0) {
        const qint64 n = std::min(bytes, sliceBytes);
        const QByteArray x = a.read(n);
        if (x.size() != n || x != b.read(n))
            return false;
        bytes -= n;
    }
    return true;
}

// The MP3 files of one side against those of another, track by track.
bool sameMp3s(const QString &a, const QString &b, int tracks)
{
    for (int t = 1; t <= tracks; ++t) {
        QFile x(trackFile(a, t, "mp3")), y(trackFile(b, t, "mp3"));
        if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly))
            return false;
        // The engine's files open with the tag of their track; the frames
        // behind it are what the loop makes.
        const qint64 tag = id3TagBytes(x.peek(10));
        if (x.size() - tag <= 0 || x.size() - tag != y.size() || !x.seek(tag) || !sameBytes(x, y, y.size()))
            return false;
    }
    return true;
}

// Every WAV file's audio, in track order, against the image.
bool wavsMatchImage(const QString &folder, const QString &bin, const std::vector<int> &tracks)
{
    QFile image(bin);
    if (!image.open(QIODevice::ReadOnly))
        return false;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        QFile wav(trackFile(folder, int(t) + 1, "wav"));
        const qint64 bytes = qint64(tracks[t]) * frameBytes;
        if (!wav.open(QIODevice::ReadOnly) || wav.size() != bytes + 44 || !wav.seek(44)
            || !sameBytes(wav, image, bytes))
            return false;
    }
    return true;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::vector<long> peakKiB;
    bool failed = false;
};

void printSpread(const char *name, const std::vector<double> &v, const char *unit)
{
    if (v.empty()) {
        std::printf("  %-44s  no figures\n", name);
        return;
    }
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::printf("  %-44s %8.3f%s  (%.3f to %.3f, %zu rounds)\n", name, median(v), unit, *lo, *hi,
                v.size());
}

} // namespace

int main(int argc, char **argv)
{
    // A benchmark measures the rip alone and asks no database after it.
    ::setenv("TAVREL_LOOKUPS", "off", 1);
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().toStdString();
    const QString here = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    QString mkdisc = here + QStringLiteral("/../tools/mkdisc");
    QString dir = here + QStringLiteral("/bench-tmp");
    int rounds = 5;
    bool useX = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--no-x")
            useX = false;
        else if (opt == "--mkdisc" && i + 1 < argc)
            mkdisc = QString::fromLocal8Bit(argv[++i]);
        else if (opt == "--dir" && i + 1 < argc)
            dir = QString::fromLocal8Bit(argv[++i]);
        else if (opt == "--runs" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (opt == "--only" && i + 1 < argc
                 && (std::strcmp(argv[i + 1], "mp3") == 0 || std::strcmp(argv[i + 1], "wav") == 0))
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: ripbench [--mkdisc PATH] [--dir DIR] [--runs N] [--no-x]"
                                 " [--only mp3|wav]\n");
            return 2;
        }
    }
    if (!QFileInfo(mkdisc).isExecutable()) {
        std::fprintf(stderr, "ripbench: no mkdisc at %s (give --mkdisc PATH)\n", qPrintable(mkdisc));
        return 2;
    }
    dir = QDir(dir).absolutePath();
    QDir(dir).removeRecursively();
    QDir().mkpath(dir + "/home");
    const QString shortCue = dir + "/short.cue", shortBin = dir + "/short.bin";
    const QString longCue = dir + "/long.cue", longBin = dir + "/long.bin";
    if (!makeDisc(mkdisc.toStdString(), shortCue, shortDisc)
        || !makeDisc(mkdisc.toStdString(), longCue, longDisc)) {
        std::fprintf(stderr, "ripbench: mkdisc failed\n");
        return 1;
    }
    const auto fresh = [&](const QString &name) {
        const QString path = dir + '/' + name;
        QDir(path).removeRecursively();
        QDir().mkpath(path);
    };

    // The window's settings store and every other per-user file live in
    // the benchmark's folder, never the user's.
    const std::string home = (dir + "/home").toStdString();
    const std::vector<std::string> userEnv{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                           "XDG_DATA_HOME=" + home + "/data",
                                           "XDG_CACHE_HOME=" + home + "/cache",
                                           "XDG_RUNTIME_DIR=" + home + "/runtime"};
    QDir().mkpath(dir + "/home/runtime");
    QFile::setPermissions(dir + "/home/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner);
    const auto withPlatform = [&](const char *platform) {
        std::vector<std::string> env = userEnv;
        env.push_back(std::string("QT_QPA_PLATFORM=") + platform);
        return env;
    };
    const std::vector<std::string> offscreen = withPlatform("offscreen");
    const std::vector<std::string> onX = withPlatform("xcb");

    struct Side {
        std::string key;
        const char *label;
        std::vector<std::string> args;
        std::vector<std::string> env;
    };
    const std::string sc = shortCue.toStdString(), lc = longCue.toStdString();
    const std::string sb = shortBin.toStdString(), lb = longBin.toStdString();
    const std::string shortFrames = joinFrames(shortDisc);
    std::vector<Side> sides{
        {"mp3 window", "MP3 10 min, window (offscreen)", {"window", sc, "mp3-window", "mp3"},
         offscreen},
        {"mp3 window x", "MP3 10 min, window (X display)", {"window", sc, "mp3-window-x", "mp3"},
         onX},
        {"mp3 engine", "MP3 10 min, engine", {"engine", sc, "mp3-engine", "mp3"}, userEnv},
        {"mp3 engine 4", "MP3 10 min, engine on 4 cores", {"engine-4", sc, "mp3-engine-4", "mp3"}, userEnv},
        {"mp3 engine long", "MP3 74 min, engine", {"engine", lc, "mp3-engine-long", "mp3"}, userEnv},
        {"mp3 reference", "MP3 10 min, libmp3lame loop, fdatasync",
         {"reference", sb, "mp3-reference", shortFrames, "flush"}, userEnv},
        {"mp3 reference noflush", "MP3 10 min, libmp3lame loop, no flush",
         {"reference", sb, "mp3-noflush", shortFrames, "noflush"}, userEnv},
        {"wav window", "WAV 74 min, window (offscreen)", {"window", lc, "wav-window", "wav"},
         offscreen},
        {"wav window x", "WAV 74 min, window (X display)", {"window", lc, "wav-window-x", "wav"},
         onX},
        {"wav engine", "WAV 74 min, engine", {"engine", lc, "wav-engine", "wav"}, userEnv},
        {"wav copy", "WAV 74 min, plain copy", {"copy", lb, "wav-copy/long.bin"}, userEnv},
        {"wav window short", "WAV 10 min, window (offscreen)",
         {"window", sc, "wav-window-short", "wav"}, offscreen},
        {"wav engine short", "WAV 10 min, engine", {"engine", sc, "wav-engine-short", "wav"},
         userEnv},
    };
    if (!useX)
        std::erase_if(sides, [](const Side &s) { return s.key.ends_with(" x"); });
    if (!only.empty())
        std::erase_if(sides, [&](const Side &s) { return !s.key.starts_with(only); });
    // Output folders are given to the children as whole paths.
    for (Side &s : sides)
        s.args[2] = (dir + '/').toStdString() + s.args[2];

    std::printf("ripbench: %d rounds, MP3 on a 10-minute image (45,000 frames, %zu tracks), WAV on "
                "a 74-minute one (333,000 frames, %zu tracks), in %s%s\n",
                rounds, shortDisc.size(), longDisc.size(), qPrintable(dir),
                useX ? "" : "; no X display (set DISPLAY for the window on X)");
    std::fflush(stdout);

    std::map<std::string, Series> series;
    bool outputsOk = true;
    for (int round = 0; round < rounds; ++round) {
        // A different side goes first in each round, so that none always
        // runs on the heels of the same neighbour.
        std::vector<std::size_t> order(sides.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = (i + static_cast<std::size_t>(round) * 3) % sides.size();
        for (std::size_t i : order) {
            const Side &s = sides[i];
            fresh(s.key == "wav copy" ? QStringLiteral("wav-copy")
                                      : QString::fromStdString(s.args[2]).section('/', -1));
            // No side pays for the dirty pages of the one before.
            sync();
            const Run run = runChild(s.args, s.env);
            Series &ser = series[s.key];
            if (!run.ok) {
                std::fprintf(stderr, "ripbench: %s failed in round %d\n", s.label, round + 1);
                ser.failed = true;
                continue;
            }
            ser.seconds.push_back(run.seconds);
            ser.cpu.push_back(run.cpu);
            ser.peakKiB.push_back(run.peakKiB);
            // The outputs are checked while they are there, then dropped so
            // that the disc does not fill up.
            const QString folder = QString::fromStdString(s.args[2]);
            if (s.key.starts_with("mp3") && s.key != "mp3 reference" && s.key != "mp3 engine long"
                && !sameMp3s(folder, dir + "/mp3-reference", int(shortDisc.size()))
                && QFileInfo::exists(dir + "/mp3-reference/Track 01.mp3")) {
                std::fprintf(stderr, "ripbench: %s made other MP3 bytes than the reference\n",
                             s.label);
                outputsOk = false;
            }
            if (s.key.starts_with("wav") && s.key != "wav copy"
                && !wavsMatchImage(folder, s.key.ends_with("short") ? shortBin : longBin,
                                   s.key.ends_with("short") ? shortDisc : longDisc)) {
                std::fprintf(stderr, "ripbench: %s did not copy the image exactly\n", s.label);
                outputsOk = false;
            }
            if (s.key.starts_with("wav") || s.key == "mp3 engine long")
                QDir(s.key == "wav copy" ? dir + "/wav-copy" : folder).removeRecursively();
        }
        std::fprintf(stderr, "ripbench: round %d of %d done\n", round + 1, rounds);
    }

    std::printf("\n  %-44s %9s  %s\n", "time from Start to the closing title", "median",
                "(lowest to highest)");
    for (const Side &s : sides)
        printSpread(s.label, series[s.key].seconds, " s");

    // Ratios within each round, then their median and range.
    using Figures = std::vector<double> Series::*;
    const auto ratios = [&](const std::string &a, const std::string &b, Figures figures) {
        std::vector<double> r;
        const Series &x = series[a], &y = series[b];
        if (x.failed || y.failed)
            return r;
        const std::vector<double> &xs = x.*figures, &ys = y.*figures;
        for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i)
            if (ys[i] > 0)
                r.push_back(xs[i] / ys[i]);
        return r;
    };
    struct Ratio {
        const char *label, *a, *b;
    };
    const Ratio ratioTable[] = {
        {"MP3 window (offscreen) / loop with fdatasync", "mp3 window", "mp3 reference"},
        {"MP3 window (X) / loop with fdatasync", "mp3 window x", "mp3 reference"},
        {"MP3 engine / loop with fdatasync", "mp3 engine", "mp3 reference"},
        {"MP3 engine, 4 cores / loop with fdatasync", "mp3 engine 4", "mp3 reference"},
        {"MP3 window (offscreen) / loop without flush", "mp3 window", "mp3 reference noflush"},
        {"MP3 window (X) / loop without flush", "mp3 window x", "mp3 reference noflush"},
        {"MP3 engine / loop without flush", "mp3 engine", "mp3 reference noflush"},
        {"MP3 loop with fdatasync / without", "mp3 reference", "mp3 reference noflush"},
        {"MP3 window (offscreen) / engine", "mp3 window", "mp3 engine"},
        {"MP3 window (X) / engine", "mp3 window x", "mp3 engine"},
        {"WAV window (offscreen) / plain copy", "wav window", "wav copy"},
        {"WAV window (X) / plain copy", "wav window x", "wav copy"},
        {"WAV engine / plain copy", "wav engine", "wav copy"},
        {"WAV window (offscreen) / engine", "wav window", "wav engine"},
        {"WAV window (X) / engine", "wav window x", "wav engine"},
    };
    std::printf("\n  %-44s %9s  %s\n", "ratios of time, round by round", "median",
                "(lowest to highest)");
    for (const Ratio &r : ratioTable)
        if (series.count(r.a) && series.count(r.b))
            printSpread(r.label, ratios(r.a, r.b, &Series::seconds), "x");

    // The bound an MP3 batch of the image is held to: its tracks encoded
    // side by side on up to four cores, against the same work in turn on
    // one thread (the loop with fdatasync).
    if (series.count("mp3 engine 4") && series.count("mp3 reference")) {
        const double r = median(ratios("mp3 engine 4", "mp3 reference", &Series::seconds));
        std::printf("  %-44s %8.3fx  (at most 0.35: %s)\n", "MP3 engine, 4 cores / loop with fdatasync", r,
                    series["mp3 engine 4"].failed ? "NOT MEASURED, fewer than 4 cores"
                    : r <= 0.35                    ? "holds"
                                                   : "DOES NOT HOLD");
    }

    // Processor time waits neither for the disc nor for other work on the
    // machine, so it varies less; the X server's share is not in it.
    std::printf("\n  %-44s %9s  %s\n", "processor time of the side's process", "median",
                "(lowest to highest)");
    for (const Side &s : sides)
        printSpread(s.label, series[s.key].cpu, " s");
    std::printf("\n  %-44s %9s  %s\n", "ratios of processor time, round by round", "median",
                "(lowest to highest)");
    for (const Ratio &r : ratioTable)
        if (series.count(r.a) && series.count(r.b))
            printSpread(r.label, ratios(r.a, r.b, &Series::cpu), "x");

    // A child's peak counts from the pages it shared with this process
    // when it was forked, so the plain copy's peak is the floor of all.
    std::printf("\n  %-44s %9s\n", "peak memory (ru_maxrss, highest of all rounds)", "MiB");
    for (const Side &s : sides) {
        const std::vector<long> &p = series[s.key].peakKiB;
        if (!p.empty())
            std::printf("  %-44s %9.1f\n", s.label, static_cast<double>(*std::max_element(p.begin(), p.end())) / 1024.0);
    }
    const auto peak = [&](const std::string &key) {
        const std::vector<long> &p = series[key].peakKiB;
        return p.empty() ? 0.0 : double(*std::max_element(p.begin(), p.end()));
    };
    if (peak("mp3 engine long") > 0 && peak("mp3 engine") > 0)
        std::printf("  %-44s %9.2fx\n", "MP3 engine, 74 min / 10 min", peak("mp3 engine long") / peak("mp3 engine"));
    if (peak("wav window short") > 0 && peak("wav engine short") > 0) {
        std::printf("  %-44s %9.2fx\n", "WAV window, 74 min / 10 min",
                    peak("wav window") / peak("wav window short"));
        std::printf("  %-44s %9.2fx\n", "WAV engine, 74 min / 10 min",
                    peak("wav engine") / peak("wav engine short"));
    }

    std::printf("\n  MP3 files of every side byte for byte the reference's, WAV files the "
                "image's: %s\n",
                outputsOk ? "yes" : "NO");
    bool allOk = outputsOk;
    for (const Side &s : sides)
        allOk = allOk && !series[s.key].failed;
    return allOk ? 0 : 1;
}
