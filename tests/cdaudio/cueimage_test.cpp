#include "imagetest.h"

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

TEST_F(CueImages, BrokenImagesHaveNoTableAndNoFrames)
{
    const std::string dir = scratch("broken");
    ASSERT_EQ(mkdisc(dir + "/good.cue 30 20"), 0);
    ASSERT_EQ(mkdisc("--wave-per-track " + dir + "/w.cue 30"), 0);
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

    struct { const char *name; std::string text; } sheets[] = {
        {"garbage-index.cue", onGood + "  TRACK 02 AUDIO\n    INDEX 01 garbage\n"},
        {"no-index.cue", onGood + "  TRACK 02 AUDIO\n"},
        {"not-a-sheet.cue", "hello world\n"},
        {"empty.cue", ""},
        {"mp3.cue", "FILE \"good.bin\" MP3\n" + track1},
        {"missing-file.cue", "FILE \"nowhere.bin\" BINARY\n" + track1},
        {"cut-bin.cue", "FILE \"cut.bin\" BINARY\n" + track1},
        {"start-past-end.cue", "FILE \"short.bin\" BINARY\n" + track1 + "  TRACK 02 AUDIO\n    INDEX 01 00:00:25\n"},
        {"backwards.cue", "FILE \"short.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:10\n  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n"},
        {"mono-wave.cue", "FILE \"mono.wav\" WAVE\n" + track1},
        {"cut-wave.cue", "FILE \"cutwave.wav\" WAVE\n" + track1},
        {"bin-as-wave.cue", "FILE \"short.bin\" WAVE\n" + track1},
        {"mode1-2048.cue", "FILE \"short.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"},
    };
    auto request = std::make_unique<AudioReadRequest>();
    request->FrameCount = 1;
    request->DataSize = RequestDataBytes;
    for (const auto &s : sheets) {
        SCOPED_TRACE(s.name);
        writeText(dir + "/" + s.name, s.text);
        useImages(dir + "/" + s.name);
        ImageDrive drive(dir + "/" + s.name);
        TrackTableRecord table{};
        EXPECT_FALSE(drive.toc(table));
        EXPECT_EQ(GetAspiLibError(), CdAudioError::AspiManager);
        EXPECT_NE(ReadCDAudioLBA(drive.handle(), request.get()), 1);
        EXPECT_EQ(GetAspiLibError(), CdAudioError::ReadFailed);
    }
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
