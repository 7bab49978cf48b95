#include "drive/modakrip32.h"

#include "common/errorreport.h"
#include "support/fakedisc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

fakedisc::Disc discWith(std::vector<int32_t> starts, int32_t leadOut, std::string id = "FAKE DRIVE 1.0")
{
    fakedisc::Disc d;
    d.idText = std::move(id);
    d.trackStarts = std::move(starts);
    d.leadOut = leadOut;
    return d;
}

QStringList trackNames(int count)
{
    QStringList names;
    for (int n = 1; n <= count; ++n)
        names << QString("Track %1").arg(n, 2, 10, QChar('0'));
    return names;
}

int32_t errorNumberOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const ErrorReport &e) {
        return e.number();
    }
    return 0;
}

class ModAKRip32Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As at program start.
        CurrentDrive = 0;
        std::memset(&TrackTable, 0, sizeof TrackTable);
    }
    void TearDown() override { fakedisc::uninstall(); }
};

TEST_F(ModAKRip32Test, ListDrivesGivesOneEntryMoreThanTheAdapterCount)
{
    struct Case {
        int discs;
        int32_t adapters;
        QStringList expected;
    };
    const Case cases[] = {
        {1, 0, {"D0"}},          // no adapter: still record 0
        {1, 1, {"D0", ""}},      // the record behind the drive is empty
        {3, 2, {"D0", "D1", "D2"}},
        // Nine adapters: no record past the eighth is asked for.
        {9, 9, {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.adapters);
        std::vector<fakedisc::Disc> discs;
        for (int i = 0; i < c.discs; ++i)
            discs.push_back(discWith({0}, 100, "D" + std::to_string(i)));
        fakedisc::install(discs, c.adapters);
        EXPECT_EQ(ListDrives(), c.expected);
    }
}

TEST_F(ModAKRip32Test, EmptyEntryOpensWithTheAllZeroAddressAndFails)
{
    fakedisc::install({discWith({0, 500}, 900)}, 1);
    ASSERT_EQ(ListDrives().size(), 2);
    EXPECT_TRUE(SelectDrive(1).isEmpty());
    const HandleRequest &r = fakedisc::counters().lastHandleRequest;
    EXPECT_EQ(r.RecordSize, 12);
    EXPECT_EQ(r.Version, 1);
    EXPECT_EQ(r.HostAdapter, 0);
    EXPECT_EQ(r.Target, 0);
    EXPECT_EQ(r.Lun, 0);
    EXPECT_EQ(CurrentDrive, 0);
    EXPECT_EQ(fakedisc::counters().tocCalls, 0);
}

TEST_F(ModAKRip32Test, HandleRequestCarriesTheRecordsAddress)
{
    fakedisc::install({discWith({0}, 10), discWith({0}, 10), discWith({0, 150}, 300)});
    EXPECT_EQ(SelectDrive(2), trackNames(2));
    const uint8_t expected[12] = {12, 1, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&fakedisc::counters().lastHandleRequest, expected, 12), 0);
    EXPECT_GE(CurrentDrive, 1);
    EXPECT_LE(CurrentDrive, 255);
    EXPECT_EQ(fakedisc::counters().modifyCalls, 1);
}

TEST_F(ModAKRip32Test, EachChoiceClosesTheDriveBeforeAndTheFirstClosesZero)
{
    fakedisc::install({discWith({0, 1000}, 2000)});
    EXPECT_EQ(SelectDrive(0), trackNames(2));
    const int32_t first = CurrentDrive;
    // The same entry again still closes and opens.
    EXPECT_EQ(SelectDrive(0), trackNames(2));
    EXPECT_EQ(fakedisc::counters().closedHandles, (std::vector<int32_t>{0, first}));
    EXPECT_EQ(fakedisc::counters().handleCalls, 2);
}

TEST_F(ModAKRip32Test, UnreadTableGivesNoNamesAndLeavesTheDriveOpen)
{
    fakedisc::install({discWith({0, 1000}, 2000)});
    fakedisc::faults().failReadToc = true;
    EXPECT_TRUE(SelectDrive(0).isEmpty());
    const int32_t open = CurrentDrive;
    EXPECT_NE(open, 0);
    EXPECT_TRUE(fakedisc::counters().closedHandles == std::vector<int32_t>{0});

    fakedisc::faults().failReadToc = false;
    EXPECT_EQ(SelectDrive(0), trackNames(2));
    EXPECT_EQ(fakedisc::counters().closedHandles, (std::vector<int32_t>{0, open}));
}

TEST_F(ModAKRip32Test, NoHandleMeansNoFurtherCalls)
{
    fakedisc::install({discWith({0, 1000}, 2000)});
    fakedisc::faults().failGetHandle = true;
    EXPECT_TRUE(SelectDrive(0).isEmpty());
    EXPECT_EQ(CurrentDrive, 0);
    EXPECT_EQ(fakedisc::counters().handleCalls, 1);
    EXPECT_EQ(fakedisc::counters().modifyCalls, 0);
    EXPECT_EQ(fakedisc::counters().tocCalls, 0);
    EXPECT_EQ(AspiErrorText(),
              "The ha:tgt:lun values passed to GetCDHandle do not refer to a CD-ROM device.");
}

TEST_F(ModAKRip32Test, IndexOutsideTheCatalogueEndsTheChoiceLikeAFailedOpen)
{
    fakedisc::install({discWith({0, 1000}, 2000)});
    for (const int32_t index : {-1, 8}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(errorNumberOf([&] { GetDriveRecord(index); }), ErrorNumber::SubscriptOutOfRange);
        EXPECT_TRUE(SelectDrive(index).isEmpty());
    }
    EXPECT_EQ(fakedisc::counters().handleCalls, 0);
    EXPECT_EQ(fakedisc::counters().closedHandles.size(), 2u);
    EXPECT_EQ(GetDriveRecord(7).IdText[0], 0);
}

// The names are the table's; what the disc tells of itself comes
// from the drive open now, and nothing once no drive is.
TEST_F(ModAKRip32Test, DiscInfoComesFromTheOpenDrive)
{
    fakedisc::Disc told = discWith({0, 100}, 200, "TOLD");
    told.info.catalogue = "0123456789012";
    told.info.text.title = "Album";
    told.info.tracks = {{1, "USABC9900001", false, {"One", "Band", ""}}, {2, "", false, {"Two", "", ""}}};
    fakedisc::install({told, discWith({0}, 50, "BARE")});
    EXPECT_TRUE(CurrentDiscInfo().tracks.empty()) << "no drive is open yet";

    EXPECT_EQ(SelectDrive(0), trackNames(2));
    const cdaudio::DiscInfo info = CurrentDiscInfo();
    EXPECT_EQ(info.catalogue, "0123456789012");
    EXPECT_EQ(info.text.title, "Album");
    ASSERT_EQ(info.tracks.size(), 2u);
    EXPECT_EQ(info.tracks[0].text.title, "One");
    EXPECT_EQ(info.tracks[0].isrc, "USABC9900001");

    EXPECT_EQ(SelectDrive(1), trackNames(1));
    EXPECT_TRUE(CurrentDiscInfo().tracks.empty());
    EXPECT_EQ(CurrentDiscInfo().text.title, "");
}

TEST_F(ModAKRip32Test, TwelveTracksAreNamedWithTwoDigits)
{
    std::vector<int32_t> starts;
    for (int t = 0; t < 12; ++t)
        starts.push_back(t * 1000);
    fakedisc::install({discWith(starts, 12000)});
    const QStringList names = SelectDrive(0);
    EXPECT_EQ(names, trackNames(12));
    EXPECT_EQ(names[8], "Track 09");
    EXPECT_EQ(names[9], "Track 10");
    EXPECT_EQ(TocAddressToLba(TrackTable.Entries[12].Address), 12000);
    EXPECT_EQ(TocAddressToLba(TrackTable.Entries[13].Address), 0);
}

TEST_F(ModAKRip32Test, NinetyNineTracksEndTheScanAtTheLastEntry)
{
    std::vector<int32_t> starts;
    for (int t = 0; t < 99; ++t)
        starts.push_back(t * 100);
    fakedisc::install({discWith(starts, 9900)});
    const QStringList names = SelectDrive(0);
    ASSERT_EQ(names.size(), 99);
    EXPECT_EQ(names.back(), "Track 99");
}

TEST_F(ModAKRip32Test, AddressWithTheTopBitSetCountsAsATrack)
{
    // -5 is 0xFFFFFFFB in the table: too large for the block number.
    fakedisc::install({discWith({0, 1000, -5, 3000}, 4000)});
    EXPECT_EQ(SelectDrive(0), trackNames(4));
}

// Each layout is selected in turn, so nothing of one disc's sessions may
// stay behind for the next.
TEST_F(ModAKRip32Test, OnlyTheAudioTrackClosingTheFirstSessionEndsAtItsLeadOut)
{
    struct Case {
        const char *what;
        std::vector<int32_t> starts;
        int32_t leadOut, lastSession;
        std::vector<int32_t> ends; // TrackEndLba of entries 1, 2, ...
    } cases[] = {
        {"one session", {0, 1000, 2000}, 3000, 0, {1000, 2000, 3000}},
        {"audio, audio, data session", {0, 1000, 13400}, 14000, 13400, {1000, 2000, 14000}},
        {"audio, two data tracks", {0, 12000, 13000}, 14000, 12000, {600, 13000, 14000}},
        {"later session too close for the gap", {0, 1000, 5000}, 6000, 5000, {1000, 5000, 6000}},
        {"one session again", {0, 1000, 13400}, 14000, 0, {1000, 13400, 14000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fakedisc::Disc disc = discWith(c.starts, c.leadOut);
        disc.lastSessionStart = c.lastSession;
        fakedisc::install({disc});
        ASSERT_EQ(SelectDrive(0).size(), static_cast<int>(c.starts.size()));
        for (size_t k = 0; k < c.ends.size(); ++k)
            EXPECT_EQ(TrackEndLba(static_cast<int>(k) + 1), c.ends[k]) << "entry " << k + 1;
    }

    // A table that was not read leaves no session layout behind.
    fakedisc::Disc disc = discWith({0, 1000, 13400}, 14000);
    disc.lastSessionStart = 13400;
    fakedisc::install({disc});
    SelectDrive(0);
    EXPECT_EQ(DiscSessions.FirstLeadOut, 2000);
    fakedisc::faults().failReadToc = true;
    SelectDrive(0);
    EXPECT_EQ(DiscSessions.LastSessionStart, 0);
    EXPECT_EQ(DiscSessions.FirstLeadOut, 0);
}

TEST_F(ModAKRip32Test, TocAddressToLbaReadsBigEndianAndRefusesTheTopBit)
{
    struct Case {
        uint8_t bytes[4];
        int32_t lba;
    };
    const Case held[] = {
        {{0, 0, 0, 0}, 0},
        {{0, 0, 1, 2}, 258},
        {{0x01, 0x02, 0x03, 0x04}, 0x01020304},
        {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},
    };
    for (const Case &c : held)
        EXPECT_EQ(TocAddressToLba(c.bytes), c.lba);
    for (const uint8_t top : {0x80, 0xFF}) {
        const uint8_t b[4] = {top, 0, 0, 0};
        EXPECT_EQ(errorNumberOf([&] { TocAddressToLba(b); }), ErrorNumber::Overflow);
    }
}

TEST_F(ModAKRip32Test, BytesToStringSkipsZerosAndReadsLatin1)
{
    DriveRecord rec;
    std::memset(&rec, 0, sizeof rec);
    EXPECT_EQ(BytesToString(rec.IdText, sizeof rec.IdText), QString());

    const char parts[] = "HL-DT-ST\0\0DVDRAM\0GH24\xE8";
    std::memcpy(rec.IdText, parts, sizeof parts - 1);
    EXPECT_EQ(BytesToString(rec.IdText, sizeof rec.IdText), QString::fromUtf8("HL-DT-STDVDRAMGH24è"));

    // A text filling the whole field, with no zero behind it.
    std::memset(rec.IdText, 'x', sizeof rec.IdText);
    EXPECT_EQ(BytesToString(rec.IdText, sizeof rec.IdText), QString(65, 'x'));
}

TEST_F(ModAKRip32Test, IdTextWithZerosReachesTheListRunTogether)
{
    fakedisc::install({discWith({0}, 10, std::string("AB\0\0CD", 6))}, 0);
    EXPECT_EQ(ListDrives(), QStringList{"ABCD"});
}

TEST_F(ModAKRip32Test, AspiErrorTexts)
{
    struct Case {
        int32_t code;
        const char *text;
    };
    const Case cases[] = {
        {1, ""},
        {-16, ""},
        {0, "Ni napak..."},
        {-1, "Nemorem naložiti WNASPI32.DLL (95/98/NT/2000) or use SCSI passthrough (NT/2000)"},
        {-2, "Nemorem naložiti ASPI funkcijo GetASPI32SupportInfo. Zgodi se ko  ASPI manager (WNASPI32.DLL) "
             "is found, but cannot be correctly loaded by the system. Most often indicates that ASPI is "
             "improperly installed."},
        {-7, "Na tem delu CD-ROM-a je napaka."},
        {-15, "An automatic jitter adjust failed during a call to ReadCDAudioLBAEx"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AspiErrorTextOf(c.code), QString::fromUtf8(c.text)) << c.code;
    for (int32_t code = -15; code <= 0; ++code)
        EXPECT_FALSE(AspiErrorTextOf(code).isEmpty()) << code;

    fakedisc::install({discWith({0, 1000}, 2000)});
    SelectDrive(0);
    EXPECT_EQ(AspiErrorText(), "Ni napak...");
}

DriveProblem problemOf(int32_t kind, std::string file = "/discs/album.cue")
{
    DriveProblem p;
    p.kind = kind;
    p.source = "/discs/album.cue";
    p.file = std::move(file);
    return p;
}

DriveProblem atLine(int32_t kind, int32_t line, std::string text, std::string file = "/discs/album.cue")
{
    DriveProblem p = problemOf(kind, std::move(file));
    p.line = line;
    p.lineText = std::move(text);
    return p;
}

DriveProblem denied(std::string source, std::string file, bool device, std::string owner, std::string group,
                    bool groupMayRead)
{
    DriveProblem p = problemOf(CdAudioProblem::AccessDenied, std::move(file));
    p.source = std::move(source);
    p.device = device;
    p.owner = std::move(owner);
    p.group = std::move(group);
    p.groupMayRead = groupMayRead;
    return p;
}

TEST_F(ModAKRip32Test, DriveProblemsAreToldInWordsTheUserCanActOn)
{
    namespace Kind = CdAudioProblem;
    const QString image = "The disc image \"/discs/album.cue\" cannot be read.\n\n";
    DriveProblem tooMany = problemOf(Kind::TrackCount);
    tooMany.tracks = 120;
    DriveProblem damaged = problemOf(Kind::ImageDamaged);
    damaged.detail = "its footer points past the end of the file";
    DriveProblem busy = problemOf(Kind::OpenFailed, "/discs/album.bin");
    busy.systemError = EIO;
    DriveProblem noDevice = problemOf(Kind::OpenFailed, "/dev/sr1");
    noDevice.source = "/dev/sr1";
    noDevice.device = true;
    DriveProblem wave48k = problemOf(Kind::NotCdAudio, "/discs/01.wav");
    wave48k.rate = 48000;
    wave48k.bits = 16;
    wave48k.channels = 2;
    DriveProblem wave8bitMono = wave48k;
    wave8bitMono.rate = 44100;
    wave8bitMono.bits = 8;
    wave8bitMono.channels = 1;
    const QString toc = "The disc image \"/discs/album.toc\" cannot be read.\n\n";
    DriveProblem tocLine = atLine(Kind::SheetLine, 7, "START 00:99:00", "/discs/album.toc");
    tocLine.source = "/discs/album.toc";
    DriveProblem tocWhole = problemOf(Kind::NotASheet, "/discs/album.toc");
    tocWhole.source = "/discs/album.toc";
    struct Case {
        DriveProblem problem;
        QString text;
    };
    const Case cases[] = {
        {problemOf(Kind::None), ""},
        {denied("/dev/sr0", "/dev/sr0", true, "root", "cdrom", true),
         "The CD drive /dev/sr0 cannot be opened.\n\nPermission denied. To use the drive, join the group "
         "\"cdrom\" that owns it, then log in again."},
        {denied("/dev/sr0", "/dev/sr0", true, "", "", false),
         "The CD drive /dev/sr0 cannot be opened.\n\nPermission denied."},
        {noDevice, "The CD drive /dev/sr1 cannot be opened.\n\nlibcdio cannot open it as a CD drive."},
        {denied("/discs/album.cue", "/discs/album.bin", false, "ann", "audio", true),
         image + "Permission denied for its data file \"/discs/album.bin\". To use that file, join the group "
                 "\"audio\" that owns it, then log in again."},
        {denied("/discs/album.cue", "/discs/album.cue", false, "ann", "ann", false),
         image + "Permission denied. Only its owner, \"ann\", may read it."},
        {problemOf(Kind::NotFound), image + "It does not exist."},
        {problemOf(Kind::NotFound, "/discs/album.bin"), image + "Its data file \"/discs/album.bin\" does not exist."},
        {busy, image + "Its data file \"/discs/album.bin\" cannot be opened (Input/output error)."},
        {problemOf(Kind::NotASheet), image + "It is not a cue sheet."},
        {atLine(Kind::SheetLine, 5, "    INDEX 01 00:0"),
         image + "Line 5 of the cue sheet is malformed:\n\"INDEX 01 00:0\""},
        {atLine(Kind::SheetLine, 0, ""), image + "It does not follow the form of a cue sheet."},
        {atLine(Kind::FileType, 1, "FILE \"album.mp3\" MP3"),
         image + "Line 1 names a data file of a type that cannot be read; only BINARY, MOTOROLA and WAVE "
                 "can:\n\"FILE \"album.mp3\" MP3\""},
        {atLine(Kind::TrackMode, 2, "  TRACK 01 MODE1/2048"),
         image + "Line 2 is a data track, whose sectors are not audio:\n\"TRACK 01 MODE1/2048\""},
        {atLine(Kind::NoIndex, 4, "  TRACK 02 AUDIO"),
         image + "Line 4 starts a track that has no INDEX 01:\n\"TRACK 02 AUDIO\""},
        {atLine(Kind::TrackOrder, 5, "    INDEX 01 00:00:05"),
         image + "Line 5 starts a track before the start of the track before it:\n\"INDEX 01 00:00:05\""},
        {atLine(Kind::PastEnd, 5, "    INDEX 01 00:00:25", "/discs/album.bin"),
         image + "Line 5 starts a track at or past the end of its data file \"/discs/album.bin\":\n"
                 "\"INDEX 01 00:00:25\""},
        // A line of any length stays readable in a message box.
        {atLine(Kind::SheetLine, 9, "TITLE " + std::string(100, 'x')),
         image + "Line 9 of the cue sheet is malformed:\n\"TITLE " + QString(74, 'x') + "...\""},
        {problemOf(Kind::TrackCount), image + "It holds no track."},
        {tooMany, image + "It holds 120 tracks; a CD holds at most 99."},
        {problemOf(Kind::DataCut, "/discs/album.bin"), image + "Its data file \"/discs/album.bin\" is cut short."},
        {problemOf(Kind::NotCdAudio, "/discs/01.wav"),
         image + "Its data file \"/discs/01.wav\" is not a WAVE file of CD audio (44,100 Hz, 16-bit, stereo PCM)."},
        {wave48k, image + "Its data file \"/discs/01.wav\" is not a WAVE file of CD audio (44,100 Hz, 16-bit, "
                          "stereo PCM): it holds 48,000 Hz, 16-bit, stereo audio."},
        {wave8bitMono, image + "Its data file \"/discs/01.wav\" is not a WAVE file of CD audio (44,100 Hz, 16-bit, "
                               "stereo PCM): it holds 44,100 Hz, 8-bit, mono audio."},
        // A toc file says so where it breaks.
        {tocLine, toc + "Line 7 of the toc file is malformed:\n\"START 00:99:00\""},
        {tocWhole, toc + "It is not a toc file."},
        {problemOf(Kind::IsFolder), image + "It is a folder, not a disc image."},
        {problemOf(Kind::IsDevice), image + "It is a device, not a disc image."},
        {problemOf(Kind::IsPipe), image + "It is a named pipe, not a disc image."},
        {problemOf(Kind::IsPipe, "/discs/album.bin"),
         image + "Its data file \"/discs/album.bin\" is a named pipe, not a file."},
        {problemOf(Kind::NotAnImage),
         image + "libcdio cannot read it as a disc image: it is damaged, or a data file that it names is missing."},
        {problemOf(Kind::TooLong), image + "It holds more audio than a CD can address."},
        {problemOf(Kind::UnknownImageType),
         image + "Tavrel reads cue sheets (.cue), cdrdao toc files (.toc) and Nero images (.nrg), and its name "
                 "ends in none of these."},
        {damaged, image + "It is damaged: its footer points past the end of the file."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DriveProblemText(c.problem), c.text) << c.problem.kind << " " << c.problem.line;
}

// Audio before track 1 is listed first as its own track; a drive that will
// not read there, or track 1 at block 0, list nothing more. (Silence there:
// the image tests of the engine.)
TEST_F(ModAKRip32Test, SelectDriveListsAudioHiddenBeforeTrackOneAsTrack00)
{
    struct Case {
        const char *what;
        fakedisc::Disc disc;
        std::set<int> failingReads;
        QStringList names;
        int32_t hiddenEnd;
        int reads;
    };
    const Case cases[] = {
        {"hidden audio", discWith({30, 90}, 120), {}, QStringList{"Track 00"} + trackNames(2), 30, 1},
        {"a drive that refuses", discWith({30, 90}, 120), {1}, trackNames(2), 0, 1},
        {"track 1 at block 0", discWith({0, 90}, 120), {}, trackNames(2), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fakedisc::install({c.disc});
        fakedisc::faults().failingReads = c.failingReads;
        QString problem = "left over";
        EXPECT_EQ(SelectDrive(0, &problem), c.names);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(HiddenTrackEnd, c.hiddenEnd);
        EXPECT_EQ(fakedisc::counters().readCalls, c.reads);
    }
    fakedisc::uninstall();
}

// Through the whole chain: the library's reason reaches the catalogue's
// caller as words, while a drive without a disc still says nothing.
TEST_F(ModAKRip32Test, SelectDriveGivesTheReasonForAnImageButNoneForAnEmptyDrive)
{
    const std::string dir = std::string(TAVREL_TEST_TMP) + "/drive";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/lost.cue") << "FILE \"lost.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    setenv("TAVREL_CD_IMAGES", (dir + "/lost.cue").c_str(), 1);
    fakedisc::uninstall();
    const int image = ListDrives().indexOf("Image lost.cue");
    ASSERT_GE(image, 0);
    QString problem = "left over";
    EXPECT_TRUE(SelectDrive(image, &problem).isEmpty());
    EXPECT_EQ(problem, QString::fromStdString("The disc image \"" + dir + "/lost.cue\" cannot be read.\n\nIts data "
                                              "file \"" + dir + "/lost.bin\" does not exist."));
    setenv("TAVREL_CD_IMAGES", "", 1);

    fakedisc::Disc empty = discWith({0, 1000}, 2000);
    empty.present = false;
    fakedisc::install({empty, discWith({0, 1000}, 2000)});
    for (const int32_t index : {0, 1, 2}) {
        problem = "left over";
        EXPECT_EQ(SelectDrive(index, &problem).size(), index == 1 ? 2 : 0);
        EXPECT_EQ(problem, "") << index;
    }
}

} // namespace
