// cdrdao toc files, each form written here beside audio made here, read
// through the library as a ripper reads them; and broken ones, with where
// they break.
#include "imagetest.h"

#include "cdaudio/cddrive.h"

#include <sys/stat.h>

#include <optional>

using namespace imagetest;

namespace {

class TocImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch("toc");
        writeBytes(dir + "/a.bin", swapped(a));
        writeBytes(dir + "/a-le.bin", a);
        writeBytes(dir + "/a.wav", waveFile(a));
        writeBytes(dir + "/b.bin", swapped(b));
        writeBytes(dir + "/offset.bin", join({Bytes(1000, 0x55), swapped(a)}));
        writeBytes(dir + "/data.iso", Bytes(20 * 2048, 0x77));
        writeBytes(dir + "/mono.wav", waveFile(frames(a, 0, 10), 1));
        writeBytes(dir + "/48k.wav", waveFile(frames(a, 0, 10), 2, 48000));
    }
    void TearDown() override { useImages(""); }

    const Bytes a = noise(300, 1); // 00:04:00
    const Bytes b = noise(100, 2);
    std::string dir;
};

const char *const FullHeader = R"(CD_DA
CATALOG "0123456789012"
CD_TEXT {
  LANGUAGE_MAP {
    0 : EN
    1: 9
  }
  LANGUAGE 0 {
    TITLE "Album \"Live\""
    PERFORMER "Caf\351 Band"
    SONGWRITER "Someone"
    DISC_ID ""
    SIZE_INFO { 1, 1, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
  }
  LANGUAGE 1 {
    TITLE "Album in another language"
  }
}
)";

// Every form, ripped track by track as the rippers read: the table and
// every frame of the disc. starts: each track's INDEX 01, then the lead-out.
TEST_F(TocImages, EveryFormRipsTheAudioItHolds)
{
    struct Form {
        const char *name;
        std::string toc;
        std::vector<int32_t> starts;
        Bytes disc;
    };
    const Form forms[] = {
        {"plain", "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 00:01:00\nTRACK AUDIO\nFILE \"a.bin\" 00:01:00 00:03:00\n",
         {0, 75, 300}, a},
        // The pregap of the last track, as cdrdao writes it for most discs.
        {"start-on-last-track",
         "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 00:01:00\nTRACK AUDIO\nFILE \"a.bin\" 00:01:00 00:03:00\nSTART 00:00:30\n",
         {0, 105, 300}, a},
        // What cdrdao writes when it could not read before track 1.
        {"silence-and-start-on-track-one",
         "CD_DA\n\n// Track 1\nTRACK AUDIO\nSILENCE 00:00:40\nFILE \"a.bin\" 0 00:01:00\nSTART 00:00:40\n"
         "TRACK AUDIO\nFILE \"a.bin\" 00:01:00\n",
         {40, 115, 340}, join({zeros(40 * 588), a})},
        {"language-map", std::string(FullHeader) +
             "\n// Track 1\nTRACK AUDIO\nNO COPY\nNO PRE_EMPHASIS\nTWO_CHANNEL_AUDIO\nISRC \"USABC9900001\"\n"
             "CD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"One\"\n    PERFORMER \"Band\"\n  }\n}\n"
             "AUDIOFILE \"a.bin\" 0 00:01:00\n\n// Track 2\nTRACK AUDIO\nCOPY\nPRE_EMPHASIS\nFOUR_CHANNEL_AUDIO\n"
             "SILENCE 00:00:05\nSTART\nFILE \"a.bin\" 00:01:00 00:03:00\nINDEX 00:01:00\n",
         {0, 80, 305}, join({frames(a, 0, 75), zeros(5 * 588), frames(a, 75, 225)})},
        {"pregap", "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 00:01:00\nTRACK AUDIO\nPREGAP 00:00:10\nFILE \"a.bin\" 00:01:00\n",
         {0, 85, 310}, join({frames(a, 0, 75), zeros(10 * 588), frames(a, 75, 225)})},
        {"zero-and-silence-are-data",
         "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 00:01:00\nZERO 00:00:05\nTRACK AUDIO\nSILENCE 1176\n"
         "FILE \"a.bin\" 00:01:00\nSTART 00:00:02\n",
         {0, 82, 307}, join({frames(a, 0, 75), zeros(7 * 588), frames(a, 75, 225)})},
        {"files-in-one-track",
         "CD_DA\nTRACK AUDIO\nFILE \"b.bin\" 0 00:00:50\nFILE \"a.bin\" 0 00:01:00\nTRACK AUDIO\nFILE \"b.bin\" 00:00:50\n",
         {0, 125, 175}, join({frames(b, 0, 50), frames(a, 0, 75), frames(b, 50, 50)})},
        {"wave", "CD_DA\nTRACK AUDIO\nFILE \"a.wav\" 0 00:01:00\nTRACK AUDIO\nFILE \"a.wav\" 00:01:00\n", {0, 75, 300}, a},
        {"swap", "CD_DA\nTRACK AUDIO\nFILE \"a-le.bin\" SWAP 0 00:01:00\nTRACK AUDIO\nFILE \"a-le.bin\" SWAP 00:01:00\n",
         {0, 75, 300}, a},
        {"byte-offset",
         "CD_DA\nTRACK AUDIO\nFILE \"offset.bin\" #1000 0 00:01:00\nTRACK AUDIO\nFILE \"offset.bin\" #1000 00:01:00\n",
         {0, 75, 300}, a},
        {"sample-counts", "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 44100\nTRACK AUDIO\nFILE \"a.bin\" 44100 132300\n",
         {0, 75, 300}, a},
        // A track that does not fill its last block ends in silence.
        {"partial-blocks", "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 44000\nTRACK AUDIO\nFILE \"a.bin\" 44000\n",
         {0, 75, 301}, join({slice(a, 0, 44000), zeros(100), slice(a, 44000, 132400), zeros(488)})},
        // Data sectors of 2,048 bytes are no audio frames: zeros to a ripper.
        {"data-track", "CD_ROM\nTRACK MODE1\nDATAFILE \"data.iso\" 00:00:20\nTRACK AUDIO\nFILE \"a.bin\" 0 00:01:00\n",
         {0, 20, 95}, join({zeros(20 * 588), frames(a, 0, 75)})},
        {"comments-and-spacing",
         "/* made by hand */ CD_DA // a comment\r\nTRACK AUDIO FILE \"a.bin\" 0 00:01:00 // one line\r\n"
         "TRACK   AUDIO\r\n\tFILE \"a.bin\" 00:01:00 00:03:00\r\n",
         {0, 75, 300}, a},
    };
    for (const Form &f : forms) {
        SCOPED_TRACE(f.name);
        const std::string path = dir + "/" + f.name + ".toc";
        writeText(path, f.toc);
        expectRips(path, f.starts, f.disc);
    }
}

TEST_F(TocImages, DataTracksAreListedAsData)
{
    writeText(dir + "/mixed.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"data.iso\"\nTRACK AUDIO\nFILE \"a.bin\" 0\n"
                                  "TRACK MODE2_RAW\nDATAFILE \"a-le.bin\" 00:00:10\n");
    useImages(dir + "/mixed.toc");
    ImageDrive drive(dir + "/mixed.toc");
    TrackTableRecord table{};
    ASSERT_TRUE(drive.toc(table));
    EXPECT_EQ(addresses(table), (std::vector<int32_t>{0, 20, 320, 330}));
    EXPECT_EQ(table.Entries[0].AdrControl, 0x14);
    EXPECT_EQ(table.Entries[1].AdrControl, 0x10);
    EXPECT_EQ(table.Entries[2].AdrControl, 0x14);
    // Raw sectors are read as they lie.
    EXPECT_EQ(drive.frames(320, 10), frames(a, 0, 10));
}

TEST_F(TocImages, TellWhatTheDiscSaysOfItself)
{
    writeText(dir + "/told.toc", std::string(FullHeader) +
                  "TRACK AUDIO\nISRC \"USABC9900001\"\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"One\"\n"
                  "    SONGWRITER \"Writer\"\n  }\n}\nFILE \"a.bin\" 0 00:01:00\n"
                  "TRACK AUDIO\nPRE_EMPHASIS\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"Caf\xC3\xA9\"\n  }\n}\n"
                  "FILE \"a.bin\" 00:01:00\n");
    writeText(dir + "/bare.toc", "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0\n");
    auto told = cdaudio::makeTocImageDrive(dir + "/told.toc");
    told->open();
    const cdaudio::DiscInfo info = told->discInfo();
    EXPECT_EQ(info.catalogue, "0123456789012");
    EXPECT_EQ(info.text.title, "Album \"Live\"");
    EXPECT_EQ(info.text.performer, "Caf\xC3\xA9 Band"); // Latin-1 in the file
    EXPECT_EQ(info.text.songwriter, "Someone");
    ASSERT_EQ(info.tracks.size(), 2u);
    EXPECT_EQ(info.tracks[0].number, 1);
    EXPECT_EQ(info.tracks[0].isrc, "USABC9900001");
    EXPECT_EQ(info.tracks[0].text.title, "One");
    EXPECT_EQ(info.tracks[0].text.songwriter, "Writer");
    EXPECT_FALSE(info.tracks[0].preEmphasis);
    EXPECT_EQ(info.tracks[1].number, 2);
    EXPECT_TRUE(info.tracks[1].preEmphasis);
    EXPECT_EQ(info.tracks[1].isrc, "");
    EXPECT_EQ(info.tracks[1].text.title, "Caf\xC3\xA9"); // UTF-8 written by hand stays
    told->close();
    EXPECT_TRUE(told->discInfo().tracks.empty());

    expectTellsNothing(*cdaudio::makeTocImageDrive(dir + "/bare.toc"), 1);
}

TEST_F(TocImages, BrokenFilesTellWhereTheyBreak)
{
    namespace Kind = CdAudioProblem;
    const std::string one = "CD_DA\nTRACK AUDIO\nFILE \"a.bin\" 0 00:01:00\n";
    std::string tooMany = "CD_DA\n";
    for (int t = 0; t < 101; ++t)
        tooMany += "TRACK AUDIO\nFILE \"a.bin\" 0 00:00:02\n";
    std::string binary(600, '\0');
    fs::create_directory(dir + "/folder.toc");
    fs::create_directory(dir + "/folder.bin");
    ASSERT_EQ(::mkfifo((dir + "/pipe.bin").c_str(), 0600), 0);

    // file: what the problem is about, in dir; "" for the toc file itself.
    struct Broken {
        const char *name;
        std::optional<std::string> text;
        int32_t kind;
        const char *file;
        int32_t line;
        int32_t tracks = 0;
    };
    const Broken broken[] = {
        {"missing-data.toc", "CD_DA\nTRACK AUDIO\nFILE \"nowhere.bin\" 0\n", Kind::NotFound, "nowhere.bin", 0},
        {"data-too-short.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 00:01:00 00:03:01\n", Kind::DataCut, "a.bin", 0},
        {"start-past-end.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 00:04:00 00:00:01\n", Kind::PastEnd, "a.bin", 5},
        {"bad-time.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 00:01:00 00:61:00\n", Kind::SheetLine, "", 5},
        // Times past the longest disc never reach a sum.
        {"huge-time.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 954437:59:70\n", Kind::SheetLine, "", 5},
        {"huge-samples.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 0 99999999999999\n", Kind::SheetLine, "", 5},
        {"unknown-word.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 0\nVOLUME 11\n", Kind::SheetLine, "", 6},
        {"open-string.toc", one + "TRACK AUDIO\nFILE \"a.bin 0\n", Kind::SheetLine, "", 5},
        {"no-start.toc", one + "TRACK AUDIO\nFILE \"a.bin\"\n", Kind::SheetLine, "", 6},
        {"no-data.toc", one + "TRACK AUDIO\nISRC \"USABC9900001\"\n", Kind::SheetLine, "", 4},
        {"start-past-data.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 0 00:00:10\nSTART 00:00:11\n", Kind::SheetLine,
         "", 6},
        {"two-starts.toc", one + "TRACK AUDIO\nFILE \"a.bin\" 0 00:00:10\nSTART 00:00:01\nSTART 00:00:02\n",
         Kind::SheetLine, "", 7},
        {"unknown-mode.toc", "CD_DA\nTRACK VIDEO\nFILE \"a.bin\" 0\n", Kind::SheetLine, "", 2},
        {"open-text.toc", "CD_DA\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"x\"\n", Kind::SheetLine, "", 5},
        {"bad-catalog.toc", "CD_DA\nCATALOG \"12345\"\n" + one.substr(6), Kind::SheetLine, "", 2},
        {"mono-wave.toc", "CD_DA\nTRACK AUDIO\nFILE \"mono.wav\" 0\n", Kind::NotCdAudio, "mono.wav", 0},
        {"48k-wave.toc", "CD_DA\nTRACK AUDIO\nFILE \"48k.wav\" 0\n", Kind::NotCdAudio, "48k.wav", 0},
        {"folder-data.toc", "CD_DA\nTRACK AUDIO\nFILE \"folder.bin\" 0\n", Kind::IsFolder, "folder.bin", 0},
        {"pipe-data.toc", "CD_DA\nTRACK AUDIO\nFILE \"pipe.bin\" 0\n", Kind::IsPipe, "pipe.bin", 0},
        {"empty.toc", "", Kind::TrackCount, "", 0},
        {"header-only.toc", "CD_DA\nCATALOG \"0123456789012\"\n", Kind::TrackCount, "", 0},
        {"too-many.toc", tooMany, Kind::TrackCount, "", 0, 101},
        {"binary.toc", binary, Kind::NotASheet, "", 0},
        {"folder.toc", std::nullopt, Kind::IsFolder, "", 0},
    };
    for (const Broken &c : broken) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        if (c.text)
            writeText(path, *c.text);
        expectRefused(path, c.text.value_or(""), {c.kind, *c.file ? dir + "/" + c.file : "", c.line, c.tracks});
    }
    // A device in an image's place, whatever its name.
    {
        const int32_t kind = [] {
            auto d = cdaudio::makeImageDrive("/dev/null");
            d->open();
            return d->problem().kind;
        }();
        EXPECT_EQ(kind, Kind::IsDevice);
    }
    // A file of a kind that no reader of ours reads never reaches libcdio's
    // image drivers.
    {
        const std::string iso = dir + "/disc.iso";
        writeText(iso, "not a disc image");
        auto d = cdaudio::makeImageDrive(iso);
        d->open();
        cdaudio::Toc toc;
        EXPECT_FALSE(d->toc(toc));
        EXPECT_EQ(d->problem().kind, Kind::UnknownImageType);
        EXPECT_EQ(d->problem().file, iso);
    }
}

} // namespace
