#include "lookup/accuraterip.h"

#include "checksum/testaudio.h"
#include "lookup/localserver.h"

#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

// The disc of the first published vector.
const DiscIds disc{3, 0x00084264, 0x001cc184, 0x19117f03};
const QString discPath = QStringLiteral("/accuraterip/4/6/2/dBAR-003-00084264-001cc184-19117f03.bin");

LookupAnswer lookUp(const LookupSettings &settings, const DiscIds &ids = disc)
{
    ensureCoreApplication();
    AccurateRipLookup lookup(settings);
    return awaitAnswer(lookup, &AccurateRipLookup::finished, settings.timeLimitMs, [&] { lookup.start(ids); });
}

LookupSettings at(const QString &address, int timeLimitMs = 5000)
{
    LookupSettings s;
    s.address = address;
    s.timeLimitMs = timeLimitMs;
    return s;
}

TrackSums sumsOf(uint32_t v1, uint32_t v2)
{
    TrackSums s;
    s.v1 = v1;
    s.v2 = v2;
    s.complete = true;
    return s;
}

// A port on which nothing listens.
quint16 closedPort()
{
    ensureCoreApplication();
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

TEST(AccurateRipLookupTest, TheAddressIsFormedFromTheIdentifiersAsThePeersFormIt)
{
    struct Case {
        DiscIds ids;
        const char *address;
        const char *url;
    };
    const Case cases[] = {
        {disc, "http://www.accuraterip.com/accuraterip",
         "http://www.accuraterip.com/accuraterip/4/6/2/dBAR-003-00084264-001cc184-19117f03.bin"},
        {DiscIds{14, 0x001ba337, 0x01281b14, 0xcf0c7b0e}, "http://127.0.0.1:8/db/",
         "http://127.0.0.1:8/db/7/3/3/dBAR-014-001ba337-01281b14-cf0c7b0e.bin"},
        {DiscIds{1, 0x000441fd, 0x000883fb, 0x020e8801}, "http://h",
         "http://h/d/f/1/dBAR-001-000441fd-000883fb-020e8801.bin"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(accurateRipUrl(QString::fromLatin1(c.address), c.ids).toString().toStdString(), c.url);
}

class LookupSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"TAVREL_LOOKUPS", "TAVREL_ACCURATERIP_URL"}) {
            const char *v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        clearStore();
    }
    void TearDown() override
    {
        clearStore();
        for (const auto &[name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    static void clearStore()
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
        s.clear();
    }
    static void save(const char *key, const char *value)
    {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
        s.beginGroup(QStringLiteral("Startup options"));
        s.setValue(QLatin1String(key), QLatin1String(value));
    }

private:
    std::vector<std::pair<const char *, std::optional<std::string>>> m_saved;
};

TEST_F(LookupSettingsTest, TheStoreAndTheEnvironmentDecide)
{
    LookupSettings s = lookupSettings();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.address, "http://www.accuraterip.com/accuraterip");

    save("accuraterip.address", "http://127.0.0.1:1/stored");
    save("accuraterip.lookups", "on");
    EXPECT_EQ(lookupSettings().address, "http://127.0.0.1:1/stored");
    EXPECT_TRUE(lookupSettings().enabled);

    ::setenv("TAVREL_ACCURATERIP_URL", "http://127.0.0.1:2/env", 1);
    ::setenv("TAVREL_LOOKUPS", "off", 1);
    s = lookupSettings();
    EXPECT_EQ(s.address, "http://127.0.0.1:2/env");
    EXPECT_FALSE(s.enabled);

    ::unsetenv("TAVREL_LOOKUPS");
    save("accuraterip.lookups", "off");
    EXPECT_FALSE(lookupSettings().enabled);
}

// The test main turns lookups off for every test program, so that no test
// can reach the real service.
TEST(AccurateRipLookupTest, TestsRunWithLookupsOff)
{
    EXPECT_STREQ(std::getenv("TAVREL_LOOKUPS"), "off");
    EXPECT_FALSE(lookupSettings().enabled);
}

TEST(AccurateRipLookupTest, WithLookupsOffNothingLeavesTheMachine)
{
    LocalServer server;
    LookupSettings s = at(server.address());
    s.enabled = false;
    const LookupAnswer a = lookUp(s);
    EXPECT_EQ(a.status, LookupAnswer::Status::NotReached);
    EXPECT_EQ(a.reason, "lookups are turned off");
    EXPECT_EQ(server.connections(), 0);
}

TEST(AccurateRipLookupTest, AnAnswerServedLocallyJudgesEachTrack)
{
    LocalServer server;
    // Track 1 ripped right (v2), track 2 with an error, track 3 right (v1).
    server.serve(discPath, answerBytes({pressingOf(disc, {{12, 0xaaaa0002, 0}, {12, 0xbbbb0002, 0}, {3, 0xcccc0001, 0}}),
                                        pressingOf(disc, {{40, 0xaaaa0001, 0}, {40, 0xbbbb0001, 0}, {1, 7, 0}})}));
    const LookupAnswer a = lookUp(at(server.address()));
    ASSERT_EQ(a.status, LookupAnswer::Status::Found) << a.reason.toStdString();
    EXPECT_EQ(server.requests(), QStringList{discPath});
    ASSERT_EQ(a.pressings.size(), 2u);

    const std::vector<TrackResult> r = judgeAnswer(
        a, disc,
        {RippedTrack{1, sumsOf(0x11, 0xaaaa0002)}, RippedTrack{2, sumsOf(0x22, 0x22)},
         RippedTrack{3, sumsOf(0xcccc0001, 0x33)}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].verdict, Verdict::Accurate);
    EXPECT_EQ(r[0].version, SumVersion::V2);
    EXPECT_EQ(r[0].confidence, 12);
    EXPECT_EQ(r[1].verdict, Verdict::NotAccurate);
    EXPECT_EQ(r[1].totalConfidence, 52);
    EXPECT_EQ(r[2].verdict, Verdict::Accurate);
    EXPECT_EQ(r[2].version, SumVersion::V1);
    EXPECT_EQ(r[2].confidence, 3);
}

TEST(AccurateRipLookupTest, EveryFailureGivesAClearResult)
{
    const std::vector<RippedTrack> tracks = {RippedTrack{1, sumsOf(1, 2)}};
    struct Case {
        const char *what;
        LocalServer::Mode mode;
        QByteArray body;
        int status;
        LookupAnswer::Status expected;
        Verdict verdict;
        const char *reason; // the start of it
    };
    const Case cases[] = {
        {"unknown disc", LocalServer::Mode::Answer, QByteArray(), 0, LookupAnswer::Status::NotInDatabase,
         Verdict::NotInDatabase, ""},
        {"malformed", LocalServer::Mode::Answer, QByteArray("\x03\x01\x02", 3), 200, LookupAnswer::Status::Malformed,
         Verdict::NotReached, "the database's answer is malformed: pressing 1 is cut short in its header"},
        {"empty", LocalServer::Mode::Answer, QByteArray(), 200, LookupAnswer::Status::Malformed, Verdict::NotReached,
         "the database's answer is malformed: the answer is empty"},
        {"far too large", LocalServer::Mode::Answer, QByteArray((1 << 20) + 13, '\x01'), 200,
         LookupAnswer::Status::Malformed, Verdict::NotReached,
         "the database's answer is malformed: the answer is larger than 1048576 bytes"},
        {"server error", LocalServer::Mode::Answer, QByteArray("busy"), 500, LookupAnswer::Status::NotReached,
         Verdict::NotReached, "the database answered HTTP 500 Internal Server Error"},
        {"hung up", LocalServer::Mode::HangUp, QByteArray(), 0, LookupAnswer::Status::NotReached, Verdict::NotReached,
         ""},
        {"no answer in time", LocalServer::Mode::Silent, QByteArray(), 0, LookupAnswer::Status::NotReached,
         Verdict::NotReached, "no answer within 0.3 s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LocalServer server;
        server.setMode(c.mode);
        if (c.status != 0)
            server.serve(discPath, c.body, c.status);
        const LookupAnswer a = lookUp(at(server.address(), 300));
        EXPECT_EQ(a.status, c.expected);
        EXPECT_TRUE(a.pressings.empty());
        const std::vector<TrackResult> r = judgeAnswer(a, disc, tracks);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].verdict, c.verdict);
        EXPECT_EQ(r[0].reason.rfind(c.reason, 0), 0u) << r[0].reason;
        if (c.verdict == Verdict::NotReached) {
            EXPECT_FALSE(r[0].reason.empty());
        }
    }
}

TEST(AccurateRipLookupTest, AnUnreachableDatabaseSaysWhy)
{
    const LookupAnswer a = lookUp(at(QStringLiteral("http://127.0.0.1:%1/accuraterip").arg(closedPort())));
    EXPECT_EQ(a.status, LookupAnswer::Status::NotReached);
    EXPECT_TRUE(a.reason.contains(QLatin1String("refused"), Qt::CaseInsensitive)) << a.reason.toStdString();
}

TEST(AccurateRipLookupTest, ALookupCanRunAgainAfterItFinished)
{
    LocalServer server;
    const DiscIds other{1, 0x000441fd, 0x000883fb, 0x020e8801};
    server.serve(QStringLiteral("/accuraterip/d/f/1/dBAR-001-000441fd-000883fb-020e8801.bin"),
                 answerBytes({pressingOf(other, {{2, 9, 9}})}));
    ensureCoreApplication();
    AccurateRipLookup lookup(at(server.address()));
    std::vector<LookupAnswer::Status> seen;
    QEventLoop loop;
    QObject::connect(&lookup, &AccurateRipLookup::finished, &loop, [&](const LookupAnswer &a) {
        seen.push_back(a.status);
        if (seen.size() == 1)
            lookup.start(other);
        else
            loop.quit();
    });
    lookup.start(disc);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(seen, (std::vector{LookupAnswer::Status::NotInDatabase, LookupAnswer::Status::Found}));
}

// From audio to result: the server holds the sums of the disc's true audio,
// in a v1 and a v2 pressing, and the tracks are summed from rips of it. A rip
// by a drive whose offset is set 6 pairs too small agrees only at offset +6,
// through the offset scan; a damaged track agrees nowhere.
TEST(AccurateRipLookupTest, RippedAudioMeetsItsEntriesThroughTheServer)
{
    constexpr int64_t n = 9000; // pairs per track
    constexpr int64_t tracks = 3;
    const std::vector<uint8_t> discAudio = randomAudio(size_t(n * tracks), 21);
    const DiscIds ids{3, 0x0001e240, 0x0005a1b3, 0x0a00b403};
    const auto place = [&](int64_t t) { return TrackPlace{n, t == 0, t == tracks - 1}; };

    // The disc as a drive gives it, shifted pairs late, with silence beyond
    // the edges, from offsetRange pairs before the disc to as many after it.
    const auto rip = [&](int64_t shift) {
        std::vector<uint8_t> out(size_t(n * tracks + 2 * offsetRange) * 4, 0);
        for (int64_t k = -offsetRange; k < n * tracks + offsetRange; ++k) {
            const int64_t from = k - shift;
            if (from >= 0 && from < n * tracks)
                std::memcpy(&out[size_t(k + offsetRange) * 4], &discAudio[size_t(from) * 4], 4);
        }
        return out;
    };
    struct Ripped {
        std::vector<TrackSums> sums;
        std::vector<OffsetSums> scans;
    };
    const auto sum = [&](const std::vector<uint8_t> &r) {
        Ripped out;
        for (int64_t t = 0; t < tracks; ++t) {
            TrackChecksums c(place(t));
            c.add(&r[size_t(offsetRange + t * n) * 4], size_t(n) * 4);
            out.sums.push_back(c.sums());
            OffsetScan scan(place(t));
            scan.add(&r[size_t(t * n) * 4], size_t(n + 2 * offsetRange) * 4);
            out.scans.push_back(scan.sums());
        }
        return out;
    };

    const Ripped truth = sum(rip(0));
    std::vector<PressingTrack> v1s, v2s;
    for (const TrackSums &t : truth.sums) {
        v1s.push_back({5, t.v1, 0});
        v2s.push_back({9, t.v2, 0});
    }
    LocalServer server;
    server.serve(QStringLiteral("/accuraterip/0/4/2/dBAR-003-0001e240-0005a1b3-0a00b403.bin"),
                 answerBytes({pressingOf(ids, v1s), pressingOf(ids, v2s)}));
    const LookupAnswer answer = lookUp(at(server.address()), ids);
    ASSERT_EQ(answer.status, LookupAnswer::Status::Found) << answer.reason.toStdString();

    std::vector<uint8_t> late = rip(6);
    late[size_t(offsetRange + 2 * n + 4000) * 4] ^= 0x01; // one bit of track 3
    const Ripped offBy6 = sum(late);
    const auto tracksOf = [&](const Ripped &r) {
        std::vector<RippedTrack> out;
        for (int64_t t = 0; t < tracks; ++t)
            out.push_back(RippedTrack{int(t + 1), r.sums[size_t(t)], true, &r.scans[size_t(t)]});
        return out;
    };

    for (const TrackResult &r : judgeAnswer(answer, ids, tracksOf(truth))) {
        EXPECT_EQ(r.verdict, Verdict::Accurate);
        EXPECT_EQ(r.version, SumVersion::V2);
        EXPECT_EQ(r.confidence, 9);
        EXPECT_EQ(r.totalConfidence, 14);
        EXPECT_EQ(r.offset, 0);
    }
    const std::vector<TrackResult> r = judgeAnswer(answer, ids, tracksOf(offBy6));
    ASSERT_EQ(r.size(), 3u);
    for (int t : {0, 1}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(r[t].verdict, Verdict::Accurate);
        EXPECT_EQ(r[t].version, SumVersion::V1);
        EXPECT_EQ(r[t].confidence, 5);
        EXPECT_EQ(r[t].offset, 6);
    }
    EXPECT_EQ(r[2].verdict, Verdict::NotAccurate);
}
