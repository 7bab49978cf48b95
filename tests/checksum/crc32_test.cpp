#include "checksum/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(Crc32Test, GivesTheCheckValuesOfTheIeeeCrc)
{
    struct Case {
        const char *text;
        uint32_t crc;
    };
    for (const Case c : {Case{"", 0x00000000u}, Case{"a", 0xe8b7be43u}, Case{"123456789", 0xcbf43926u},
                         Case{"The quick brown fox jumps over the lazy dog", 0x414fa339u}}) {
        SCOPED_TRACE(c.text);
        Crc32 crc;
        crc.add(c.text, std::strlen(c.text));
        EXPECT_EQ(crc.value(), c.crc);
    }
}

TEST(Crc32Test, PiecesOfAnySizeGiveTheValueOfTheWhole)
{
    std::string data;
    for (int i = 0; i < 10000; ++i)
        data += char(i * 7 + i / 13);
    Crc32 whole;
    whole.add(data.data(), data.size());
    for (size_t piece : {1u, 3u, 2352u, 4099u}) {
        SCOPED_TRACE(piece);
        Crc32 crc;
        for (size_t at = 0; at < data.size(); at += piece)
            crc.add(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(crc.value(), whole.value());
    }
}

// The carry-less multiply path against zlib itself, for every length around
// its 16- and 64-byte blocks, at any alignment and from any previous value.
TEST(Crc32Test, TheFastPathAgreesWithZlib)
{
    std::string data;
    for (int i = 0; i < 70000; ++i)
        data += char((i * 2654435761u) >> 11);
    struct Run {
        size_t offset, size;
    };
    std::vector<Run> runs;
    for (size_t size = 0; size <= 200; ++size)
        runs.push_back({size % 16, size});
    runs.push_back({5, 61152});
    runs.push_back({0, 69999});
    for (const Run &r : runs) {
        SCOPED_TRACE(testing::Message() << r.size << " bytes at " << r.offset);
        for (uint32_t before : {0u, 0xffffffffu, 0x12345678u})
            ASSERT_EQ(crc32Update(before, data.data() + r.offset, r.size),
                      crc32UpdateZlib(before, data.data() + r.offset, r.size));
    }
}
