#include "mp3enc/lamequality.h"
#include "mp3enc/mp3enc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

EncoderSettings cdSettings(uint32_t bitrate = 128)
{
    EncoderSettings s;
    std::memset(&s, 0, sizeof s);
    s.selector = 256;
    s.layoutVersion = 1;
    s.layoutSize = 331;
    s.sampleRate = 44100;
    s.channelMode = 1;
    s.bitrate = bitrate;
    s.preset = 9000;
    s.mpegVersion = 1;
    s.vbrMethod = -1;
    return s;
}

// An interleaved stereo sine: one tone left, another right, so a decoder
// that swaps or mixes the channels shows it.
std::vector<int16_t> stereoSine(size_t pairs, double leftHz = 440, double rightHz = 1000)
{
    std::vector<int16_t> pcm(pairs * 2);
    for (size_t i = 0; i < pairs; ++i) {
        const double t = double(i) / 44100;
        pcm[2 * i] = int16_t(12000 * std::sin(2 * M_PI * leftHz * t));
        pcm[2 * i + 1] = int16_t(12000 * std::sin(2 * M_PI * rightHz * t));
    }
    return pcm;
}

struct Encoded {
    std::vector<uint8_t> bytes;
    uint32_t largestChunk = 0;
    uint32_t bytesBeforeFlush = 0;
};

// Feeds the samples in 1176-value chunks, as the ripper does, and gathers
// what every call reports.
Encoded encode(const EncoderSettings &settings, const std::vector<int16_t> &pcm)
{
    Encoded out;
    uint32_t perCall = 0, bufferSize = 0;
    EncoderStream stream = 0;
    EXPECT_EQ(beInitStream(&settings, &perCall, &bufferSize, &stream), 0u);
    EXPECT_EQ(perCall, 1176u);
    std::vector<uint8_t> block(bufferSize);
    for (size_t at = 0; at < pcm.size(); at += 1176) {
        uint32_t n = 0;
        EXPECT_EQ(beEncodeChunk(stream, 1176, pcm.data() + at, block.data(), &n), 0u);
        EXPECT_LE(n, bufferSize);
        out.largestChunk = std::max(out.largestChunk, n);
        out.bytes.insert(out.bytes.end(), block.begin(), block.begin() + n);
    }
    out.bytesBeforeFlush = uint32_t(out.bytes.size());
    uint32_t n = 0;
    EXPECT_EQ(beDeinitStream(stream, block.data(), &n), 0u);
    EXPECT_LE(n, bufferSize);
    out.bytes.insert(out.bytes.end(), block.begin(), block.begin() + n);
    EXPECT_EQ(beCloseStream(stream), 0u);
    return out;
}

struct FrameHeader {
    bool mpeg1Layer3 = false;
    int bitrate = 0;
    int rate = 0;
    int mode = -1; // 0 stereo, 1 joint, 2 dual, 3 mono
    int emphasis = -1;
    size_t length = 0;
};

FrameHeader parseHeader(const uint8_t *p)
{
    static constexpr int bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96,
                                         112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int rates[4] = {44100, 48000, 32000, 0};
    FrameHeader h;
    const uint32_t w = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    h.mpeg1Layer3 = (w >> 21) == 0x7ff && ((w >> 19) & 3) == 3 && ((w >> 17) & 3) == 1;
    h.bitrate = bitrates[(w >> 12) & 15];
    h.rate = rates[(w >> 10) & 3];
    h.mode = int((w >> 6) & 3);
    h.emphasis = int(w & 3);
    if (h.mpeg1Layer3 && h.bitrate && h.rate)
        h.length = size_t(144000 * h.bitrate / h.rate + ((w >> 9) & 1));
    return h;
}

// Walks the stream frame by frame: every byte must belong to a frame with
// the same header fields as the first, so nothing but audio frames is there.
std::vector<FrameHeader> frames(const std::vector<uint8_t> &bytes)
{
    std::vector<FrameHeader> result;
    for (size_t at = 0; at < bytes.size();) {
        const FrameHeader h = at + 4 <= bytes.size() ? parseHeader(bytes.data() + at) : FrameHeader{};
        if (!h.length) {
            ADD_FAILURE() << "no frame header at byte " << at;
            break;
        }
        result.push_back(h);
        at += h.length;
        EXPECT_LE(at, bytes.size()) << "last frame cut short";
    }
    return result;
}

// A tag frame is either the blank frame lame reserves for the tag it fills
// in at the end (a header, then zeros) or a filled one, with "Xing" or "Info"
// right after the side information (32 bytes for MPEG-1 stereo, 17 for
// mono). lame's padding text "LAME3.100" in an audio frame is no tag.
bool hasTagFrame(const std::vector<uint8_t> &bytes, size_t firstFrameLength)
{
    const size_t end = std::min(bytes.size(), firstFrameLength);
    if (end > 4 && std::all_of(bytes.begin() + 4, bytes.begin() + end, [](uint8_t b) { return b == 0; }))
        return true;
    for (size_t at : {4 + 32, 4 + 17})
        for (const char *tag : {"Xing", "Info"})
            if (end >= at + 4 && std::memcmp(bytes.data() + at, tag, 4) == 0)
                return true;
    return false;
}

std::string scratch(const std::string &name)
{
    const auto dir = std::filesystem::path(TAVREL_TEST_TMP) / "mp3enc";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

void writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }

// Power of one channel at one frequency (Goertzel), relative to the
// channel's total power.
double toneShare(const int16_t *pcm, size_t pairs, int channels, int channel, double hz)
{
    const double k = 2 * std::cos(2 * M_PI * hz / 44100);
    double s1 = 0, s2 = 0, total = 0;
    for (size_t i = 0; i < pairs; ++i) {
        const double x = pcm[i * channels + channel];
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
        total += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return total > 0 ? 2 * power / (double(pairs) * total) : 0;
}

TEST(Mp3Enc, RefusesBadRecords)
{
    struct Case {
        const char *what;
        void (*change)(EncoderSettings &);
        uint32_t result;
    };
    const Case cases[] = {
        {"all zero", [](EncoderSettings &s) { std::memset(&s, 0, sizeof s); }, 1},
        {"selector", [](EncoderSettings &s) { s.selector = 0; }, 1},
        {"version", [](EncoderSettings &s) { s.layoutVersion = 2; }, 1},
        {"size", [](EncoderSettings &s) { s.layoutSize = 330; }, 1},
        {"bitrate 0", [](EncoderSettings &s) { s.bitrate = 0; }, 2},
        {"bitrate 8", [](EncoderSettings &s) { s.bitrate = 8; }, 2},
        {"bitrate 144", [](EncoderSettings &s) { s.bitrate = 144; }, 2},
        {"bitrate 384", [](EncoderSettings &s) { s.bitrate = 384; }, 2},
        {"mode -1", [](EncoderSettings &s) { s.channelMode = -1; }, 2},
        {"mode 4", [](EncoderSettings &s) { s.channelMode = 4; }, 2},
        {"input rate 0", [](EncoderSettings &s) { s.sampleRate = 0; }, 2},
        {"input rate 22050", [](EncoderSettings &s) { s.sampleRate = 22050; }, 2},
        {"output rate 22050", [](EncoderSettings &s) { s.outputSampleRate = 22050; }, 2},
        {"MPEG-2", [](EncoderSettings &s) { s.mpegVersion = 0; }, 2},
        {"emphasis reserved", [](EncoderSettings &s) { s.emphasis = 2; }, 2},
        {"emphasis 4", [](EncoderSettings &s) { s.emphasis = 4; }, 2},
        {"psycho model", [](EncoderSettings &s) { s.psychoModel = 1; }, 2},
        {"variable bitrate", [](EncoderSettings &s) { s.vbrMethod = 0; }, 2},
    };
    for (const Case &c : cases) {
        EncoderSettings s = cdSettings();
        c.change(s);
        uint32_t perCall = 77, bufferSize = 77;
        EncoderStream stream = 77;
        EXPECT_EQ(beInitStream(&s, &perCall, &bufferSize, &stream), c.result) << c.what;
        EXPECT_EQ(stream, 77u) << c.what << ": no handle is given out";
    }
    uint32_t perCall, bufferSize;
    EncoderStream stream;
    EXPECT_EQ(beInitStream(nullptr, &perCall, &bufferSize, &stream), 1u);
}

TEST(Mp3Enc, PresetQualities)
{
    // "CD", the window's default, must run at lame's normal speed.
    EXPECT_EQ(lameQualityForPreset(9000), 3);
    EXPECT_EQ(lameQualityForPreset(12345), 3) << "unknown presets get lame's default";
    for (int32_t preset : {1, 0, 2, 3, 1000, 6000, 7000, 8000, 10000}) {
        EXPECT_GE(lameQualityForPreset(preset), 0) << preset;
        EXPECT_LE(lameQualityForPreset(preset), 9) << preset;
    }
}

TEST(Mp3Enc, HandleTableAndUnknownHandles)
{
    const EncoderSettings s = cdSettings();
    std::vector<EncoderStream> open;
    uint32_t perCall, bufferSize, result = 0;
    for (int i = 0; i < 1000 && result == 0; ++i) {
        EncoderStream stream = 0;
        result = beInitStream(&s, &perCall, &bufferSize, &stream);
        if (result == 0) {
            EXPECT_NE(stream, 0u);
            open.push_back(stream);
        }
    }
    EXPECT_EQ(result, 3u) << "a full table refuses";
    EXPECT_GE(open.size(), 2u);

    // Closing one slot frees it for the next stream, whose handle differs,
    // so the old handle does not reach the new stream.
    const EncoderStream closed = open.front();
    EXPECT_EQ(beCloseStream(closed), 0u);
    EncoderStream reused = 0;
    ASSERT_EQ(beInitStream(&s, &perCall, &bufferSize, &reused), 0u);
    EXPECT_NE(reused, closed);
    open.front() = reused;

    std::vector<uint8_t> block(bufferSize);
    const std::vector<int16_t> pcm(1176);
    for (EncoderStream bad : {closed, EncoderStream(0), EncoderStream(0xdeadbeef)}) {
        uint32_t n = 99;
        EXPECT_EQ(beEncodeChunk(bad, 1176, pcm.data(), block.data(), &n), 4u);
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(beDeinitStream(bad, block.data(), &n), 4u);
        EXPECT_EQ(beCloseStream(bad), 4u);
    }
    for (EncoderStream stream : open)
        EXPECT_EQ(beCloseStream(stream), 0u);
    EXPECT_EQ(beCloseStream(reused), 4u) << "closing twice";
}

TEST(Mp3Enc, ChunkArgumentsAndFinishedStream)
{
    const EncoderSettings s = cdSettings();
    uint32_t perCall, bufferSize, n;
    EncoderStream stream;
    ASSERT_EQ(beInitStream(&s, &perCall, &bufferSize, &stream), 0u);
    // The block must hold lame's worst case for one chunk and for the flush.
    EXPECT_GE(bufferSize, 588 * 5 / 4 + 7200u);
    std::vector<uint8_t> block(bufferSize);
    const std::vector<int16_t> pcm(2 * 1176);
    EXPECT_EQ(beEncodeChunk(stream, 1175, pcm.data(), block.data(), &n), 2u) << "half a pair";
    EXPECT_EQ(beEncodeChunk(stream, 2352, pcm.data(), block.data(), &n), 5u) << "more than asked for";
    EXPECT_EQ(beEncodeChunk(stream, 1176, nullptr, block.data(), &n), 2u);
    EXPECT_EQ(beEncodeChunk(stream, 0, nullptr, block.data(), &n), 0u);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(beDeinitStream(stream, block.data(), &n), 0u);
    // Audio after the flush could only be lost; the stream says so.
    EXPECT_EQ(beEncodeChunk(stream, 1176, pcm.data(), block.data(), &n), 4u);
    EXPECT_EQ(beDeinitStream(stream, block.data(), &n), 4u);
    EXPECT_EQ(beCloseStream(stream), 0u);
}

TEST(Mp3Enc, EmptyStreamGivesOnlyWholeFrames)
{
    const Encoded out = encode(cdSettings(), {});
    const auto all = frames(out.bytes);
    for (const FrameHeader &h : all)
        EXPECT_TRUE(h.mpeg1Layer3);
    if (!all.empty()) {
        EXPECT_FALSE(hasTagFrame(out.bytes, all.front().length));
    }
}

// The encoder chooses 44100 Hz at every bitrate of the list, although lame
// would drop the rate at low bitrates if left to itself.
TEST(Mp3Enc, EveryListBitrateKeeps44100)
{
    const auto pcm = stereoSine(1152 * 8);
    for (uint32_t bitrate : {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}) {
        const Encoded out = encode(cdSettings(bitrate), pcm);
        ASSERT_GE(out.bytes.size(), 4u) << bitrate;
        const FrameHeader h = parseHeader(out.bytes.data());
        EXPECT_TRUE(h.mpeg1Layer3) << bitrate;
        EXPECT_EQ(h.rate, 44100) << bitrate;
        EXPECT_EQ(h.bitrate, int(bitrate));
    }
}

TEST(Mp3Enc, HeaderFieldsFollowTheRecord)
{
    struct Case {
        int32_t channelMode;
        uint32_t emphasis;
        int32_t preset;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 0, 10000}, {3, 3, 1000}};
    const bool haveMpg123 = std::system("command -v mpg123 >/dev/null 2>&1") == 0;
    const auto pcm = stereoSine(1152 * 4);
    for (const Case &c : cases) {
        EncoderSettings s = cdSettings(192);
        s.channelMode = c.channelMode;
        s.emphasis = c.emphasis;
        s.preset = c.preset;
        const Encoded out = encode(s, pcm);
        const auto all = frames(out.bytes);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front().mode, c.channelMode);
        EXPECT_EQ(all.front().emphasis, int(c.emphasis)) << "mode " << c.channelMode;
        EXPECT_EQ(all.front().bitrate, 192) << "preset " << c.preset << " keeps the bitrate";
        if (haveMpg123) {
            const std::string mp3 = scratch("mode" + std::to_string(c.channelMode) + ".mp3");
            writeFile(mp3, out.bytes);
            EXPECT_EQ(std::system(("mpg123 -q -t '" + mp3 + "' 2>/dev/null").c_str()), 0)
                << "mode " << c.channelMode << " decodes";
        }
    }
}

class Mp3EncSine : public testing::TestWithParam<std::pair<uint32_t, int32_t>> {};

TEST_P(Mp3EncSine, PlainConstantBitrateStream)
{
    const auto [bitrate, preset] = GetParam();
    constexpr size_t pairs = 588 * 75 * 3; // three seconds of CD frames
    EncoderSettings s = cdSettings(bitrate);
    s.preset = preset;
    const Encoded out = encode(s, stereoSine(pairs));

    const auto all = frames(out.bytes);
    ASSERT_FALSE(all.empty());
    for (const FrameHeader &h : all) {
        ASSERT_TRUE(h.mpeg1Layer3);
        ASSERT_EQ(h.rate, 44100);
        ASSERT_EQ(h.bitrate, int(bitrate));
        ASSERT_EQ(h.mode, 1) << "joint stereo";
    }
    EXPECT_FALSE(hasTagFrame(out.bytes, all.front().length)) << "the first frame is audio";
    // Encoder delay and the final padding add at most a few frames.
    const size_t audioFrames = (pairs + 1151) / 1152;
    EXPECT_GE(all.size(), audioFrames);
    EXPECT_LE(all.size(), audioFrames + 3);
    EXPECT_GT(out.bytesBeforeFlush, out.bytes.size() / 2) << "bytes come per call, not all at the end";
    EXPECT_GT(out.largestChunk, 0u);

    if (std::system("command -v mpg123 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mpg123 is not installed";
    const std::string mp3 = scratch("sine" + std::to_string(bitrate) + ".mp3");
    const std::string wav = scratch("sine" + std::to_string(bitrate) + ".wav");
    writeFile(mp3, out.bytes);
    std::filesystem::remove(wav);
    ASSERT_EQ(std::system(("mpg123 -q -w '" + wav + "' '" + mp3 + "' 2>/dev/null").c_str()), 0);
    const auto decoded = readFile(wav);
    ASSERT_GE(decoded.size(), 44u);
    EXPECT_EQ(le16(decoded.data() + 22), 2) << "channels";
    EXPECT_EQ(le32(decoded.data() + 24), 44100u) << "rate";
    const size_t decodedPairs = (decoded.size() - 44) / 4;
    EXPECT_GE(decodedPairs, pairs);
    EXPECT_LE(decodedPairs, pairs + 2 * 1152 + 576) << "within the delay and a frame or two";

    // The tones stay on their own sides: a swap or a mix would show here.
    const auto *pcm = reinterpret_cast<const int16_t *>(decoded.data() + 44);
    const size_t window = 44100;
    EXPECT_GT(toneShare(pcm + 2 * 4410, window, 2, 0, 440), 0.8);
    EXPECT_LT(toneShare(pcm + 2 * 4410, window, 2, 0, 1000), 0.05);
    EXPECT_GT(toneShare(pcm + 2 * 4410, window, 2, 1, 1000), 0.8);
    EXPECT_LT(toneShare(pcm + 2 * 4410, window, 2, 1, 440), 0.05);
}

INSTANTIATE_TEST_SUITE_P(Bitrates, Mp3EncSine,
                         testing::Values(std::pair<uint32_t, int32_t>{32, 9000},
                                         std::pair<uint32_t, int32_t>{128, 1},
                                         std::pair<uint32_t, int32_t>{320, 10000}),
                         [](const auto &test) { return std::to_string(test.param.first); });

} // namespace
