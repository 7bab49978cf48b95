#include "checksum/offsetscan.h"

#include "checksum/testaudio.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The track as a drive would give it o pairs later: the per-track sums fed
// the stretch of the margined audio that starts o pairs after the track.
TrackSums sumsAtOffset(const std::vector<uint8_t> &margined, const TrackPlace &place, int32_t o)
{
    TrackChecksums t(place);
    t.add(margined.data() + size_t(offsetRange + o) * 4, size_t(place.samples) * 4);
    return t.sums();
}

OffsetSums scan(const std::vector<uint8_t> &margined, const TrackPlace &place, size_t piece)
{
    OffsetScan s(place);
    for (size_t at = 0; at < margined.size(); at += piece)
        s.add(margined.data() + at, std::min(piece, margined.size() - at));
    return s.sums();
}

} // namespace

// Every offset against the plain sums of the shifted track, for a first, a
// middle, a last and an only track, with a feed split into odd pieces.
TEST(OffsetScanTest, EveryOffsetGivesTheSumOfTheShiftedTrack)
{
    const int64_t n = 8000;
    const std::vector<uint8_t> margined = randomAudio(size_t(n + 2 * offsetRange), 5);
    for (auto [first, last] : {std::pair{true, false}, {false, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(testing::Message() << "first " << first << ", last " << last);
        const TrackPlace place{n, first, last};
        const OffsetSums sums = scan(margined, place, 2349);
        ASSERT_TRUE(sums.complete);
        ASSERT_EQ(sums.v1.size(), size_t(2 * offsetRange + 1));
        for (int32_t o = -offsetRange; o <= offsetRange; ++o)
            ASSERT_EQ(sums.v1At(o), sumsAtOffset(margined, place, o).v1) << "offset " << o;
        EXPECT_TRUE(sums.frame450.empty());
    }
}

TEST(OffsetScanTest, Frame450AtEveryOffsetIsThatOfTheShiftedTrack)
{
    const int64_t n = (checkFrame + 1) * samplesPerFrame + 10;
    const std::vector<uint8_t> margined = randomAudio(size_t(n + 2 * offsetRange), 9);
    const TrackPlace place{n, false, false};
    const OffsetSums sums = scan(margined, place, 61152);
    ASSERT_TRUE(sums.complete);
    ASSERT_EQ(sums.frame450.size(), size_t(2 * offsetRange + 1));
    for (int32_t o : {-offsetRange, -1, 0, 1, 587, offsetRange}) {
        SCOPED_TRACE(o);
        const TrackSums shifted = sumsAtOffset(margined, place, o);
        EXPECT_EQ(sums.frame450At(o), shifted.frame450);
        EXPECT_EQ(sums.v1At(o), shifted.v1);
    }
}

TEST(OffsetScanTest, AShortFeedOrATooShortTrackGivesNoSums)
{
    const std::vector<uint8_t> margined = randomAudio(size_t(8000 + 2 * offsetRange), 1);
    const TrackPlace place{8000, false, false};
    const std::vector<uint8_t> cut(margined.begin(), margined.end() - 4);
    EXPECT_FALSE(scan(cut, place, 2352).complete);

    // A lone track of 5,000 pairs counts nothing at any offset.
    const TrackPlace lone{5000, true, true};
    const std::vector<uint8_t> short_(margined.begin(), margined.begin() + (5000 + 2 * offsetRange) * 4);
    const OffsetSums sums = scan(short_, lone, 2352);
    EXPECT_TRUE(sums.complete);
    for (uint32_t v : sums.v1)
        ASSERT_EQ(v, 0u);
}

TEST(OffsetScanTest, SlidingSumOfAWindowAgreesWithTheDirectSum)
{
    const std::vector<uint32_t> words = {5, 0xffffffff, 7, 0x80000000, 1, 2, 3, 0xfffffffe};
    const size_t count = 3;
    const std::vector<uint32_t> slid = slidingV1(words.data(), count, words.size() - count);
    for (size_t s = 0; s + count <= words.size(); ++s) {
        uint32_t direct = 0;
        for (size_t k = 0; k < count; ++k)
            direct += uint32_t(k + 1) * words[s + k];
        EXPECT_EQ(slid[s], direct) << "start " << s;
    }
}
