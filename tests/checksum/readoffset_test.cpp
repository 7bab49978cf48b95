#include "checksum/readoffset.h"

#include "checksum/accuraterip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t discEnd = 10;

// Raw pair k of the disc holds k + 1, so that every pair is told apart from
// silence and from every other.
uint32_t rawPair(int64_t k)
{
    return uint32_t(k + 1);
}

std::vector<uint8_t> rawFrames(FrameSpan span)
{
    std::vector<uint8_t> bytes(size_t(span.count) * 2352);
    for (int64_t i = 0; i < int64_t(span.count) * samplesPerFrame; ++i) {
        const uint32_t w = rawPair(int64_t(span.first) * samplesPerFrame + i);
        for (int b = 0; b < 4; ++b)
            bytes[size_t(i * 4 + b)] = uint8_t(w >> (8 * b));
    }
    return bytes;
}

uint32_t pairAt(const std::vector<uint8_t> &bytes, int64_t i)
{
    return sampleWord(bytes.data() + i * 4);
}

} // namespace

TEST(ReadOffsetTest, RawFramesCoverTheShiftedSpanWithinTheDisc)
{
    struct Case {
        FrameSpan wanted;
        int32_t correction;
        FrameSpan raw;
    };
    const Case cases[] = {
        {{2, 3}, 0, {2, 3}},   {{2, 3}, 1, {2, 4}},    {{2, 3}, -1, {1, 4}},   {{2, 3}, 588, {3, 3}},
        {{2, 3}, -589, {0, 4}}, {{0, 2}, -5, {0, 2}},   {{8, 2}, 5, {8, 2}},    {{0, 1}, -600, {0, 0}},
        {{9, 1}, 588, {0, 0}},  {{2, 3}, 2940, {7, 3}}, {{5, 5}, -2940, {0, 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted.first << "+" << c.wanted.count << " at " << c.correction);
        const FrameSpan raw = rawFramesFor(c.wanted, c.correction, discEnd);
        EXPECT_EQ(raw.first, c.raw.first);
        EXPECT_EQ(raw.count, c.raw.count);
    }
}

TEST(ReadOffsetTest, EveryPairComesFromItsShiftedPlaceOrIsSilence)
{
    for (int32_t correction : {0, 1, -1, 587, -588, 700, 2940, -2940, 6000, -6000}) {
        // The last two reach past the disc's edges, as the margins of an
        // offset scan do around the first and the last track.
        for (FrameSpan wanted : {FrameSpan{0, 3}, FrameSpan{4, 2}, FrameSpan{7, 3}, FrameSpan{0, discEnd},
                                 FrameSpan{-5, 8}, FrameSpan{8, 7}}) {
            SCOPED_TRACE(testing::Message() << wanted.first << "+" << wanted.count << " at " << correction);
            const FrameSpan raw = rawFramesFor(wanted, correction, discEnd);
            const std::vector<uint8_t> in = rawFrames(raw);
            std::vector<uint8_t> out(size_t(wanted.count) * 2352, 0xee);
            applyReadOffset(in.data(), raw, wanted, correction, discEnd, out.data());
            for (int64_t i = 0; i < int64_t(wanted.count) * samplesPerFrame; ++i) {
                const int64_t from = int64_t(wanted.first) * samplesPerFrame + i + correction;
                const uint32_t expected = from >= 0 && from < int64_t(discEnd) * samplesPerFrame ? rawPair(from) : 0;
                ASSERT_EQ(pairAt(out, i), expected) << "pair " << i;
            }
        }
    }
}

TEST(ReadOffsetTest, PairsTheRawSpanDoesNotHoldAreSilence)
{
    const FrameSpan raw{3, 1};
    const std::vector<uint8_t> in = rawFrames(raw);
    std::vector<uint8_t> out(2 * 2352, 0xee);
    applyReadOffset(in.data(), raw, FrameSpan{3, 2}, 10, discEnd, out.data());
    EXPECT_EQ(pairAt(out, 0), rawPair(3 * 588 + 10));
    EXPECT_EQ(pairAt(out, 577), rawPair(3 * 588 + 587));
    EXPECT_EQ(pairAt(out, 578), 0u);
    EXPECT_EQ(pairAt(out, 2 * 588 - 1), 0u);
}
