// mkdisc: writes a disc image of synthetic audio for tests, benchmarks and
// the demo. Every track holds its own tone pair (left and a fifth above on
// the right) at its own level, with a faint deterministic hiss so that no two
// frames of a disc are alike. The same command with different options gives
// the same audio in another form: a little-endian or big-endian bin, one
// WAVE file per track, a cue sheet or a cdrdao toc file.
//
//   mkdisc [options] OUT FRAMES...
//     --motorola        big-endian bin: FILE type MOTOROLA in a cue sheet, a
//                       FILE without SWAP in a toc file
//     --wave-per-track  one WAVE file per track ("<stem>-NN.wav")
//     --toc             OUT is a cdrdao toc file instead of a cue sheet
//     --file-name NAME  the data file's name (beside OUT) instead of <stem>.bin
//     --pregap FRAMES   track 2 starts after that much silence that is in no
//                       file (cue sheets only)
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int FrameBytes = 2352;
constexpr int SamplesPerFrame = 588;
constexpr double Pi = 3.14159265358979323846;

struct Options {
    bool motorola = false;
    bool wavePerTrack = false;
    bool toc = false;
    std::string fileName;
    long pregap = 0;
    std::string out;
    std::vector<long> frames;
};

[[noreturn]] void usage(const std::string &problem)
{
    std::cerr << "mkdisc: " << problem << "\n"
              << "usage: mkdisc [--motorola] [--wave-per-track] [--toc] [--file-name NAME]"
                 " [--pregap FRAMES] OUT FRAMES...\n";
    std::exit(2);
}

long frameCount(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // 100 minutes is more than any disc holds.
    if (errno || end == text || *end || v < 1 || v > 100L * 60 * 75)
        usage(std::string("not a frame count: ") + text);
    return v;
}

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--motorola")
            o.motorola = true;
        else if (a == "--wave-per-track")
            o.wavePerTrack = true;
        else if (a == "--toc")
            o.toc = true;
        else if (a == "--file-name" && i + 1 < argc)
            o.fileName = argv[++i];
        else if (a == "--pregap" && i + 1 < argc)
            o.pregap = frameCount(argv[++i]);
        else if (a.rfind("--", 0) == 0)
            usage("unknown option " + a);
        else if (o.out.empty())
            o.out = a;
        else
            o.frames.push_back(frameCount(argv[i]));
    }
    if (o.out.empty() || o.frames.empty())
        usage("an output file and at least one track length are needed");
    if (o.frames.size() > 99)
        usage("a disc holds at most 99 tracks");
    if (o.wavePerTrack && (o.motorola || o.toc || !o.fileName.empty()))
        usage("--wave-per-track names its own files and is always little-endian in a cue sheet");
    if (o.pregap && (o.toc || o.frames.size() < 2))
        usage("--pregap needs a cue sheet and a second track");
    return o;
}

// One track's audio, the same whatever the image's form.
std::vector<uint8_t> trackAudio(int track, long frames)
{
    const double left = 196.0 * std::pow(2.0, ((track - 1) % 24) / 12.0);
    const double right = left * 1.5;
    const double level = 2500.0 + 900.0 * ((track - 1) % 13);
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * FrameBytes);
    uint32_t noise = 0x2545F491u * static_cast<uint32_t>(track);
    const long samples = frames * SamplesPerFrame;
    for (long n = 0; n < samples; ++n) {
        const double t = static_cast<double>(n) / 44100.0;
        int values[2] = {
            static_cast<int>(std::lround(level * std::sin(2 * Pi * left * t))),
            static_cast<int>(std::lround(level * 0.8 * std::sin(2 * Pi * right * t))),
        };
        for (int &v : values) {
            noise = noise * 1664525u + 1013904223u;
            v += static_cast<int>(noise >> 28) - 8;
        }
        for (int c = 0; c < 2; ++c) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(values[c]));
            bytes[n * 4 + c * 2] = static_cast<uint8_t>(v);
            bytes[n * 4 + c * 2 + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    return bytes;
}

std::string msf(long frames)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frames / (60 * 75), frames / 75 % 60, frames % 75);
    return text;
}

void put32(std::string &s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>(v >> (8 * i));
}

void put16(std::string &s, uint16_t v)
{
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}

// A canonical PCM header, but with a LIST chunk before the data, as many
// tools write, so that readers have to look for the data chunk.
std::string waveHeader(size_t dataBytes)
{
    using namespace std::string_literals;
    const std::string list = "INFOISFT\x08\0\0\0mkdisc\0\0"s;
    std::string h = "RIFF";
    put32(h, static_cast<uint32_t>(4 + 8 + 16 + 8 + list.size() + 8 + dataBytes));
    h += "WAVEfmt ";
    put32(h, 16);
    put16(h, 1);
    put16(h, 2);
    put32(h, 44100);
    put32(h, 44100 * 4);
    put16(h, 4);
    put16(h, 16);
    h += "LIST";
    put32(h, static_cast<uint32_t>(list.size()));
    h += list;
    h += "data";
    put32(h, static_cast<uint32_t>(dataBytes));
    return h;
}

void writeFile(const std::string &path, const std::string &head, const std::vector<std::vector<uint8_t>> &parts)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(head.data(), static_cast<std::streamsize>(head.size()));
    for (const auto &p : parts)
        f.write(reinterpret_cast<const char *>(p.data()), static_cast<std::streamsize>(p.size()));
    f.close();
    if (!f) {
        std::cerr << "mkdisc: cannot write " << path << "\n";
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    const auto slash = o.out.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : o.out.substr(0, slash + 1);
    std::string stem = o.out.substr(folder.size());
    if (const auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
        stem.erase(dot);

    std::vector<std::vector<uint8_t>> tracks;
    for (size_t t = 0; t < o.frames.size(); ++t) {
        tracks.push_back(trackAudio(static_cast<int>(t + 1), o.frames[t]));
        if (o.motorola)
            for (size_t i = 0; i + 1 < tracks.back().size(); i += 2)
                std::swap(tracks.back()[i], tracks.back()[i + 1]);
    }

    std::string sheet;
    char number[24];
    if (o.wavePerTrack) {
        for (size_t t = 0; t < tracks.size(); ++t) {
            std::snprintf(number, sizeof number, "%02zu", t + 1);
            const std::string name = stem + "-" + number + ".wav";
            writeFile(folder + name, waveHeader(tracks[t].size()), {tracks[t]});
            sheet += "FILE \"" + name + "\" WAVE\n  TRACK " + number + " AUDIO\n    INDEX 01 00:00:00\n";
        }
    } else {
        const std::string name = o.fileName.empty() ? stem + ".bin" : o.fileName;
        writeFile(folder + name, "", tracks);
        long at = 0;
        if (o.toc) {
            sheet = "CD_DA\n";
            for (size_t t = 0; t < tracks.size(); ++t) {
                // cdrdao takes raw audio as big-endian; SWAP marks the
                // little-endian bin.
                sheet += "\nTRACK AUDIO\nFILE \"" + name + "\" " + (o.motorola ? "" : "SWAP ") + msf(at) + " "
                    + msf(o.frames[t]) + "\n";
                at += o.frames[t];
            }
        } else {
            sheet = "REM synthetic audio made by mkdisc\nFILE \"" + name + "\" "
                + (o.motorola ? "MOTOROLA" : "BINARY") + "\n";
            for (size_t t = 0; t < tracks.size(); ++t) {
                std::snprintf(number, sizeof number, "%02zu", t + 1);
                sheet += std::string("  TRACK ") + number + " AUDIO\n";
                if (t == 1 && o.pregap)
                    sheet += "    PREGAP " + msf(o.pregap) + "\n";
                sheet += "    INDEX 01 " + msf(at) + "\n";
                at += o.frames[t];
            }
        }
    }
    std::ofstream f(o.out, std::ios::trunc);
    f << sheet;
    f.close();
    if (!f) {
        std::cerr << "mkdisc: cannot write " << o.out << "\n";
        return 1;
    }
    return 0;
}
