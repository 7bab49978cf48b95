// Batches ripped from a real CD drive, the fake SCSI drive at /dev/sr0
// (support/fakedrive.h), through libcdio and paranoia: the files hold the
// disc's own audio, damage ends a track with one message and never leaves
// guessed audio in it, and a disc taken out ends the batch.
#include "cdaudio/cddrive.h"
#include "engine/encoderstream.h"
#include "engine/modgeneral.h"
#include "lookup/localserver.h"
#include "recordinghost.h"
#include "support/fakedrive.h"
#include "support/fileiofaults.h"

#include <QFileInfo>

#include <set>

#include <unistd.h>

namespace {

const struct Preload {
    Preload() { fakedrive::preloadSelf(); }
} preload;

const QString closingTitle = QStringLiteral("Tavrel ( Obrin )");

QByteArray audio(int32_t from, int32_t to)
{
    const auto bytes = fakedrive::audioBytes(from, to);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class RealDriveBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakedrive::loaded()) << "the fake drive library is not loaded";
        ::alarm(180); // a batch that never ends fails instead of hanging the run
        host.folder = scratchFolder();
        host.program = host.folder;
        ::setenv("TAVREL_CD_IMAGES", "", 1);
    }

    void TearDown() override
    {
        CloseDrive();
        fakedrive::removeDrive();
        ::setenv("TAVREL_CD_IMAGES", "", 1);
        cdaudio::forgetDrives();
        ::alarm(0);
    }

    // Puts the disc in, lists the drives and chooses the first, as the
    // window does; the track list gets the names.
    QStringList insert(const fakedrive::Disc &d)
    {
        const QString discDir = host.folder + QStringLiteral("/disc");
        QDir().mkpath(discDir);
        fakedrive::insert(d, discDir.toStdString());
        cdaudio::forgetDrives();
        drives = ListDrives();
        const QStringList names = SelectDrive(0);
        host.tracks.clear();
        for (const QString &n : names)
            host.tracks.push_back({n});
        return names;
    }

    QString file(int n, const char *ext = ".wav") const
    {
        return host.folder + QStringLiteral("/Track %1%2").arg(n, 2, 10, QChar('0')).arg(QLatin1String(ext));
    }

    RecordingHost host;
    QStringList drives;
};

TEST_F(RealDriveBatch, WavFilesHoldEveryTrackBitExact)
{
    ASSERT_EQ(insert(fakedrive::Disc::audio({300, 457, 211})).size(), 3);
    EXPECT_EQ(drives.value(0), QStringLiteral("TAVREL FAKE CD-RW 1.0"));
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());
    const int32_t starts[] = {0, 300, 757, 968};
    for (int n = 1; n <= 3; ++n) {
        const QByteArray bytes = fileBytes(file(n));
        ASSERT_EQ(bytes.size(), 44 + (starts[n] - starts[n - 1]) * 2352) << n;
        EXPECT_TRUE(bytes.mid(44) == audio(starts[n - 1], starts[n])) << "track " << n;
    }
    EXPECT_EQ(host.titles.value(host.titles.size() - 1), closingTitle);
}

// The same audio from a disc image, encoded by the same ripper, gives the
// same MP3 file byte for byte.
TEST_F(RealDriveBatch, Mp3FilesAreTheEncodeOfTheDiscsAudio)
{
    const fakedrive::Disc disc = fakedrive::Disc::audio({400, 250});
    insert(disc);
    host.mp3 = true;
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());

    const QString imageDir = host.folder + QStringLiteral("/image");
    QDir().mkpath(imageDir);
    QFile::copy(host.folder + QStringLiteral("/disc/disc.raw"), imageDir + QStringLiteral("/disc.raw"));
    QFile cue(imageDir + QStringLiteral("/disc.cue"));
    ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
    cue.write("FILE \"disc.raw\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:05:25\n");
    cue.close();
    ::setenv("TAVREL_CD_IMAGES", QFile::encodeName(cue.fileName()).constData(), 1);
    cdaudio::forgetDrives();
    const QStringList listed = ListDrives();
    ASSERT_EQ(listed.value(1), QStringLiteral("Image disc.cue"));
    ASSERT_EQ(SelectDrive(1).size(), 2);
    RecordingHost imageHost;
    imageHost.folder = imageDir;
    imageHost.program = imageDir;
    imageHost.mp3 = true;
    imageHost.tracks = {{"Track 01"}, {"Track 02"}};
    StartBatch(imageHost);
    EXPECT_TRUE(imageHost.messages.empty());
    for (int n = 1; n <= 2; ++n) {
        const QByteArray fromDrive = fileBytes(file(n, ".mp3"));
        EXPECT_GT(fromDrive.size(), 1000) << n;
        EXPECT_TRUE(fromDrive == fileBytes(imageDir + QStringLiteral("/Track %1.mp3").arg(n, 2, 10, QChar('0'))))
            << "track " << n;
    }
}

// Damage that never reads, from inside track 1 into track 2: each of the two
// tracks ends with the message for audio that cannot be verified, holding
// only the disc's own audio up to there; track 3 is ripped whole.
TEST_F(RealDriveBatch, StretchThatNeverReadsEndsEachTrackItTouchesWithOneMessage)
{
    fakedrive::Disc d = fakedrive::Disc::audio({400, 400, 300});
    d.scratches.push_back({300, 500, false, -1});
    ASSERT_EQ(insert(d).size(), 3);
    StartBatch(host);
    ASSERT_EQ(host.messages.size(), 2u);
    for (const MessageRecord &m : host.messages)
        EXPECT_EQ(m.text, AspiErrorTextOf(CdAudioError::Unverified));
    const int32_t starts[] = {0, 400, 800, 1100};
    for (int n = 1; n <= 3; ++n) {
        const QByteArray bytes = fileBytes(file(n));
        const int frames = static_cast<int>((bytes.size() - 44) / 2352);
        EXPECT_EQ(littleEndian32(bytes, 40), frames * 2352) << n;
        EXPECT_TRUE(bytes.mid(44) == audio(starts[n - 1], starts[n - 1] + frames)) << "track " << n;
        if (n < 3)
            EXPECT_LE(starts[n - 1] + frames, n == 1 ? 300 : 400) << n;
        else
            EXPECT_EQ(frames, 300);
    }
    EXPECT_EQ(host.titles.value(host.titles.size() - 1), closingTitle);
}

TEST_F(RealDriveBatch, ScratchThatHealsIsRippedBitExactWithoutAMessage)
{
    fakedrive::Disc d = fakedrive::Disc::audio({500});
    d.scratches.push_back({250, 260, false, 2});
    insert(d);
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(fileBytes(file(1)).mid(44) == audio(0, 500));
    EXPECT_GT(fakedrive::counters().failedReads, 0);
}

// The disc taken out during track 2: one message, and track 3 is not tried.
TEST_F(RealDriveBatch, DiscTakenOutEndsTheBatchWithOneMessage)
{
    fakedrive::Disc d = fakedrive::Disc::audio({500, 3000, 500});
    // Track 1 takes about 200 reads of the drive (paranoia reads the
    // frames of a fresh start many times over), track 2 about 250.
    d.removeAfter = 260;
    insert(d);
    StartBatch(host);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("The disc was taken out of the drive, so the track ends here and "
                                                    "no further track is ripped."));
    EXPECT_TRUE(fileBytes(file(1)).mid(44) == audio(0, 500));
    const QByteArray second = fileBytes(file(2));
    ASSERT_GE(second.size(), 44);
    const int frames = static_cast<int>((second.size() - 44) / 2352);
    EXPECT_LT(frames, 3000);
    EXPECT_EQ(littleEndian32(second, 40), frames * 2352);
    EXPECT_TRUE(second.mid(44) == audio(500, 500 + frames));
    EXPECT_FALSE(QFileInfo::exists(file(3)));
    EXPECT_EQ(host.titles.value(host.titles.size() - 1), closingTitle);
}

// A drive's MP3 requests queue up for the encoder while the drive reads on,
// but the window hears of a request only once it is on disk: a flush that
// always fails gives each track its one message and no progress at all,
// and a disk that fills ends the batch with one message, the file keeping
// what fitted.
TEST_F(RealDriveBatch, Mp3FileFailuresAreToldOnceAndNothingUnwrittenIsReported)
{
    host.mp3 = true;
    insert(fakedrive::Disc::audio({600, 300}));
    fileiofaults::faults().flushErrno = EIO;
    StartBatch(host);
    fileiofaults::faults() = {};
    ASSERT_EQ(host.messages.size(), 2u);
    for (int n = 1; n <= 2; ++n) {
        EXPECT_TRUE(host.messages[n - 1].text.contains(file(n, ".mp3"))) << host.messages[n - 1].text.toStdString();
        EXPECT_EQ(host.messages[n - 1].title, QStringLiteral("Kritična napaka..."));
    }
    EXPECT_TRUE(host.progress.empty()) << host.progress.size() << " reports";

    host.messages.clear();
    host.progress.clear();
    QFile::remove(file(1, ".mp3"));
    QFile::remove(file(2, ".mp3"));
    fileiofaults::faults().bytesUntilFull = 5000;
    StartBatch(host);
    fileiofaults::faults() = {};
    ASSERT_TRUE(oneFileMessage(host, file(1, ".mp3"), ENOSPC));
    EXPECT_EQ(fileBytes(file(1, ".mp3")).size(), 5000);
    EXPECT_FALSE(QFileInfo::exists(file(2, ".mp3")));
    // Reported are exactly the requests whose bytes fitted.
    EncoderStreamHandle stream(encoderSettingsFor(host));
    const QByteArray pcm = audio(0, 600);
    size_t fitted = 0;
    // The track's tag comes first and takes its share of the room.
    const QByteArray written = fileBytes(file(1, ".mp3"));
    int64_t bytes = written.startsWith("ID3") ? 10 + ((written[6] & 0x7F) << 21 | (written[7] & 0x7F) << 14
                                                      | (written[8] & 0x7F) << 7 | (written[9] & 0x7F))
                                              : 0;
    for (int frame = 0; frame < 600; ++frame) {
        bytes += stream.encodeFrame(reinterpret_cast<const uint8_t *>(pcm.constData()) + frame * 2352);
        if ((frame + 1) % 26 == 0 && bytes <= 5000)
            fitted = static_cast<size_t>(frame + 1) / 26;
    }
    ASSERT_EQ(host.progress.size(), fitted);
    for (size_t k = 0; k < fitted; ++k)
        EXPECT_EQ(host.progress[k].curVal, 26.0f * static_cast<float>(k + 1));
    EXPECT_EQ(host.titles.value(host.titles.size() - 1), closingTitle);
}

// An Enhanced CD: the last audio track ends at the first session's lead-out,
// also when it is the only one; the data track gives a message and no audio.
TEST_F(RealDriveBatch, EnhancedCdAudioEndsAtTheFirstSessionsLeadOut)
{
    for (int audioTracks : {1, 2}) {
        fakedrive::Disc d;
        for (int n = 1; n <= audioTracks; ++n)
            d.tracks.push_back({n, false, (n - 1) * 2000});
        const int32_t firstLeadOut = audioTracks * 2000;
        const int32_t dataStart = firstLeadOut + 11400;
        d.tracks.push_back({audioTracks + 1, true, dataStart, 2});
        d.leadOuts = {{1, firstLeadOut}, {2, dataStart + 1000}};
        ASSERT_EQ(insert(d).size(), audioTracks + 1);
        host.messages.clear();
        for (int n = 1; n <= audioTracks + 1; ++n)
            host.tracks[n - 1].ticked = n == audioTracks;
        StartBatch(host);
        EXPECT_TRUE(host.messages.empty()) << audioTracks;
        const QByteArray bytes = fileBytes(file(audioTracks));
        EXPECT_EQ(bytes.size(), 44 + 2000 * 2352) << audioTracks;
        EXPECT_TRUE(bytes.mid(44) == audio(firstLeadOut - 2000, firstLeadOut)) << audioTracks;

        for (int n = 1; n <= audioTracks + 1; ++n)
            host.tracks[n - 1].ticked = n == audioTracks + 1;
        StartBatch(host);
        EXPECT_EQ(host.messages.size(), 1u) << audioTracks;
        EXPECT_LE(fileBytes(file(audioTracks + 1)).size(), 44) << audioTracks;
    }
}

// A drive that takes 0.1 s to give up on each read of a damaged frame: the
// window's events run while it retries. A close then ends the request at
// the drive's next answer, not after its retries; Stop is noted and ends
// the batch after the track, which runs on to its read failure as a WAV
// track does after Stop.
TEST_F(RealDriveBatch, StopOrCloseWhileTheDriveRetriesEndsTheReadAtOnce)
{
    for (bool close : {false, true}) {
        fakedrive::Disc d = fakedrive::Disc::audio({300, 300});
        d.scratches.push_back({5, 15, false, -1});
        d.delayFailUs = 100000;
        insert(d);
        host.messages.clear();
        host.progress.clear();
        host.pumps = 0;
        host.onPump = [&](int) {
            if (close)
                AbandonBatch();
            else
                StopBatch();
        };
        StartBatch(host);
        host.onPump = nullptr;
        EXPECT_GE(host.pumps, 1) << close;
        EXPECT_TRUE(host.progress.empty()) << close;
        if (close) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_LT(fakedrive::counters().failedReads, 10);
        } else {
            // The read failure's own message, once.
            EXPECT_EQ(host.messages.size(), 1u);
        }
        EXPECT_EQ(fileBytes(file(1)).size(), 44) << close;
        EXPECT_FALSE(QFileInfo::exists(file(2))) << close;
        QFile::remove(file(1));
    }
}

// A disc that the AccurateRip database knows: the host has its pressings,
// as the window has them once the database answered.
class KnownDiscBatch : public RealDriveBatch {
protected:
    using Reading = TrackReport::Reading;

    std::vector<Reading> readings() const
    {
        std::vector<Reading> all;
        for (const TrackReport &t : host.reports.back().tracks)
            all.push_back(t.reading);
        return all;
    }

    // The WAV files hold the disc's audio, track by track.
    void expectDiscAudio(const std::vector<int32_t> &starts)
    {
        for (size_t n = 1; n < starts.size(); ++n)
            EXPECT_TRUE(fileBytes(file(static_cast<int>(n))).mid(44) == audio(starts[n - 1], starts[n])) << "track " << n;
    }
};

// Only what the database can prove a reading by makes the batch read once:
// a track it holds an entry of some confidence for, of this very disc. Each
// frame of such a track is read once, and its file is the file a verified
// reading makes, WAV or MP3.
TEST_F(KnownDiscBatch, ATrackTheDatabaseKnowsIsReadOnceIntoTheSameFile)
{
    const fakedrive::Disc disc = fakedrive::Disc::audio({300, 457, 211});
    const struct {
        const char *what;
        std::vector<Pressing> pressings;
        std::vector<Reading> readings;
    } cases[] = {
        {"not known", {}, {Reading::Verified, Reading::Verified, Reading::Verified}},
        {"another disc", {pressingOf(fakedrive::Disc::audio({300, 457, 212}))},
         {Reading::Verified, Reading::Verified, Reading::Verified}},
        {"known", {pressingOf(disc)}, {Reading::Once, Reading::Once, Reading::Once}},
        {"track 2 of no confidence", {pressingOf(disc, {}, {2})}, {Reading::Once, Reading::Verified, Reading::Once}},
    };
    for (bool mp3 : {false, true}) {
        host.mp3 = mp3;
        const char *ext = mp3 ? ".mp3" : ".wav";
        std::vector<QByteArray> verified;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (mp3 ? ", MP3" : ", WAV"));
            insert(disc);
            host.pressings = c.pressings;
            host.messages.clear();
            StartBatch(host);
            EXPECT_TRUE(host.messages.empty());
            ASSERT_EQ(readings(), c.readings);
            for (int n = 1; n <= 3; ++n) {
                const TrackReport &t = host.reports.back().tracks[static_cast<size_t>(n - 1)];
                EXPECT_EQ(t.outcome, TrackReport::Outcome::Ripped) << n;
                EXPECT_EQ(t.onceConfidence, t.reading == Reading::Once ? 5 : 0) << n;
                // The first case is read with verification throughout.
                if (verified.size() < 3)
                    verified.push_back(fileBytes(file(n, ext)));
                else
                    EXPECT_TRUE(fileBytes(file(n, ext)) == verified[static_cast<size_t>(n - 1)]) << "track " << n;
            }
            const FakeDriveCounters &read = fakedrive::counters();
            if (c.readings[1] == Reading::Once) {
                EXPECT_EQ(read.framesRead, 968);
                EXPECT_EQ(read.rereads, 0);
            } else {
                EXPECT_GT(read.rereads, 0);
            }
        }
        if (!mp3)
            expectDiscAudio({0, 300, 757, 968});
    }
}

// A single reading that does not match (a sum the database holds wrongly,
// or a drive that gives some reads a few samples off) is made again from
// the start with verification, into the same file, silently; its progress
// starts again.
TEST_F(KnownDiscBatch, AReadingThatDoesNotMatchIsMadeAgainWithVerification)
{
    struct Case {
        const char *what;
        int jitterPercent;
        std::set<int> wrong;
    };
    for (const Case &c : {Case{"a wrong sum for track 2", 0, {2}}, Case{"jitter", 20, {}}}) {
        SCOPED_TRACE(c.what);
        fakedrive::Disc d = fakedrive::Disc::audio({300, 457, 211});
        d.jitterPercent = c.jitterPercent;
        d.jitterSamples = 16;
        insert(d);
        host.pressings = {pressingOf(d, c.wrong)};
        host.messages.clear();
        host.progress.clear();
        StartBatch(host);
        EXPECT_TRUE(host.messages.empty());
        expectDiscAudio({0, 300, 757, 968});
        const std::vector<Reading> read = readings();
        if (c.jitterPercent == 0) {
            EXPECT_EQ(read, std::vector<Reading>({Reading::Once, Reading::AgainNoMatch, Reading::Once}));
        } else {
            EXPECT_GT(fakedrive::counters().jittered, 0);
            EXPECT_NE(std::find(read.begin(), read.end(), Reading::AgainNoMatch), read.end());
        }
        for (size_t t = 0; t < read.size(); ++t) {
            // Each reading of the track reports its first request anew.
            const QString status = QStringLiteral("Recording ") + file(static_cast<int>(t) + 1);
            const auto firsts = std::count_if(host.progress.begin(), host.progress.end(), [&](const ProgressRecord &p) {
                return p.status == status && p.curVal == 26.0f;
            });
            EXPECT_EQ(firsts, read[t] == Reading::Once ? 1 : 2) << "track " << t + 1;
            const TrackReport &report = host.reports.back().tracks[t];
            EXPECT_EQ(report.outcome, TrackReport::Outcome::Ripped) << t + 1;
            // The sums are those of the audio kept, not of the first reading.
            EXPECT_EQ(report.sums.v2, pressingOf(d).tracks[t].checksum) << t + 1;
        }
    }
}

// A track read twice counts only its second reading: the retries of the
// first (a frame that failed twice before it read) are gone, and every
// track's sums and offset scan are those of a batch read with verification
// throughout.
TEST_F(KnownDiscBatch, ATrackReadTwiceCountsOnlyTheReadingKept)
{
    fakedrive::Disc d = fakedrive::Disc::audio({300, 457, 211});
    d.scratches.push_back({400, 400, false, 2});
    insert(d);
    StartBatch(host);
    const BatchReport verified = host.reports.back();
    insert(d);
    host.pressings = {pressingOf(d, {2})};
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());
    ASSERT_EQ(readings(), std::vector<Reading>({Reading::Once, Reading::AgainNoMatch, Reading::Once}));
    const BatchReport &twice = host.reports.back();
    EXPECT_GE(fakedrive::counters().failedReads, 2);
    for (size_t t = 0; t < 3; ++t) {
        EXPECT_EQ(twice.tracks[t].retries, verified.tracks[t].retries) << t + 1;
        EXPECT_EQ(twice.tracks[t].sums.crc32, verified.tracks[t].sums.crc32) << t + 1;
        EXPECT_TRUE(twice.tracks[t].offsets.complete) << t + 1;
        EXPECT_EQ(twice.tracks[t].offsets.v1, verified.tracks[t].offsets.v1) << t + 1;
    }
}

// Stop during the single reading: a WAV track runs to its end as ever, so
// one that does not match is still read again, and the batch then ends; an
// MP3 track ends early and is not read again. A close ends either at once,
// not read again.
TEST_F(KnownDiscBatch, StopAndCloseDuringTheSingleReadingKeepTheirMeaning)
{
    const struct {
        const char *what;
        bool mp3, close;
        Reading reading;
        TrackReport::Outcome outcome;
    } cases[] = {
        {"Stop, WAV", false, false, Reading::AgainNoMatch, TrackReport::Outcome::Ripped},
        {"Stop, MP3", true, false, Reading::OnceUnchecked, TrackReport::Outcome::Stopped},
        {"close, WAV", false, true, Reading::OnceUnchecked, TrackReport::Outcome::Stopped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fakedrive::Disc d = fakedrive::Disc::audio({300, 300});
        insert(d);
        host.mp3 = c.mp3;
        host.pressings = {pressingOf(d, {1})};
        host.messages.clear();
        host.pumps = 0;
        host.onPump = [&](int pump) {
            if (pump == 1 && c.close)
                AbandonBatch();
            else if (pump == 1)
                StopBatch();
        };
        StartBatch(host);
        host.onPump = nullptr;
        EXPECT_TRUE(host.messages.empty());
        ASSERT_EQ(host.reports.back().tracks.size(), 1u);
        EXPECT_EQ(host.reports.back().tracks[0].reading, c.reading);
        EXPECT_EQ(host.reports.back().tracks[0].outcome, c.outcome);
        if (c.reading == Reading::AgainNoMatch)
            expectDiscAudio({0, 300});
        else
            EXPECT_EQ(fakedrive::counters().rereads, 0);
        EXPECT_FALSE(QFileInfo::exists(file(2, c.mp3 ? ".mp3" : ".wav")));
        QFile::remove(file(1, c.mp3 ? ".mp3" : ".wav"));
    }
}

} // namespace
