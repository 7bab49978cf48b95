#include "common/carryon.h"
#include "common/checked.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

int32_t numberOf(auto &&f)
{
    try {
        f();
    } catch (const ErrorReport &e) {
        return e.number();
    }
    return 0;
}

TEST(Checked, EdgesOfThe32BitRange)
{
    EXPECT_EQ(checkedAdd(INT32_MAX - 1, 1), INT32_MAX);
    EXPECT_EQ(numberOf([] { checkedAdd(INT32_MAX, 1); }), 6);
    EXPECT_EQ(checkedSub(INT32_MIN + 1, 1), INT32_MIN);
    EXPECT_EQ(numberOf([] { checkedSub(INT32_MIN, 1); }), 6);
    EXPECT_EQ(checkedMul(26, 2352), 61152);
    EXPECT_EQ(numberOf([] { checkedMul(65536, 32768); }), 6);
    EXPECT_EQ(numberOf([] { checkedNarrow(int64_t{1} << 31); }), 6);
    EXPECT_EQ(checkedNarrow(-(int64_t{1} << 31)), INT32_MIN);
}

TEST(Checked, SubscriptOutOfRangeIsError9)
{
    EXPECT_EQ(numberOf([] { checkSubscript(7, 0, 7); }), 0);
    EXPECT_EQ(numberOf([] { checkSubscript(8, 0, 7); }), 9);
    EXPECT_EQ(numberOf([] { checkSubscript(-1, 0, 7); }), 9);
}

TEST(Checked, PlatformDescriptions)
{
    EXPECT_EQ(ErrorReport::overflow().description(), "Overflow");
    EXPECT_EQ(ErrorReport::subscriptOutOfRange().description(), "Subscript out of range");
    EXPECT_EQ(ErrorReport::pathFileAccess().description(), "Path/File access error");
    EXPECT_EQ(ErrorReport::pathNotFound().description(), "Path not found");
    EXPECT_EQ(ErrorReport::pathNotFound().number(), 76);
}

TEST(CarryOn, SwallowsOnlyErrorReportsAndGoesOn)
{
    int steps = 0;
    EXPECT_FALSE(carryOn([&] { ++steps; throw ErrorReport::overflow(); ++steps; }));
    EXPECT_TRUE(carryOn([&] { ++steps; }));
    EXPECT_EQ(steps, 2);
    EXPECT_THROW(carryOn([] { throw std::runtime_error("not ours"); }), std::runtime_error);
}

} // namespace
