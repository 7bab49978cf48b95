// A SCSI CD drive for tests, faked where the program meets the kernel.
//
// libtavrel_fakedrive.so, loaded with LD_PRELOAD, makes /dev/sr0 (and
// /dev/cdrom, a link to it) a block device of the SCSI CD major that answers
// the CD-ROM ioctls and the MMC commands sent through CDROM_SEND_PACKET and
// SG_IO, for the disc described in the file that TAVREL_FAKE_DRIVE names.
// Every other path and descriptor passes through to the C library. Without
// the variable, or while its file does not exist, there is no /dev/sr0 at
// all. The file is read again whenever it is replaced (a new inode), which
// is how a test puts another disc in.
//
// The description is one setting a line, words separated by spaces:
//   vendor TEXT / model TEXT / revision TEXT   the INQUIRY strings
//   audio PATH               raw frames of the disc from block 0 on; blocks
//                            past its end read as silence
//   track N audio|data START [SESSION]   a track's first block (session 1)
//   leadout SESSION LBA      where a session's lead-out starts; a session
//                            without one ends 11,400 blocks before the next
//   mcn DIGITS / isrc N CODE / cdtext HEX   catalogue number, ISRCs, and
//                            the CD-Text packs READ TOC format 5 answers
//   disc present|absent|open   (present)
//   access open|group|denied   open: anyone may open it (mode 0666); group:
//                            root and the group cdrom only (mode 0660);
//                            denied: nobody, root included
//   jitter PERCENT MAXSAMPLES SEED   that share of READ CD answers start up
//                            to MAXSAMPLES stereo samples early or late
//   scratch FIRST LAST error|garbage HEAL   frames FIRST to LAST fail with
//                            a medium error, or come back as different
//                            garbage on every read; HEAL: they read well
//                            after that many failures (-1: never)
//   removeafter N            the disc leaves the drive after N READ CDs
//   delay REQUEST_US FRAME_US SEEK_US FAIL_US   time per command, per frame,
//                            per seek and per failed read
//
// The test side: describing a disc, the drive's counters, and running the
// test program with the library loaded.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
// What the drive did since the last reset; the library's own, shared with
// the process it is loaded into.
struct FakeDriveCounters {
    long commands;     // MMC commands and CD-ROM ioctls answered
    long reads;        // READ CD and CDROMREADAUDIO commands
    long framesRead;   // frames asked for by them
    long rereads;      // of those, frames read before
    long seeks;        // reads that did not start where the one before ended
    long failedReads;  // reads answered with a medium error
    long jittered;     // reads answered shifted
    long opens;        // successful opens of the device
    long deniedOpens;  // opens refused for want of permission
};
}

namespace fakedrive {

using CountersFn = FakeDriveCounters *(*)();
using ResetFn = void (*)();

inline bool loaded()
{
    return dlsym(RTLD_DEFAULT, "tavrel_fakedrive_counters") != nullptr;
}

inline FakeDriveCounters &counters()
{
    static FakeDriveCounters none{};
    auto fn = reinterpret_cast<CountersFn>(dlsym(RTLD_DEFAULT, "tavrel_fakedrive_counters"));
    return fn ? *fn() : none;
}

// Zeroes the counters and forgets what the disc's frames went through
// (failures so far, reads so far), as a fresh disc.
inline void reset()
{
    if (auto fn = reinterpret_cast<ResetFn>(dlsym(RTLD_DEFAULT, "tavrel_fakedrive_reset")))
        fn();
}

// Runs the test program again with the library loaded, unless it is. Called
// before anything else runs (a static object of the test), so the program
// sees the drive from its first call on.
inline void preloadSelf()
{
#ifdef TAVREL_FAKEDRIVE_LIB
    if (loaded() || std::getenv("TAVREL_FAKEDRIVE_TRIED"))
        return;
    std::vector<std::string> args;
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(cmdline, arg, '\0'))
        args.push_back(arg);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string preload = TAVREL_FAKEDRIVE_LIB;
    if (const char *old = std::getenv("LD_PRELOAD"); old && *old)
        preload += std::string(":") + old;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::setenv("TAVREL_FAKEDRIVE_TRIED", "1", 1);
    ::execv("/proc/self/exe", argv.data());
    std::perror("running the test again with the fake drive");
    std::_Exit(127);
#endif
}

struct Track {
    int number;
    bool data;
    int32_t start;
    int session = 1;
};

struct Scratch {
    int32_t first, last;
    bool garbage = false;
    int heal = -1;
};

// A disc for the drive. Its audio is a function of the sample position, so
// that frames read at the wrong place never match.
struct Disc {
    std::string vendor = "TAVREL", model = "FAKE CD-RW", revision = "1.0";
    std::vector<Track> tracks;
    std::vector<std::pair<int, int32_t>> leadOuts; // session, lba
    std::string presence = "present";
    std::string access = "open";
    int jitterPercent = 0, jitterSamples = 0, jitterSeed = 1;
    std::vector<Scratch> scratches;
    long removeAfter = 0;
    long delayRequestUs = 0, delayFrameUs = 0, delaySeekUs = 0, delayFailUs = 0;
    std::string mcn;
    std::vector<std::pair<int, std::string>> isrcs;
    std::vector<uint8_t> cdText; // the packs, 18 bytes each, as READ TOC format 5 gives them

    // A disc of one session whose tracks have these lengths in frames.
    static Disc audio(const std::vector<int32_t> &lengths)
    {
        Disc d;
        int32_t at = 0;
        for (size_t i = 0; i < lengths.size(); ++i) {
            d.tracks.push_back({static_cast<int>(i + 1), false, at});
            at += lengths[i];
        }
        d.leadOuts.push_back({1, at});
        return d;
    }

    int32_t leadOut() const { return leadOuts.empty() ? 0 : leadOuts.back().second; }
};

// Sample value k (from 0, 16-bit little-endian words, left then right) of
// the disc's audio; never zero twice in a row, so silence is told from it.
inline uint16_t sampleWord(int64_t k)
{
    uint64_t x = static_cast<uint64_t>(k) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<uint16_t>(x | 1);
}

// The bytes of frames [from, to).
inline std::vector<uint8_t> audioBytes(int32_t from, int32_t to)
{
    std::vector<uint8_t> out(static_cast<size_t>(to - from) * 2352);
    for (size_t i = 0; i < out.size() / 2; ++i) {
        const uint16_t w = sampleWord(int64_t{from} * 1176 + static_cast<int64_t>(i));
        out[2 * i] = static_cast<uint8_t>(w);
        out[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    return out;
}

// Writes the disc's audio (up to its lead-out) and description into dir and
// makes it the drive's disc; the drive's counters and history start afresh.
inline void insert(const Disc &d, const std::string &dir)
{
    const std::string raw = dir + "/disc.raw";
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        constexpr int32_t chunk = 1000;
        for (int32_t at = 0; at < d.leadOut(); at += chunk) {
            const auto bytes = audioBytes(at, std::min(at + chunk, d.leadOut()));
            out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    std::string text;
    text += "vendor " + d.vendor + "\nmodel " + d.model + "\nrevision " + d.revision + "\n";
    text += "audio " + raw + "\n";
    for (const Track &t : d.tracks)
        text += "track " + std::to_string(t.number) + (t.data ? " data " : " audio ") + std::to_string(t.start)
                + " " + std::to_string(t.session) + "\n";
    for (auto [session, lba] : d.leadOuts)
        text += "leadout " + std::to_string(session) + " " + std::to_string(lba) + "\n";
    text += "disc " + d.presence + "\naccess " + d.access + "\n";
    text += "jitter " + std::to_string(d.jitterPercent) + " " + std::to_string(d.jitterSamples) + " "
            + std::to_string(d.jitterSeed) + "\n";
    for (const Scratch &s : d.scratches)
        text += "scratch " + std::to_string(s.first) + " " + std::to_string(s.last)
                + (s.garbage ? " garbage " : " error ") + std::to_string(s.heal) + "\n";
    text += "removeafter " + std::to_string(d.removeAfter) + "\n";
    text += "delay " + std::to_string(d.delayRequestUs) + " " + std::to_string(d.delayFrameUs) + " "
            + std::to_string(d.delaySeekUs) + " " + std::to_string(d.delayFailUs) + "\n";
    if (!d.mcn.empty())
        text += "mcn " + d.mcn + "\n";
    for (const auto &[n, code] : d.isrcs)
        text += "isrc " + std::to_string(n) + " " + code + "\n";
    if (!d.cdText.empty()) {
        text += "cdtext ";
        static const char hex[] = "0123456789ABCDEF";
        for (uint8_t b : d.cdText)
            text += std::string{hex[b >> 4], hex[b & 15]};
        text += "\n";
    }

    // Written aside and renamed, so the drive sees a new file whole.
    const std::string conf = dir + "/drive.conf";
    {
        std::ofstream out(conf + ".new", std::ios::trunc);
        out << text;
    }
    std::rename((conf + ".new").c_str(), conf.c_str());
    ::setenv("TAVREL_FAKE_DRIVE", conf.c_str(), 1);
    reset();
}

// No drive at all.
inline void removeDrive()
{
    ::unsetenv("TAVREL_FAKE_DRIVE");
    reset();
}

} // namespace fakedrive
