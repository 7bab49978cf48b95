#include "musicbrainz/discid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> numbers(const std::string &text)
{
    std::vector<int32_t> out;
    std::istringstream in(text);
    for (int32_t n; in >> n;)
        out.push_back(n);
    return out;
}

DiscToc tocOf(const std::vector<int32_t> &starts, int32_t leadOut, bool lastIsData)
{
    DiscToc toc;
    for (size_t i = 0; i < starts.size(); ++i)
        toc.tracks.push_back({starts[i], !(lastIsData && i + 1 == starts.size())});
    toc.leadOut = leadOut;
    return toc;
}

} // namespace

// Every published vector with a MusicBrainz ID, the Enhanced CDs among them
// with their data session's real lead-out, as the drive reads it.
TEST(MusicBrainzDiscId, MatchesThePublishedVectors)
{
    const struct {
        const char *starts;
        int32_t leadOut;
        bool enhanced;
        const char *id;
    } vectors[] = {
        {"0 75258 130073", 335953, false, "dUmct3Sk4dAt1a98qUKYKC0ZjYU-"},
        {"0", 279037, false, "8yz4363CdyKqNa45C30lZWon5jE-"},
        {"33 107483 178953 284690", 356290, false, "Grk0WAJTlMgchS.Qilu8OSGvxGg-"},
        {"32", 143995, false, "0VQH.wupXuvBanCl73_bqdIK7zQ-"},
        {"0 12617 40337 63075 93260 117965 151715 184190 215110 247305 281585", 333651, true,
         "9AQWqQ0eCCwktwPPrIUIYkUw2Uo-"},
        {"0 102178", 266899, true, "ZvhSySPNhWlmkC1x3pEYDnMyoho-"},
        {"12375 27140 42072 54580 55105 76042 82067 101820 137390 155167 170425 193940 212452 238620", 252060,
         false, "DXMhnAITXIb0ieYp7OECBgjr1gs-"},
    };
    for (const auto &v : vectors)
        EXPECT_EQ(musicBrainzDiscId(tocOf(numbers(v.starts), v.leadOut, v.enhanced)), QString::fromLatin1(v.id))
            << v.starts;
}

// The vectors given with their addresses + 150 and their track numbers.
TEST(MusicBrainzDiscId, MatchesTheVectorsGivenWithTheLeadIn)
{
    const struct {
        int first;
        int32_t leadOut;
        const char *starts;
        const char *id;
    } vectors[] = {
        {1, 95462, "150 15363 32314 46592 63414 80489", "49HHV7Eb8UKF3aQiNmu1GR8vKTY-"},
        {1, 303602,
         "150 9700 25887 39297 53795 63735 77517 94877 107270 123552 135522 148422 161197 174790 192022 205545 "
         "218010 228700 239590 255470 266932 288750",
         "xUp1F2NkfP8s8jaeFn_Av3jNEI4-"},
    };
    for (const auto &v : vectors) {
        std::vector<int32_t> starts = numbers(v.starts);
        for (int32_t &s : starts)
            s -= 150;
        EXPECT_EQ(musicBrainzDiscId(tocOf(starts, v.leadOut - 150, false), v.first), QString::fromLatin1(v.id));
    }
}

TEST(MusicBrainzDiscId, ATableThatGivesNoIdGivesNothing)
{
    EXPECT_EQ(musicBrainzDiscId(DiscToc{}), QString());
    EXPECT_EQ(musicBrainzDiscId(tocOf({0}, 1000, true)), QString()) << "no audio track";
    EXPECT_EQ(musicBrainzDiscId(tocOf({0, 500, 400}, 1000, false)), QString()) << "starts that fall";
    EXPECT_EQ(musicBrainzDiscId(tocOf({0, 500}, 500, false)), QString()) << "an empty last track";
    std::vector<int32_t> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.push_back(i * 100);
    EXPECT_EQ(musicBrainzDiscId(tocOf(hundred, 10000, false)), QString());
    EXPECT_EQ(musicBrainzDiscId(tocOf({0, 500}, 1000, false), 99), QString()) << "past track 99";
}
