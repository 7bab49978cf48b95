#include "checksum/accuraterip.h"

#include "checksum/testaudio.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TrackSums sumsOf(const std::vector<uint8_t> &bytes, TrackPlace place, size_t piece)
{
    TrackChecksums t(place);
    for (size_t at = 0; at < bytes.size(); at += piece)
        t.add(bytes.data() + at, std::min(piece, bytes.size() - at));
    return t.sums();
}

} // namespace

// Each value worked out by hand from the definition.
TEST(AccurateRipTest, TinyCasesGiveTheHandComputedSums)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> head; // the first words; the rest up to n are fill
        int64_t n;
        uint32_t fill;
        bool first, last;
        uint32_t v1, v2;
    };
    const Case cases[] = {
        {"silence", {}, 6000, 0, true, true, 0, 0},
        {"word x position", {1, 2, 3}, 3, 0, false, false, 1 + 4 + 9, 1 + 4 + 9},
        // Bytes 01 00 02 00: left 1 in the low half, right 2 in the high.
        {"left sample low", {0x00020001}, 1, 0, false, false, 0x00020001, 0x00020001},
        // 0xffffffff x 2 = 0x1_fffffffe: v1 keeps the low half, v2 adds the 1.
        {"sums wrap, v2 adds the high half", {0xffffffff, 0xffffffff}, 2, 0, false, false, 0xfffffffd, 0xfffffffe},
        // Positions 1 ... 2,939 left out: 2,940 + 2,941.
        {"first track", {}, 2941, 1, true, false, 5881, 5881},
        // The last 2,940 of 2,942 left out: 1 + 2.
        {"last track", {}, 2942, 1, false, true, 3, 3},
        {"only track", {}, 5881, 1, true, true, 5881, 5881},
        {"only track, too short to count", {}, 5879, 1, true, true, 0, 0},
        // Only position 2,940 counts: 2,940 x 0xffffffff = 2,939 x 2^32 + 2^32 - 2,940.
        {"first track, high half", {}, 2940, 0xffffffff, true, false, 0xfffff484, 0xffffffff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> words = c.head;
        words.resize(size_t(c.n), c.fill);
        const TrackSums s = sumsOf(bytesOf(words), TrackPlace{c.n, c.first, c.last}, 2352);
        EXPECT_EQ(s.v1, c.v1);
        EXPECT_EQ(s.v2, c.v2);
        EXPECT_TRUE(s.complete);
    }
}

TEST(AccurateRipTest, RequestsOfAnySizeGiveTheSumsOfTheWholeTrack)
{
    const std::vector<uint8_t> audio = randomAudio(3 * 26 * 588 + 101, 7);
    const TrackPlace place{int64_t(audio.size() / 4), true, true};
    const TrackSums whole = sumsOf(audio, place, audio.size());
    for (size_t piece : {1u, 3u, 6u, 2352u, 61152u}) {
        SCOPED_TRACE(piece);
        const TrackSums s = sumsOf(audio, place, piece);
        EXPECT_EQ(s.crc32, whole.crc32);
        EXPECT_EQ(s.v1, whole.v1);
        EXPECT_EQ(s.v2, whole.v2);
        EXPECT_EQ(s.samples, place.samples);
        EXPECT_TRUE(s.complete);
    }
}

TEST(AccurateRipTest, AudioPastTheTrackCountsNowhereAndAShortFeedIsIncomplete)
{
    const std::vector<uint8_t> audio = randomAudio(10000, 3);
    const std::vector<uint8_t> track(audio.begin(), audio.begin() + 9000 * 4);
    const TrackPlace place{9000, false, true};
    const TrackSums exact = sumsOf(track, place, 2352);
    const TrackSums longer = sumsOf(audio, place, 2352);
    EXPECT_EQ(longer.crc32, exact.crc32);
    EXPECT_EQ(longer.v1, exact.v1);
    EXPECT_EQ(longer.v2, exact.v2);
    EXPECT_TRUE(longer.complete);

    const std::vector<uint8_t> cut(audio.begin(), audio.begin() + 8999 * 4 + 2);
    const TrackSums shorter = sumsOf(cut, place, 2352);
    EXPECT_FALSE(shorter.complete);
    EXPECT_EQ(shorter.samples, 8999);
}

TEST(AccurateRipTest, Frame450IsTheSumOfThatFrameAlone)
{
    const int64_t end = (checkFrame + 1) * samplesPerFrame;
    std::vector<uint32_t> words(size_t(end), 0);
    for (int64_t i = checkFrame * samplesPerFrame; i < end; ++i)
        words[size_t(i)] = 1;
    const std::vector<uint8_t> bytes = bytesOf(words);
    const TrackSums s = sumsOf(bytes, TrackPlace{end, false, false}, 61152);
    EXPECT_TRUE(s.hasFrame450);
    EXPECT_EQ(s.frame450, 588u * 589u / 2);                          // positions 1 ... 588
    EXPECT_EQ(s.v1, 588u * uint32_t(checkFrame * samplesPerFrame) + 588u * 589u / 2);

    const std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 4);
    EXPECT_FALSE(sumsOf(shorter, TrackPlace{end - 1, false, false}, 61152).hasFrame450);
}

// python3's zlib and a plain loop over the published definition, as an
// implementation that shares nothing with ours.
TEST(AccurateRipTest, MatchesAnIndependentImplementation)
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    const std::vector<uint8_t> audio = randomAudio(20 * 588 + 17, 11);
    const std::string file = std::string(TAVREL_TEST_TMP) + "/checksum-independent.raw";
    std::filesystem::create_directories(TAVREL_TEST_TMP);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(audio.data()), audio.size());

    QProcess p;
    p.start(python, {"-c",
                     "import sys, struct, zlib\n"
                     "data = open(sys.argv[1], 'rb').read()\n"
                     "words = struct.unpack('<%dI' % (len(data) // 4), data)\n"
                     "n = len(words)\n"
                     "for first, last in ((0, 0), (1, 0), (0, 1), (1, 1)):\n"
                     "    lo = 2940 if first else 1\n"
                     "    hi = n - 2940 if last else n\n"
                     "    v1 = v2 = 0\n"
                     "    for pos in range(lo, hi + 1):\n"
                     "        p = words[pos - 1] * pos\n"
                     "        v1 += p & 0xffffffff\n"
                     "        v2 += (p & 0xffffffff) + (p >> 32)\n"
                     "    print('%08x %08x %08x' % (zlib.crc32(data), v1 & 0xffffffff, v2 & 0xffffffff))\n",
                     QString::fromStdString(file)});
    ASSERT_TRUE(p.waitForFinished(-1));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    int line = 0;
    for (auto [first, last] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        const TrackSums s = sumsOf(audio, TrackPlace{int64_t(audio.size() / 4), first, last}, 2352);
        EXPECT_EQ(QString::asprintf("%08x %08x %08x", s.crc32, s.v1, s.v2), lines[line++])
            << "first " << first << ", last " << last;
    }
}

// The vector kernels against the word-at-a-time loop, on runs of every
// length around their block sizes, at any alignment, and with multipliers
// that wrap past 2^32.
TEST(AccurateRipTest, EveryKernelAgreesWithTheWordAtATimeLoop)
{
    const std::vector<uint8_t> audio = randomAudio(4096, 13);
    const std::vector<AccurateRipKernel> kernels = accurateRipKernels();
    ASSERT_STREQ(kernels.front().name, "plain");
    struct Run {
        size_t byteOffset;
        size_t count;
        uint32_t multiplier;
    };
    std::vector<Run> runs;
    for (size_t count = 0; count <= 40; ++count)
        runs.push_back({count % 4, count, uint32_t(count * 977 + 1)});
    runs.push_back({1, 4000, 1});
    runs.push_back({0, 4000, 0xfffff000u});
    runs.push_back({3, 3999, 0xffffffffu});
    for (const AccurateRipKernel &k : kernels) {
        for (const Run &r : runs) {
            SCOPED_TRACE(testing::Message() << k.name << ": " << r.count << " words at " << r.multiplier);
            AccurateRipValues expected{0x01234567, 0x89abcdef};
            AccurateRipValues got = expected;
            kernels.front().add(expected, audio.data() + r.byteOffset, r.count, r.multiplier);
            k.add(got, audio.data() + r.byteOffset, r.count, r.multiplier);
            EXPECT_EQ(got.v1, expected.v1);
            EXPECT_EQ(got.v2, expected.v2);
        }
    }
}
