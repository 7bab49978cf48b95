#include "checksum/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
