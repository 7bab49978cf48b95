#include "cdaudio/cddrive.h"
#include "engine/modgeneral.h"

#include "engine/batchstate.h"
#include "output/clsfileio.h"
#include "support/fileiofaults.h"

#include "recordinghost.h"

#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Five seconds of audio, the most a header may lag behind while writing.
constexpr int32_t wavRestateBytesForTest = 5 * 176400;

// Whether a descriptor of this process names the file.
bool openInThisProcess(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == canonical)
            return true;
    return false;
}

class RipTrackToWavTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        openFakeDisc({0, 150}, 300);
        dir = scratchFolder();
        file = dir + QStringLiteral("/Track 01.wav");
    }
    void TearDown() override
    {
        fileiofaults::faults() = {};
        fakedisc::uninstall();
    }

    RecordingHost host;
    QString dir;
    QString file;
};

TEST_F(RipTrackToWavTest, TwentySevenFramesMakeTwoRequestsAndAFileOfTheirLength)
{
    RipTrackToWav(host, file, 10, 37);

    const auto &reads = fakedisc::counters().reads;
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], std::make_pair(10, 26));
    EXPECT_EQ(reads[1], std::make_pair(36, 1));

    ASSERT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(host.progress[0].status, QStringLiteral("Recording ") + file);
    EXPECT_EQ(host.progress[0].curVal, 26.0f);
    EXPECT_EQ(host.progress[0].totVal, 27.0f);
    EXPECT_EQ(host.progress[1].curVal, 27.0f);
    EXPECT_EQ(host.progress[1].totVal, 27.0f);
    EXPECT_EQ(host.pumps, 2);
    EXPECT_TRUE(host.messages.empty());

    const QByteArray bytes = fileBytes(file);
    ASSERT_EQ(bytes.size(), 44 + 27 * 2352);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
    EXPECT_EQ(littleEndian32(bytes, 4), 27 * 2352 + 36);
    EXPECT_EQ(littleEndian32(bytes, 40), 27 * 2352);
    EXPECT_EQ(bytes.mid(44), fakeAudio(10, 37));
}

TEST_F(RipTrackToWavTest, EmptyRangeWritesOnlyTheHeader)
{
    RipTrackToWav(host, file, 150, 150);

    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_TRUE(host.progress.empty());
    const QByteArray bytes = fileBytes(file);
    ASSERT_EQ(bytes.size(), 44);
    EXPECT_EQ(littleEndian32(bytes, 40), 0);
}

TEST_F(RipTrackToWavTest, ThirdAttemptSucceedingGoesOnAsIfNothingHappened)
{
    fakedisc::faults().failingReads = {1, 2};
    RipTrackToWav(host, file, 0, 27);

    EXPECT_EQ(fakedisc::counters().readCalls, 4);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(fileBytes(file).mid(44), fakeAudio(0, 27));
}

TEST_F(RipTrackToWavTest, ReadFailureEndsTheTrackAndTheHeaderTellsWhatTheFileHolds)
{
    fakedisc::faults().failingReads = {2, 3, 4};
    RipTrackToWav(host, file, 0, 100);

    EXPECT_EQ(fakedisc::counters().readCalls, 4);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Na tem delu CD-ROM-a je napaka."));
    EXPECT_EQ(host.messages[0].title, QString());
    EXPECT_EQ(host.messages[0].icon, MessageIcon::None);
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_EQ(host.progress[0].curVal, 26.0f);
    EXPECT_EQ(host.progress[0].totVal, 100.0f);

    const QByteArray bytes = fileBytes(file);
    ASSERT_EQ(bytes.size(), 44 + 26 * 2352);
    EXPECT_EQ(littleEndian32(bytes, 4), 26 * 2352 + 36);
    EXPECT_EQ(littleEndian32(bytes, 40), 26 * 2352);
    EXPECT_EQ(bytes.mid(44), fakeAudio(0, 26));
}

TEST_F(RipTrackToWavTest, FileThatCannotBeCreatedIsReportedAndNothingIsRead)
{
    const QString missing = dir + QStringLiteral("/no such folder/Track 01.wav");
    RipTrackToWav(host, missing, 0, 100);

    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(missing)) << host.messages[0].text.toStdString();
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Critical);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A pipe would block the first write for good; a device or a folder is no
// place for a track. Each is named for what it is, before anything is read.
TEST_F(RipTrackToWavTest, NameThatIsNoFileIsReportedBeforeAnythingIsRead)
{
    const QString pipe = dir + QStringLiteral("/pipe.wav");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    const QString folder = dir + QStringLiteral("/folder.wav");
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::pair<QString, QString> cases[] = {
        {pipe, QStringLiteral("a named pipe")},
        {folder, QStringLiteral("a folder")},
        {QStringLiteral("/dev/full"), QStringLiteral("a device")},
    };
    for (const auto &[name, kind] : cases) {
        host.messages.clear();
        RipTrackToWav(host, name, 0, 100);

        EXPECT_EQ(fakedisc::counters().readCalls, 0);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_TRUE(host.messages[0].text.contains(name));
        EXPECT_TRUE(host.messages[0].text.contains(kind)) << host.messages[0].text.toStdString();
        EXPECT_EQ(host.messages[0].icon, MessageIcon::Critical);
    }
}

// A file size limit stands for a disc that fills in the middle of a track:
// the second request is written only in part.
TEST_F(RipTrackToWavTest, DiscFillingUpEndsTheTrackWithAnHonestHeader)
{
    const rlim_t limit = 44 + 26 * 2352 + 1001;
    struct sigaction ignore{}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RipTrackToWav(host, file, 0, 100);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(fakedisc::counters().readCalls, 2);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(file));
    EXPECT_EQ(host.progress.size(), 1u);

    const QByteArray bytes = fileBytes(file);
    const int held = 26 * 2352 + 1000; // whole sample frames only
    ASSERT_EQ(bytes.size(), 44 + held);
    EXPECT_EQ(littleEndian32(bytes, 40), held);
    EXPECT_EQ(bytes.mid(44), fakeAudio(0, 27).left(held));
}

// A disc that fills at the given byte: a file without a whole header and a
// sample frame of audio behind it is junk and goes; one with audio stays,
// its header fitted to what it holds. One message, which says which.
TEST_F(RipTrackToWavTest, FullDiscRemovesAFileWithoutAudioAndKeepsOneWithSome)
{
    struct Case {
        int64_t room;
        int held; // -1: the file is removed
    };
    for (const Case c : {Case{0, -1}, Case{20, -1}, Case{44, -1}, Case{47, -1}, Case{44 + 26 * 2352 + 1001, 26 * 2352 + 1000}}) {
        SCOPED_TRACE(c.room);
        host.messages.clear();
        QFile::remove(file);
        fileiofaults::faults().bytesUntilFull = c.room;
        RipTrackToWav(host, file, 0, 100);
        fileiofaults::faults() = {};

        ASSERT_TRUE(oneFileMessage(host, file, ENOSPC));
        const QString text = host.messages[0].text;
        EXPECT_EQ(text.contains("removed"), c.held < 0) << text.toStdString();
        if (c.held < 0) {
            EXPECT_FALSE(QFileInfo::exists(file));
            continue;
        }
        const QByteArray bytes = fileBytes(file);
        ASSERT_EQ(bytes.size(), 44 + c.held);
        EXPECT_EQ(littleEndian32(bytes, 40), c.held);
        EXPECT_EQ(bytes.mid(44), fakeAudio(0, 27).left(c.held));
    }
}

// Errors that a network share or a failing disc gives only when the file is
// closed: one message naming the file and the reason; the file stays.
TEST_F(RipTrackToWavTest, FailedCloseIsReportedOnce)
{
    for (const int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(error);
        host.messages.clear();
        fileiofaults::faults().closeErrno = error;
        RipTrackToWav(host, file, 0, 30);
        fileiofaults::faults() = {};

        EXPECT_TRUE(oneFileMessage(host, file, error));
        EXPECT_EQ(fileBytes(file).size(), 44 + 30 * 2352);
    }
}

TEST_F(RipTrackToWavTest, ErrorReportTravelsToTheCallerWithTheFileClosedAndHonest)
{
    host.onPump = [](int) { throw ErrorReport(10000, "MyExceptionFilter", "Access violation"); };
    try {
        RipTrackToWav(host, file, 0, 100);
        FAIL() << "the report did not reach the caller";
    } catch (const ErrorReport &e) {
        EXPECT_EQ(e.number(), 10000);
    }
    const QByteArray bytes = fileBytes(file);
    EXPECT_EQ(bytes.size(), 44 + 26 * 2352);
    EXPECT_EQ(littleEndian32(bytes, 40), 26 * 2352);
    // The lock goes with the close, so a second opener gets in.
    clsFileIo again;
    EXPECT_TRUE(again.OpenFile(file));
    again.CloseFile();
}

TEST_F(RipTrackToWavTest, RangeEndingBeforeItStartsIsRefused)
{
    RipTrackToWav(host, file, 100, 50);

    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(file));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(RipTrackToWavTest, StopDoesNotShortenAWavTrack)
{
    host.onPump = [](int) { StopBatch(); };
    RipTrackToWav(host, file, 0, 100);

    EXPECT_EQ(fileBytes(file).size(), 44 + 100 * 2352);
    EXPECT_TRUE(CancelRequested);
    CancelRequested = false;
}

// Closing the window abandons the batch: unlike Stop, the track ends before
// its next request, and its file is what a rip of the frames read makes.
TEST_F(RipTrackToWavTest, AbandonEndsTheTrackBeforeItsNextRequest)
{
    const QString whole = dir + QStringLiteral("/first request.wav");
    RipTrackToWav(host, whole, 0, 26);
    fakedisc::counters() = fakedisc::Counters{};
    host.progress.clear();

    host.onPump = [](int) { AbandonBatch(); };
    RipTrackToWav(host, file, 0, 100);

    EXPECT_EQ(fakedisc::counters().readCalls, 1);
    EXPECT_EQ(host.progress.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(CancelRequested);
    const QByteArray bytes = fileBytes(file);
    EXPECT_EQ(littleEndian32(bytes, 40), 26 * 2352);
    EXPECT_TRUE(bytes == fileBytes(whole));
    batchState().clearAbandon();
}

// What Exit does before the process ends in the middle of a track: the file
// is fitted and closed right then, since the ripper never runs again.
TEST_F(RipTrackToWavTest, ClosingTheRunningFileFitsItAtOnce)
{
    QByteArray atExit;
    bool stillOpen = true;
    host.onPump = [&](int) {
        CloseRunningTrackFile();
        atExit = fileBytes(file);
        stillOpen = openInThisProcess(file);
    };
    RipTrackToWav(host, file, 0, 100);

    ASSERT_EQ(atExit.size(), 44 + 26 * 2352);
    EXPECT_EQ(littleEndian32(atExit, 4), 26 * 2352 + 36);
    EXPECT_EQ(littleEndian32(atExit, 40), 26 * 2352);
    EXPECT_EQ(atExit.mid(44), fakeAudio(0, 26));
    EXPECT_FALSE(stillOpen);
    // A ripper that does run on reads and writes nothing more.
    EXPECT_EQ(fakedisc::counters().readCalls, 1);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(fileBytes(file) == atExit);
    batchState().clearAbandon();
    // With no track running there is nothing to close.
    CloseRunningTrackFile();
    batchState().clearAbandon();
}

// A process killed in the middle of a track runs nothing at its end: the
// header it leaves was brought up to date while the audio came, so it
// claims no more than the file holds, and not much less.
TEST_F(RipTrackToWavTest, KilledProcessLeavesAHeaderThatClaimsNoMoreThanTheFileHolds)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    openFakeDisc({0, 2000}, 2000);
    host.onPump = [](int pump) {
        if (pump == 40) // 1,040 frames: 2.4 MB, almost 14 seconds
            ::kill(::getpid(), SIGKILL);
    };
    EXPECT_EXIT(RipTrackToWav(host, file, 0, 2000), testing::KilledBySignal(SIGKILL), "");

    const QByteArray bytes = fileBytes(file);
    ASSERT_GE(bytes.size(), 44 + 1040 * 2352);
    const int32_t stated = littleEndian32(bytes, 40);
    EXPECT_LE(44 + stated, bytes.size());
    EXPECT_EQ(littleEndian32(bytes, 4), stated + 36);
    EXPECT_GE(stated, 1040 * 2352 - wavRestateBytesForTest);
}

// A header states at most 2,147,483,603 bytes of audio: 913,045 frames.
// Only an image has longer tracks; the fake disc computes its frames, so
// the ranges cost nothing until they are read.
TEST_F(RipTrackToWavTest, TrackTooLongForAWavFileIsReportedAndMakesNoFile)
{
    struct Case {
        int32_t frames;
        bool fits;
    };
    const Case cases[] = {{913045, true}, {913046, false}, {INT32_MAX, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.frames);
        QFile::remove(file);
        host.messages.clear();
        fakedisc::counters() = fakedisc::Counters{};
        // A track that fits is abandoned after its first request.
        host.onPump = [](int) { AbandonBatch(); };
        RipTrackToWav(host, file, 0, c.frames);
        if (c.fits) {
            EXPECT_TRUE(host.messages.empty());
            EXPECT_EQ(fakedisc::counters().readCalls, 1);
            EXPECT_EQ(fileBytes(file).size(), 44 + 26 * 2352);
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            const QString text = host.messages[0].text;
            EXPECT_TRUE(text.contains(file)) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("2 GiB"))) << text.toStdString();
            EXPECT_EQ(host.messages[0].title, QStringLiteral("Kritična napaka..."));
            EXPECT_EQ(host.messages[0].icon, MessageIcon::Critical);
            EXPECT_EQ(fakedisc::counters().readCalls, 0);
            EXPECT_FALSE(QFileInfo::exists(file));
        }
    }
    batchState().clearAbandon();
}

#ifdef TAVREL_MKDISC
// Makes the image the only one the library lists and selects it as the
// program does; the track names it gives.
QStringList selectImage(const QString &path)
{
    setenv("TAVREL_CD_IMAGES", QFile::encodeName(path).constData(), 1);
    fakedisc::uninstall();
    const QStringList drives = ListDrives();
    const auto image = std::find_if(drives.begin(), drives.end(),
                                    [](const QString &d) { return d.startsWith("Image "); });
    setenv("TAVREL_CD_IMAGES", "", 1);
    if (image == drives.end())
        return {};
    return SelectDrive(static_cast<int32_t>(image - drives.begin()));
}

int32_t trackStart(int position)
{
    return TocAddressToLba(TrackTable.Entries[position].Address);
}

// Through the real image reader: what the file holds after its header is
// exactly the bin's bytes of the track.
TEST(RipTrackToWavImage, OutputIsBitExactAgainstTheImage)
{
    const QString dir = scratchFolder();
    const QString cue = dir + QStringLiteral("/disc.cue");
    ASSERT_EQ(QProcess::execute(QStringLiteral(TAVREL_MKDISC), {cue, "40", "53"}), 0);
    const QByteArray bin = fileBytes(dir + QStringLiteral("/disc.bin"));
    ASSERT_EQ(bin.size(), 93 * 2352);

    ASSERT_EQ(selectImage(cue).size(), 2);

    RecordingHost host;
    const QString file = dir + QStringLiteral("/Track 02.wav");
    RipTrackToWav(host, file, trackStart(1), trackStart(2));
    EXPECT_TRUE(host.messages.empty());
    const QByteArray bytes = fileBytes(file);
    EXPECT_EQ(littleEndian32(bytes, 40), 53 * 2352);
    EXPECT_TRUE(bytes.mid(44) == bin.mid(40 * 2352)) << "audio differs from the image";
    fakedisc::uninstall();
}

// A toc image read by libcdio through the verifying reader, as a drive is
// read, whose data file ends in the middle of track 2: the request that
// reaches the missing frames fails three times and the ripper says why,
// with the jitter text. (libcdio hands on the bin's bytes as they lie.)
TEST(RipTrackToWavImage, FramesThatCannotBeVerifiedEndTheTrackWithTheMessage)
{
    const QString dir = scratchFolder();
    const QString toc = dir + QStringLiteral("/disc.toc");
    ASSERT_EQ(QProcess::execute(QStringLiteral(TAVREL_MKDISC), {"--toc", "--motorola", toc, "600", "600"}), 0);
    const QByteArray bin = fileBytes(dir + QStringLiteral("/disc.bin"));
    ASSERT_TRUE(QFile::resize(dir + QStringLiteral("/disc.bin"), 900 * 2352));
    cdaudio::DriveList drives;
    drives.push_back(cdaudio::makeCdioImageDrive(QFile::encodeName(toc).toStdString()));
    cdaudio::replaceDrives(std::move(drives), -1);
    ASSERT_EQ(SelectDrive(0).size(), 2);

    RecordingHost host;
    const QString file = dir + QStringLiteral("/Track 02.wav");
    fakedisc::counters() = fakedisc::Counters{};
    RipTrackToWav(host, file, 600, 1200);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, AspiErrorTextOf(-15));
    EXPECT_EQ(host.messages[0].text, QStringLiteral("An automatic jitter adjust failed during a call to ReadCDAudioLBAEx"));
    // What was written is the track's audio up to the failed request,
    // which lies close before the hole.
    const QByteArray bytes = fileBytes(file);
    const int frames = (bytes.size() - 44) / 2352;
    EXPECT_EQ((bytes.size() - 44) % (26 * 2352), 0);
    EXPECT_GT(frames, 300 - 3 * 26);
    EXPECT_LE(frames, 300);
    EXPECT_EQ(littleEndian32(bytes, 40), frames * 2352);
    EXPECT_TRUE(bytes.mid(44) == bin.mid(600 * 2352, frames * 2352)) << "audio differs from the image";
    EXPECT_EQ(fakedisc::counters().readCalls, frames / 26 + 3);
    fakedisc::uninstall();
}

// A track named like the image's own data file, ripped into the image's
// folder: the image must keep its audio, and the message says why the
// track was not ripped. Also where the file system has no leases, or
// neither leases nor locks.
TEST(RipTrackToWavImage, DataFileOfTheOpenImageIsInUseAndKeepsItsBytes)
{
    const QString dir = scratchFolder();
    const QString cue = dir + QStringLiteral("/disc.cue");
    ASSERT_EQ(QProcess::execute(QStringLiteral(TAVREL_MKDISC), {"--wave-per-track", cue, "40", "53"}), 0);
    ASSERT_EQ(selectImage(cue).size(), 2);
    const QString data = dir + QStringLiteral("/disc-02.wav");
    const QByteArray before = fileBytes(data);
    ASSERT_GT(before.size(), 53 * 2352);

    struct Case {
        int leaseErrno;
        int lockErrno;
    };
    for (const Case c : {Case{0, 0}, Case{EINVAL, 0}, Case{EINVAL, ENOLCK}}) {
        SCOPED_TRACE(testing::Message() << "lease " << c.leaseErrno << ", lock " << c.lockErrno);
        fileiofaults::faults().leaseErrno = c.leaseErrno;
        fileiofaults::faults().lockErrno = c.lockErrno;
        RecordingHost host;
        RipTrackToWav(host, data, trackStart(1), trackStart(2));
        fileiofaults::faults() = {};

        EXPECT_TRUE(host.progress.empty());
        ASSERT_EQ(host.messages.size(), 1u);
        const QString text = host.messages[0].text;
        EXPECT_TRUE(text.contains(data) && text.contains("in use by another program")) << text.toStdString();
        EXPECT_TRUE(fileBytes(data) == before) << "the image's data file was changed";
    }
    fakedisc::uninstall();
}
#endif

} // namespace
