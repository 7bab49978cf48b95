#include "engine/modgeneral.h"

#include "support/fileiofaults.h"
#include "tags/id3tag.h"
#include "recordinghost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace {

const QString closingTitle = QStringLiteral("Tavrel ( Obrin )");

TEST(AddBackslash, AddsOneSeparatorUnlessThePathEndsInOne)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", "/"},
        {"/", "/"},
        {"/home/ana", "/home/ana/"},
        {"/home/ana/", "/home/ana/"},
        {"/home/ana//", "/home/ana//"},
        {"C:\\", "C:\\/"}, // a backslash is an ordinary character here
        {" ", " /"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(AddBackslash(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// Names from a disc or a lookup go to volumes of every kind: what FAT or
// NTFS refuses would fail the whole track there.
TEST(TrackFileName, CharactersNoVolumeHoldsBecomeUnderscores)
{
    const struct {
        QString text;
        QString file;
    } cases[] = {
        {QStringLiteral("AC/DC"), QStringLiteral("AC_DC")},
        {QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("a_b_c_d_e_f_g_h_i")},
        {QStringLiteral("Why?"), QStringLiteral("Why_")},
        {QStringLiteral("tab\there\nand\rthere"), QStringLiteral("tab_here_and_there")},
        {QStringLiteral("cut") + QChar(0) + QStringLiteral("here"), QStringLiteral("cut_here")},
        {QStringLiteral("."), QStringLiteral("_")},
        {QStringLiteral(".."), QStringLiteral("__")},
        // Only these: everything else a title holds stands.
        {QStringLiteral("...And Justice for All"), QStringLiteral("...And Justice for All")},
        {QStringLiteral("Čaj & kava, 1999 (live) [remaster] #1 ~ 50% 'x' {y}; é"),
         QStringLiteral("Čaj & kava, 1999 (live) [remaster] #1 ~ 50% 'x' {y}; é")},
        {QStringLiteral(" lead and trail "), QStringLiteral(" lead and trail ")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrackFileName(c.text), c.file) << c.text.toStdString();
}

TEST(EncoderSettingsFor, FillsTheRecordFromTheControls)
{
    RecordingHost host;
    host.bitrate = QStringLiteral("192");
    host.quality = 8;
    const EncoderSettings s = encoderSettingsFor(host);

    EXPECT_EQ(s.selector, 256u);
    EXPECT_EQ(s.layoutVersion, 1u);
    EXPECT_EQ(s.layoutSize, 331u);
    EXPECT_EQ(s.sampleRate, 44100u);
    EXPECT_EQ(s.outputSampleRate, 0u);
    EXPECT_EQ(s.channelMode, 1);
    EXPECT_EQ(s.bitrate, 192u);
    EXPECT_EQ(s.preset, 9000);
    EXPECT_EQ(s.mpegVersion, 1u);
    EXPECT_EQ(s.psychoModel, 0u);
    EXPECT_EQ(s.emphasis, 0u);
    EXPECT_EQ(s.vbrMethod, -1);
    // Every byte that no field claims stays zero.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&s);
    for (int i = 0; i < 331; ++i) {
        if ((i >= 28 && i < 32) || (i >= 48 && i < 80) || i >= 84) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
}

TEST(EncoderSettingsFor, BitrateTextIsRoundedAndBadTextGivesZero)
{
    const std::pair<const char *, uint32_t> cases[] = {
        {"320", 320}, {"", 0},       {"127.6", 128}, {"112.5", 112}, {"113.5", 114},
        {"abc", 0},   {"1e12", 0},   {" 64 ", 64},
    };
    for (const auto &[text, bitrate] : cases) {
        RecordingHost host;
        host.bitrate = QString::fromUtf8(text);
        EXPECT_EQ(encoderSettingsFor(host).bitrate, bitrate) << text;
    }
}

TEST(EncoderSettingsFor, QualityPositionPicksThePreset)
{
    const std::pair<int, int32_t> cases[] = {
        {-1, 0},    {0, 1},    {1, 0},    {2, 2},    {3, 3},     {4, 1000},
        {5, 6000},  {6, 7000}, {7, 8000}, {8, 9000}, {9, 10000}, {10, 0},
    };
    for (const auto &[position, preset] : cases) {
        RecordingHost host;
        host.quality = position;
        EXPECT_EQ(encoderSettingsFor(host).preset, preset) << position;
    }
}

class StartBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three tracks of 60, 40 and 30 frames.
        openFakeDisc({0, 60, 100}, 130);
        host.folder = scratchFolder();
        host.program = host.folder;
        host.tracks = {{"Track 01"}, {"Track 02"}, {"Track 03"}};
        CancelRequested = false;
    }
    void TearDown() override { fakedisc::uninstall(); }

    QString out(const QString &name) const { return host.folder + QLatin1Char('/') + name; }

    RecordingHost host;
};

TEST_F(StartBatchTest, EmptyFolderTextOnlyShowsTheMessage)
{
    host.folder.clear();
    CancelRequested = true;
    StartBatch(host);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, QStringLiteral(" Select recording path !"));
    EXPECT_EQ(host.messages[0].title, QString());
    EXPECT_EQ(host.messages[0].icon, MessageIcon::None);
    EXPECT_TRUE(host.titles.isEmpty());
    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_TRUE(CancelRequested);
    EXPECT_FALSE(batchRunning());
}

TEST_F(StartBatchTest, RipsTheTickedEntriesEachWithTheRangeOfItsPosition)
{
    host.tracks[0].ticked = false;
    host.tracks[2].text = QStringLiteral("Moja pesem");
    StartBatch(host);

    EXPECT_FALSE(QFileInfo::exists(out("Track 01.wav")));
    const QByteArray second = fileBytes(out("Track 02.wav"));
    EXPECT_EQ(second.mid(44), fakeAudio(60, 100));
    const QByteArray renamed = fileBytes(out("Moja pesem.wav"));
    EXPECT_EQ(renamed.mid(44), fakeAudio(100, 130));
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.titles, QStringList{closingTitle});
    EXPECT_FALSE(batchRunning());
}

// An Enhanced CD: two audio tracks, then a data track that opens a second
// session 11,400 blocks after the first session's lead-out. Nothing in
// between reads as audio.
TEST_F(StartBatchTest, AudioTrackBeforeALaterDataSessionEndsAtTheFirstLeadOut)
{
    fakedisc::Disc disc;
    disc.trackStarts = {0, 60, 11530};
    disc.leadOut = 11600;
    disc.lastSessionStart = 11530;
    fakedisc::install({disc});
    SelectDrive(0);
    StartBatch(host);

    // Track 1 keeps its range; track 2 ends at the lead-out, block 130.
    EXPECT_EQ(fileBytes(out("Track 01.wav")).mid(44), fakeAudio(0, 60));
    const QByteArray second = fileBytes(out("Track 02.wav"));
    EXPECT_EQ(littleEndian32(second, 40), 70 * 2352);
    EXPECT_EQ(second.mid(44), fakeAudio(60, 130));
    // The data track is no audio and makes no file.
    EXPECT_FALSE(QFileInfo::exists(out("Track 03.wav")));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("\"Track 03\" is a data track, not audio")));
}

// The audio of every track is counted as it is written: its CRC-32 and
// AccurateRip sums reach the window with the batch's report, beside the
// table of contents; a track cut short says why and is never complete.
TEST_F(StartBatchTest, ReportCountsTheAudioAsWrittenAndSaysHowEachTrackEnded)
{
    const auto v1Of = [](const QByteArray &audio) {
        uint32_t v1 = 0;
        for (qsizetype i = 0; i + 4 <= audio.size(); i += 4) {
            uint32_t word = 0;
            std::memcpy(&word, audio.constData() + i, 4);
            v1 += word * static_cast<uint32_t>(i / 4 + 1);
        }
        return v1;
    };
    for (const bool mp3 : {false, true}) {
        SCOPED_TRACE(mp3 ? "mp3" : "wav");
        host.mp3 = mp3;
        host.reports.clear();
        host.messages.clear();
        // The third track's second request fails all three attempts.
        fakedisc::counters() = fakedisc::Counters{};
        fakedisc::faults().failingReads = {6, 7, 8};
        StartBatch(host);
        fakedisc::faults() = fakedisc::Faults{};

        ASSERT_EQ(host.reports.size(), 1u);
        const BatchReport &r = host.reports[0];
        EXPECT_EQ(r.mp3, mp3);
        ASSERT_EQ(r.toc.tracks.size(), 3u);
        EXPECT_EQ(r.toc.leadOut, 130);
        ASSERT_EQ(r.tracks.size(), 3u);
        const std::pair<int32_t, int32_t> ranges[] = {{0, 60}, {60, 100}, {100, 130}};
        for (int t = 0; t < 2; ++t) {
            const TrackReport &track = r.tracks[t];
            const QByteArray audio = fakeAudio(ranges[t].first, ranges[t].second);
            EXPECT_EQ(track.outcome, TrackReport::Outcome::Ripped) << t;
            EXPECT_TRUE(track.sums.complete) << t;
            EXPECT_EQ(track.sums.crc32, ::crc32(0, reinterpret_cast<const Bytef *>(audio.constData()),
                                                static_cast<uInt>(audio.size())))
                << t;
            EXPECT_EQ(track.startBlock, ranges[t].first);
            EXPECT_EQ(track.endBlock, ranges[t].second);
        }
        // The middle track is neither the first nor the last: every word counts.
        EXPECT_EQ(r.tracks[1].sums.v1, v1Of(fakeAudio(60, 100)));
        const TrackReport &cut = r.tracks[2];
        EXPECT_EQ(cut.outcome, TrackReport::Outcome::Failed);
        EXPECT_FALSE(cut.sums.complete);
        EXPECT_EQ(cut.retries, 2);
        ASSERT_FALSE(host.messages.empty());
        EXPECT_EQ(cut.problem, host.messages.back().text);
    }
}

// A track that Stop cut short is reported as stopped, not as ripped.
TEST_F(StartBatchTest, ReportTellsAStoppedTrackFromARippedOne)
{
    host.mp3 = true;
    host.onPump = [](int pump) {
        if (pump == 1)
            StopBatch();
    };
    StartBatch(host);
    ASSERT_EQ(host.reports.size(), 1u);
    ASSERT_EQ(host.reports[0].tracks.size(), 1u);
    EXPECT_EQ(host.reports[0].tracks[0].outcome, TrackReport::Outcome::Stopped);
    EXPECT_FALSE(host.reports[0].tracks[0].sums.complete);
}

// The audio of the fake disc's blocks [0, 130) as a drive with this read
// offset correction gives it, for blocks [start, end): samples from beyond
// the disc's audio are silence.
QByteArray correctedAudio(int32_t start, int32_t end, int32_t correction)
{
    const QByteArray disc = fakeAudio(0, 130);
    QByteArray out;
    for (qsizetype at = qsizetype{start} * 2352 + qsizetype{correction} * 4; out.size() < (end - start) * 2352;
         at += 4)
        out += at >= 0 && at + 4 <= disc.size() ? disc.mid(at, 4) : QByteArray(4, '\0');
    return out;
}

// A drive that gives its audio a few samples off: every track is cut anew
// from the frames around it, across request and track boundaries, with
// silence beyond the disc's edges, and the report names the correction.
// Each track reads its frames and at most one more, each of them once.
TEST_F(StartBatchTest, ReadOffsetCorrectionShiftsTheAudioAcrossFrames)
{
    for (const int32_t correction : {6, -6, 1000, -700, 588}) {
        SCOPED_TRACE(correction);
        host.offset = correction;
        host.reports.clear();
        fakedisc::counters() = fakedisc::Counters{};
        StartBatch(host);
        int32_t framesRead = 0;
        for (const auto &read : fakedisc::counters().reads)
            framesRead += read.second;
        EXPECT_LE(framesRead, 130 + 3);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(fileBytes(out("Track 01.wav")).mid(44), correctedAudio(0, 60, correction));
        EXPECT_EQ(fileBytes(out("Track 02.wav")).mid(44), correctedAudio(60, 100, correction));
        EXPECT_EQ(fileBytes(out("Track 03.wav")).mid(44), correctedAudio(100, 130, correction));
        ASSERT_EQ(host.reports.size(), 1u);
        EXPECT_EQ(host.reports[0].readOffset, correction);
    }
}

// Each track ripped whole beside its neighbours gets its checksums at every
// offset, from the frames of those neighbours and silence beyond the disc,
// without a read of its own: what it gives at offset o is what a drive
// corrected by o more gives as ripped.
TEST_F(StartBatchTest, OffsetScanComesFromTheNeighbouringTracks)
{
    // A real drive's audio: an image is exact and gets no scan.
    fakedisc::Disc disc;
    disc.trackStarts = {0, 60, 100};
    disc.leadOut = 130;
    disc.realDrive = true;
    fakedisc::install({disc});
    SelectDrive(0);
    const int32_t readsAlone = [&] {
        StartBatch(host);
        return fakedisc::counters().readCalls;
    }();
    EXPECT_EQ(readsAlone, 7); // no read beyond the tracks' own requests
    ASSERT_EQ(host.reports.size(), 1u);
    const BatchReport scanned = host.reports[0];
    for (const TrackReport &t : scanned.tracks) {
        ASSERT_TRUE(t.offsets.complete) << t.position;
        EXPECT_EQ(t.offsets.v1At(0), t.sums.v1) << t.position;
    }
    for (const int32_t o : {6, -6, 1000}) {
        host.offset = o;
        host.reports.clear();
        StartBatch(host);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(scanned.tracks[k].offsets.v1At(o), host.reports[0].tracks[k].sums.v1) << o << " " << k;
    }

    // An image is not scanned at all.
    openFakeDisc({0, 60, 100}, 130);
    host.offset = 0;
    host.reports.clear();
    StartBatch(host);
    EXPECT_FALSE(host.reports[0].tracks[1].offsets.complete);
    fakedisc::install({disc});
    SelectDrive(0);

    // A track alone has no neighbour to take its margins from.
    host.offset = 0;
    host.reports.clear();
    host.tracks[0].ticked = false;
    host.tracks[2].ticked = false;
    StartBatch(host);
    ASSERT_EQ(host.reports[0].tracks.size(), 1u);
    EXPECT_FALSE(host.reports[0].tracks[0].offsets.complete);
}

// A mixed-mode disc starts with its data track: one message for it, no file
// of noise, and the audio tracks after it are ripped.
TEST_F(StartBatchTest, DataTrackGivesAMessageAndNoFileAndTheBatchGoesOn)
{
    fakedisc::Disc disc;
    disc.trackStarts = {0, 60, 100};
    disc.leadOut = 130;
    disc.dataTracks = {1};
    fakedisc::install({disc});
    SelectDrive(0);
    for (const bool mp3 : {false, true}) {
        host.mp3 = mp3;
        host.messages.clear();
        StartBatch(host);
        const QString ext = mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav");
        EXPECT_FALSE(QFileInfo::exists(out("Track 01" + ext)));
        ASSERT_EQ(host.messages.size(), 1u) << mp3;
        EXPECT_EQ(host.messages[0].text,
                  QStringLiteral("\"Track 01\" is a data track, not audio, so no file was made for it."));
        EXPECT_TRUE(QFileInfo::exists(out("Track 02" + ext)));
        EXPECT_TRUE(QFileInfo::exists(out("Track 03" + ext)));
    }
    EXPECT_EQ(fileBytes(out("Track 02.wav")).mid(44), fakeAudio(60, 100));
}

// A name is the name of a file directly in the output folder, whatever it
// holds: nothing is made or changed beside or above the folder.
TEST_F(StartBatchTest, NamesNeverLeadOutOfTheFolder)
{
    const QString beside = QFileInfo(host.folder).absolutePath();
    const QString climb = QStringLiteral("../../../../../../../../..") + beside + QStringLiteral("/escaped");
    struct Case {
        QString name;
        QString file;
    };
    const Case cases[] = {
        {QStringLiteral("../escaped"), QStringLiteral(".._escaped.wav")},
        {climb, QString(climb).replace(QLatin1Char('/'), QLatin1Char('_')) + QStringLiteral(".wav")},
        {QStringLiteral("a/b"), QStringLiteral("a_b.wav")},
        {QStringLiteral("."), QStringLiteral("_.wav")},
        {QStringLiteral(".."), QStringLiteral("__.wav")},
        {QStringLiteral("cut") + QChar(0) + QStringLiteral("here"), QStringLiteral("cut_here.wav")},
    };
    const QString users = beside + QStringLiteral("/escaped.wav");
    {
        QFile f(users);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own");
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        host.tracks = {{c.name}, {"Track 02", false}, {"Track 03", false}};
        host.messages.clear();
        StartBatch(host);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(fileBytes(out(c.file)).mid(44), fakeAudio(0, 60));
    }
    EXPECT_EQ(fileBytes(users), QByteArray("the user's own"));
    EXPECT_EQ(QDir(beside).entryList(QDir::Files), QStringList{QStringLiteral("escaped.wav")});
    QFile::remove(users);
}

// Each MP3 track gets the tag of the names the window holds as it starts;
// the file's name has what no volume holds mapped, the tag has the text
// as it is. WAV files get no tag and are asked for none.
TEST_F(StartBatchTest, Mp3TracksAreTaggedWithTheNamesAsEachStarts)
{
    host.tracks = {{"01 AC/DC: Live?"}, {"Track 02", false}, {"03 Third"}};
    std::vector<int> asked;
    host.tags = [&](int position) {
        asked.push_back(position);
        TrackTags t;
        t.title = position == 0 ? QStringLiteral("AC/DC: Live?") : QStringLiteral("Third");
        t.trackNumber = position + 1;
        t.trackTotal = 3;
        return t;
    };
    host.mp3 = true;
    // Renamed while the first track rips: the second ticked track's tag
    // has the new name.
    host.onPump = [&](int pump) {
        if (pump == 1)
            host.tags = [inner = host.tags](int position) {
                TrackTags t = inner(position);
                if (position == 2)
                    t.title = QStringLiteral("Renamed");
                return t;
            };
    };
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(asked, std::vector<int>({0, 2}));

    const QByteArray first = fileBytes(out("01 AC_DC_ Live_.mp3"));
    TrackTags expected;
    expected.title = QStringLiteral("AC/DC: Live?");
    expected.trackNumber = 1;
    expected.trackTotal = 3;
    const QByteArray tag = renderId3v2Tag(expected);
    EXPECT_TRUE(first.startsWith(tag));
    EXPECT_TRUE(first.contains("AC/DC: Live?"));
    const QByteArray third = fileBytes(out("03 Third.mp3"));
    EXPECT_TRUE(third.startsWith("ID3\x04"));
    EXPECT_TRUE(third.contains("Renamed"));

    host.mp3 = false;
    host.onPump = nullptr;
    const int before = host.tagRequests;
    StartBatch(host);
    EXPECT_EQ(host.tagRequests, before);
    EXPECT_EQ(fileBytes(out("01 AC_DC_ Live_.wav")).mid(44), fakeAudio(0, 60));
    EXPECT_EQ(fileBytes(out("01 AC_DC_ Live_.wav")).size(), 44 + 60 * 2352);
}

// With no names of the window's own, the tag holds the entry's text as the
// title and its place as the number.
TEST_F(StartBatchTest, WithoutNamesTheTagHoldsTheEntryAndItsNumber)
{
    host.tracks = {{"Track 01", false}, {"Track 02"}, {"Track 03", false}};
    host.mp3 = true;
    StartBatch(host);
    TrackTags expected;
    expected.title = QStringLiteral("Track 02");
    expected.trackNumber = 2;
    EXPECT_TRUE(fileBytes(out("Track 02.mp3")).startsWith(renderId3v2Tag(expected)));
}

// Two ticked entries of one file name: the second would overwrite the
// first. One message names them, and nothing is read or written.
TEST_F(StartBatchTest, TickedTracksOfOneNameAreNamedAndNothingIsRipped)
{
    host.tracks = {{"Same"}, {"Same"}, {"a/b"}, {"a_b"}};
    host.tracks.push_back({"Same", false}); // not ticked: no clash
    openFakeDisc({0, 60, 100, 110, 120}, 130);
    StartBatch(host);

    ASSERT_EQ(host.messages.size(), 1u);
    const QString &text = host.messages[0].text;
    EXPECT_TRUE(text.contains(QStringLiteral("\"%1\": entries 1, 2").arg(out("Same.wav")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"%1\": entries 3, 4").arg(out("a_b.wav")))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("5")));
    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_TRUE(QDir(host.folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(host.titles.isEmpty());

    // Told apart, they rip; a file from that earlier batch is replaced.
    host.tracks[1].text = QStringLiteral("Other");
    host.tracks[3].text = QStringLiteral("c");
    host.messages.clear();
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());
    StartBatch(host);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(fileBytes(out("Same.wav")).mid(44), fakeAudio(0, 60));
    EXPECT_EQ(fileBytes(out("Other.wav")).mid(44), fakeAudio(60, 100));
}

// A name changed while the batch runs can lead to the file that an earlier
// track of the batch wrote: that track's file is kept, and the later one is
// refused with a message.
TEST_F(StartBatchTest, NoTrackReplacesTheFileOfAnEarlierTrackOfItsBatch)
{
    host.onPump = [this](int pump) {
        if (pump == 1)
            host.tracks[1].text = QStringLiteral("Track 01");
    };
    StartBatch(host);

    EXPECT_EQ(fileBytes(out("Track 01.wav")).mid(44), fakeAudio(0, 60));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(out("Track 01.wav")));
    EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("earlier track")));
    EXPECT_EQ(fileBytes(out("Track 03.wav")).mid(44), fakeAudio(100, 130));
}

// Audio hidden before track 1 of a cue and of a toc image is ripped as
// "Track 00", bit for bit; a pregap of silence stays unlisted.
TEST_F(StartBatchTest, AudioHiddenBeforeTrackOneIsRippedAsTrack00)
{
    const QString dir = host.folder;
    // 30 frames before track 1, then tracks of 45 and 25, little-endian.
    QByteArray disc(100 * 2352, '\0');
    uint32_t x = 7;
    for (char &c : disc) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>((x >> 24) | 1);
    }
    QFile bin(dir + QStringLiteral("/disc.bin"));
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    bin.write(disc);
    bin.close();
    auto writeText = [&dir](const char *name, const char *text) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    writeText("index00.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n"
                             "    INDEX 01 00:00:30\n  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    writeText("start.toc", "CD_DA\nTRACK AUDIO\nFILE \"disc.bin\" SWAP 0 00:01:00\nSTART 00:00:30\n"
                           "TRACK AUDIO\nFILE \"disc.bin\" SWAP 00:01:00\n");
    writeText("silence.toc", "CD_DA\nTRACK AUDIO\nSILENCE 00:00:30\nFILE \"disc.bin\" SWAP 00:00:30 00:00:45\n"
                             "START 00:00:30\nTRACK AUDIO\nFILE \"disc.bin\" SWAP 00:01:00\n");
    struct Image {
        const char *name;
        QStringList names;
        std::vector<QByteArray> audio;
    };
    const Image images[] = {
        {"index00.cue", {"Track 00", "Track 01", "Track 02"}, {disc.left(30 * 2352), disc.mid(30 * 2352, 45 * 2352), disc.mid(75 * 2352)}},
        {"start.toc", {"Track 00", "Track 01", "Track 02"}, {disc.left(30 * 2352), disc.mid(30 * 2352, 45 * 2352), disc.mid(75 * 2352)}},
        {"silence.toc", {"Track 01", "Track 02"}, {disc.mid(30 * 2352, 45 * 2352), disc.mid(75 * 2352)}},
    };
    for (const Image &image : images) {
        SCOPED_TRACE(image.name);
        setenv("TAVREL_CD_IMAGES", (dir + QLatin1Char('/') + QLatin1String(image.name)).toLocal8Bit().constData(), 1);
        fakedisc::uninstall();
        const QStringList names = SelectDrive(ListDrives().indexOf(QStringLiteral("Image ") + image.name));
        ASSERT_EQ(names, image.names);
        host.folder = dir + QLatin1Char('/') + QLatin1String(image.name) + QStringLiteral(".out");
        QDir().mkpath(host.folder);
        host.tracks.clear();
        for (const QString &name : names)
            host.tracks.push_back({name});
        StartBatch(host);
        EXPECT_TRUE(host.messages.empty());
        for (size_t k = 0; k < image.audio.size(); ++k)
            EXPECT_TRUE(fileBytes(out(names[static_cast<int>(k)] + QStringLiteral(".wav"))).mid(44) == image.audio[k])
                << names[static_cast<int>(k)].toStdString();
        CloseDrive();
    }
    setenv("TAVREL_CD_IMAGES", "", 1);
}

TEST_F(StartBatchTest, FolderWithAndWithoutClosingSeparatorGiveTheSameName)
{
    const QString base = host.folder;
    for (const QString &folder : {base, base + QLatin1Char('/')}) {
        host.folder = folder;
        host.progress.clear();
        host.tracks = {{"Track 01"}, {"Track 02", false}, {"Track 03", false}};
        StartBatch(host);
        ASSERT_FALSE(host.progress.empty());
        EXPECT_EQ(host.progress[0].status,
                  QStringLiteral("Recording ") + base + QStringLiteral("/Track 01.wav"));
    }
}

TEST_F(StartBatchTest, NothingTickedStillSetsTheClosingTitle)
{
    for (TrackEntry &t : host.tracks)
        t.ticked = false;
    StartBatch(host);

    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

TEST_F(StartBatchTest, StopWhileIdleHasNoLastingEffect)
{
    StopBatch();
    StartBatch(host);

    EXPECT_TRUE(QFileInfo::exists(out("Track 03.wav")));
}

TEST_F(StartBatchTest, StopDuringAWavTrackLetsItFinishAndRipsNoMore)
{
    host.onPump = [](int pump) {
        if (pump == 1)
            StopBatch();
    };
    StartBatch(host);

    EXPECT_EQ(fileBytes(out("Track 01.wav")).size(), 44 + 60 * 2352);
    EXPECT_FALSE(QFileInfo::exists(out("Track 02.wav")));
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

TEST_F(StartBatchTest, StopDuringAnMp3TrackCutsItShortAndRipsNoMore)
{
    host.mp3 = true;
    host.onPump = [](int pump) {
        if (pump == 1)
            StopBatch();
    };
    StartBatch(host);

    // Requests 1 and 2 of the first track's three.
    EXPECT_EQ(fakedisc::counters().readCalls, 2);
    EXPECT_TRUE(QFileInfo::exists(out("Track 01.mp3")));
    EXPECT_FALSE(QFileInfo::exists(out("Track 02.mp3")));
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

// The window went away: whatever the format, the track ends before its next
// request and no other track starts. Stop's flag stays as it was.
TEST_F(StartBatchTest, AbandonEndsTheTrackAtItsNextRequestAndTheBatch)
{
    for (const bool mp3 : {false, true}) {
        SCOPED_TRACE(mp3 ? "MP3" : "WAV");
        host.mp3 = mp3;
        host.titles.clear();
        host.pumps = 0;
        fakedisc::counters() = fakedisc::Counters{};
        host.onPump = [](int pump) {
            if (pump == 1)
                AbandonBatch();
        };
        StartBatch(host);

        EXPECT_EQ(fakedisc::counters().readCalls, 1);
        const QString ext = mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav");
        const QByteArray first = mp3 ? behindTag(fileBytes(out("Track 01" + ext))) : fileBytes(out("Track 01" + ext));
        if (mp3) {
            ASSERT_GT(first.size(), 4);
            EXPECT_EQ(static_cast<uint8_t>(first[0]), 0xFF);
        } else {
            ASSERT_EQ(first.size(), 44 + 26 * 2352);
            EXPECT_EQ(littleEndian32(first, 40), 26 * 2352);
        }
        EXPECT_FALSE(QFileInfo::exists(out("Track 02" + ext)));
        EXPECT_TRUE(host.messages.empty());
        EXPECT_FALSE(CancelRequested);
        EXPECT_FALSE(batchRunning());
    }
    // The next batch starts afresh.
    host.onPump = nullptr;
    host.mp3 = false;
    StartBatch(host);
    EXPECT_EQ(fileBytes(out("Track 03.wav")).size(), 44 + 30 * 2352);
}

// Over 913,045 frames a WAV header cannot state the audio. Such a track is
// named in a message and skipped, and the batch goes on.
TEST_F(StartBatchTest, WavTrackOverTwoGibibytesIsReportedAndTheBatchGoesOn)
{
    openFakeDisc({0, 913046}, 913046 + 40);
    host.tracks = {{"Track 01"}, {"Track 02"}};
    StartBatch(host);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(out("Track 01.wav")))
        << host.messages[0].text.toStdString();
    EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("at most 2 GiB")));
    EXPECT_FALSE(QFileInfo::exists(out("Track 01.wav")));
    EXPECT_EQ(fileBytes(out("Track 02.wav")).mid(44), fakeAudio(913046, 913046 + 40));
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

TEST_F(StartBatchTest, EncoderRefusingEveryTrackShowsOneMessageEach)
{
    host.mp3 = true;
    host.bitrate = QString(); // bitrate 0: no MPEG-1 Layer III rate
    StartBatch(host);

    ASSERT_EQ(host.messages.size(), 3u);
    for (const MessageRecord &m : host.messages) {
        EXPECT_EQ(m.text, QStringLiteral("Napačni parametri formata"));
        EXPECT_EQ(m.title, QStringLiteral("Kritična napaka..."));
    }
    EXPECT_EQ(fakedisc::counters().readCalls, 0);
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

TEST_F(StartBatchTest, SecondStartDuringABatchIsIgnored)
{
    host.onPump = [this](int) {
        EXPECT_TRUE(batchRunning());
        StartBatch(host);
    };
    StartBatch(host);

    // 60 + 40 + 30 frames in 3 + 2 + 2 requests, read once each.
    EXPECT_EQ(fakedisc::counters().readCalls, 7);
    EXPECT_EQ(host.titles, QStringList{closingTitle});
    EXPECT_FALSE(batchRunning());
}

TEST_F(StartBatchTest, SwitchToMp3DuringABatchRipsWithTheChosenSettings)
{
    host.onPump = [this](int) { host.mp3 = true; };
    StartBatch(host);

    EXPECT_TRUE(QFileInfo::exists(out("Track 01.wav")));
    EXPECT_TRUE(host.messages.empty());
    const QByteArray mp3 = behindTag(fileBytes(out("Track 02.mp3")));
    ASSERT_GT(mp3.size(), 4);
    EXPECT_EQ(static_cast<uint8_t>(mp3[0]), 0xFF);
}

TEST_F(StartBatchTest, FileThatCannotBeCreatedIsReportedAndTheBatchGoesOn)
{
    // Longer than a file name may be.
    host.tracks[0].text = QString(300, QLatin1Char('x'));
    StartBatch(host);

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(out(QString(300, QLatin1Char('x')) + ".wav")));
    EXPECT_TRUE(QFileInfo::exists(out("Track 02.wav")));
    EXPECT_TRUE(QFileInfo::exists(out("Track 03.wav")));
    // The first track was never read: 2 + 2 requests.
    EXPECT_EQ(fakedisc::counters().readCalls, 4);
}

// A full disk fails every track after the one it filled on: that track's
// one message says so and no later track is tried, so the user gets one
// message rather than one for each track left.
TEST_F(StartBatchTest, FullDiskEndsTheBatchWithOneMessage)
{
    struct Case {
        bool mp3;
        int64_t room;
    };
    // WAV: the first track whole, the disk full 10 frames into the second.
    // MP3: full a little way into the first track.
    for (const Case c : {Case{false, 44 + 60 * 2352 + 44 + 10 * 2352}, Case{true, 1500}}) {
        SCOPED_TRACE(c.mp3);
        host.folder = scratchFolder();
        host.messages.clear();
        host.titles.clear();
        host.mp3 = c.mp3;
        fileiofaults::faults().bytesUntilFull = c.room;
        StartBatch(host);
        fileiofaults::faults() = {};

        const QString ext = c.mp3 ? QStringLiteral(".mp3") : QStringLiteral(".wav");
        const QString filled = out((c.mp3 ? QStringLiteral("Track 01") : QStringLiteral("Track 02")) + ext);
        ASSERT_EQ(host.messages.size(), 1u);
        const QString text = host.messages[0].text;
        EXPECT_TRUE(text.contains(filled)) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("is full, so no further track is ripped"))) << text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("Track 03") + ext)));
        EXPECT_EQ(host.titles, QStringList{closingTitle});

        // The next batch, with room again, rips every track.
        host.messages.clear();
        StartBatch(host);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(QFileInfo::exists(out(QStringLiteral("Track 03") + ext)));
    }
}

// MP3 tracks overlap: the next is read while the one before still encodes.
// The window still sees each track's reports and messages before any of the
// next one's: here the second track's file cannot be made.
TEST_F(StartBatchTest, Mp3TracksInFlightReportAndTellInTheOrderOfTheTracks)
{
    class OrderHost : public RecordingHost {
    public:
        void ChangeProgress(const QString &status, float curVal, float totVal) override
        {
            RecordingHost::ChangeProgress(status, curVal, totVal);
            events.append(status.section('/', -1) + ' ' + QString::number(curVal));
        }
        void showMessage(const QString &text, const QString &title, MessageIcon icon) override
        {
            RecordingHost::showMessage(text, title, icon);
            events.append(QStringLiteral("message"));
        }
        QStringList events;
    } ordered;
    ordered.folder = host.folder;
    ordered.program = host.program;
    ordered.mp3 = true;
    ordered.tracks = {{"Track 01"}, {QString(300, QLatin1Char('x'))}, {"Track 03"}};
    StartBatch(ordered);

    EXPECT_EQ(ordered.events, QStringList({"Track 01.mp3 26", "Track 01.mp3 52", "Track 01.mp3 60", "message",
                                           "Track 03.mp3 26", "Track 03.mp3 30"}));
    ASSERT_EQ(ordered.messages.size(), 1u);
    EXPECT_TRUE(ordered.messages[0].text.contains(QString(300, QLatin1Char('x'))));
}

// The disk fills while the first MP3 track still writes and the second is
// already being read: the batch ends as if in turn. The second track's file
// is not left behind, and the report knows only the first track.
TEST_F(StartBatchTest, FullDiskBehindAnMp3TrackLeavesNoFileOfTheNext)
{
    host.mp3 = true;
    // The tag and about the first request of the first track.
    fileiofaults::faults().bytesUntilFull = 8000;
    StartBatch(host);
    fileiofaults::faults() = {};

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_TRUE(host.messages[0].text.contains(out("Track 01.mp3"))) << host.messages[0].text.toStdString();
    EXPECT_TRUE(host.messages[0].text.contains(QStringLiteral("is full, so no further track is ripped")));
    EXPECT_FALSE(QFileInfo::exists(out("Track 02.mp3")));
    EXPECT_FALSE(QFileInfo::exists(out("Track 03.mp3")));
    ASSERT_EQ(host.reports.size(), 1u);
    ASSERT_EQ(host.reports[0].tracks.size(), 1u);
    EXPECT_EQ(host.reports[0].tracks[0].outcome, TrackReport::Outcome::Failed);
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

TEST_F(StartBatchTest, ErrorReportLeavingAWavTrackEndsOnlyThatTrack)
{
    host.onPump = [](int pump) {
        if (pump == 1)
            throw ErrorReport::overflow();
    };
    StartBatch(host);

    EXPECT_EQ(fileBytes(out("Track 02.wav")).mid(44), fakeAudio(60, 100));
    EXPECT_TRUE(QFileInfo::exists(out("Track 03.wav")));
    EXPECT_EQ(host.titles, QStringList{closingTitle});
    EXPECT_FALSE(batchRunning());
}

TEST_F(StartBatchTest, PositionPastTheTableIsSkipped)
{
    host.tracks.resize(101, TrackEntry{"x"});
    for (int i = 0; i < 99; ++i)
        host.tracks[i].ticked = false;
    host.tracks[99].text = QStringLiteral("Track 100");
    host.tracks[100].text = QStringLiteral("Track 101");
    StartBatch(host);

    EXPECT_FALSE(QFileInfo::exists(out("Track 100.wav")));
    EXPECT_FALSE(QFileInfo::exists(out("Track 101.wav")));
    EXPECT_EQ(host.titles, QStringList{closingTitle});
}

} // namespace
