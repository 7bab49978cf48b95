#include "checksum/discid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts as written in the published tables; a data track, when there is
// one, is the last start.
DiscToc tocOf(const std::string &starts, int32_t leadOut, bool lastIsData)
{
    DiscToc toc;
    std::istringstream in(starts);
    for (int32_t s; in >> s;)
        toc.tracks.push_back(TocTrack{s, true});
    if (lastIsData)
        toc.tracks.back().audio = false;
    toc.leadOut = leadOut;
    return toc;
}

std::string freedbText(uint32_t id)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", id);
    return text;
}

} // namespace

TEST(DiscIdTest, EveryPublishedTocGivesItsEntry)
{
    struct Case {
        const char *starts;
        int32_t leadOut;
        bool enhanced;
        const char *entry;
    };
    const Case cases[] = {
        {"0 75258 130073", 335953, false, "003-00084264-001cc184-19117f03"},
        {"0", 279037, false, "001-000441fd-000883fb-020e8801"},
        {"33 107483 178953 284690", 356290, false, "004-000e26d9-00380804-3e128e04"},
        {"32", 143995, false, "001-0002329b-00046516-02077f01"},
        {"0 12617 40337 63075 93260 117965 151715 184190 215110 247305 281585", 333651, true,
         "010-00164419-00b9f6e2-9e11600b"},
        {"0 102178", 266899, true, "001-00041293-00082527-100de602"},
        {"12375 27140 42072 54580 55105 76042 82067 101820 137390 155167 170425 193940 212452 238620", 252060,
         false, "014-001ba337-01281b14-cf0c7b0e"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(accurateRipEntry(discIds(tocOf(c.starts, c.leadOut, c.enhanced))), c.entry);
    }
}

TEST(DiscIdTest, FreedbIdOfTheMusicBrainzTable)
{
    // That table gives starts and lead-out + 150.
    const int32_t starts[] = {150,    9700,   25887,  39297,  53795,  63735,  77517,  94877,
                              107270, 123552, 135522, 148422, 161197, 174790, 192022, 205545,
                              218010, 228700, 239590, 255470, 266932, 288750};
    DiscToc toc;
    for (int32_t s : starts)
        toc.tracks.push_back(TocTrack{s - 150, true});
    toc.leadOut = 303602 - 150;
    EXPECT_EQ(freedbText(discIds(toc).freedb), "370fce16");
}

TEST(DiscIdTest, TrackPlacesSkipTheDataTrack)
{
    const DiscToc toc = tocOf("0 12617 40337", 60000, true);
    const TrackPlace first = trackPlace(toc, 0, 1000);
    const TrackPlace last = trackPlace(toc, 1, 1000);
    EXPECT_TRUE(first.firstAudioTrack);
    EXPECT_FALSE(first.lastAudioTrack);
    EXPECT_FALSE(last.firstAudioTrack);
    EXPECT_TRUE(last.lastAudioTrack);
    EXPECT_EQ(last.samples, 1000);
}
