// The fake SCSI CD drive of fakedrive.h: the C library's file calls on
// /dev/sr0 and /dev/cdrom, and on the descriptors opened through them, are
// answered here as the kernel's sr driver would answer them for the disc that
// TAVREL_FAKE_DRIVE describes. Everything else goes on to the C library.
//
// Descriptors of the drive are real ones (of /dev/null), so that whatever
// the caller does with them besides ioctl and fstat is harmless.
#undef _FORTIFY_SOURCE
#include "support/fakedrive.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <linux/cdrom.h>
#include <linux/major.h>
#include <scsi/scsi.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat and stat64 are one layout here");

namespace {

constexpr const char *DevicePath = "/dev/sr0";
constexpr const char *LinkPath = "/dev/cdrom";
constexpr int32_t FrameBytes = 2352;
constexpr int32_t SessionGap = 6750 + 4500 + 150;

// The C library's own functions, looked up at first use: calls can come
// before any constructor of this library has run.
template <typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
#define REAL(name) static auto real_##name = next<decltype(&::name)>(#name)

// ---- the disc ----

struct Track {
    int number = 1;
    bool data = false;
    int32_t start = 0;
    int session = 1;
};

struct Scratch {
    int32_t first = 0, last = 0;
    bool garbage = false;
    int heal = -1;
};

struct Config {
    std::string vendor = "TAVREL", model = "FAKE CD-RW", revision = "1.0";
    std::string audioPath;
    std::vector<Track> tracks;
    std::map<int, int32_t> leadOuts;
    std::string presence = "present";
    std::string access = "open";
    int jitterPercent = 0, jitterSamples = 0;
    unsigned jitterSeed = 1;
    std::vector<Scratch> scratches;
    long removeAfter = 0;
    long delayRequestUs = 0, delayFrameUs = 0, delaySeekUs = 0, delayFailUs = 0;
    std::string mcn;
    std::map<int, std::string> isrcs;
    std::vector<uint8_t> cdText;
};

struct Sense {
    uint8_t key = 0, asc = 0, ascq = 0;
    bool bad() const { return key != 0; }
};

constexpr Sense Good{};
constexpr Sense NoMedium{0x02, 0x3A, 0x00};
constexpr Sense TrayOpen{0x02, 0x3A, 0x02};
constexpr Sense Unrecovered{0x03, 0x11, 0x00};
constexpr Sense BadOpcode{0x05, 0x20, 0x00};
constexpr Sense OutOfRange{0x05, 0x21, 0x00};
constexpr Sense BadField{0x05, 0x24, 0x00};
constexpr Sense WrongMode{0x05, 0x64, 0x00};

struct State {
    std::mutex lock;
    bool known = false; // a description was found
    ino_t configInode = 0;
    struct timespec configTime {};
    Config conf;
    const uint8_t *audio = nullptr;
    size_t audioBytes = 0;
    bool removed = false; // taken out by removeafter
    std::mt19937 rng;
    std::vector<uint16_t> timesRead;   // per block
    std::map<int32_t, int> failures;   // per scratched block
    int32_t lastEnd = -1;              // block after the last read
    Sense lastSense;
    FakeDriveCounters counters{};
};

State &state()
{
    static State s;
    return s;
}

// Our descriptors; fds past the table are never ours.
std::array<std::atomic<bool>, 4096> &ours()
{
    static std::array<std::atomic<bool>, 4096> fds{};
    return fds;
}

bool isOurs(int fd)
{
    return fd >= 0 && fd < static_cast<int>(ours().size()) && ours()[fd].load();
}

bool parse(const std::string &text, Config &c)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        auto rest = [&] {
            std::string r;
            std::getline(w, r);
            const auto b = r.find_first_not_of(' ');
            return b == std::string::npos ? std::string() : r.substr(b);
        };
        if (key == "vendor")
            c.vendor = rest();
        else if (key == "model")
            c.model = rest();
        else if (key == "revision")
            c.revision = rest();
        else if (key == "audio")
            c.audioPath = rest();
        else if (key == "track") {
            Track t;
            std::string kind;
            w >> t.number >> kind >> t.start;
            if (!(w >> t.session))
                t.session = 1;
            t.data = kind == "data";
            c.tracks.push_back(t);
        } else if (key == "leadout") {
            int s = 1;
            int32_t lba = 0;
            w >> s >> lba;
            c.leadOuts[s] = lba;
        } else if (key == "disc")
            w >> c.presence;
        else if (key == "access")
            w >> c.access;
        else if (key == "jitter")
            w >> c.jitterPercent >> c.jitterSamples >> c.jitterSeed;
        else if (key == "scratch") {
            Scratch s;
            std::string kind;
            w >> s.first >> s.last >> kind >> s.heal;
            s.garbage = kind == "garbage";
            c.scratches.push_back(s);
        } else if (key == "removeafter")
            w >> c.removeAfter;
        else if (key == "delay")
            w >> c.delayRequestUs >> c.delayFrameUs >> c.delaySeekUs >> c.delayFailUs;
        else if (key == "mcn")
            w >> c.mcn;
        else if (key == "isrc") {
            int n = 0;
            std::string code;
            w >> n >> code;
            c.isrcs[n] = code;
        } else if (key == "cdtext") {
            const std::string hex = rest();
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                c.cdText.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    std::sort(c.tracks.begin(), c.tracks.end(), [](const Track &a, const Track &b) { return a.start < b.start; });
    return !c.tracks.empty();
}

void forgetHistory(State &s)
{
    s.removed = false;
    s.rng.seed(s.conf.jitterSeed);
    s.timesRead.clear();
    s.failures.clear();
    s.lastEnd = -1;
    s.lastSense = {};
    s.counters = {};
}

// Reads the description again if it was replaced. Called with the lock held.
void refresh(State &s)
{
    REAL(stat);
    REAL(open);
    REAL(close);
    REAL(read);
    const char *path = std::getenv("TAVREL_FAKE_DRIVE");
    struct stat st {};
    if (!path || !*path || real_stat(path, &st) != 0) {
        s.known = false;
        return;
    }
    if (s.known && st.st_ino == s.configInode && st.st_mtim.tv_sec == s.configTime.tv_sec
        && st.st_mtim.tv_nsec == s.configTime.tv_nsec)
        return;
    std::string text;
    const int fd = real_open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        s.known = false;
        return;
    }
    char buf[4096];
    for (ssize_t n; (n = real_read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    real_close(fd);
    Config c;
    if (!parse(text, c)) {
        s.known = false;
        return;
    }
    if (s.audio)
        ::munmap(const_cast<uint8_t *>(s.audio), s.audioBytes);
    s.audio = nullptr;
    s.audioBytes = 0;
    if (!c.audioPath.empty()) {
        const int afd = real_open(c.audioPath.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat ast {};
        if (afd >= 0 && ::fstat64(afd, reinterpret_cast<struct stat64 *>(&ast)) == 0 && ast.st_size > 0) {
            void *m = ::mmap(nullptr, static_cast<size_t>(ast.st_size), PROT_READ, MAP_PRIVATE, afd, 0);
            if (m != MAP_FAILED) {
                s.audio = static_cast<const uint8_t *>(m);
                s.audioBytes = static_cast<size_t>(ast.st_size);
            }
        }
        if (afd >= 0)
            real_close(afd);
    }
    s.conf = std::move(c);
    s.known = true;
    s.configInode = st.st_ino;
    s.configTime = st.st_mtim;
    forgetHistory(s);
}

bool discIn(const State &s)
{
    return s.conf.presence == "present" && !s.removed;
}

int sessions(const Config &c)
{
    return c.tracks.back().session;
}

// Where session n's lead-out starts.
int32_t leadOutOf(const Config &c, int n)
{
    if (auto it = c.leadOuts.find(n); it != c.leadOuts.end())
        return it->second;
    for (const Track &t : c.tracks)
        if (t.session == n + 1)
            return t.start - SessionGap;
    return c.tracks.back().start + 1;
}

int32_t discLeadOut(const Config &c)
{
    return leadOutOf(c, sessions(c));
}

const Track *trackAt(const Config &c, int32_t lba)
{
    const Track *found = nullptr;
    for (const Track &t : c.tracks)
        if (t.start <= lba)
            found = &t;
    return found;
}

const Track *trackNumbered(const Config &c, int n)
{
    for (const Track &t : c.tracks)
        if (t.number == n)
            return &t;
    return nullptr;
}

// Sectors that exist: from a session's first track to its lead-out.
bool readable(const Config &c, int32_t lba)
{
    const Track *t = trackAt(c, lba);
    return t && lba < leadOutOf(c, t->session);
}

void sleepUs(long us)
{
    if (us <= 0)
        return;
    struct timespec ts {us / 1000000, (us % 1000000) * 1000};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void putMsf(uint8_t *to, int32_t lba)
{
    const int32_t f = lba + 150;
    to[0] = static_cast<uint8_t>(f / (60 * 75));
    to[1] = static_cast<uint8_t>(f / 75 % 60);
    to[2] = static_cast<uint8_t>(f % 75);
}

void putBe32(uint8_t *to, int32_t v)
{
    to[0] = static_cast<uint8_t>(v >> 24);
    to[1] = static_cast<uint8_t>(v >> 16);
    to[2] = static_cast<uint8_t>(v >> 8);
    to[3] = static_cast<uint8_t>(v);
}

void putBe16(uint8_t *to, int v)
{
    to[0] = static_cast<uint8_t>(v >> 8);
    to[1] = static_cast<uint8_t>(v);
}

void putAddress(uint8_t *to, int32_t lba, bool msf)
{
    if (msf) {
        to[0] = 0;
        putMsf(to + 1, lba);
    } else {
        putBe32(to, lba);
    }
}

uint8_t control(const Track &t)
{
    return static_cast<uint8_t>(0x10 | (t.data ? 0x04 : 0x00));
}

// The disc's bytes from byte offset at on, silence outside its audio.
void discBytes(const State &s, int64_t at, uint8_t *out, size_t n)
{
    for (size_t i = 0; i < n;) {
        const int64_t p = at + static_cast<int64_t>(i);
        if (p < 0) {
            const size_t k = std::min<size_t>(n - i, static_cast<size_t>(-p));
            std::memset(out + i, 0, k);
            i += k;
        } else if (static_cast<uint64_t>(p) >= s.audioBytes) {
            std::memset(out + i, 0, n - i);
            break;
        } else {
            const size_t k = std::min<size_t>(n - i, s.audioBytes - static_cast<size_t>(p));
            std::memcpy(out + i, s.audio + p, k);
            i += k;
        }
    }
}

// Reads count frames from lba into out as a drive would, faults included.
Sense readFrames(State &s, int32_t lba, int32_t count, bool cddaOnly, uint8_t *out)
{
    Config &c = s.conf;
    ++s.counters.reads;
    s.counters.framesRead += count;
    if (c.removeAfter > 0 && s.counters.reads > c.removeAfter)
        s.removed = true;
    if (!discIn(s))
        return c.presence == "open" ? TrayOpen : NoMedium;
    if (s.lastEnd != lba)
        ++s.counters.seeks;
    long delay = c.delayRequestUs + c.delayFrameUs * count + (s.lastEnd != lba ? c.delaySeekUs : 0);
    s.lastEnd = lba + count;
    const int32_t end = discLeadOut(c);
    if (lba < 0 || count < 0 || int64_t{lba} + count > end) {
        sleepUs(delay);
        return OutOfRange;
    }
    if (s.timesRead.size() < static_cast<size_t>(end))
        s.timesRead.resize(static_cast<size_t>(end));
    for (int32_t f = lba; f < lba + count; ++f) {
        if (s.timesRead[static_cast<size_t>(f)]++ > 0)
            ++s.counters.rereads;
    }
    for (int32_t f = lba; f < lba + count; ++f) {
        const Track *t = trackAt(c, f);
        if (!readable(c, f)) {
            sleepUs(delay + c.delayFailUs);
            ++s.counters.failedReads;
            return Unrecovered;
        }
        if (cddaOnly && t->data) {
            sleepUs(delay);
            return WrongMode;
        }
        for (const Scratch &x : c.scratches) {
            if (x.garbage || f < x.first || f > x.last)
                continue;
            int &failed = s.failures[f];
            if (x.heal < 0 || failed < x.heal) {
                ++failed;
                ++s.counters.failedReads;
                sleepUs(delay + c.delayFailUs);
                return Unrecovered;
            }
        }
    }
    sleepUs(delay);

    int64_t shift = 0;
    if (c.jitterPercent > 0 && c.jitterSamples > 0
        && static_cast<int>(s.rng() % 100) < c.jitterPercent) {
        const int m = c.jitterSamples;
        shift = static_cast<int64_t>(s.rng() % static_cast<unsigned>(2 * m)) - m;
        if (shift >= 0)
            ++shift; // never 0: a jittered read is off
        ++s.counters.jittered;
    }
    discBytes(s, int64_t{lba} * FrameBytes + shift * 4, out, static_cast<size_t>(count) * FrameBytes);
    for (int32_t f = lba; f < lba + count; ++f) {
        for (const Scratch &x : c.scratches) {
            if (!x.garbage || f < x.first || f > x.last)
                continue;
            uint8_t *frame = out + static_cast<size_t>(f - lba) * FrameBytes;
            for (int i = 0; i < FrameBytes; ++i)
                frame[i] = static_cast<uint8_t>(s.rng());
        }
    }
    return Good;
}

// ---- MMC commands ----

struct Answer {
    std::vector<uint8_t> data;
    Sense sense;
};

std::vector<uint8_t> inquiry(const Config &c)
{
    std::vector<uint8_t> d(36, ' ');
    d[0] = 0x05; // CD/DVD device
    d[1] = 0x80; // removable
    d[2] = 0x05;
    d[3] = 0x02;
    d[4] = 31;
    d[5] = d[6] = d[7] = 0;
    auto put = [&](size_t at, size_t width, const std::string &text) {
        for (size_t i = 0; i < width; ++i)
            d[at + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    };
    put(8, 8, c.vendor);
    put(16, 16, c.model);
    put(32, 4, c.revision);
    return d;
}

std::vector<uint8_t> tocFormat0(const Config &c, int from, bool msf)
{
    std::vector<uint8_t> d(4);
    d[2] = static_cast<uint8_t>(c.tracks.front().number);
    d[3] = static_cast<uint8_t>(c.tracks.back().number);
    auto entry = [&](uint8_t adrCtl, uint8_t number, int32_t lba) {
        uint8_t e[8] = {0, adrCtl, number, 0};
        putAddress(e + 4, lba, msf);
        d.insert(d.end(), e, e + 8);
    };
    for (const Track &t : c.tracks)
        if (t.number >= from)
            entry(control(t), static_cast<uint8_t>(t.number), t.start);
    entry(control(c.tracks.back()), 0xAA, discLeadOut(c));
    putBe16(d.data(), static_cast<int>(d.size()) - 2);
    return d;
}

std::vector<uint8_t> tocFormat1(const Config &c, bool msf)
{
    std::vector<uint8_t> d(12, 0);
    putBe16(d.data(), 10);
    d[2] = 1;
    d[3] = static_cast<uint8_t>(sessions(c));
    const Track *first = nullptr;
    for (const Track &t : c.tracks)
        if (t.session == sessions(c) && !first)
            first = &t;
    d[5] = control(*first);
    d[6] = static_cast<uint8_t>(first->number);
    putAddress(d.data() + 8, first->start, msf);
    return d;
}

std::vector<uint8_t> tocFormat2(const Config &c)
{
    std::vector<uint8_t> d(4);
    d[2] = 1;
    d[3] = static_cast<uint8_t>(sessions(c));
    auto entry = [&](int session, uint8_t adrCtl, uint8_t point, const uint8_t pmsf[3]) {
        uint8_t e[11] = {static_cast<uint8_t>(session), adrCtl, 0, point, 0, 0, 0, 0, pmsf[0], pmsf[1], pmsf[2]};
        d.insert(d.end(), e, e + 11);
    };
    for (int n = 1; n <= sessions(c); ++n) {
        const Track *first = nullptr, *last = nullptr;
        for (const Track &t : c.tracks)
            if (t.session == n) {
                if (!first)
                    first = &t;
                last = &t;
            }
        if (!first)
            continue;
        const uint8_t a0[3] = {static_cast<uint8_t>(first->number), static_cast<uint8_t>(first->data ? 0x00 : 0x00), 0};
        const uint8_t a1[3] = {static_cast<uint8_t>(last->number), 0, 0};
        uint8_t a2[3];
        putMsf(a2, leadOutOf(c, n));
        entry(n, control(*first), 0xA0, a0);
        entry(n, control(*last), 0xA1, a1);
        entry(n, control(*last), 0xA2, a2);
        for (const Track &t : c.tracks)
            if (t.session == n) {
                uint8_t p[3];
                putMsf(p, t.start);
                entry(n, control(t), static_cast<uint8_t>(t.number), p);
            }
    }
    putBe16(d.data(), static_cast<int>(d.size()) - 2);
    return d;
}

std::vector<uint8_t> modePage(uint8_t page, bool ten)
{
    std::vector<uint8_t> body;
    if (page == 0x2A) {
        body.assign(28, 0);
        body[0] = 0x2A;
        body[1] = 26;
        body[2] = 0x03; // reads CD-R, CD-RW
        body[4] = 0x71; // audio play, multisession, mode 2 form 1/2
        body[5] = 0x7F; // CD-DA commands, accurate stream, sub-channels, ISRC, UPC
        body[6] = 0x29; // lock, eject, tray
        putBe16(body.data() + 8, 48 * 176);
        putBe16(body.data() + 14, 48 * 176);
    } else if (page == 0x01) {
        body = {0x01, 0x0A, 0x00, 0x14, 0, 0, 0, 0, 0x01, 0, 0, 0};
    } else if (page == 0x0E) {
        body = {0x0E, 0x0E, 0x04, 0, 0, 0, 0, 0, 0x01, 0xFF, 0x02, 0xFF, 0, 0, 0, 0};
    } else {
        return {};
    }
    std::vector<uint8_t> d;
    if (ten) {
        d.assign(8, 0);
        d.insert(d.end(), body.begin(), body.end());
        putBe16(d.data(), static_cast<int>(d.size()) - 2);
    } else {
        // Header and one block descriptor of 2048-byte blocks.
        d = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x08, 0x00};
        d.insert(d.end(), body.begin(), body.end());
        d[0] = static_cast<uint8_t>(d.size() - 1);
    }
    return d;
}

Answer command(State &s, const uint8_t *cdb, size_t maxLength, uint8_t *buffer)
{
    Config &c = s.conf;
    ++s.counters.commands;
    const uint8_t op = cdb[0];
    const Sense absent = c.presence == "open" ? TrayOpen : NoMedium;
    auto needDisc = [&]() { return !discIn(s); };
    switch (op) {
    case 0x00: // TEST UNIT READY
        return {{}, needDisc() ? absent : Good};
    case 0x03: { // REQUEST SENSE
        std::vector<uint8_t> d(18, 0);
        d[0] = 0x70;
        d[2] = s.lastSense.key;
        d[7] = 10;
        d[12] = s.lastSense.asc;
        d[13] = s.lastSense.ascq;
        return {d, Good};
    }
    case 0x12: // INQUIRY
        if (cdb[1] & 0x01)
            return {{}, BadField}; // no vital product data pages
        return {inquiry(c), Good};
    case 0x1A:
    case 0x5A: { // MODE SENSE
        auto d = modePage(cdb[2] & 0x3F, op == 0x5A);
        if (d.empty())
            return {{}, BadField};
        return {d, Good};
    }
    case 0x15:
    case 0x55: // MODE SELECT
    case 0x1B: // START STOP UNIT
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
    case 0xBB: // SET CD SPEED
    case 0xB6: // SET STREAMING
        return {{}, Good};
    case 0x25: { // READ CAPACITY
        if (needDisc())
            return {{}, absent};
        std::vector<uint8_t> d(8, 0);
        putBe32(d.data(), discLeadOut(c) - 1);
        putBe32(d.data() + 4, 2048);
        return {d, Good};
    }
    case 0x43: { // READ TOC/PMA/ATIP
        if (needDisc())
            return {{}, absent};
        const int format = (cdb[2] & 0x0F) ? (cdb[2] & 0x0F) : (cdb[9] >> 6);
        const bool msf = cdb[1] & 0x02;
        switch (format) {
        case 0:
            if (cdb[6] > c.tracks.back().number && cdb[6] != 0xAA)
                return {{}, BadField};
            return {tocFormat0(c, cdb[6] == 0xAA ? 1000 : cdb[6], msf), Good};
        case 1:
            return {tocFormat1(c, msf), Good};
        case 2:
            return {tocFormat2(c), Good};
        case 5: {
            std::vector<uint8_t> d(4, 0);
            d.insert(d.end(), c.cdText.begin(), c.cdText.end());
            putBe16(d.data(), static_cast<int>(d.size()) - 2);
            return {d, Good};
        }
        default:
            return {{}, BadField};
        }
    }
    case 0x42: { // READ SUB-CHANNEL
        if (needDisc())
            return {{}, absent};
        const int format = cdb[3];
        std::vector<uint8_t> d(4, 0);
        d[1] = 0x15; // no audio status
        if (!(cdb[2] & 0x40))
            return {d, Good};
        if (format == 1) {
            const Track *t = trackAt(c, std::max(0, s.lastEnd - 1));
            uint8_t q[12] = {0x01, control(*t), static_cast<uint8_t>(t->number), 1};
            putBe32(q + 4, std::max(0, s.lastEnd - 1));
            putBe32(q + 8, std::max(0, s.lastEnd - 1) - t->start);
            d.insert(d.end(), q, q + 12);
        } else if (format == 2) {
            uint8_t q[20] = {0x02};
            if (c.mcn.size() == 13) {
                q[4] = 0x80;
                std::memcpy(q + 5, c.mcn.data(), 13);
            }
            d.insert(d.end(), q, q + 20);
        } else if (format == 3) {
            const Track *t = trackNumbered(c, cdb[6]);
            if (!t)
                return {{}, BadField};
            uint8_t q[20] = {0x03, control(*t), static_cast<uint8_t>(t->number)};
            if (auto it = c.isrcs.find(t->number); it != c.isrcs.end() && it->second.size() == 12) {
                q[4] = 0x80;
                std::memcpy(q + 5, it->second.data(), 12);
            }
            d.insert(d.end(), q, q + 20);
        } else {
            return {{}, BadField};
        }
        putBe16(d.data() + 2, static_cast<int>(d.size()) - 4);
        return {d, Good};
    }
    case 0x46: { // GET CONFIGURATION
        // The header with the current profile, then the profile list.
        const uint8_t current = needDisc() ? 0x00 : 0x08; // CD-ROM
        std::vector<uint8_t> d = {0, 0, 0, 0, 0, 0, 0, current,
                                  0x00, 0x00, 0x03, 0x04, 0x00, 0x08, static_cast<uint8_t>(current ? 1 : 0), 0};
        putBe32(d.data(), static_cast<int32_t>(d.size()) - 4);
        return {d, Good};
    }
    case 0x51: { // READ DISC INFORMATION
        if (needDisc())
            return {{}, absent};
        std::vector<uint8_t> d(34, 0);
        putBe16(d.data(), 32);
        d[2] = 0x0E; // complete disc, complete last session
        d[3] = static_cast<uint8_t>(c.tracks.front().number);
        d[4] = static_cast<uint8_t>(sessions(c));
        const Track *first = nullptr;
        for (const Track &t : c.tracks)
            if (t.session == sessions(c) && !first)
                first = &t;
        d[5] = static_cast<uint8_t>(first->number);
        d[6] = static_cast<uint8_t>(c.tracks.back().number);
        d[8] = sessions(c) > 1 ? 0x20 : 0x00; // CD-ROM XA, or CD-DA/CD-ROM
        std::memset(d.data() + 16, 0xFF, 8);  // no lead-in or lead-out to write
        return {d, Good};
    }
    case 0xBE: { // READ CD
        const int32_t lba = static_cast<int32_t>(uint32_t(cdb[2]) << 24 | uint32_t(cdb[3]) << 16
                                                 | uint32_t(cdb[4]) << 8 | cdb[5]);
        const int32_t count = cdb[6] << 16 | cdb[7] << 8 | cdb[8];
        const int expected = (cdb[1] >> 2) & 7;
        if (count == 0)
            return {{}, Good};
        if (expected > 1 || static_cast<size_t>(count) * FrameBytes > maxLength)
            return {{}, BadField};
        const Sense r = readFrames(s, lba, count, expected == 1, buffer);
        return {{}, r};
    }
    default:
        return {{}, BadOpcode};
    }
}

// Runs one MMC command for a packet or SG_IO call: the answer goes to buffer
// (cut to its length), the sense to sense. False on CHECK CONDITION.
bool runCommand(const uint8_t *cdb, uint8_t *buffer, size_t length, uint8_t *sense, size_t senseLength,
                size_t *transferred)
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    refresh(s);
    Answer a;
    if (!s.known)
        a.sense = NoMedium;
    else
        a = command(s, cdb, length, buffer);
    *transferred = 0;
    if (!a.sense.bad()) {
        const bool read = cdb[0] == 0xBE;
        if (!read && buffer) {
            const size_t n = std::min(length, a.data.size());
            std::memcpy(buffer, a.data.data(), n);
            *transferred = n;
        } else if (read) {
            *transferred = length;
        }
        if (cdb[0] != 0x03)
            s.lastSense = {};
        return true;
    }
    s.lastSense = a.sense;
    if (sense && senseLength >= 14) {
        std::memset(sense, 0, senseLength);
        sense[0] = 0x70;
        sense[2] = a.sense.key;
        sense[7] = 10;
        sense[12] = a.sense.asc;
        sense[13] = a.sense.ascq;
    }
    return false;
}

// ---- the CD-ROM ioctls ----

int answerIoctl(int fd, unsigned long request, void *arg)
{
    State &s = state();
    (void)fd;
    if (request == CDROM_SEND_PACKET) {
        auto *cgc = static_cast<struct cdrom_generic_command *>(arg);
        size_t n = 0;
        uint8_t senseBytes[64] = {};
        const bool ok = runCommand(cgc->cmd, cgc->buffer, cgc->buflen, senseBytes, sizeof senseBytes, &n);
        if (cgc->sense)
            std::memcpy(cgc->sense, senseBytes, sizeof(struct request_sense));
        if (ok) {
            cgc->stat = 0;
            return 0;
        }
        cgc->stat = 2; // CHECK CONDITION
        errno = EIO;
        return -1;
    }
    if (request == SG_IO) {
        auto *io = static_cast<sg_io_hdr_t *>(arg);
        if (io->interface_id != 'S') {
            errno = ENOSYS;
            return -1;
        }
        size_t n = 0;
        uint8_t senseBytes[64] = {};
        const bool ok = runCommand(io->cmdp, static_cast<uint8_t *>(io->dxferp), io->dxfer_len, senseBytes,
                                   sizeof senseBytes, &n);
        io->host_status = 0;
        io->duration = 0;
        if (ok) {
            io->status = 0;
            io->masked_status = 0;
            io->driver_status = 0;
            io->sb_len_wr = 0;
            io->resid = static_cast<int>(io->dxfer_len - n);
            io->info = SG_INFO_OK;
        } else {
            io->status = 0x02;
            io->masked_status = CHECK_CONDITION;
            io->driver_status = 0x08; // DRIVER_SENSE
            const size_t k = std::min<size_t>(io->mx_sb_len, 18);
            if (io->sbp)
                std::memcpy(io->sbp, senseBytes, k);
            io->sb_len_wr = static_cast<unsigned char>(k);
            io->resid = static_cast<int>(io->dxfer_len);
            io->info = SG_INFO_CHECK;
        }
        return 0;
    }

    std::lock_guard<std::mutex> guard(s.lock);
    refresh(s);
    ++s.counters.commands;
    const bool in = s.known && discIn(s);
    const Config &c = s.conf;
    auto noDisc = [&]() {
        errno = ENOMEDIUM;
        return -1;
    };
    switch (request) {
    case CDROM_GET_CAPABILITY:
        return CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN
               | CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_CD_R | CDC_CD_RW
               | CDC_GENERIC_PACKET;
    case CDROM_DRIVE_STATUS:
        if (!s.known || c.presence == "absent" || s.removed)
            return CDS_NO_DISC;
        return c.presence == "open" ? CDS_TRAY_OPEN : CDS_DISC_OK;
    case CDROM_DISC_STATUS: {
        if (!in)
            return noDisc();
        const bool anyData = std::any_of(c.tracks.begin(), c.tracks.end(), [](const Track &t) { return t.data; });
        const bool anyAudio = std::any_of(c.tracks.begin(), c.tracks.end(), [](const Track &t) { return !t.data; });
        return anyData && anyAudio ? CDS_MIXED : anyData ? CDS_DATA_1 : CDS_AUDIO;
    }
    case CDROM_MEDIA_CHANGED:
        return 0;
    case CDROMREADTOCHDR: {
        if (!in)
            return noDisc();
        auto *h = static_cast<struct cdrom_tochdr *>(arg);
        h->cdth_trk0 = static_cast<uint8_t>(c.tracks.front().number);
        h->cdth_trk1 = static_cast<uint8_t>(c.tracks.back().number);
        return 0;
    }
    case CDROMREADTOCENTRY: {
        if (!in)
            return noDisc();
        auto *e = static_cast<struct cdrom_tocentry *>(arg);
        int32_t lba = 0;
        const Track *t = nullptr;
        if (e->cdte_track == CDROM_LEADOUT) {
            t = &c.tracks.back();
            lba = discLeadOut(c);
        } else if ((t = trackNumbered(c, e->cdte_track))) {
            lba = t->start;
        } else {
            errno = EINVAL;
            return -1;
        }
        e->cdte_adr = 1;
        e->cdte_ctrl = t->data ? CDROM_DATA_TRACK : 0;
        e->cdte_datamode = t->data ? 1 : 0;
        if (e->cdte_format == CDROM_MSF) {
            uint8_t m[3];
            putMsf(m, lba);
            e->cdte_addr.msf.minute = m[0];
            e->cdte_addr.msf.second = m[1];
            e->cdte_addr.msf.frame = m[2];
        } else {
            e->cdte_addr.lba = lba;
        }
        return 0;
    }
    case CDROMMULTISESSION: {
        if (!in)
            return noDisc();
        auto *m = static_cast<struct cdrom_multisession *>(arg);
        int32_t lba = 0;
        if (sessions(c) > 1)
            for (const Track &t : c.tracks)
                if (t.session == sessions(c)) {
                    lba = t.start;
                    break;
                }
        m->xa_flag = sessions(c) > 1;
        if (m->addr_format == CDROM_MSF) {
            uint8_t x[3];
            putMsf(x, lba);
            m->addr.msf.minute = x[0];
            m->addr.msf.second = x[1];
            m->addr.msf.frame = x[2];
        } else {
            m->addr_format = CDROM_LBA;
            m->addr.lba = lba;
        }
        return 0;
    }
    case CDROM_GET_MCN: {
        if (!in)
            return noDisc();
        if (c.mcn.size() != 13) {
            errno = EIO;
            return -1;
        }
        auto *m = static_cast<struct cdrom_mcn *>(arg);
        std::memset(m, 0, sizeof *m);
        std::memcpy(m->medium_catalog_number, c.mcn.data(), 13);
        return 0;
    }
    case CDROMREADAUDIO: {
        if (!s.known)
            return noDisc();
        auto *r = static_cast<struct cdrom_read_audio *>(arg);
        int32_t lba = r->addr.lba;
        if (r->addr_format == CDROM_MSF)
            lba = (r->addr.msf.minute * 60 + r->addr.msf.second) * 75 + r->addr.msf.frame - 150;
        if (r->nframes < 1 || r->nframes > CD_FRAMES) {
            errno = EINVAL;
            return -1;
        }
        const Sense sense = readFrames(s, lba, r->nframes, true, r->buf);
        if (sense.bad()) {
            errno = sense.key == 0x02 ? ENOMEDIUM : EIO;
            return -1;
        }
        return 0;
    }
    case CDROMEJECT:
    case CDROMCLOSETRAY:
    case CDROM_LOCKDOOR:
    case CDROM_SELECT_SPEED:
    case CDROMSTOP:
    case CDROMSTART:
        return 0;
    case SCSI_IOCTL_GET_IDLUN: {
        auto *id = static_cast<int *>(arg);
        id[0] = 0;
        id[1] = 0;
        return 0;
    }
    case SCSI_IOCTL_GET_BUS_NUMBER:
        *static_cast<int *>(arg) = 0;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

// ---- paths ----

enum class Which { None, Device, Link };

Which which(const char *path)
{
    if (!path)
        return Which::None;
    const bool device = std::strcmp(path, DevicePath) == 0;
    const bool link = std::strcmp(path, LinkPath) == 0;
    if (!device && !link)
        return Which::None;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    refresh(s);
    if (!s.known)
        return Which::None;
    return device ? Which::Device : Which::Link;
}

gid_t cdromGroup()
{
    // Looked up by name, as udev gives the group; 24 is Debian's number.
    struct group g {};
    struct group *found = nullptr;
    char buf[4096];
    if (getgrnam_r("cdrom", &g, buf, sizeof buf, &found) == 0 && found)
        return found->gr_gid;
    return 24;
}

void deviceStat(struct stat *st)
{
    std::memset(st, 0, sizeof *st);
    st->st_dev = makedev(0, 5);
    st->st_ino = 7001;
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    st->st_mode = S_IFBLK | (s.conf.access == "open" ? 0666 : 0660);
    st->st_nlink = 1;
    st->st_uid = 0;
    st->st_gid = cdromGroup();
    st->st_rdev = makedev(SCSI_CDROM_MAJOR, 0);
    st->st_blksize = 2048;
}

void linkStat(struct stat *st)
{
    std::memset(st, 0, sizeof *st);
    st->st_dev = makedev(0, 5);
    st->st_ino = 7002;
    st->st_mode = S_IFLNK | 0777;
    st->st_nlink = 1;
    st->st_size = 3;
}

bool inGroup(gid_t g)
{
    if (getegid() == g)
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] == g)
            return true;
    return false;
}

bool mayOpen()
{
    State &s = state();
    std::string access;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        access = s.conf.access;
    }
    if (access == "open")
        return true;
    if (access == "denied")
        return false;
    return geteuid() == 0 || inGroup(cdromGroup());
}

int openDevice(int flags)
{
    REAL(open);
    State &s = state();
    if (!mayOpen()) {
        std::lock_guard<std::mutex> guard(s.lock);
        ++s.counters.deniedOpens;
        errno = EACCES;
        return -1;
    }
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // As the sr driver: a blocking open needs a disc.
        if (!(flags & O_NONBLOCK) && !discIn(s)) {
            errno = ENOMEDIUM;
            return -1;
        }
        ++s.counters.opens;
    }
    const int fd = real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
    if (fd >= 0 && fd < static_cast<int>(ours().size()))
        ours()[fd] = true;
    return fd;
}

int statPath(const char *path, struct stat *st, bool followLink)
{
    const Which w = which(path);
    if (w == Which::Link && !followLink)
        linkStat(st);
    else
        deviceStat(st);
    return 0;
}

// An absolute path to the drive, for the calls relative to a folder.
bool absolute(const char *path)
{
    return path && path[0] == '/' && which(path) != Which::None;
}

template <typename St, typename Real>
int statOr(const char *path, St *st, bool followLink, Real real)
{
    if (which(path) == Which::None)
        return real();
    return statPath(path, reinterpret_cast<struct stat *>(st), followLink);
}

template <typename St, typename Real>
int fstatOr(int fd, St *st, Real real)
{
    if (!isOurs(fd))
        return real();
    deviceStat(reinterpret_cast<struct stat *>(st));
    return 0;
}

template <typename St, typename Real>
int fstatatOr(int dirfd, const char *path, St *st, int flags, Real real)
{
    if (absolute(path))
        return statPath(path, reinterpret_cast<struct stat *>(st), !(flags & AT_SYMLINK_NOFOLLOW));
    if (path && !*path && (flags & AT_EMPTY_PATH) && isOurs(dirfd)) {
        deviceStat(reinterpret_cast<struct stat *>(st));
        return 0;
    }
    return real();
}

// A call the C library may not have (the old stat entry points).
template <typename F, typename... A>
int orNoSys(F real, A... args)
{
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(args...);
}

} // namespace

extern "C" {

FakeDriveCounters *tavrel_fakedrive_counters()
{
    return &state().counters;
}

void tavrel_fakedrive_reset()
{
    State &s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    refresh(s);
    forgetHistory(s);
}

// The creation mode that follows the flags of an open call, when there is one.
#define MODE_AFTER(flags)                                                                                    \
    mode_t mode = 0;                                                                                         \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                   \
        va_list ap;                                                                                          \
        va_start(ap, flags);                                                                                 \
        mode = va_arg(ap, mode_t);                                                                           \
        va_end(ap);                                                                                          \
    }

int open(const char *path, int flags, ...)
{
    REAL(open);
    MODE_AFTER(flags);
    return which(path) != Which::None ? openDevice(flags) : real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    REAL(open64);
    MODE_AFTER(flags);
    return which(path) != Which::None ? openDevice(flags) : real_open64(path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    static auto real = next<int (*)(const char *, int)>("__open_2");
    return which(path) != Which::None ? openDevice(flags) : real(path, flags);
}

int __open64_2(const char *path, int flags)
{
    static auto real = next<int (*)(const char *, int)>("__open64_2");
    return which(path) != Which::None ? openDevice(flags) : real(path, flags);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    REAL(openat);
    MODE_AFTER(flags);
    return absolute(path) ? openDevice(flags) : real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    REAL(openat64);
    MODE_AFTER(flags);
    return absolute(path) ? openDevice(flags) : real_openat64(dirfd, path, flags, mode);
}

int close(int fd)
{
    REAL(close);
    if (isOurs(fd))
        ours()[fd] = false;
    return real_close(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    REAL(ioctl);
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return isOurs(fd) ? answerIoctl(fd, request, arg) : real_ioctl(fd, request, arg);
}

int stat(const char *path, struct stat *st)
{
    REAL(stat);
    return statOr(path, st, true, [&] { return real_stat(path, st); });
}

int stat64(const char *path, struct stat64 *st)
{
    REAL(stat64);
    return statOr(path, st, true, [&] { return real_stat64(path, st); });
}

int lstat(const char *path, struct stat *st)
{
    REAL(lstat);
    return statOr(path, st, false, [&] { return real_lstat(path, st); });
}

int lstat64(const char *path, struct stat64 *st)
{
    REAL(lstat64);
    return statOr(path, st, false, [&] { return real_lstat64(path, st); });
}

int fstat(int fd, struct stat *st)
{
    REAL(fstat);
    return fstatOr(fd, st, [&] { return real_fstat(fd, st); });
}

int fstat64(int fd, struct stat64 *st)
{
    REAL(fstat64);
    return fstatOr(fd, st, [&] { return real_fstat64(fd, st); });
}

int fstatat(int dirfd, const char *path, struct stat *st, int flags)
{
    REAL(fstatat);
    return fstatatOr(dirfd, path, st, flags, [&] { return real_fstatat(dirfd, path, st, flags); });
}

int fstatat64(int dirfd, const char *path, struct stat64 *st, int flags)
{
    REAL(fstatat64);
    return fstatatOr(dirfd, path, st, flags, [&] { return real_fstatat64(dirfd, path, st, flags); });
}

// The stat calls of programs built against a C library before 2.33.
int __xstat(int ver, const char *path, struct stat *st)
{
    static auto real = next<int (*)(int, const char *, struct stat *)>("__xstat");
    return statOr(path, st, true, [&] { return orNoSys(real, ver, path, st); });
}

int __xstat64(int ver, const char *path, struct stat64 *st)
{
    static auto real = next<int (*)(int, const char *, struct stat64 *)>("__xstat64");
    return statOr(path, st, true, [&] { return orNoSys(real, ver, path, st); });
}

int __lxstat(int ver, const char *path, struct stat *st)
{
    static auto real = next<int (*)(int, const char *, struct stat *)>("__lxstat");
    return statOr(path, st, false, [&] { return orNoSys(real, ver, path, st); });
}

int __lxstat64(int ver, const char *path, struct stat64 *st)
{
    static auto real = next<int (*)(int, const char *, struct stat64 *)>("__lxstat64");
    return statOr(path, st, false, [&] { return orNoSys(real, ver, path, st); });
}

int __fxstat(int ver, int fd, struct stat *st)
{
    static auto real = next<int (*)(int, int, struct stat *)>("__fxstat");
    return fstatOr(fd, st, [&] { return orNoSys(real, ver, fd, st); });
}

int __fxstat64(int ver, int fd, struct stat64 *st)
{
    static auto real = next<int (*)(int, int, struct stat64 *)>("__fxstat64");
    return fstatOr(fd, st, [&] { return orNoSys(real, ver, fd, st); });
}

int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *out)
{
    REAL(statx);
    const bool byPath = absolute(path);
    const bool byFd = path && !*path && (flags & AT_EMPTY_PATH) && isOurs(dirfd);
    if (!byPath && !byFd)
        return real_statx(dirfd, path, flags, mask, out);
    struct stat st {};
    if (byPath)
        statPath(path, &st, !(flags & AT_SYMLINK_NOFOLLOW));
    else
        deviceStat(&st);
    std::memset(out, 0, sizeof *out);
    out->stx_mask = STATX_BASIC_STATS;
    out->stx_blksize = static_cast<uint32_t>(st.st_blksize);
    out->stx_nlink = static_cast<uint32_t>(st.st_nlink);
    out->stx_uid = st.st_uid;
    out->stx_gid = st.st_gid;
    out->stx_mode = static_cast<uint16_t>(st.st_mode);
    out->stx_ino = st.st_ino;
    out->stx_size = static_cast<uint64_t>(st.st_size);
    out->stx_rdev_major = major(st.st_rdev);
    out->stx_rdev_minor = minor(st.st_rdev);
    out->stx_dev_major = major(st.st_dev);
    out->stx_dev_minor = minor(st.st_dev);
    return 0;
}

static int accessDevice(int mode)
{
    if (mode == F_OK || mayOpen())
        return 0;
    errno = EACCES;
    return -1;
}

int access(const char *path, int mode)
{
    REAL(access);
    if (which(path) != Which::None)
        return accessDevice(mode);
    return real_access(path, mode);
}

int euidaccess(const char *path, int mode)
{
    REAL(euidaccess);
    if (which(path) != Which::None)
        return accessDevice(mode);
    return real_euidaccess(path, mode);
}

int eaccess(const char *path, int mode)
{
    REAL(eaccess);
    if (which(path) != Which::None)
        return accessDevice(mode);
    return real_eaccess(path, mode);
}

int faccessat(int dirfd, const char *path, int mode, int flags)
{
    REAL(faccessat);
    if (absolute(path))
        return accessDevice(mode);
    return real_faccessat(dirfd, path, mode, flags);
}

ssize_t readlink(const char *path, char *buf, size_t size)
{
    REAL(readlink);
    const Which w = which(path);
    if (w == Which::Device) {
        errno = EINVAL;
        return -1;
    }
    if (w == Which::Link) {
        const size_t n = std::min<size_t>(size, 3);
        std::memcpy(buf, "sr0", n);
        return static_cast<ssize_t>(n);
    }
    return real_readlink(path, buf, size);
}

ssize_t readlinkat(int dirfd, const char *path, char *buf, size_t size)
{
    REAL(readlinkat);
    if (absolute(path))
        return readlink(path, buf, size);
    return real_readlinkat(dirfd, path, buf, size);
}

char *realpath(const char *path, char *resolved)
{
    REAL(realpath);
    if (which(path) != Which::None) {
        char *out = resolved ? resolved : static_cast<char *>(std::malloc(PATH_MAX));
        if (out)
            std::strcpy(out, DevicePath);
        return out;
    }
    return real_realpath(path, resolved);
}

// What a program built with _FORTIFY_SOURCE calls instead of the two above.
char *__realpath_chk(const char *path, char *resolved, size_t resolvedLength)
{
    if (which(path) != Which::None)
        return realpath(path, resolved);
    static auto real = next<char *(*)(const char *, char *, size_t)>("__realpath_chk");
    return real(path, resolved, resolvedLength);
}

ssize_t __readlink_chk(const char *path, char *buf, size_t size, size_t bufferLength)
{
    if (which(path) != Which::None)
        return readlink(path, buf, std::min(size, bufferLength));
    static auto real = next<ssize_t (*)(const char *, char *, size_t, size_t)>("__readlink_chk");
    return real(path, buf, size, bufferLength);
}

char *canonicalize_file_name(const char *path)
{
    REAL(canonicalize_file_name);
    if (which(path) != Which::None)
        return strdup(DevicePath);
    return real_canonicalize_file_name(path);
}

} // extern "C"
