#include "imagetest.h"

#include "cdaudio/cddrive.h"

#include <sys/stat.h>

#include <optional>
#include <random>
#include <sstream>
#include <tuple>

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

// Every layout that rippers write, each read as a ripper reads it: the
// table and every frame. Audio: h hidden before track 1, then tracks of 60,
// 50 and 40 frames; gaps of 10 frames lie at the end of the track before.
TEST_F(CueImages, EveryLayoutRipsTheAudioItHolds)
{
    const std::string dir = scratch("layouts");
    const Bytes h = noise(30, 10), t1 = noise(60, 11), t2 = noise(50, 12), t3 = noise(40, 13);
    const Bytes disc = join({t1, t2, t3});
    writeBytes(dir + "/disc.bin", disc);
    writeBytes(dir + "/disc-be.bin", swapped(disc));
    writeBytes(dir + "/hidden.bin", join({h, disc}));
    writeBytes(dir + "/00.wav", waveFile(h));
    writeBytes(dir + "/01.wav", waveFile(t1));
    writeBytes(dir + "/02.wav", waveFile(t2));
    writeBytes(dir + "/03.wav", waveFile(t3));
    writeBytes(dir + "/23.wav", waveFile(join({t2, t3})));
    // Gaps prepended: the last 10 frames of 01 and 02 lead the next file.
    writeBytes(dir + "/p01.wav", waveFile(frames(t1, 0, 50)));
    writeBytes(dir + "/p02.wav", waveFile(join({frames(t1, 50, 10), frames(t2, 0, 40)})));
    writeBytes(dir + "/p03.wav", waveFile(join({frames(t2, 40, 10), t3})));
    writeBytes(dir + "/data.bin", noise(20, 14));

    struct Layout {
        const char *name;
        std::string cue;
        std::vector<int32_t> starts;
        Bytes disc;
    };
    const Layout layouts[] = {
        {"single-file",
         "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:50\n"
         "    INDEX 01 00:00:60\n  TRACK 03 AUDIO\n    INDEX 00 00:01:25\n    INDEX 01 00:01:35\n",
         {0, 60, 110, 150}, disc},
        {"toc2cue-motorola",
         "FILE \"disc-be.bin\" MOTOROLA\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
         "    INDEX 01 00:00:60\n  TRACK 03 AUDIO\n    INDEX 01 00:01:35\n",
         {0, 60, 110, 150}, disc},
        {"file-per-track-gaps-appended",
         "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:50\n"
         "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 00 00:00:40\nFILE \"03.wav\" WAVE\n"
         "    INDEX 01 00:00:00\n",
         {0, 60, 110, 150}, disc},
        {"file-per-track-gaps-left-out",
         "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n"
         "    PREGAP 00:00:10\n    INDEX 01 00:00:00\nFILE \"03.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n",
         {0, 70, 120, 160}, join({t1, zeros(10 * 588), t2, t3})},
        {"gaps-prepended",
         "FILE \"p01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\nFILE \"p02.wav\" WAVE\n  TRACK 02 AUDIO\n"
         "    INDEX 00 00:00:00\n    INDEX 01 00:00:10\nFILE \"p03.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n"
         "    INDEX 01 00:00:10\n",
         {0, 60, 110, 150}, disc},
        // INDEX 00 of track 3 in the file before, and two tracks in one file after.
        {"gap-before-a-file-of-two-tracks",
         "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:50\n"
         "FILE \"23.wav\" WAVE\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 00 00:00:40\n    INDEX 01 00:00:50\n",
         {0, 60, 110, 150}, disc},
        {"hidden-track-one-audio-in-a-file-of-its-own",
         "FILE \"00.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\nFILE \"01.wav\" WAVE\n    INDEX 01 00:00:00\n"
         "FILE \"02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\nFILE \"03.wav\" WAVE\n  TRACK 03 AUDIO\n"
         "    INDEX 01 00:00:00\n",
         {30, 90, 140, 180}, join({h, disc})},
        {"hidden-track-one-audio-as-index-00",
         "FILE \"hidden.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:30\n"
         "  TRACK 02 AUDIO\n    INDEX 01 00:01:15\n  TRACK 03 AUDIO\n    INDEX 01 00:01:65\n",
         {30, 90, 140, 180}, join({h, disc})},
        // A POSTGAP's silence ends its track, before the next one's INDEX 00.
        {"pregap-postgap-and-flags",
         "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    FLAGS DCP PRE\n    INDEX 01 00:00:00\n    POSTGAP 00:00:02\n"
         "  TRACK 02 AUDIO\n    FLAGS 4CH\n    PREGAP 00:00:05\n    INDEX 00 00:00:55\n    INDEX 01 00:00:60\n"
         "    POSTGAP 00:00:03\n  TRACK 03 AUDIO\n    INDEX 01 00:01:35\n    POSTGAP 00:00:04\n",
         {0, 67, 120, 164},
         join({frames(t1, 0, 55), zeros(2 * 588), frames(t1, 55, 5), zeros(5 * 588), t2, zeros(3 * 588), t3,
               zeros(4 * 588)})},
        {"data-tracks-first-and-last",
         "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\nFILE \"disc.bin\" BINARY\n"
         "  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n    INDEX 01 00:00:60\nFILE \"data.bin\" BINARY\n"
         "  TRACK 04 MODE2/2352\n    INDEX 01 00:00:00\n",
         {0, 20, 80, 170, 190}, join({noise(20, 14), t1, t2, t3, noise(20, 14)})},
    };
    for (const Layout &l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string path = dir + "/" + l.name + ".cue";
        writeText(path, l.cue);
        expectRips(path, l.starts, l.disc);
    }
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
    writeBytes(dir + "/8bit.wav", waveFile(noise(5, 1), 2, 44100, 8));
    writeBytes(dir + "/48k.wav", waveFile(noise(5, 1), 2, 48000));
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
        {"8-bit-wave.cue", "FILE \"8bit.wav\" WAVE\n" + track1, Kind::NotCdAudio, "8bit.wav", 0},
        {"48k-wave.cue", "FILE \"48k.wav\" WAVE\n" + track1, Kind::NotCdAudio, "48k.wav", 0},
        // Past the longest disc: libcue would wrap it round to a small start.
        {"short-catalog.cue", "CATALOG 12345\n" + onGood, Kind::SheetLine, "", 1},
        {"bad-isrc.cue", "FILE \"good.bin\" BINARY\n  TRACK 01 AUDIO\n    ISRC ABCDE123456:35\n    INDEX 01 00:00:00\n",
         Kind::SheetLine, "", 3},
        {"huge-index.cue", onGood + "  TRACK 02 AUDIO\n    INDEX 01 954437:59:70\n", Kind::SheetLine, "", 5},
        {"minutes-past-99.cue", onGood + "  TRACK 02 AUDIO\n    INDEX 01 100:00:00\n", Kind::SheetLine, "", 5},
        {"huge-pregap.cue", onGood + "  TRACK 02 AUDIO\n    PREGAP 4294967:00:00\n    INDEX 01 00:00:10\n",
         Kind::SheetLine, "", 5},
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
        {"noise.nrg", noise, Kind::ImageDamaged, "", 0},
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

    // A WAVE file of other audio says what it holds.
    struct { const char *cue; int32_t rate, bits, channels; } formats[] = {
        {"8-bit-wave.cue", 44100, 8, 2}, {"48k-wave.cue", 48000, 16, 2}, {"mono-wave.cue", 44100, 16, 1},
        {"bin-as-wave.cue", 0, 0, 0}};
    for (auto f : formats) {
        auto drive = cdaudio::makeCueImageDrive(dir + "/" + f.cue);
        drive->open();
        const DriveProblem p = drive->problem();
        EXPECT_EQ(std::make_tuple(p.rate, p.bits, p.channels), std::make_tuple(f.rate, f.bits, f.channels)) << f.cue;
    }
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
    // The last track ends in its POSTGAP's two frames of silence.
    EXPECT_EQ(drive.addresses(), (std::vector<int32_t>{0, 50, 82}));
    DriveProblem problem;
    ASSERT_TRUE(GetDriveProblem(drive.handle(), &problem));
    EXPECT_EQ(problem.kind, CdAudioProblem::None);
}

TEST_F(CueImages, TellWhatTheDiscSaysOfItself)
{
    const std::string dir = scratch("told");
    ASSERT_EQ(mkdisc(dir + "/a.cue 40 30 20"), 0);
    // Commands in any case, as hand-made sheets have them.
    writeText(dir + "/told.cue",
              "REM GENRE \"Folk\"\nCATALOG 0123456789012\nPERFORMER \"Some Band\"\ntitle Some Album\n"
              "SONGWRITER \"Writer\"\nFILE \"a.bin\" binary\n  track 01 audio\n    TITLE \"One\"\n"
              "    FLAGS DCP PRE\n    ISRC ABCDE1234567\n    index 01 00:00:00\n  TRACK 02 AUDIO\n"
              "    PERFORMER \"Guest\"\n    INDEX 01 00:00:40\n  TRACK 03 AUDIO\n    INDEX 01 00:00:70\n");
    writeText(dir + "/bare.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    auto told = cdaudio::makeCueImageDrive(dir + "/told.cue");
    told->open();
    ASSERT_EQ(told->problem().kind, CdAudioProblem::None) << told->problem().line;
    const cdaudio::DiscInfo info = told->discInfo();
    EXPECT_EQ(info.catalogue, "0123456789012");
    EXPECT_EQ(info.text.title, "Some Album");
    EXPECT_EQ(info.text.performer, "Some Band");
    EXPECT_EQ(info.text.songwriter, "Writer");
    ASSERT_EQ(info.tracks.size(), 3u);
    EXPECT_EQ(info.tracks[0].text.title, "One");
    EXPECT_EQ(info.tracks[0].isrc, "ABCDE1234567");
    EXPECT_TRUE(info.tracks[0].preEmphasis);
    EXPECT_EQ(info.tracks[1].text.performer, "Guest");
    EXPECT_EQ(info.tracks[1].text.title, "");
    EXPECT_FALSE(info.tracks[1].preEmphasis);
    EXPECT_EQ(info.tracks[2].number, 3);

    expectTellsNothing(*cdaudio::makeCueImageDrive(dir + "/bare.cue"), 1);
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

// A sheet's text reaches the program in UTF-8, whether the sheet is in
// UTF-8 or in the Latin-1 that older rippers write, with either line end.
TEST_F(CueImages, SheetTextIsUtf8WhateverTheSheetIsIn)
{
    const std::string dir = scratch("encodings");
    writeBytes(dir + "/a.bin", zeros(588 * 200));
    const std::string sheet = "PERFORMER \"Caf\xC3\xA9 Band\"\r\nTITLE \"\xC4\x8C" "aj\"\r\nFILE \"a.bin\" BINARY\r\n"
                              "  TRACK 01 AUDIO\r\n    TITLE \"Na\xC3\xAFve\"\r\n    INDEX 01 00:00:00\r\n"
                              "  TRACK 02 AUDIO\r\n    PERFORMER \"Plain\"\r\n    INDEX 01 00:01:00\r\n";
    writeText(dir + "/utf8.cue", sheet);
    std::string latin = "PERFORMER \"Caf\xE9 Band\"\nFILE \"a.bin\" BINARY\n"
                        "  TRACK 01 AUDIO\n    TITLE \"Na\xEFve\"\n    INDEX 01 00:00:00\n"
                        "  TRACK 02 AUDIO\n    PERFORMER \"Plain\"\n    INDEX 01 00:01:00\n";
    writeText(dir + "/latin.cue", latin);
    for (const char *name : {"/utf8.cue", "/latin.cue"}) {
        SCOPED_TRACE(name);
        auto told = cdaudio::makeCueImageDrive(dir + name);
        told->open();
        ASSERT_EQ(told->problem().kind, CdAudioProblem::None) << told->problem().line;
        const cdaudio::DiscInfo info = told->discInfo();
        EXPECT_EQ(info.text.performer, "Caf\xC3\xA9 Band");
        ASSERT_EQ(info.tracks.size(), 2u);
        EXPECT_EQ(info.tracks[0].text.title, "Na\xC3\xAFve");
        EXPECT_EQ(info.tracks[1].text.performer, "Plain");
    }
    auto utf8 = cdaudio::makeCueImageDrive(dir + "/utf8.cue");
    utf8->open();
    EXPECT_EQ(utf8->discInfo().text.title, "\xC4\x8C" "aj") << "UTF-8 stays as it is";
}

} // namespace
