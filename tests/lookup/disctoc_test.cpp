#include "lookup/disctoc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TrackTableRecord tableOf(const std::vector<int32_t> &starts, int32_t leadOut, bool lastIsData)
{
    TrackTableRecord t{};
    t.FirstTrack = 1;
    t.LastTrack = uint8_t(starts.size());
    const auto put = [&](size_t k, uint8_t number, int32_t lba, bool data) {
        TocEntry &e = t.Entries[k];
        e.AdrControl = uint8_t(0x10 | (data ? 0x04 : 0x00));
        e.TrackNumber = number;
        for (int b = 0; b < 4; ++b)
            e.Address[b] = uint8_t(uint32_t(lba) >> (24 - 8 * b));
    };
    for (size_t k = 0; k < starts.size(); ++k)
        put(k, uint8_t(k + 1), starts[k], lastIsData && k + 1 == starts.size());
    put(starts.size(), 0xaa, leadOut, false);
    return t;
}

} // namespace

TEST(DiscTocTest, TheDriveTableGivesThePublishedEntries)
{
    // An Enhanced CD, whose data track's start and the real lead-out count,
    // and an all-audio disc.
    EXPECT_EQ(accurateRipEntry(discIds(discTocOf(tableOf(
                  {0, 12617, 40337, 63075, 93260, 117965, 151715, 184190, 215110, 247305, 281585}, 333651, true)))),
              "010-00164419-00b9f6e2-9e11600b");
    EXPECT_EQ(accurateRipEntry(discIds(discTocOf(tableOf({33, 107483, 178953, 284690}, 356290, false)))),
              "004-000e26d9-00380804-3e128e04");
}

TEST(DiscTocTest, AnEmptyOrOverfullTableStaysWithinItsEntries)
{
    TrackTableRecord empty{};
    EXPECT_TRUE(discTocOf(empty).tracks.empty());
    TrackTableRecord odd{};
    odd.FirstTrack = 5;
    odd.LastTrack = 2;
    EXPECT_TRUE(discTocOf(odd).tracks.empty());
    TrackTableRecord full{};
    full.FirstTrack = 1;
    full.LastTrack = 255;
    EXPECT_EQ(discTocOf(full).tracks.size(), 99u);
}
