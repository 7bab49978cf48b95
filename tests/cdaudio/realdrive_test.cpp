// A real CD drive, as libcdio's Linux driver and paranoia reach it: the fake
// SCSI drive at /dev/sr0 (support/fakedrive.h) under the library's calls.
// What comes back must be the disc's own audio, or a failed request; every
// read must end, however the disc is damaged.
#include "cdaudio/cdaudio.h"
#include "cdaudio/cddrive.h"
#include "cdaudio/paranoiasession.h"
#include "support/fakedrive.h"
#include "support/ordinaryuser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const struct Preload {
    Preload() { fakedrive::preloadSelf(); }
} preload;

const std::string DriveName = "TAVREL FAKE CD-RW 1.0";

int32_t be32(const uint8_t *b)
{
    return static_cast<int32_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

std::string idTextOf(const DriveRecord &rec)
{
    return std::string(reinterpret_cast<const char *>(rec.IdText),
                       strnlen(reinterpret_cast<const char *>(rec.IdText), sizeof rec.IdText));
}

class RealDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakedrive::loaded()) << "the fake drive library is not loaded";
        // A read that never ends fails the test instead of hanging the run.
        ::alarm(120);
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(TAVREL_TEST_TMP) / "cdaudio" / (std::string("drive-") + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }

    void TearDown() override
    {
        close();
        fakedrive::removeDrive();
        cdaudio::forgetDrives();
        ::alarm(0);
    }

    // Puts the disc in and has the library look for drives afresh.
    void insert(const fakedrive::Disc &d)
    {
        close();
        fakedrive::insert(d, dir.string());
        cdaudio::forgetDrives();
    }

    int32_t open()
    {
        close();
        DriveCatalogue list{};
        GetCDList(&list);
        HandleRequest r{12, 1, list.drives[0].HostAdapter, 0, 1, 0, {}};
        handle = GetCDHandle(&r);
        ModifyCDParms(handle, 36, 0);
        return handle;
    }

    void close()
    {
        if (handle)
            CloseCDHandle(handle);
        handle = 0;
    }

    std::vector<int32_t> addresses()
    {
        TrackTableRecord t{};
        if (ReadTOC(handle, &t) != 1)
            return {};
        std::vector<int32_t> out{be32(t.Entries[0].Address)};
        for (int k = 1; k < 100 && be32(t.Entries[k].Address) != 0; ++k)
            out.push_back(be32(t.Entries[k].Address));
        return out;
    }

    int32_t read(int32_t start, int32_t count)
    {
        request->StartBlock = start;
        request->FrameCount = count;
        request->DataSize = RequestDataBytes;
        return ReadCDAudioLBA(handle, request.get());
    }

    // Frames [from, to) in requests of 26 as a ripper makes them, three
    // attempts each; stops at the first request that fails all three,
    // whose error goes to failed.
    std::vector<uint8_t> rip(int32_t from, int32_t to, int32_t *failed = nullptr)
    {
        std::vector<uint8_t> out;
        if (failed)
            *failed = 0;
        worstFailures = worstFrames = 0;
        for (int32_t at = from; at < to;) {
            const int32_t n = std::min<int32_t>(26, to - at);
            const FakeDriveCounters before = fakedrive::counters();
            bool ok = false;
            for (int attempt = 0; attempt < 3 && !ok; ++attempt)
                ok = read(at, n) == 1;
            worstFailures = std::max(worstFailures, fakedrive::counters().failedReads - before.failedReads);
            worstFrames = std::max(worstFrames, fakedrive::counters().framesRead - before.framesRead);
            if (!ok) {
                if (failed)
                    *failed = GetAspiLibError();
                return out;
            }
            out.insert(out.end(), request->FrameData, request->FrameData + n * FrameBytes);
            at += n;
        }
        return out;
    }

    std::filesystem::path dir;
    int32_t handle = 0;
    // Of the requests of the last rip, the most failed reads and frames
    // read that one took, its three attempts together.
    long worstFailures = 0, worstFrames = 0;
    std::unique_ptr<AudioReadRequest> request = std::make_unique<AudioReadRequest>();
};

TEST_F(RealDrive, IsListedFirstUnderItsInquiryNameAndGivesItsTable)
{
    insert(fakedrive::Disc::audio({300, 457, 211}));
    DriveCatalogue list{};
    ASSERT_GE(GetCDList(&list), 1);
    EXPECT_EQ(idTextOf(list.drives[0]), DriveName);
    // /dev/cdrom is the same drive, not a second one.
    for (int k = 1; k < 8; ++k)
        EXPECT_NE(idTextOf(list.drives[k]), DriveName) << k;

    ASSERT_NE(open(), 0);
    EXPECT_EQ(addresses(), (std::vector<int32_t>{0, 300, 757, 968}));
    DriveProblem p;
    ASSERT_TRUE(GetDriveProblem(handle, &p));
    EXPECT_EQ(p.kind, CdAudioProblem::None);
}

TEST_F(RealDrive, WithoutADiscGivesNoTableAndNoProblem)
{
    for (const char *presence : {"absent", "open"}) {
        fakedrive::Disc d = fakedrive::Disc::audio({300});
        d.presence = presence;
        insert(d);
        ASSERT_NE(open(), 0) << presence;
        EXPECT_TRUE(addresses().empty()) << presence;
        DriveProblem p;
        ASSERT_TRUE(GetDriveProblem(handle, &p));
        EXPECT_EQ(p.kind, CdAudioProblem::None) << presence;
    }
}

// What the library tells of a drive the user may not open, as text.
std::string deniedProblem()
{
    cdaudio::forgetDrives();
    DriveCatalogue list{};
    GetCDList(&list);
    HandleRequest r{12, 1, list.drives[0].HostAdapter, 0, 1, 0, {}};
    const int32_t h = GetCDHandle(&r);
    TrackTableRecord t{};
    const bool read = ReadTOC(h, &t) == 1;
    DriveProblem p;
    GetDriveProblem(h, &p);
    CloseCDHandle(h);
    return idTextOf(list.drives[0]) + "|" + (read ? "read" : "unread") + "|" + std::to_string(p.kind) + "|"
           + p.source + "|" + p.group + "|" + (p.groupMayRead ? "group may read" : "group may not");
}

TEST_F(RealDrive, ThatTheUserMayNotOpenTellsWhoMay)
{
    const std::string denied = "/dev/sr0|unread|" + std::to_string(CdAudioProblem::AccessDenied)
                               + "|/dev/sr0|cdrom|group may read";
    fakedrive::Disc d = fakedrive::Disc::audio({300});
    d.access = "denied";
    insert(d);
    EXPECT_EQ(deniedProblem(), denied);
    EXPECT_EQ(testsupport::asOrdinaryUser(deniedProblem), denied);

    // A drive of the group cdrom: root opens it, nobody may not.
    d.access = "group";
    insert(d);
    if (::geteuid() == 0) {
        EXPECT_EQ(deniedProblem(), DriveName + "|read|0||" + "|group may not");
    }
    EXPECT_EQ(testsupport::asOrdinaryUser(deniedProblem), denied);
}

TEST_F(RealDrive, EveryTrackReadsBitExact)
{
    const fakedrive::Disc d = fakedrive::Disc::audio({300, 457, 211});
    insert(d);
    ASSERT_NE(open(), 0);
    const auto a = addresses();
    ASSERT_EQ(a.size(), 4u);
    for (size_t t = 0; t + 1 < a.size(); ++t) {
        int32_t failed = 0;
        EXPECT_TRUE(rip(a[t], a[t + 1], &failed) == fakedrive::audioBytes(a[t], a[t + 1])) << "track " << t + 1;
        EXPECT_EQ(failed, 0);
    }
    // Through the drive's READ CD, each frame at least once.
    EXPECT_GE(fakedrive::counters().framesRead, 968);

    // A mixed-mode disc: data first, then audio.
    fakedrive::Disc mixed = fakedrive::Disc::audio({400, 300, 250});
    mixed.tracks[0].data = true;
    insert(mixed);
    ASSERT_NE(open(), 0);
    for (auto [from, to] : {std::pair{400, 700}, std::pair{700, 950}}) {
        int32_t failed = 0;
        EXPECT_TRUE(rip(from, to, &failed) == fakedrive::audioBytes(from, to)) << "from " << from;
        EXPECT_EQ(failed, 0);
    }
}


// Jitter of a share of the reads, a few samples either way: paranoia must
// find every frame's true place. Left to itself it does not always: from a
// fresh start it can take a whole track a few samples off, and the disc's
// last samples can come back as silence.
TEST_F(RealDrive, JitteredReadsComeBackBitExact)
{
    struct {
        int percent, samples;
        bool dataLast; // the audio ends at a data track, not at the lead-out
    } cases[] = {{5, 8, false}, {20, 16, false}, {20, 16, true}};
    for (auto c : cases) {
        for (int seed = 1; seed <= 30; ++seed) {
            fakedrive::Disc d = fakedrive::Disc::audio({500, 700});
            if (c.dataLast) {
                d.tracks.push_back({3, true, 1200});
                d.leadOuts = {{1, 1500}};
            }
            d.jitterPercent = c.percent;
            d.jitterSamples = c.samples;
            d.jitterSeed = seed;
            insert(d);
            ASSERT_NE(open(), 0);
            for (auto [from, to] : {std::pair{0, 500}, std::pair{500, 1200}}) {
                int32_t failed = 0;
                EXPECT_TRUE(rip(from, to, &failed) == fakedrive::audioBytes(from, to))
                    << c.percent << "% of " << c.samples << (c.dataLast ? " before data" : "") << ", seed " << seed
                    << ", from " << from;
                EXPECT_EQ(failed, 0);
            }
            EXPECT_GT(fakedrive::counters().jittered, 0);
            EXPECT_GT(fakedrive::counters().rereads, 0);
        }
    }
}

TEST_F(RealDrive, ScratchThatHealsReadsBitExact)
{
    fakedrive::Disc d = fakedrive::Disc::audio({600});
    d.scratches.push_back({200, 210, false, 3});
    insert(d);
    ASSERT_NE(open(), 0);
    int32_t failed = 0;
    EXPECT_TRUE(rip(0, 600, &failed) == fakedrive::audioBytes(0, 600));
    EXPECT_EQ(failed, 0);
    EXPECT_GE(fakedrive::counters().failedReads, 3);
}

// A stretch that never reads: from inside one track to inside the next.
// Each request over it fails, after a bounded number of reads, and what
// came before it is the disc's own.
TEST_F(RealDrive, StretchThatNeverReadsFailsItsRequestsAndEnds)
{
    struct {
        bool garbage;
        int32_t first, last;
    } cases[] = {{false, 400, 700}, {false, 600, 610}, {true, 300, 303}};
    for (auto c : cases) {
        fakedrive::Disc d = fakedrive::Disc::audio({500, 500});
        d.scratches.push_back({c.first, c.last, c.garbage, -1});
        insert(d);
        ASSERT_NE(open(), 0);
        for (auto [from, to] : {std::pair{0, 500}, std::pair{500, 1000}}) {
            fakedrive::reset();
            int32_t failed = 0;
            const auto got = rip(from, to, &failed);
            const auto want = fakedrive::audioBytes(from, to);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << c.first << " from " << from;
            if (c.first < to && c.last >= from) {
                EXPECT_NE(failed, 0) << c.first << " from " << from;
                EXPECT_LE(static_cast<int32_t>(got.size()) / FrameBytes, std::max(0, c.first - from)) << c.first;
            }
            // No request, in its three attempts, goes past its allowance.
            using cdaudio::ParanoiaSession;
            const long allowance = ParanoiaSession::FrameReadsPerFrame * 26L + ParanoiaSession::CacheFills * 1200L;
            // Each failed read of one frame may follow one of many; the
            // frames read ahead fail once a reading.
            EXPECT_LE(worstFailures, 3L * (2 * ParanoiaSession::FailuresPerRequest + 2 * ParanoiaSession::Readings))
                << c.first << " from " << from;
            EXPECT_LE(worstFrames, 3 * ParanoiaSession::Readings * allowance) << c.first << " from " << from;
        }
    }
}

TEST_F(RealDrive, DiscTakenOutEndsEveryReadWithItsOwnError)
{
    fakedrive::Disc d = fakedrive::Disc::audio({2000});
    d.removeAfter = 20;
    insert(d);
    ASSERT_NE(open(), 0);
    int32_t failed = 0;
    const auto got = rip(0, 2000, &failed);
    EXPECT_EQ(failed, CdAudioError::DiscRemoved);
    EXPECT_LT(got.size(), 2000u * FrameBytes);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), fakedrive::audioBytes(0, 2000).begin()));
    EXPECT_EQ(read(0, 26), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::DiscRemoved);
}

// An Enhanced CD: audio in the first session, a data track in the second.
// The last audio track ends at the first session's lead-out, and reads to
// there, even when it is the only one.
TEST_F(RealDrive, EnhancedCdAudioEndsAtTheFirstSessionsLeadOut)
{
    for (int audioTracks : {1, 3}) {
        fakedrive::Disc d;
        int32_t at = 0;
        for (int n = 1; n <= audioTracks; ++n, at += 3000)
            d.tracks.push_back({n, false, at});
        const int32_t firstLeadOut = at;
        const int32_t dataStart = firstLeadOut + 11400;
        d.tracks.push_back({audioTracks + 1, true, dataStart, 2});
        d.leadOuts = {{1, firstLeadOut}, {2, dataStart + 2000}};
        insert(d);
        ASSERT_NE(open(), 0);
        EXPECT_EQ(addresses().back(), dataStart + 2000);
        SessionInfo s{};
        ASSERT_EQ(ReadSessionInfo(handle, &s), 1);
        EXPECT_EQ(s.LastSessionStart, dataStart);
        EXPECT_EQ(s.FirstLeadOut, firstLeadOut);
        const int32_t last = firstLeadOut - 3000;
        int32_t failed = 0;
        EXPECT_TRUE(rip(last, firstLeadOut, &failed) == fakedrive::audioBytes(last, firstLeadOut)) << audioTracks;
        EXPECT_EQ(failed, 0) << audioTracks;

        // The data track: its sectors are no audio, and the read ends.
        EXPECT_EQ(read(dataStart + 100, 26), 0);
    }
}

// Reads without verification: every frame comes once, one command per
// request, as the drive gives it, jitter and all; as root and as an
// ordinary user alike. Verification comes back when the switch is turned
// off, and with every new handle.
TEST_F(RealDrive, UnverifiedReadsGiveEachFrameOnceAsTheDriveGivesIt)
{
    const auto seen = [this](int jitterPercent) {
        fakedrive::Disc d = fakedrive::Disc::audio({500, 700});
        d.jitterPercent = jitterPercent;
        d.jitterSamples = 8;
        insert(d);
        if (open() == 0)
            return std::string("no handle");
        std::string text = std::to_string(SetUnverifiedReads(handle, 1));
        fakedrive::reset();
        int32_t failed = 0;
        const bool exact = rip(0, 1200, &failed) == fakedrive::audioBytes(0, 1200);
        const FakeDriveCounters &c = fakedrive::counters();
        text += std::string(exact ? " exact" : " off") + " failed " + std::to_string(failed) + ", "
                + std::to_string(c.reads) + " reads of " + std::to_string(c.framesRead) + " frames, "
                + std::to_string(c.rereads) + " again";
        // Off again, and on a new handle: paranoia reads frames over.
        for (bool reopen : {false, true}) {
            if (reopen)
                open();
            else
                text += " | " + std::to_string(SetUnverifiedReads(handle, 0));
            fakedrive::reset();
            rip(0, 100);
            text += fakedrive::counters().rereads > 0 ? " verified" : " not verified";
        }
        return text;
    };
    const std::string clean = "1 exact failed 0, 47 reads of 1200 frames, 0 again | 1 verified verified";
    EXPECT_EQ(seen(0), clean);
    EXPECT_EQ(testsupport::asOrdinaryUser([&] { return seen(0); }), clean);
    EXPECT_EQ(seen(100), "1 off failed 0, 47 reads of 1200 frames, 0 again | 1 verified verified");

    close();
    EXPECT_EQ(SetUnverifiedReads(handle, 1), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AspiManager);
}

} // namespace
