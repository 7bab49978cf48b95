#include "engine/modgeneral.h"

#include "engine/batchstate.h"
#include "engine/encoderstream.h"
#include "fault/moderrhandler.h"
#include "output/clsfileio.h"
#include "support/fileiofaults.h"
#include "support/overflow.h"
#include "tags/id3tag.h"

#include "recordinghost.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <lame/lame.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <dlfcn.h>

namespace {

// The encoder library's call into libmp3lame, taken over for this test
// program: on call number faultAtCall (from 1) it faults as a broken
// encoder would, otherwise libmp3lame does the work.
std::atomic<int> lameCalls{0};
std::atomic<int> faultAtCall{0};
std::atomic<bool> overflowAtFault{false}; // the fault is a stack overflow
std::atomic<bool> faultedOffMainThread{false};
std::thread::id mainThread = std::this_thread::get_id();

} // namespace

extern "C" int lame_encode_buffer_interleaved(lame_global_flags *flags, short int pcm[], int samples,
                                              unsigned char *output, int outputSize)
{
    using Encode = int (*)(lame_global_flags *, short int[], int, unsigned char *, int);
    static const auto real = reinterpret_cast<Encode>(dlsym(RTLD_NEXT, "lame_encode_buffer_interleaved"));
    if (++lameCalls == faultAtCall) {
        faultedOffMainThread = std::this_thread::get_id() != mainThread;
        if (overflowAtFault)
            return overflow::recurse(0);
        volatile int *volatile nowhere = nullptr;
        *nowhere = 1;
    }
    return real(flags, pcm, samples, output, outputSize);
}

namespace {

EncoderSettings settingsAt(uint32_t bitrate)
{
    RecordingHost controls;
    controls.bitrate = QString::number(bitrate);
    return encoderSettingsFor(controls);
}

class RipTrackToMp3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        openFakeDisc({0, 150}, 3000);
        dir = scratchFolder();
        file = dir + QStringLiteral("/Track 01.mp3");
        host.program = dir;
    }
    void TearDown() override
    {
        fileiofaults::faults() = {};
        fakedisc::uninstall();
    }

    RecordingHost host;
    QString dir;
    QString file;
    EncoderSettings settings = settingsAt(128);
};

// An MPEG-1 Layer III frame header starts with 0xFFF then 0b1101 / 0b1100.
bool startsWithMp3Frame(const QByteArray &bytes)
{
    return bytes.size() > 4 && static_cast<uint8_t>(bytes[0]) == 0xFF
           && (static_cast<uint8_t>(bytes[1]) & 0xFE) == 0xFA;
}

TEST_F(RipTrackToMp3Test, TwentySevenFramesMakeTwoRequestsAndAnMp3File)
{
    QDir::setCurrent(QStringLiteral("/"));
    RipTrackToMp3(host, file, 10, 37, settings);

    const auto &reads = fakedisc::counters().reads;
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], std::make_pair(10, 26));
    EXPECT_EQ(reads[1], std::make_pair(36, 1));
    ASSERT_EQ(host.progress.size(), 2u);
    EXPECT_EQ(host.progress[0].status, QStringLiteral("Recording ") + file);
    EXPECT_EQ(host.progress[0].curVal, 26.0f);
    EXPECT_EQ(host.progress[0].totVal, 27.0f);
    EXPECT_EQ(host.progress[1].curVal, 27.0f);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(startsWithMp3Frame(fileBytes(file)));
    EXPECT_EQ(QDir::currentPath(), QDir(dir).canonicalPath());
}

TEST_F(RipTrackToMp3Test, EmptyRangeStillMakesTheFile)
{
    RipTrackToMp3(host, file, 150, 150, settings);

    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_TRUE(host.progress.empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(RipTrackToMp3Test, ThirdAttemptSucceedingGoesOnAsIfNothingHappened)
{
    fakedisc::faults().failingReads = {1, 2};
    RipTrackToMp3(host, file, 0, 27, settings);

    EXPECT_EQ(fakedisc::counters().readCalls, 4);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.progress.size(), 2u);
}

TEST_F(RipTrackToMp3Test, ReadFailureShowsTheDriveTextAndFinishesTheFile)
{
    RipTrackToMp3(host, dir + "/whole.mp3", 0, 100, settings);
    fakedisc::counters() = fakedisc::Counters{};
    fakedisc::faults().failingReads = {2, 3, 4};
    RipTrackToMp3(host, file, 0, 100, settings);

    EXPECT_EQ(fakedisc::counters().readCalls, 4);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Na tem delu CD-ROM-a je napaka."));
    EXPECT_EQ(host.messages[0].title, QString());
    EXPECT_EQ(host.messages[0].icon, MessageIcon::None);
    const QByteArray part = fileBytes(file);
    EXPECT_TRUE(startsWithMp3Frame(part));
    EXPECT_LT(part.size(), fileBytes(dir + "/whole.mp3").size() / 2);
}

TEST_F(RipTrackToMp3Test, StopEndsTheTrackAfterTheNextRequest)
{
    host.onPump = [](int) { StopBatch(); };
    RipTrackToMp3(host, file, 0, 100, settings);

    // Request 2 is still read and written, but gets no progress report.
    EXPECT_EQ(fakedisc::counters().readCalls, 2);
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_TRUE(CancelRequested);
    EXPECT_TRUE(startsWithMp3Frame(fileBytes(file)));
    CancelRequested = false;
}

// Closing the window abandons the batch: the track ends before its next
// request and the encoder is finished as at a normal end, so the file is
// what a rip of the frames read makes.
TEST_F(RipTrackToMp3Test, AbandonEndsTheTrackBeforeItsNextRequestAndFinishesTheStream)
{
    const QString whole = dir + QStringLiteral("/first request.mp3");
    RipTrackToMp3(host, whole, 0, 26, settings);
    fakedisc::counters() = fakedisc::Counters{};
    host.progress.clear();

    host.onPump = [](int) { AbandonBatch(); };
    RipTrackToMp3(host, file, 0, 100, settings);

    EXPECT_EQ(fakedisc::counters().readCalls, 1);
    EXPECT_EQ(host.progress.size(), 1u);
    EXPECT_TRUE(host.messages.empty());
    const QByteArray bytes = fileBytes(file);
    EXPECT_TRUE(startsWithMp3Frame(bytes));
    EXPECT_TRUE(bytes == fileBytes(whole)) << bytes.size() << " bytes against "
                                           << fileBytes(whole).size();
    clsFileIo again;
    EXPECT_TRUE(again.OpenFile(file)) << "the file was left open";
    again.CloseFile();
    batchState().clearAbandon();
}

// A program that ends in the event pump (Exit, a signal, the display gone)
// closes the running file there: the stream is finished first, so the file
// is what a rip of the frames read makes, and nothing more is written.
TEST_F(RipTrackToMp3Test, ClosingTheRunningFileFinishesTheStreamAtOnce)
{
    const QString whole = dir + QStringLiteral("/first request.mp3");
    RipTrackToMp3(host, whole, 0, 26, settings);
    fakedisc::counters() = fakedisc::Counters{};

    QByteArray atExit;
    host.onPump = [&](int) {
        CloseRunningTrackFile();
        atExit = fileBytes(file);
    };
    RipTrackToMp3(host, file, 0, 100, settings);

    EXPECT_TRUE(atExit == fileBytes(whole)) << atExit.size() << " bytes against " << fileBytes(whole).size();
    EXPECT_TRUE(fileBytes(file) == atExit);
    EXPECT_EQ(fakedisc::counters().readCalls, 1);
    EXPECT_TRUE(host.messages.empty());
    batchState().clearAbandon();
}

TEST_F(RipTrackToMp3Test, EncoderRefusalIsShownAndMakesNoFile)
{
    struct Case {
        EncoderSettings settings;
        const char *message;
    };
    const Case cases[] = {
        {settingsAt(33), "Napačni parametri formata"},
        {EncoderSettings{}, "Napačen format"},
    };
    for (const Case &c : cases) {
        host.messages.clear();
        RipTrackToMp3(host, file, 0, 100, c.settings);
        ASSERT_EQ(host.messages.size(), 1u) << c.message;
        EXPECT_EQ(host.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(host.messages[0].title, QStringLiteral("Kritična napaka..."));
        EXPECT_EQ(host.messages[0].icon, MessageIcon::Critical);
    }
    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Each failed open has started an encoder stream; if the handler kept them,
// the encoder's table would fill up and refuse every later track.
TEST_F(RipTrackToMp3Test, FileThatCannotBeCreatedIsReportedAndNothingIsEncoded)
{
    const QString missing = dir + QStringLiteral("/no such folder/Track 01.mp3");
    for (int i = 0; i < 300; ++i)
        RipTrackToMp3(host, missing, 0, 100, settings);

    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    ASSERT_EQ(host.messages.size(), 300u);
    EXPECT_TRUE(host.messages[0].text.contains(missing)) << host.messages[0].text.toStdString();
    EXPECT_EQ(host.messages[0].title, QStringLiteral("Kritična napaka..."));
    EXPECT_FALSE(QFileInfo::exists(missing));

    host.messages.clear();
    RipTrackToMp3(host, file, 0, 27, settings);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(startsWithMp3Frame(fileBytes(file)));
}

TEST_F(RipTrackToMp3Test, FailedWriteEndsTheTrackWithAMessage)
{
    const QString full = dir + QStringLiteral("/full.mp3");
    fileiofaults::faults().bytesUntilFull = 0;
    RipTrackToMp3(host, full, 0, 2000, settings);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(full));
    EXPECT_EQ(host.messages[0].icon, MessageIcon::Critical);
    EXPECT_LE(fakedisc::counters().readCalls, 2);
}

// A disc that fills at the given byte: a file without one whole MPEG frame
// (417 or 418 bytes at 128 kbit/s) is junk and goes, one with frames stays.
// One message, which says which.
TEST_F(RipTrackToMp3Test, FullDiscRemovesAFileWithoutAWholeFrameAndKeepsOneWithFrames)
{
    for (const int64_t room : {0, 3, 400, 5000}) {
        SCOPED_TRACE(room);
        host.messages.clear();
        QFile::remove(file);
        fileiofaults::faults().bytesUntilFull = room;
        RipTrackToMp3(host, file, 0, 2000, settings);
        fileiofaults::faults() = {};

        ASSERT_TRUE(oneFileMessage(host, file, ENOSPC));
        const QString text = host.messages[0].text;
        const bool junk = room < 417;
        EXPECT_EQ(text.contains("removed"), junk) << text.toStdString();
        EXPECT_EQ(QFileInfo::exists(file), !junk);
        if (!junk) {
            EXPECT_TRUE(startsWithMp3Frame(fileBytes(file)));
            EXPECT_EQ(fileBytes(file).size(), room);
        }
    }
}

TrackTags someTags()
{
    TrackTags t;
    t.title = QStringLiteral("Čaj: \"live\"?");
    t.artist = QStringLiteral("Björk");
    t.album = QStringLiteral("Homogenic");
    t.trackNumber = 4;
    t.trackTotal = 10;
    t.date = QStringLiteral("1997");
    t.isrc = QStringLiteral("GBAAA9700123");
    return t;
}

// The tag goes ahead of the audio as the file is made, and changes no byte
// of what the encoder gives: behind it stand the very frames of a rip
// without it.
TEST_F(RipTrackToMp3Test, ATagStandsAheadOfFramesThatAreTheSameAsWithoutIt)
{
    const QByteArray tag = renderId3v2Tag(someTags());
    ASSERT_FALSE(tag.isEmpty());
    const QString plain = dir + QStringLiteral("/plain.mp3");
    RipTrackToMp3(host, plain, 0, 100, settings);
    RipTrackToMp3(host, file, 0, 100, settings, tag);

    EXPECT_TRUE(host.messages.empty());
    const QByteArray tagged = fileBytes(file);
    const QByteArray untagged = fileBytes(plain);
    ASSERT_TRUE(startsWithMp3Frame(untagged));
    EXPECT_TRUE(tagged.left(tag.size()) == tag);
    EXPECT_TRUE(tagged.mid(tag.size()) == untagged) << tagged.size() - tag.size() << " bytes of audio against "
                                                    << untagged.size();
}

// An independent reader of MP3 files finds the tag and the stream behind it.
TEST_F(RipTrackToMp3Test, FfprobeReadsTheTagAndTheStream)
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        GTEST_SKIP() << "ffprobe is not installed";
    RipTrackToMp3(host, file, 0, 100, settings, renderId3v2Tag(someTags()));
    QProcess probe;
    probe.start(ffprobe, {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QJsonObject info = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    const QJsonObject tags = info[QStringLiteral("format")].toObject()[QStringLiteral("tags")].toObject();
    EXPECT_EQ(tags[QStringLiteral("title")].toString(), someTags().title);
    EXPECT_EQ(tags[QStringLiteral("artist")].toString(), QStringLiteral("Björk"));
    EXPECT_EQ(tags[QStringLiteral("album")].toString(), QStringLiteral("Homogenic"));
    EXPECT_EQ(tags[QStringLiteral("track")].toString(), QStringLiteral("4/10"));
    EXPECT_EQ(tags[QStringLiteral("date")].toString(), QStringLiteral("1997"));
    EXPECT_EQ(tags[QStringLiteral("TSRC")].toString(), QStringLiteral("GBAAA9700123"));
    const QJsonObject stream = info[QStringLiteral("streams")].toArray().at(0).toObject();
    EXPECT_EQ(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("mp3"));
    EXPECT_EQ(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("44100"));
}

// A full disc behind a tag: the file is judged by the frames behind the
// tag, so a tag alone, or with part of a frame, is junk, and a tag with
// whole frames stays.
TEST_F(RipTrackToMp3Test, FullDiscJudgesATaggedFileByTheFramesBehindItsTag)
{
    const QByteArray tag = renderId3v2Tag(someTags());
    for (const int64_t audio : {0, 400, 5000}) {
        SCOPED_TRACE(audio);
        host.messages.clear();
        QFile::remove(file);
        fileiofaults::faults().bytesUntilFull = tag.size() + audio;
        RipTrackToMp3(host, file, 0, 2000, settings, tag);
        fileiofaults::faults() = {};

        ASSERT_TRUE(oneFileMessage(host, file, ENOSPC));
        const bool junk = audio < 417;
        EXPECT_EQ(host.messages[0].text.contains("removed"), junk) << host.messages[0].text.toStdString();
        ASSERT_EQ(QFileInfo::exists(file), !junk);
        if (!junk) {
            EXPECT_TRUE(startsWithMp3Frame(fileBytes(file).mid(tag.size())));
        }
    }
}

// Errors that show only at a flush or at the close, as on a network share
// or a failing disc: the track ends with one message naming the file and
// the reason, and the file keeps its frames.
TEST_F(RipTrackToMp3Test, FailedFlushOrCloseIsReportedOnce)
{
    struct Case {
        int flushErrno;
        int closeErrno;
    };
    for (const Case c : {Case{EIO, 0}, Case{ENOSPC, 0}, Case{0, EIO}, Case{0, ENOSPC}, Case{EIO, EIO}}) {
        SCOPED_TRACE(testing::Message() << "flush " << c.flushErrno << ", close " << c.closeErrno);
        host.messages.clear();
        host.progress.clear();
        fileiofaults::faults().flushErrno = c.flushErrno;
        fileiofaults::faults().closeErrno = c.closeErrno;
        RipTrackToMp3(host, file, 0, 100, settings);
        fileiofaults::faults() = {};

        const int error = c.flushErrno ? c.flushErrno : c.closeErrno;
        ASSERT_TRUE(oneFileMessage(host, file, error));
        EXPECT_EQ(host.messages[0].title, QStringLiteral("Kritična napaka..."));
        // A failed flush ends the track at its first request.
        EXPECT_EQ(host.progress.size(), c.flushErrno ? 0u : 4u);
        EXPECT_TRUE(startsWithMp3Frame(fileBytes(file)));
    }
}

TEST_F(RipTrackToMp3Test, FaultReportLandsInTheHandler)
{
    host.onPump = [](int) { throw ErrorReport(10000, "MyExceptionFilter", "Access violation"); };
    RipTrackToMp3(host, file, 0, 100, settings);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral("Access violation"));
    EXPECT_EQ(host.messages[0].title, QStringLiteral("Kritična napaka..."));
    clsFileIo again;
    EXPECT_TRUE(again.OpenFile(file)) << "the handler left the file open";
    again.CloseFile();
}

// A processor fault inside libmp3lame, which runs on the track's encoding
// thread, is shown on the ripper's thread as today: one message, and the
// file is closed with what was written before. The next track rips. A
// stack overflow there is told as on the main thread.
TEST_F(RipTrackToMp3Test, FaultInTheEncoderIsShownOnceOnTheRippersThread)
{
    struct Case {
        bool overflow;
        const char *text;
    };
    for (const Case c : {Case{false, "Dostop Zavrnjen"}, Case{true, "Stack Overflow"}}) {
        SCOPED_TRACE(c.text);
        host.messages.clear();
        host.progress.clear();
        installFaultTrap();
        lameCalls = 0;
        faultAtCall = 40;
        overflowAtFault = c.overflow;
        RipTrackToMp3(host, file, 0, 100, settings);
        faultAtCall = 0;
        removeFaultTrap();

        EXPECT_TRUE(faultedOffMainThread);
        ASSERT_EQ(host.messages.size(), 1u);
        EXPECT_EQ(host.messages[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(host.messages[0].title, QStringLiteral("Kritična napaka..."));
        EXPECT_EQ(host.messages[0].icon, MessageIcon::Critical);
        // The fault came in the second request, which gets no report.
        EXPECT_EQ(host.progress.size(), 1u);
        clsFileIo again;
        EXPECT_TRUE(again.OpenFile(file)) << "the handler left the file open";
        again.CloseFile();

        host.messages.clear();
        const QString next = dir + QStringLiteral("/Track 02.mp3");
        RipTrackToMp3(host, next, 0, 100, settings);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(startsWithMp3Frame(fileBytes(next)));
    }
}

// What the encoder makes of blocks [start, end) fed one frame at a time,
// as the file stands after each request of 26 frames and after the finish.
std::vector<QByteArray> encodedByRequest(const EncoderSettings &settings, int32_t start, int32_t end)
{
    EncoderStreamHandle stream(settings);
    const QByteArray audio = fakeAudio(start, end);
    std::vector<QByteArray> states;
    QByteArray bytes;
    for (int32_t frame = 0; frame < end - start; ++frame) {
        const int32_t n = stream.encodeFrame(reinterpret_cast<const uint8_t *>(audio.constData()) + frame * 2352);
        bytes.append(reinterpret_cast<const char *>(stream.output()), n);
        if ((frame + 1) % 26 == 0 || frame + 1 == end - start)
            states.push_back(bytes);
    }
    const int32_t n = stream.finish();
    bytes.append(reinterpret_cast<const char *>(stream.output()), n);
    states.push_back(bytes);
    return states;
}

// Encoding and writing run beside the reading: at every progress report the
// file holds the requests reported so far, as a rip on one thread writes
// them, and at the end the same file.
TEST_F(RipTrackToMp3Test, FileHoldsEveryReportedRequestAsItIsReported)
{
    class SnapshotHost : public RecordingHost {
    public:
        void ChangeProgress(const QString &status, float curVal, float totVal) override
        {
            RecordingHost::ChangeProgress(status, curVal, totVal);
            snapshots.push_back(fileBytes(path));
        }
        QString path;
        std::vector<QByteArray> snapshots;
    } watching;
    watching.program = dir;
    watching.path = file;
    RipTrackToMp3(watching, file, 7, 7 + 26 * 9 + 5, settings);

    const std::vector<QByteArray> expected = encodedByRequest(settings, 7, 7 + 26 * 9 + 5);
    ASSERT_EQ(watching.snapshots.size(), 10u);
    ASSERT_EQ(expected.size(), 11u);
    for (size_t k = 0; k < watching.snapshots.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(watching.progress[k].curVal, static_cast<float>(k == 9 ? 239 : 26 * (k + 1)));
        EXPECT_TRUE(watching.snapshots[k].startsWith(expected[k]))
            << watching.snapshots[k].size() << " bytes against " << expected[k].size();
    }
    EXPECT_TRUE(fileBytes(file) == expected.back());
    EXPECT_TRUE(watching.messages.empty());
}

// Decoded by a program of its own, where there is one.
TEST_F(RipTrackToMp3Test, OutputDecodesWithTheRightFormatAndLength)
{
    const QString mpg123 = QStandardPaths::findExecutable(QStringLiteral("mpg123"));
    if (mpg123.isEmpty())
        GTEST_SKIP() << "mpg123 is not installed";
    const int frames = 2000;
    RipTrackToMp3(host, file, 0, frames, settings);
    ASSERT_TRUE(host.messages.empty());

    QProcess decode;
    decode.start(mpg123, {"-v", "-s", file});
    ASSERT_TRUE(decode.waitForFinished(60000));
    const QByteArray pcm = decode.readAllStandardOutput();
    // mpg123 names the stream as, say, "MPEG 1.0 L III cbr128 44100 j-s".
    const QString info = QString::fromLocal8Bit(decode.readAllStandardError());
    const QRegularExpression line(QStringLiteral("MPEG [^\\n]*L III[^\\n]*"));
    const QString stream = line.match(info).captured(0);
    EXPECT_EQ(stream.simplified(), QStringLiteral("MPEG 1.0 L III cbr128 44100 j-s"));
    // Stereo 16-bit samples; the encoder's delay and padding add at most a
    // few MP3 frames (1152 samples each).
    const qint64 samples = pcm.size() / 4;
    EXPECT_GE(samples, frames * 588);
    EXPECT_LE(samples, frames * 588 + 3 * 1152);
}

} // namespace
