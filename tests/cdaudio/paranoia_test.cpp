// Reads through the verifying reader, over a toc image that libcdio's own
// driver serves as it would a drive (the program reads images itself): the
// bytes must be the image's own, a frame it cannot read must fail the
// request, and reads in order must stream without seeking.
#include "imagetest.h"

#include "cdaudio/cddrive.h"

#include <filesystem>

using namespace imagetest;

namespace {

class VerifiedReads : public ::testing::Test {
protected:
    void TearDown() override { useImages(""); }

    int32_t read(int32_t handle, int32_t start, int32_t count)
    {
        request->StartBlock = start;
        request->FrameCount = count;
        request->DataSize = RequestDataBytes;
        return ReadCDAudioLBA(handle, request.get());
    }

    // The image as the only drive, read by libcdio and paranoia. libcdio
    // knows no SWAP and hands on the bin's bytes as they lie, so the images
    // are made without one.
    static void useThroughLibcdio(const std::string &path)
    {
        cdaudio::DriveList drives;
        drives.push_back(cdaudio::makeCdioImageDrive(path));
        cdaudio::replaceDrives(std::move(drives), -1);
        // The counters watch the library from their first use on.
        fakedisc::counters() = fakedisc::Counters{};
    }

    std::unique_ptr<AudioReadRequest> request = std::make_unique<AudioReadRequest>();
};

TEST_F(VerifiedReads, AreTheImagesBytesAndSeekOnlyWhenARequestDoesNotFollow)
{
    const std::string dir = scratch("paranoia-bytes");
    ASSERT_EQ(mkdisc("--toc --motorola " + dir + "/disc.toc 1200 1000 800"), 0);
    useThroughLibcdio(dir + "/disc.toc");
    const std::vector<uint8_t> bin = fileBytes(dir + "/disc.bin");
    ASSERT_EQ(bin.size(), 3000u * FrameBytes);

    ImageDrive drive(dir + "/disc.toc");
    ASSERT_EQ(drive.addresses(), (std::vector<int32_t>{0, 1200, 2200, 3000}));
    // The whole disc in requests of 26, on through the track boundaries
    // and the short last request: one seek, to the start.
    EXPECT_EQ(drive.frames(0, 3000), bin);
    EXPECT_EQ(GetAspiLibError(), 0);
    EXPECT_EQ(fakedisc::counters().seeks, 1);

    struct { int32_t start, count; int seeks; } steps[] = {
        {1500, 26, 2}, // a jump into the middle
        {1526, 26, 2}, // follows on
        {1526, 26, 3}, // the same request again, as a retry makes it
        {1552, 5, 3},
        {1200, 26, 4}, // back to the start of a track
        {2974, 26, 5}, // the last frames of the disc
    };
    for (auto s : steps) {
        ASSERT_EQ(read(drive.handle(), s.start, s.count), 1) << s.start;
        EXPECT_TRUE(std::equal(request->FrameData, request->FrameData + s.count * FrameBytes,
                               bin.begin() + s.start * FrameBytes))
            << s.start;
        EXPECT_EQ(fakedisc::counters().seeks, s.seeks) << s.start;
    }
}

TEST_F(VerifiedReads, SessionEndsWithTheHandle)
{
    const std::string dir = scratch("paranoia-handle");
    ASSERT_EQ(mkdisc("--toc --motorola " + dir + "/disc.toc 300"), 0);
    useThroughLibcdio(dir + "/disc.toc");
    const std::vector<uint8_t> bin = fileBytes(dir + "/disc.bin");
    for (int round = 1; round <= 2; ++round) {
        ImageDrive drive(dir + "/disc.toc");
        EXPECT_EQ(drive.frames(26, 52), std::vector<uint8_t>(bin.begin() + 26 * FrameBytes, bin.begin() + 78 * FrameBytes));
        // A new handle reads from a fresh session, which seeks to its
        // first request even where the last one of the old session ended.
        EXPECT_EQ(fakedisc::counters().seeks, round);
    }
}

TEST_F(VerifiedReads, FrameMissingFromTheImageFailsItsRequestAndNoOther)
{
    const std::string dir = scratch("paranoia-hole");
    ASSERT_EQ(mkdisc("--toc --motorola " + dir + "/disc.toc 600 600"), 0);
    useThroughLibcdio(dir + "/disc.toc");
    const std::vector<uint8_t> bin = fileBytes(dir + "/disc.bin");
    // The data file ends 300 frames into the second track: the table
    // promises frames that are not there.
    std::filesystem::resize_file(dir + "/disc.bin", 900u * FrameBytes);

    ImageDrive drive(dir + "/disc.toc");
    ASSERT_EQ(drive.addresses(), (std::vector<int32_t>{0, 600, 1200}));
    EXPECT_EQ(drive.frames(0, 780), std::vector<uint8_t>(bin.begin(), bin.begin() + 780 * FrameBytes));

    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Every attempt over the hole fails, whatever paranoia grafted in
        // for it the time before: zeros are never handed back as audio.
        EXPECT_EQ(read(drive.handle(), 890, 26), 0) << attempt;
        EXPECT_EQ(GetAspiLibError(), CdAudioError::Unverified) << attempt;
    }

    // The frames before it still read.
    ASSERT_EQ(read(drive.handle(), 500, 26), 1);
    EXPECT_TRUE(std::equal(request->FrameData, request->FrameData + 26 * FrameBytes, bin.begin() + 500 * FrameBytes));
}

// What a disc tells of itself, as libcdio gives it for a real drive: its
// toc driver reads the same fields from a toc file.
TEST_F(VerifiedReads, DiscInfoIsWhatLibcdioTells)
{
    const std::string dir = scratch("cdio-info");
    ASSERT_EQ(mkdisc("--toc --motorola " + dir + "/disc.toc 30 20"), 0);
    writeText(dir + "/told.toc",
              "CD_DA\nCATALOG \"0123456789012\"\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"Album\"\n"
              "    PERFORMER \"Band\"\n  }\n}\nTRACK AUDIO\nISRC \"USABC9900001\"\nCD_TEXT {\n  LANGUAGE 0 {\n"
              "    TITLE \"One\"\n  }\n}\nFILE \"disc.bin\" 0 00:00:30\nTRACK AUDIO\nPRE_EMPHASIS\n"
              "FILE \"disc.bin\" 00:00:30 00:00:20\n");
    auto told = cdaudio::makeCdioImageDrive(dir + "/told.toc");
    told->open();
    const cdaudio::DiscInfo info = told->discInfo();
    EXPECT_EQ(info.catalogue, "0123456789012");
    EXPECT_EQ(info.text.title, "Album");
    EXPECT_EQ(info.text.performer, "Band");
    ASSERT_EQ(info.tracks.size(), 2u);
    EXPECT_EQ(info.tracks[0].isrc, "USABC9900001");
    EXPECT_EQ(info.tracks[0].text.title, "One");
    EXPECT_FALSE(info.tracks[0].preEmphasis);
    EXPECT_EQ(info.tracks[1].number, 2);
    EXPECT_TRUE(info.tracks[1].preEmphasis);
    EXPECT_EQ(info.tracks[1].isrc, "");
    told->close();
    EXPECT_TRUE(told->discInfo().tracks.empty());

    expectTellsNothing(*cdaudio::makeCdioImageDrive(dir + "/disc.toc"), 2);
}

} // namespace
