#include "common/byteorder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ByteOrder, FieldsHoldTheirBytesInTheirOrderAndNothingPast)
{
    std::array<uint8_t, 6> b{};
    b.fill(0xEE);
    byteorder::putLittleEndian(b.data() + 1, 4, 0x12345678u);
    EXPECT_EQ(b, (std::array<uint8_t, 6>{0xEE, 0x78, 0x56, 0x34, 0x12, 0xEE}));
    EXPECT_EQ(byteorder::littleEndian(b.data() + 1, 4), 0x12345678u);
    EXPECT_EQ(byteorder::bigEndian(b.data() + 1, 4), 0x78563412u);

    b.fill(0xEE);
    byteorder::putBigEndian(b.data() + 1, 2, 0xABCDu);
    EXPECT_EQ(b, (std::array<uint8_t, 6>{0xEE, 0xAB, 0xCD, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(byteorder::bigEndian(b.data() + 1, 2), 0xABCDu);

    // A value too wide for its field keeps its low bytes.
    uint8_t two[2] = {};
    byteorder::putLittleEndian(two, 0x00FF1234u);
    EXPECT_EQ(two[0], 0x34);
    EXPECT_EQ(two[1], 0x12);

    // The top byte comes back whole, without a sign.
    const uint8_t top[4] = {0xFF, 0xFE, 0x00, 0x01};
    EXPECT_EQ(byteorder::bigEndian(top), 0xFFFE0001u);
    EXPECT_EQ(byteorder::littleEndian(top), 0x0100FEFFu);
}

} // namespace
