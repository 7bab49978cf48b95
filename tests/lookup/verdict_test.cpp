#include "lookup/verdict.h"

#include "lookup/localserver.h"

#include <gtest/gtest.h>

namespace {

const DiscIds disc{2, 0x0004a2c1, 0x000e5f03, 0x1a0b3c02};
const DiscIds otherDisc{2, 0x0004a2c2, 0x000e5f03, 0x1a0b3c02};

constexpr uint32_t v1 = 0x1234abcd;
constexpr uint32_t v2 = 0x9876fedc;
constexpr uint32_t f450 = 0x0badf00d;

TrackSums sums(bool complete = true)
{
    TrackSums s;
    s.v1 = v1;
    s.v2 = v2;
    s.frame450 = f450;
    s.hasFrame450 = true;
    s.complete = complete;
    return s;
}

// Sums at every offset that match nothing, but at the offsets given.
OffsetSums scanWith(std::vector<std::pair<int32_t, uint32_t>> v1s, std::vector<std::pair<int32_t, uint32_t>> frames)
{
    OffsetSums s;
    s.complete = true;
    for (int32_t o = -offsetRange; o <= offsetRange; ++o) {
        s.v1.push_back(0x50000000u + uint32_t(o + offsetRange));
        s.frame450.push_back(0x60000000u + uint32_t(o + offsetRange));
    }
    // As ripped the scan agrees with the track's own sums.
    s.v1[offsetRange] = v1;
    s.frame450[offsetRange] = f450;
    for (auto [o, v] : v1s)
        s.v1[size_t(o + offsetRange)] = v;
    for (auto [o, v] : frames)
        s.frame450[size_t(o + offsetRange)] = v;
    return s;
}

PressingTrack entry(int confidence, uint32_t checksum, uint32_t frame450 = 0)
{
    return PressingTrack{uint8_t(confidence), checksum, frame450};
}

const PressingTrack none = entry(3, 0x77777777, 0x77777777);

} // namespace

TEST(VerdictTest, EachTrackGetsTheBestAgreeingPressing)
{
    const OffsetSums atPlus6 = scanWith({{6, 0xc0ffee00}}, {});
    const OffsetSums twoOffsets = scanWith({{-3, 0xc0ffee01}, {5, 0xc0ffee02}}, {});
    const OffsetSums frameAtMinus2 = scanWith({}, {{-2, 0xf4500000}});
    struct Case {
        const char *what;
        std::vector<Pressing> pressings;
        RippedTrack track;
        Verdict verdict;
        int confidence;
        int total;
        SumVersion version;
        int32_t offset;
        bool frame450Found = false;
        int32_t frame450Offset = 0;
    };
    const Case cases[] = {
        {"v2 agrees", {pressingOf(disc, {entry(12, v2), none}), pressingOf(disc, {none, none})}, {1, sums()},
         Verdict::Accurate, 12, 15, SumVersion::V2, 0},
        {"v1 agrees", {pressingOf(disc, {entry(4, v1), none})}, {1, sums()}, Verdict::Accurate, 4, 4, SumVersion::V1, 0},
        {"the more confident wins",
         {pressingOf(disc, {entry(5, v2), none}), pressingOf(disc, {entry(20, v1), none})}, {1, sums()},
         Verdict::Accurate, 20, 25, SumVersion::V1, 0},
        {"v2 before v1 at equal confidence",
         {pressingOf(disc, {entry(9, v1), none}), pressingOf(disc, {entry(9, v2), none})}, {1, sums()},
         Verdict::Accurate, 9, 18, SumVersion::V2, 0},
        {"the track's own entry", {pressingOf(disc, {entry(9, v1), entry(2, v2)})}, {2, sums()}, Verdict::Accurate, 2,
         2, SumVersion::V2, 0},
        {"nothing agrees", {pressingOf(disc, {none, none}), pressingOf(disc, {entry(1, v1 + 1), none})}, {1, sums()},
         Verdict::NotAccurate, 0, 4, SumVersion::V1, 0},
        {"confidence 0 agrees with nothing", {pressingOf(disc, {entry(0, v2), none})}, {1, sums()},
         Verdict::NotAccurate, 0, 0, SumVersion::V1, 0},
        {"another disc's pressing is not read", {pressingOf(otherDisc, {entry(8, v2), none})}, {1, sums()},
         Verdict::NotAccurate, 0, 0, SumVersion::V1, 0},
        {"a pressing of another track count is not read", {pressingOf(disc, {entry(8, v2)})}, {1, sums()},
         Verdict::NotAccurate, 0, 0, SumVersion::V1, 0},
        {"another offset", {pressingOf(disc, {entry(7, 0xc0ffee00), none})}, {1, sums(), true, &atPlus6},
         Verdict::Accurate, 7, 7, SumVersion::V1, 6},
        {"as ripped before another offset",
         {pressingOf(disc, {entry(2, v1), none}), pressingOf(disc, {entry(30, 0xc0ffee00), none})},
         {1, sums(), true, &atPlus6}, Verdict::Accurate, 2, 32, SumVersion::V1, 0},
        {"the nearer of two offsets",
         {pressingOf(disc, {entry(7, 0xc0ffee02), none}), pressingOf(disc, {entry(7, 0xc0ffee01), none})},
         {1, sums(), true, &twoOffsets}, Verdict::Accurate, 7, 14, SumVersion::V1, -3},
        {"the more confident of two offsets",
         {pressingOf(disc, {entry(8, 0xc0ffee02), none}), pressingOf(disc, {entry(7, 0xc0ffee01), none})},
         {1, sums(), true, &twoOffsets}, Verdict::Accurate, 8, 15, SumVersion::V1, 5},
        {"frame 450 agrees at another offset", {pressingOf(disc, {entry(6, 1, 0xf4500000), none})},
         {1, sums(), true, &frameAtMinus2}, Verdict::NotAccurate, 0, 6, SumVersion::V1, 0, true, -2},
        {"frame 450 agrees as ripped", {pressingOf(disc, {entry(6, 1, f450), none})}, {1, sums()},
         Verdict::NotAccurate, 0, 6, SumVersion::V1, 0, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TrackResult> r = judgeTracks(c.pressings, disc, {c.track});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].verdict, c.verdict);
        EXPECT_EQ(r[0].confidence, c.confidence);
        EXPECT_EQ(r[0].totalConfidence, c.total);
        EXPECT_EQ(r[0].version, c.version);
        EXPECT_EQ(r[0].offset, c.offset);
        EXPECT_EQ(r[0].frame450Found, c.frame450Found);
        EXPECT_EQ(r[0].frame450Offset, c.frame450Offset);
    }
}

TEST(VerdictTest, ATrackNotReadWholeOrNotVerifiedIsNeverAccurate)
{
    const std::vector<Pressing> agreeing = {pressingOf(disc, {entry(50, v2), entry(50, v2)})};
    RippedTrack cut{1, sums(false)};
    RippedTrack unverified{2, sums()};
    unverified.verified = false;
    const std::vector<TrackResult> r = judgeTracks(agreeing, disc, {cut, unverified});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].verdict, Verdict::NotChecked);
    EXPECT_EQ(r[0].reason, "not every frame of the track was read");
    EXPECT_EQ(r[1].verdict, Verdict::NotChecked);
    EXPECT_EQ(r[1].reason, "not every frame of the track was verified");

    const std::vector<TrackResult> same = sameForAll(Verdict::NotInDatabase, "", {cut, RippedTrack{2, sums()}});
    EXPECT_EQ(same[0].verdict, Verdict::NotChecked);
    EXPECT_EQ(same[1].verdict, Verdict::NotInDatabase);
}
