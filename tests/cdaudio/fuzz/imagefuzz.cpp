// libFuzzer target for one reader of disc images (IMAGE_READER: cue or
// toc, the ending of the image's name): each input is written as the image, beside data files made once
// at start, and read as the program reads a drive: opened, its table and
// the first frames of every track read, closed. A crash, a hang, a leak or
// a sanitizer report is a finding.
//
// The data files: a.bin (300 frames, big-endian), a-le.bin (the same,
// little-endian), a.wav (the same), b.bin (100 frames), mono.wav, data.iso
// (20 blocks of 2,048 bytes). The seeds name these.
#include "cdaudio/cddrive.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

#define TAVREL_TEXT(x) #x
#define TAVREL_NAME(x) TAVREL_TEXT(x)
constexpr const char *ReaderName = TAVREL_NAME(IMAGE_READER);

std::string g_image;

void write(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> noise(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> b(bytes);
    for (uint8_t &x : b) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<uint8_t>(seed >> 24);
    }
    return b;
}

std::vector<uint8_t> wave(const std::vector<uint8_t> &audio, uint16_t channels)
{
    std::vector<uint8_t> h;
    auto put = [&h](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            h.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (char c : std::string("RIFF"))
        h.push_back(static_cast<uint8_t>(c));
    put(static_cast<uint32_t>(36 + audio.size()), 4);
    for (char c : std::string("WAVEfmt "))
        h.push_back(static_cast<uint8_t>(c));
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(44100, 4);
    put(44100u * channels * 2, 4);
    put(channels * 2u, 2);
    put(16, 2);
    for (char c : std::string("data"))
        h.push_back(static_cast<uint8_t>(c));
    put(static_cast<uint32_t>(audio.size()), 4);
    h.insert(h.end(), audio.begin(), audio.end());
    return h;
}

} // namespace

// libcue leaks what it parsed of a sheet that it then fails on (our own
// checks refuse what they can before; the rest is refused after libcue).
// That is libcue's, a few hundred bytes per refused sheet; everything else
// that leaks is a finding.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libcue.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Beside the run's own folder, never in anything of the user's.
    const char *dir = std::getenv("TAVREL_FUZZ_DIR");
    const fs::path folder = fs::absolute(dir ? dir : "fuzz-data");
    fs::create_directories(folder);
    const std::vector<uint8_t> a = noise(300 * FrameBytes, 1);
    std::vector<uint8_t> big = a;
    for (size_t i = 0; i + 1 < big.size(); i += 2)
        std::swap(big[i], big[i + 1]);
    write(folder / "a.bin", big);
    write(folder / "a-le.bin", a);
    write(folder / "a.wav", wave(a, 2));
    write(folder / "b.bin", noise(100 * FrameBytes, 2));
    write(folder / "mono.wav", wave(noise(10 * FrameBytes, 3), 1));
    write(folder / "data.iso", noise(20 * 2048, 4));
    g_image = (folder / (std::string("fuzz.") + ReaderName)).string();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    write(g_image, std::vector<uint8_t>(data, data + size));
    const auto drive = cdaudio::makeImageDrive(g_image);
    drive->open();
    cdaudio::Toc toc;
    if (drive->toc(toc)) {
        std::vector<uint8_t> frames(4 * FrameBytes);
        for (const cdaudio::TocTrack &t : toc.tracks) {
            const int32_t count = std::min<int32_t>(4, toc.leadOut - t.start);
            if (count > 0)
                drive->readFrames(t.start, count, frames.data());
        }
        if (toc.leadOut >= 4)
            drive->readFrames(toc.leadOut - 4, 4, frames.data());
    }
    drive->problem();
    drive->discInfo();
    drive->close();
    return 0;
}
