#include "musicbrainz/release.h"

#include "answers.h"

#include <gtest/gtest.h>

namespace {

const QString disc = QStringLiteral("dUmct3Sk4dAt1a98qUKYKC0ZjYU-");

QJsonObject homogenic()
{
    return releaseJson("rel-1", QStringLiteral("Homogenic"), QStringLiteral("Björk"), "1997-09-22", "GB",
                       {"Hunter", "Jóga", "Unravel"}, disc);
}

} // namespace

TEST(ParseDiscIdAnswer, ReadsEveryFieldOfARelease)
{
    const ParsedReleases parsed = parseDiscIdAnswer(answerJson(disc, {homogenic()}), disc, 3);
    ASSERT_TRUE(parsed.problem.isEmpty()) << parsed.problem.toStdString();
    ASSERT_EQ(parsed.releases.size(), 1u);
    const Release &r = parsed.releases[0];
    EXPECT_EQ(r.id, "rel-1");
    EXPECT_EQ(r.title, "Homogenic");
    EXPECT_EQ(r.artist, QStringLiteral("Björk"));
    EXPECT_EQ(r.date, "1997-09-22");
    EXPECT_EQ(r.country, "GB");
    EXPECT_EQ(r.discNumber, 1);
    EXPECT_EQ(r.discCount, 1);
    EXPECT_EQ(r.trackCount, 3);
    ASSERT_EQ(r.tracks.size(), 3u);
    EXPECT_EQ(r.tracks[1].position, 2);
    EXPECT_EQ(r.tracks[1].title, QStringLiteral("Jóga"));
    EXPECT_EQ(r.tracks[1].artist, QStringLiteral("Björk"));
    EXPECT_EQ(r.tracks[1].recordingId, "rec-rel-1-2");
    EXPECT_EQ(r.tracks[1].isrc, "GBAAA9700002");
    EXPECT_EQ(releaseLine(r), QStringLiteral("Homogenic — Björk, 1997, GB, 3 tracks"));
}

// Credits of several artists read as the service joins them; the disc's
// medium is the one that lists its ID, not the first of a set.
TEST(ParseDiscIdAnswer, JoinsCreditsAndTakesTheMediumThatListsTheDisc)
{
    QJsonObject set = homogenic();
    QJsonArray media = set["media"].toArray();
    QJsonObject other = media[0].toObject();
    other["discs"] = QJsonArray{QJsonObject{{"id", "other-disc-"}}};
    other["position"] = 1;
    QJsonObject ours = media[0].toObject();
    ours["position"] = 2;
    QJsonArray tracks = ours["tracks"].toArray();
    QJsonObject first = tracks[0].toObject();
    first["title"] = "Second disc, first track";
    first["artist-credit"] = QJsonArray{QJsonObject{{"name", "Simon"}, {"joinphrase", " & "}},
                                        QJsonObject{{"name", "Garfunkel"}, {"joinphrase", ""}}};
    tracks[0] = first;
    ours["tracks"] = tracks;
    set["media"] = QJsonArray{other, ours};
    const ParsedReleases parsed = parseDiscIdAnswer(answerJson(disc, {set}), disc, 3);
    ASSERT_EQ(parsed.releases.size(), 1u);
    EXPECT_EQ(parsed.releases[0].discNumber, 2);
    EXPECT_EQ(parsed.releases[0].discCount, 2);
    EXPECT_EQ(parsed.releases[0].tracks[0].title, "Second disc, first track");
    EXPECT_EQ(parsed.releases[0].tracks[0].artist, "Simon & Garfunkel");
}

// What is missing or of another type reads as not known; a release whose
// medium has another number of tracks than the disc is left out.
TEST(ParseDiscIdAnswer, FieldsOfTheWrongTypeReadAsNotKnown)
{
    QJsonObject odd = homogenic();
    odd["title"] = 42;
    odd["date"] = QJsonValue();
    odd["country"] = QJsonArray{"GB"};
    odd["artist-credit"] = "Björk";
    QJsonArray media = odd["media"].toArray();
    QJsonObject medium = media[0].toObject();
    QJsonArray tracks = medium["tracks"].toArray();
    tracks[0] = QJsonObject{{"title", QJsonObject{}}, {"recording", "none"}, {"position", -3}};
    tracks[1] = "not a track";
    medium["tracks"] = tracks;
    media[0] = medium;
    odd["media"] = media;
    QJsonObject longer = releaseJson("rel-2", "Longer", "X", "", "", {"a", "b", "c", "d"}, "another-");
    QJsonArray all{odd, longer, "junk", QJsonValue(), 7};

    const ParsedReleases parsed = parseDiscIdAnswer(answerJson(disc, all), disc, 3);
    ASSERT_TRUE(parsed.problem.isEmpty());
    ASSERT_EQ(parsed.releases.size(), 1u);
    const Release &r = parsed.releases[0];
    EXPECT_EQ(r.title, "");
    EXPECT_EQ(r.date, "");
    EXPECT_EQ(r.country, "");
    EXPECT_EQ(r.artist, "");
    ASSERT_EQ(r.tracks.size(), 3u);
    EXPECT_EQ(r.tracks[0].position, 1);
    EXPECT_EQ(r.tracks[0].title, "");
    EXPECT_EQ(r.tracks[0].recordingId, "");
    EXPECT_EQ(r.tracks[1].title, "");
    EXPECT_EQ(r.tracks[2].title, "Unravel");
    EXPECT_EQ(releaseLine(r), "(no title), 3 tracks");
}

TEST(ParseDiscIdAnswer, OnlyAnAnswerThatIsNoObjectOrListIsMalformed)
{
    const struct {
        QByteArray json;
        bool malformed;
    } cases[] = {
        {"", true},
        {"<html>Service Unavailable</html>", true},
        {"{\"releases\": [", true},
        {"[1, 2, 3]", true},
        {"\"text\"", true},
        {"{\"releases\": {\"id\": 1}}", true},
        {"{\"releases\": []}", false},
        {"{}", false},
        {"{\"error\": \"Not Found\"}", false},
    };
    for (const auto &c : cases) {
        const ParsedReleases parsed = parseDiscIdAnswer(c.json, disc, 3);
        EXPECT_EQ(!parsed.problem.isEmpty(), c.malformed) << c.json.toStdString();
        EXPECT_TRUE(parsed.releases.empty());
    }
}

// A list far longer than any answer is read only to its bound.
TEST(ParseDiscIdAnswer, ListsAreReadToTheirBounds)
{
    QJsonArray many;
    for (int i = 0; i < 150; ++i)
        many.append(homogenic());
    EXPECT_EQ(parseDiscIdAnswer(answerJson(disc, many), disc, 3).releases.size(), 100u);
    QStringList titles;
    for (int i = 0; i < 120; ++i)
        titles << QString::number(i);
    const ParsedReleases huge = parseDiscIdAnswer(answerJson(disc, {releaseJson("r", "t", "a", "", "", titles, disc)}), disc, 0);
    ASSERT_EQ(huge.releases.size(), 1u);
    EXPECT_EQ(huge.releases[0].tracks.size(), 99u);
}
