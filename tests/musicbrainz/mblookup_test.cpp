#include "musicbrainz/mblookup.h"

#include "answers.h"
#include "lookup/localserver.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

const QString disc = QStringLiteral("dUmct3Sk4dAt1a98qUKYKC0ZjYU-");
const QString discPath =
    QStringLiteral("/ws/2/discid/dUmct3Sk4dAt1a98qUKYKC0ZjYU-?inc=recordings+artist-credits+isrcs&fmt=json");

MusicBrainzAnswer lookUp(const MusicBrainzSettings &settings, int tracks = 3)
{
    ensureCoreApplication();
    MusicBrainzLookup lookup(settings);
    return awaitAnswer(lookup, &MusicBrainzLookup::finished, settings.timeLimitMs,
                       [&] { lookup.start(disc, tracks); });
}

// The service's address on the local server: its root.
MusicBrainzSettings at(const LocalServer &server, int timeLimitMs = 5000)
{
    QUrl url(server.address());
    url.setPath(QString());
    MusicBrainzSettings s;
    s.address = url.toString();
    s.timeLimitMs = timeLimitMs;
    return s;
}

QJsonObject release(const char *id, const char *title, const char *country)
{
    return releaseJson(id, title, "Artist", "2001-02-03", country, {"One", "Two", "Three"}, disc);
}

} // namespace

// One request for the disc ID alone, with the client's name, version and
// contact as the service asks; one release is found with its tracks.
TEST(MusicBrainzLookup, OneReleaseIsFoundWithTheRequestTheServiceAsksFor)
{
    LocalServer server;
    server.serve(discPath, answerJson(disc, {release("r1", "Only", "GB")}));
    const MusicBrainzAnswer answer = lookUp(at(server));

    EXPECT_EQ(server.requests(), QStringList{discPath});
    ASSERT_EQ(server.heads().size(), 1);
    const QByteArray head = server.heads()[0];
    EXPECT_TRUE(head.startsWith("GET " + discPath.toLatin1() + " HTTP/1.1\r\n")) << head.toStdString();
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Tavrel/" TAVREL_TEST_VERSION " ( tavrel@example.org )"))
        << head.toStdString();
    // Nothing of the user: no cookie, not even the language of the desktop.
    for (const QByteArray &line : head.split('\n').mid(1)) {
        const QByteArray name = line.left(line.indexOf(':'));
        EXPECT_TRUE(QList<QByteArray>({"Host", "User-Agent", "Accept", "Connection", "Accept-Encoding",
                                       "Accept-Language"})
                        .contains(name))
            << line.toStdString();
    }
    EXPECT_TRUE(head.contains("\r\nAccept-Language: *\r")) << head.toStdString();
    ASSERT_EQ(answer.status, MusicBrainzAnswer::Status::Found) << answer.reason.toStdString();
    ASSERT_EQ(answer.releases.size(), 1u);
    EXPECT_EQ(answer.releases[0].title, "Only");
    ASSERT_EQ(answer.releases[0].tracks.size(), 3u);
    EXPECT_EQ(answer.releases[0].tracks[2].title, "Three");
}

TEST(MusicBrainzLookup, SeveralReleasesComeInTheAnswersOrder)
{
    LocalServer server;
    server.serve(discPath, answerJson(disc, {release("r1", "First", "GB"), release("r2", "Second", "US"),
                                             release("r3", "Third", "XE")}));
    const MusicBrainzAnswer answer = lookUp(at(server));
    ASSERT_EQ(answer.status, MusicBrainzAnswer::Status::Found);
    ASSERT_EQ(answer.releases.size(), 3u);
    EXPECT_EQ(answer.releases[0].country, "GB");
    EXPECT_EQ(answer.releases[1].title, "Second");
    EXPECT_EQ(answer.releases[2].id, "r3");
}

// However quickly lookups follow each other, their requests keep the
// second apart that the service asks of a client.
TEST(MusicBrainzLookup, RequestsKeepASecondApart)
{
    LocalServer server;
    server.serve(discPath, answerJson(disc, {release("r1", "Only", "GB")}));
    QElapsedTimer clock;
    lookUp(at(server));
    clock.start();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(lookUp(at(server)).status, MusicBrainzAnswer::Status::Found);
        EXPECT_GE(clock.elapsed(), 990 * (i + 1)) << "request " << i + 2;
    }
    EXPECT_EQ(server.requests().size(), 3);
}

// Every way an answer fails, each with its status and a reason to show.
TEST(MusicBrainzLookup, EachFailureSaysWhy)
{
    struct Case {
        const char *what;
        int status;          // 0: nothing served
        QByteArray body;
        LocalServer::Mode mode;
        int tracks;
        MusicBrainzAnswer::Status expected;
        const char *reason; // a part of it
    };
    const Case cases[] = {
        {"not in the database", 0, {}, LocalServer::Mode::Answer, 3, MusicBrainzAnswer::Status::NotFound, ""},
        {"no release fits", 200, answerJson(disc, {release("r1", "Only", "GB")}), LocalServer::Mode::Answer, 4,
         MusicBrainzAnswer::Status::NotFound, ""},
        {"no releases", 200, answerJson(disc, {}), LocalServer::Mode::Answer, 3, MusicBrainzAnswer::Status::NotFound, ""},
        {"an error", 503, "busy", LocalServer::Mode::Answer, 3, MusicBrainzAnswer::Status::NotReached, "HTTP 503"},
        {"garbage", 200, "\x89PNG\r\n\x1a\n garbage", LocalServer::Mode::Answer, 3,
         MusicBrainzAnswer::Status::Malformed, "not JSON"},
        {"hung up", 200, {}, LocalServer::Mode::HangUp, 3, MusicBrainzAnswer::Status::NotReached, ""},
        {"silent", 200, {}, LocalServer::Mode::Silent, 3, MusicBrainzAnswer::Status::NotReached, "no answer within 0.3 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalServer server;
        if (c.status)
            server.serve(discPath, c.body, c.status);
        server.setMode(c.mode);
        // Only the silent server waits out the limit; the others answer
        // well within a limit that a loaded machine still keeps.
        const MusicBrainzAnswer answer = lookUp(at(server, c.mode == LocalServer::Mode::Silent ? 300 : 5000), c.tracks);
        EXPECT_EQ(answer.status, c.expected);
        EXPECT_TRUE(answer.releases.empty());
        EXPECT_TRUE(answer.reason.contains(QLatin1String(c.reason))) << answer.reason.toStdString();
        const bool failed = c.expected == MusicBrainzAnswer::Status::NotReached
                            || c.expected == MusicBrainzAnswer::Status::Malformed;
        EXPECT_EQ(answer.reason.isEmpty(), !failed);
    }
}

// Off in the store or in the environment: no connection is made at all.
TEST(MusicBrainzLookup, TurnedOffNothingLeavesTheMachine)
{
    LocalServer server;
    server.serve(discPath, answerJson(disc, {release("r1", "Only", "GB")}));
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    const QString address = at(server).address;

    unsetenv("TAVREL_LOOKUPS");
    setenv("TAVREL_MUSICBRAINZ_URL", address.toLatin1().constData(), 1);
    store.setValue(QStringLiteral("musicbrainz.lookups"), QStringLiteral("off"));
    store.sync();
    EXPECT_FALSE(musicBrainzSettings().enabled);
    const MusicBrainzAnswer stored = lookUp(musicBrainzSettings());
    EXPECT_EQ(stored.status, MusicBrainzAnswer::Status::NotReached);
    EXPECT_EQ(stored.reason, "lookups are turned off");

    store.remove(QStringLiteral("musicbrainz.lookups"));
    store.sync();
    EXPECT_TRUE(musicBrainzSettings().enabled);
    EXPECT_EQ(musicBrainzSettings().address, address);
    setenv("TAVREL_LOOKUPS", "off", 1);
    EXPECT_FALSE(musicBrainzSettings().enabled);
    lookUp(musicBrainzSettings());
    EXPECT_EQ(server.connections(), 0);
}

TEST(MusicBrainzLookup, TheAddressComesFromTheStoreUnlessTheEnvironmentGivesOne)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    store.remove(QStringLiteral("musicbrainz.address"));
    store.sync();
    const QByteArray saved = qgetenv("TAVREL_MUSICBRAINZ_URL");
    unsetenv("TAVREL_MUSICBRAINZ_URL");
    EXPECT_EQ(musicBrainzSettings().address, "https://musicbrainz.org");
    store.setValue(QStringLiteral("musicbrainz.address"), QStringLiteral("http://127.0.0.1:9/mirror"));
    store.sync();
    EXPECT_EQ(musicBrainzSettings().address, "http://127.0.0.1:9/mirror");
    EXPECT_EQ(musicBrainzUrl(musicBrainzSettings().address, disc).toString(),
              "http://127.0.0.1:9/mirror" + discPath);
    setenv("TAVREL_MUSICBRAINZ_URL", saved.constData(), 1);
    EXPECT_EQ(musicBrainzSettings().address, QString::fromLatin1(saved));
    store.remove(QStringLiteral("musicbrainz.address"));
    store.sync();
}
