#include "lookup/answer.h"

#include "lookup/localserver.h"

#include <gtest/gtest.h>

namespace {

ParsedAnswer parse(const QByteArray &bytes)
{
    return parseAnswer(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
}

const DiscIds disc{3, 0x00084264, 0x001cc184, 0x19117f03};

} // namespace

TEST(AnswerTest, EveryPressingIsReadWithItsTracks)
{
    const std::vector<Pressing> written = {
        pressingOf(disc, {{12, 0x11111111, 0xaaaaaaaa}, {200, 0x22222222, 0xbbbbbbbb}, {255, 0xffffffff, 0}}),
        pressingOf(disc, {{1, 0x33333333, 0xcccccccc}, {0, 0, 0}, {7, 0x80000001, 0x7fffffff}}),
    };
    const ParsedAnswer read = parse(answerBytes(written));
    ASSERT_EQ(read.problem, "");
    ASSERT_EQ(read.pressings.size(), 2u);
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(read.pressings[p].id1, disc.id1);
        EXPECT_EQ(read.pressings[p].id2, disc.id2);
        EXPECT_EQ(read.pressings[p].freedb, disc.freedb);
        ASSERT_EQ(read.pressings[p].tracks.size(), 3u);
        for (size_t t = 0; t < 3; ++t) {
            EXPECT_EQ(read.pressings[p].tracks[t].confidence, written[p].tracks[t].confidence);
            EXPECT_EQ(read.pressings[p].tracks[t].checksum, written[p].tracks[t].checksum);
            EXPECT_EQ(read.pressings[p].tracks[t].frame450, written[p].tracks[t].frame450);
        }
    }
}

TEST(AnswerTest, AMalformedAnswerSaysHowAndGivesNoPressings)
{
    const QByteArray good = answerBytes({pressingOf(disc, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}})});
    struct Case {
        const char *what;
        QByteArray bytes;
        const char *problem;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "the answer is empty"},
        {"header cut", good.left(12), "pressing 1 is cut short in its header"},
        {"track cut", good.left(good.size() - 1), "pressing 1 is cut short in its tracks"},
        {"second pressing cut", good + good.left(20), "pressing 2 is cut short in its tracks"},
        {"trailing byte", good + QByteArray(1, '\x01'), "pressing 2 is cut short in its header"},
        {"no tracks", QByteArray(13, '\0'), "pressing 1 lists no tracks"},
        {"an HTML page", QByteArray("<html><body>Not here</body></html>"), "pressing 1 is cut short in its tracks"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedAnswer a = parse(c.bytes);
        EXPECT_EQ(a.problem, c.problem);
        EXPECT_TRUE(a.pressings.empty());
    }
}
