#include "imagetest.h"

#include <sys/stat.h>

#include <optional>
#include <random>
#include <sstream>

using namespace imagetest;

namespace {

class CueImages : public ::testing::Test {
protected:
    void TearDown() override { useImages(""); }
};

// The same three tracks in every form a cue sheet can give them.
TEST_F(CueImages, EveryFormGivesTheSameFrames)
{
    const std::string dir = scratch("forms");
    const std::string lengths = " 30 45 20";
    ASSERT_EQ(mkdisc(dir + "/plain.cue" + lengths), 0);
    const std::vector<uint8_t> bin = fileBytes(dir + "/plain.bin");
    ASSERT_EQ(bin.size(), 95u * FrameBytes);

    struct { const char *options, *cue; } forms[] = {
        {"--wave-per-track", "wave.cue"},
        {"--motorola", "motorola.cue"},
        {"--file-name 'other name.raw'", "renamed.cue"},
    };
    std::string images;
    for (auto f : forms) {
        ASSERT_EQ(mkdisc(std::string(f.options) + " " + dir + "/" + f.cue + lengths), 0);
        images += dir + "/" + f.cue + ":";
    }
    // Nothing of the sheet's own name may be used for its data.
    ASSERT_FALSE(fs::exists(dir + "/renamed.bin"));
    ASSERT_NE(fileBytes(dir + "/motorola.bin"), bin);
    useImages(images);

    for (auto f : forms) {
        SCOPED_TRACE(f.cue);
        ImageDrive drive(dir + "/" + f.cue);
        EXPECT_EQ(drive.addresses(), (std::vector<int32_t>{0, 30, 75, 95}));
        EXPECT_EQ(drive.frames(0, 95), bin);
        const std::vector<uint8_t> acrossFiles = drive.frames(28, 4);
        EXPECT_TRUE(std::equal(acrossFiles.begin(), acrossFiles.end(), bin.begin() + 28 * FrameBytes));
    }
}

TEST_F(CueImages, PregapIsSilenceBeforeTheTrack)
{
    const std::string dir = scratch("pregap");
    ASSERT_EQ(mkdisc("--pregap 150 " + dir + "/gap.cue 30 45 20"), 0);
    useImages(dir + "/gap.cue");
    const std::vector<uint8_t> bin = fileBytes(dir + "/gap.bin");

    ImageDrive drive(dir + "/gap.cue");
    EXPECT_EQ(drive.addresses(), (std::vector<int32_t>{0, 180, 225, 245}));
    std::vector<uint8_t> expected(bin.begin(), bin.begin() + 30 * FrameBytes);
    expected.resize(180 * FrameBytes, 0);
    expected.insert(expected.end(), bin.begin() + 30 * FrameBytes, bin.end());
    EXPECT_EQ(drive.frames(0, 245), expected);
}

// Hand-written: a byte-order mark, CRLF lines, two files, and an INDEX 00
// gap in the second file, whose frames belong to the track before.
TEST_F(CueImages, TracksAreCountedAcrossFiles)
{
    const std::string dir = scratch("twofiles");
    ASSERT_EQ(mkdisc(dir + "/a.cue 40"), 0);
    ASSERT_EQ(mkdisc(dir + "/b.cue 30 25"), 0);
    writeText(dir + "/two.cue",
              "\xEF\xBB\xBFTITLE \"Two files\"\r\n"
              "FILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "FILE \"b.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:00:10\r\n"
              "  TRACK 03 AUDIO\r\n    INDEX 01 00:00:30\r\n");
    useImages(dir + "/two.cue");
    std::vector<uint8_t> disc = fileBytes(dir + "/a.bin");
    const std::vector<uint8_t> b = fileBytes(dir + "/b.bin");
    disc.insert(disc.end(), b.begin(), b.end());

    ImageDrive drive(dir + "/two.cue");
    EXPECT_EQ(drive.addresses(), (std::vector<int32_t>{0, 50, 70, 95}));
    EXPECT_EQ(drive.frames(0, 95), disc);
}

// Each image is refused as a whole, and the library tells where it breaks:
// which file, or which line of the sheet.
TEST_F(CueImages, BrokenImagesHaveNoTableAndNoFramesAndTellWhy)
{
    namespace Kind = CdAudioProblem;
    const std::string dir = scratch("broken");
    ASSERT_EQ(mkdisc(dir + "/good.cue 30 20"), 0);
    ASSERT_EQ(mkdisc("--wave-per-track " + dir + "/w.cue 30"), 0);
    ASSERT_EQ(mkdisc("--toc " + dir + "/lost.toc 30"), 0);
    fs::remove(dir + "/lost.bin");
    const std::string track1 = "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const std::string onGood = "FILE \"good.bin\" BINARY\n" + track1;

    std::vector<uint8_t> half = fileBytes(dir + "/good.bin");
    half.resize(half.size() - 1000);
    std::ofstream(dir + "/cut.bin", std::ios::binary).write(reinterpret_cast<const char *>(half.data()), half.size());
    half.resize(20 * FrameBytes);
    std::ofstream(dir + "/short.bin", std::ios::binary).write(reinterpret_cast<const char *>(half.data()), half.size());

    std::vector<uint8_t> mono = fileBytes(dir + "/w-01.wav");
    mono[22] = 1; // channel count
    std::ofstream(dir + "/mono.wav", std::ios::binary).write(reinterpret_cast<const char *>(mono.data()), mono.size());
    std::vector<uint8_t> cutWave = fileBytes(dir + "/w-01.wav");
    cutWave.resize(cutWave.size() - 4 * FrameBytes);
    std::ofstream(dir + "/cutwave.wav", std::ios::binary).write(reinterpret_cast<const char *>(cutWave.data()), cutWave.size());

    std::string noise(4096, '\0');
    std::mt19937 random(10);
    for (char &c : noise)
        c = static_cast<char>(random());
    fs::create_directory(dir + "/folder.cue");
    // Named pipes with no writer: opening one to read would wait forever.
    for (const char *pipe : {"/pipe.cue", "/pipe.toc", "/pipe.bin"})
        ASSERT_EQ(::mkfifo((dir + pipe).c_str(), 0600), 0);

    // file: the file the problem is about, in dir; "" for the image itself.
    // line: where the sheet breaks, 0 for none. No text: nothing is written.
    struct Sheet {
        const char *name;
        std::optional<std::string> text;
        int32_t kind;
        const char *file;
        int32_t line;
    };
    const Sheet sheets[] = {
        {"garbage-index.cue", onGood + "  TRACK 02 AUDIO\n    INDEX 01 garbage\n", Kind::SheetLine, "", 5},
        {"no-index.cue", onGood + "  TRACK 02 AUDIO\n", Kind::NoIndex, "", 4},
        {"index-in-no-track.cue", "FILE \"good.bin\" BINARY\n    INDEX 01 00:00:00\n", Kind::SheetLine, "", 2},
        {"not-a-sheet.cue", "hello world\n", Kind::SheetLine, "", 1},
        {"empty.cue", "", Kind::TrackCount, "", 0},
        {"only-remarks.cue", "REM GENRE Rock\nTITLE \"Nothing\"\n", Kind::TrackCount, "", 0},
        {"mp3.cue", "FILE \"good.bin\" MP3\n" + track1, Kind::FileType, "", 1},
        {"missing-file.cue", "FILE \"nowhere.bin\" BINARY\n" + track1, Kind::NotFound, "nowhere.bin", 0},
        {"cut-bin.cue", "FILE \"cut.bin\" BINARY\n" + track1, Kind::DataCut, "cut.bin", 0},
        {"start-past-end.cue", "FILE \"short.bin\" BINARY\n" + track1 + "  TRACK 02 AUDIO\n    INDEX 01 00:00:25\n",
         Kind::PastEnd, "short.bin", 5},
        {"backwards.cue", "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:10\n  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n",
         Kind::TrackOrder, "", 5},
        {"mono-wave.cue", "FILE \"mono.wav\" WAVE\n" + track1, Kind::NotCdAudio, "mono.wav", 0},
        {"cut-wave.cue", "FILE \"cutwave.wav\" WAVE\n" + track1, Kind::DataCut, "cutwave.wav", 0},
        {"bin-as-wave.cue", "FILE \"short.bin\" WAVE\n" + track1, Kind::NotCdAudio, "short.bin", 0},
        {"mode1-2048.cue", "FILE \"short.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", Kind::TrackMode, "", 2},
        // Cut off in the middle of a line, at several places.
        {"cut-in-time.cue", onGood + "  TRACK 02 AUDIO\n    INDEX 01 00:0", Kind::SheetLine, "", 5},
        {"cut-in-mode.cue", onGood + "  TRACK 02 AU", Kind::SheetLine, "", 4},
        {"cut-in-word.cue", onGood + "  TRA", Kind::SheetLine, "", 4},
        {"cut-after-track.cue", onGood + "  TRACK 02 AUDIO", Kind::NoIndex, "", 4},
        {"cut-in-name.cue", "FILE \"good.b", Kind::SheetLine, "", 1},
        {"cut-in-remark.cue", onGood + "REM COMMENT \"rip", Kind::SheetLine, "", 4},
        // Lines end in CR LF as often as in LF; either counts once.
        {"crlf.cue", "FILE \"good.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n\r\n    INDEX 01 0:0:0:0\r\n", Kind::SheetLine, "", 4},
        {"noise.cue", noise, Kind::NotASheet, "", 0},
        {"does-not-exist.cue", std::nullopt, Kind::NotFound, "", 0},
        {"folder.cue", std::nullopt, Kind::IsFolder, "", 0},
        {"pipe.cue", std::nullopt, Kind::IsPipe, "", 0},
        {"pipe.toc", std::nullopt, Kind::IsPipe, "", 0},
        {"pipe-data.cue", "FILE \"pipe.bin\" BINARY\n" + track1, Kind::IsPipe, "pipe.bin", 0},
        {"lost.toc", std::nullopt, Kind::NotFound, "lost.bin", 0},
        {"noise.nrg", noise, Kind::NotAnImage, "", 0},
        {"nowhere.toc", std::nullopt, Kind::NotFound, "", 0},
    };
    for (const auto &s : sheets) {
        SCOPED_TRACE(s.name);
        const std::string path = dir + "/" + s.name;
        if (s.text)
            writeText(path, *s.text);
        expectRefused(path, s.text.value_or(""), {s.kind, *s.file ? dir + "/" + s.file : "", s.line});
    }
    EXPECT_FALSE(GetDriveProblem(0, nullptr));
}

// Sheets that are valid have nothing to tell, remarks, text and flags included.
TEST_F(CueImages, AGoodSheetHasNoProblem)
{
    const std::string dir = scratch("good");
    ASSERT_EQ(mkdisc(dir + "/a.cue 40 30"), 0);
    writeText(dir + "/full.cue",
              "REM GENRE \"Folk\"\nREM DATE 1999\nCATALOG 0000000000000\nPERFORMER \"Someone\"\n"
              "TITLE \"Some Album\"\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
              "    FLAGS DCP PRE\n    ISRC ABCDE1234567\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
              "    PREGAP 00:00:10\n    INDEX 00 00:00:35\n    INDEX 01 00:00:40\n    POSTGAP 00:00:02\n");
    useImages(dir + "/full.cue");
    ImageDrive drive(dir + "/full.cue");
    EXPECT_EQ(drive.addresses(), (std::vector<int32_t>{0, 50, 80}));
    DriveProblem problem;
    ASSERT_TRUE(GetDriveProblem(drive.handle(), &problem));
    EXPECT_EQ(problem.kind, CdAudioProblem::None);
}

TEST_F(CueImages, DataFileCutShortWhileOpenFailsTheRead)
{
    const std::string dir = scratch("shrinks");
    ASSERT_EQ(mkdisc(dir + "/disc.cue 30"), 0);
    useImages(dir + "/disc.cue");
    ImageDrive drive(dir + "/disc.cue");
    ASSERT_EQ(drive.frames(20, 10).size(), 10u * FrameBytes);

    fs::resize_file(dir + "/disc.bin", 25 * FrameBytes);
    EXPECT_TRUE(drive.frames(20, 10).empty());
    EXPECT_EQ(GetAspiLibError(), CdAudioError::ReadFailed);
    EXPECT_EQ(drive.frames(0, 25).size(), 25u * FrameBytes);
}

} // namespace
