// Helpers for the tests of disc images: scratch folders, images made with
// the mkdisc tool, and the library's calls wrapped for one image drive.
#pragma once

#include "cdaudio/cdaudio.h"
#include "cdaudio/cddrive.h"
#include "support/fakedisc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace imagetest {

namespace fs = std::filesystem;

inline std::string scratch(const std::string &name)
{
    const fs::path dir = fs::path(TAVREL_TEST_TMP) / "cdaudio" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

inline int mkdisc(const std::string &args)
{
    return std::system((std::string("\"") + TAVREL_MKDISC + "\" " + args + " >/dev/null 2>&1").c_str());
}

inline std::vector<uint8_t> fileBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void writeText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Makes the library read its drive list afresh with these image paths.
inline void useImages(const std::string &paths)
{
    setenv("TAVREL_CD_IMAGES", paths.c_str(), 1);
    fakedisc::uninstall();
}

inline std::string idTextOf(const DriveRecord &rec)
{
    return std::string(reinterpret_cast<const char *>(rec.IdText), strnlen(reinterpret_cast<const char *>(rec.IdText), sizeof rec.IdText));
}

// The host adapter of the drive with this identification text, or -1.
inline int adapterOf(const std::string &idText)
{
    DriveCatalogue list{};
    GetCDList(&list);
    for (const DriveRecord &rec : list.drives)
        if (idTextOf(rec) == idText)
            return rec.HostAdapter;
    return -1;
}

inline int32_t openAdapter(int adapter)
{
    HandleRequest r{};
    r.RecordSize = 12;
    r.Version = 1;
    r.HostAdapter = static_cast<uint8_t>(adapter);
    r.Lun = 1;
    return GetCDHandle(&r);
}

inline int32_t be32(const uint8_t *b)
{
    return static_cast<int32_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

// The addresses of a table, up to the first zero after entry 0.
inline std::vector<int32_t> addresses(const TrackTableRecord &t)
{
    std::vector<int32_t> out{be32(t.Entries[0].Address)};
    for (int k = 1; k < 100 && be32(t.Entries[k].Address) != 0; ++k)
        out.push_back(be32(t.Entries[k].Address));
    return out;
}

// One image drive, opened as the program opens a drive.
class ImageDrive {
public:
    explicit ImageDrive(const std::string &imagePath)
    {
        const auto name = fs::path(imagePath).filename().string();
        const int adapter = adapterOf("Image " + name);
        EXPECT_GE(adapter, 0) << name;
        m_handle = adapter >= 0 ? openAdapter(adapter) : 0;
        EXPECT_NE(m_handle, 0);
        ModifyCDParms(m_handle, 36, 0);
    }
    ~ImageDrive() { CloseCDHandle(m_handle); }

    int32_t handle() const { return m_handle; }

    bool toc(TrackTableRecord &table) const { return ReadTOC(m_handle, &table) == 1; }

    std::vector<int32_t> addresses() const
    {
        TrackTableRecord t{};
        return toc(t) ? imagetest::addresses(t) : std::vector<int32_t>{};
    }

    // count frames from start on, read in requests of up to 26; empty when
    // a request fails.
    std::vector<uint8_t> frames(int32_t start, int32_t count) const
    {
        auto request = std::make_unique<AudioReadRequest>();
        std::vector<uint8_t> out;
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(count - done, MaxRequestFrames);
            request->StartBlock = start + done;
            request->FrameCount = n;
            request->DataSize = RequestDataBytes;
            if (ReadCDAudioLBA(m_handle, request.get()) != 1)
                return {};
            out.insert(out.end(), request->FrameData, request->FrameData + n * FrameBytes);
            done += n;
        }
        return out;
    }

private:
    int32_t m_handle = 0;
};

// Audio made by the tests, and the files that hold it.
using Bytes = std::vector<uint8_t>;

// Frames of noise as a disc holds them (little-endian samples), never two
// alike and never silence.
inline Bytes noise(int frames, unsigned seed)
{
    Bytes b(static_cast<size_t>(frames) * FrameBytes);
    std::mt19937 random(seed);
    for (uint8_t &x : b)
        x = static_cast<uint8_t>(random() | 1);
    return b;
}

inline Bytes swapped(Bytes b)
{
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
    return b;
}

inline Bytes slice(const Bytes &b, int64_t fromSample, int64_t samples)
{
    return Bytes(b.begin() + fromSample * 4, b.begin() + (fromSample + samples) * 4);
}

inline Bytes frames(const Bytes &b, int from, int count)
{
    return slice(b, int64_t{from} * 588, int64_t{count} * 588);
}

inline Bytes zeros(int64_t samples)
{
    return Bytes(static_cast<size_t>(samples) * 4, 0);
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline void writeBytes(const std::string &path, const Bytes &b)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(b.data()), b.size());
}

inline Bytes waveFile(const Bytes &audio, uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16)
{
    auto put32 = [](Bytes &b, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [](Bytes &b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    Bytes h{'R', 'I', 'F', 'F'};
    put32(h, static_cast<uint32_t>(36 + audio.size()));
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, rate);
    put32(h, rate * channels * bits / 8);
    put16(h, static_cast<uint16_t>(channels * bits / 8));
    put16(h, bits);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, static_cast<uint32_t>(audio.size()));
    return join({h, audio});
}

// The line of text at number (from 1), as the user sees it in an editor.
inline std::string lineOf(const std::string &text, int number)
{
    std::string line;
    std::istringstream in(text);
    for (int n = 0; n < number && std::getline(in, line); ++n) {
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The image at path as a ripper reads it: no problem, the table (each
// track's INDEX 01, then the lead-out), the whole disc, each track from
// INDEX 01 to INDEX 01, and nothing past the lead-out.
inline void expectRips(const std::string &path, const std::vector<int32_t> &starts, const Bytes &disc)
{
    useImages(path);
    ImageDrive drive(path);
    DriveProblem problem;
    ASSERT_TRUE(GetDriveProblem(drive.handle(), &problem));
    EXPECT_EQ(problem.kind, CdAudioProblem::None) << problem.line << " " << problem.lineText;
    ASSERT_EQ(drive.addresses(), starts);
    const int32_t leadOut = starts.back();
    ASSERT_EQ(disc.size(), static_cast<size_t>(leadOut) * FrameBytes);
    EXPECT_EQ(drive.frames(0, leadOut), disc);
    for (size_t t = 0; t + 1 < starts.size(); ++t)
        EXPECT_EQ(drive.frames(starts[t], starts[t + 1] - starts[t]), frames(disc, starts[t], starts[t + 1] - starts[t]))
            << "track " << t + 1;
    EXPECT_TRUE(drive.frames(leadOut - 1, 2).empty());
}

// The drive, opened on a disc that tells nothing of itself: every field
// empty, and one empty entry for each of its tracks; nothing once closed.
inline void expectTellsNothing(cdaudio::CdDrive &drive, size_t tracks)
{
    drive.open();
    const cdaudio::DiscInfo info = drive.discInfo();
    EXPECT_EQ(info.catalogue, "");
    EXPECT_EQ(info.text.title + info.text.performer + info.text.songwriter, "");
    ASSERT_EQ(info.tracks.size(), tracks);
    for (size_t t = 0; t < tracks; ++t) {
        const cdaudio::TrackInfo &track = info.tracks[t];
        EXPECT_EQ(track.number, t + 1);
        EXPECT_EQ(track.isrc + track.text.title + track.text.performer + track.text.songwriter, "") << t + 1;
        EXPECT_FALSE(track.preEmphasis) << t + 1;
    }
    drive.close();
    EXPECT_TRUE(drive.discInfo().tracks.empty());
}

// What a refused image must show: no table, no frames, and the problem
// about file (the image itself when empty) at line of text (0: none).
struct Refusal {
    int32_t kind;
    std::string file;
    int32_t line = 0;
    int32_t tracks = 0;
};

inline void expectRefused(const std::string &path, const std::string &text, const Refusal &r)
{
    useImages(path);
    ImageDrive drive(path);
    TrackTableRecord table{};
    EXPECT_FALSE(drive.toc(table));
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AspiManager);

    DriveProblem problem;
    ASSERT_TRUE(GetDriveProblem(drive.handle(), &problem));
    EXPECT_EQ(problem.kind, r.kind);
    EXPECT_FALSE(problem.device);
    EXPECT_EQ(problem.source, path);
    EXPECT_EQ(problem.file, r.file.empty() ? path : r.file);
    EXPECT_EQ(problem.line, r.line);
    EXPECT_EQ(problem.lineText, r.line ? lineOf(text, r.line) : "");
    EXPECT_EQ(problem.tracks, r.tracks);

    auto request = std::make_unique<AudioReadRequest>();
    request->FrameCount = 1;
    request->DataSize = RequestDataBytes;
    EXPECT_NE(ReadCDAudioLBA(drive.handle(), request.get()), 1);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::ReadFailed);
}

} // namespace imagetest
