#include "imagetest.h"
#include "nrgsamples.h"

#include "cdaudio/cddrive.h"
#include "cdaudio/nrgimage.h"

#include "support/ordinaryuser.h"

#include <pwd.h>
#include <sys/stat.h>

using namespace imagetest;

namespace {

class NrgImages : public ::testing::Test {
protected:
    void TearDown() override { useImages(""); }
};

// An image in memory, read as the drive reads its file.
cdaudio::NrgSource memory(const Bytes &bytes)
{
    return [&bytes](uint64_t offset, size_t n, uint8_t *to) {
        if (offset > bytes.size() || n > bytes.size() - offset)
            return false;
        std::memcpy(to, bytes.data() + offset, n);
        return true;
    };
}

// Written at once (CUES with DAOI, CUEX with DAOX), track by track (ETNF,
// ETN2), with sub-channel data after each frame, and with a data track
// first: each lists its tracks where they are and gives its audio as the
// test wrote it. The samples are little-endian in the file as on the disc,
// and random, so a reader that swaps them or reads from a wrong offset
// fails the comparison.
TEST_F(NrgImages, EveryFormGivesItsTracksAndAudioBitExactly)
{
    const std::string dir = scratch("nrg-forms");
    std::string images;
    const std::vector<nrgsamples::Good> good = nrgsamples::goodImages();
    for (const auto &g : good) {
        writeBytes(dir + "/" + g.name, g.bytes);
        images += dir + "/" + g.name + ":";
    }
    // The name's ending chooses the reader whatever its case.
    writeBytes(dir + "/CAPITALS.NRG", good[0].bytes);
    images += dir + "/CAPITALS.NRG";
    ASSERT_LE(good.size() + 1, 8u); // one catalogue
    useImages(images);

    auto check = [](const std::string &path, const nrgsamples::Good &g) {
        SCOPED_TRACE(path);
        ImageDrive drive(path);
        TrackTableRecord table{};
        ASSERT_TRUE(drive.toc(table));
        EXPECT_EQ(addresses(table), g.starts);
        for (size_t k = 0; k < g.data.size(); ++k) {
            EXPECT_EQ(table.Entries[k].TrackNumber, k + 1);
            EXPECT_EQ((table.Entries[k].AdrControl & 0x04) != 0, g.data[k]) << "track " << k + 1;
        }
        const int32_t leadOut = g.starts.back();
        EXPECT_EQ(drive.frames(g.discFrom, leadOut - g.discFrom), g.disc);
        // Across a track's end and a TAO gap, and the last frame alone.
        const std::vector<uint8_t> across = drive.frames(g.starts[1] - 3, 5);
        const size_t from = static_cast<size_t>(g.starts[1] - 3 - g.discFrom) * FrameBytes;
        EXPECT_TRUE(std::equal(across.begin(), across.end(), g.disc.begin() + static_cast<long>(from)));
        EXPECT_EQ(drive.frames(leadOut - 1, 1).size(), size_t{FrameBytes});
        if (g.discFrom > 0) {
            EXPECT_TRUE(drive.frames(0, 1).empty()) << "a data track's sectors are not frames";
        }

        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(IsOpenImageFile(st.st_dev, st.st_ino));
    };
    for (const auto &g : good)
        check(dir + "/" + g.name, g);
    check(dir + "/CAPITALS.NRG", good[0]);

    struct stat st {};
    ASSERT_EQ(::stat((dir + "/" + good[0].name).c_str(), &st), 0);
    EXPECT_FALSE(IsOpenImageFile(st.st_dev, st.st_ino)) << "closed drives let their files go";
}

// The catalogue number and ISRCs of DAOI and DAOX, the pre-emphasis flag of
// the cue chunks and the CD-Text packs are what the drive tells of its disc.
TEST_F(NrgImages, WhatTheImageTellsOfItsDiscIsKept)
{
    const std::string dir = scratch("nrg-info");
    std::vector<nrgsamples::Track> tracks = {nrgsamples::audioTrack(3, 5), nrgsamples::audioTrack(2, 6, 1)};
    tracks[0].isrc = "USABC0000001";
    tracks[1].preEmphasis = true;
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        const std::string path = dir + "/v" + std::to_string(version) + ".nrg";
        writeBytes(path, nrgsamples::describedImage(version, tracks).finish());
        auto drive = cdaudio::makeNrgImageDrive(path);
        drive->open();
        ASSERT_EQ(drive->problem().kind, CdAudioProblem::None) << drive->problem().detail;
        const cdaudio::DiscInfo info = drive->discInfo();
        EXPECT_EQ(info.catalogue, "0123456789012");
        EXPECT_EQ(info.text.title, "Album");
        EXPECT_EQ(info.text.performer, "Band");
        ASSERT_EQ(info.tracks.size(), 2u);
        EXPECT_EQ(info.tracks[0].number, 1);
        EXPECT_EQ(info.tracks[0].isrc, "USABC0000001");
        EXPECT_EQ(info.tracks[1].isrc, "") << "an ISRC of zero bytes is none";
        EXPECT_FALSE(info.tracks[0].preEmphasis);
        EXPECT_TRUE(info.tracks[1].preEmphasis);
        EXPECT_EQ(info.tracks[0].text.title, "One");
        EXPECT_EQ(info.tracks[1].text.title, "Two");
        EXPECT_EQ(info.tracks[0].text.performer, "Singer");
        EXPECT_EQ(info.tracks[1].text.performer, "Singer") << "a tab repeats the text before";
        drive->close();
        EXPECT_TRUE(drive->discInfo().tracks.empty()) << "a closed drive tells nothing";
    }
    // Nero writes zero bytes where a disc has no catalogue number; the packs
    // are kept as they stand.
    const Bytes plain = nrgsamples::daoImage(2, tracks).finish();
    cdaudio::NrgDisc disc;
    ASSERT_EQ(cdaudio::parseNrg("/x.nrg", plain.size(), memory(plain), disc).kind, CdAudioProblem::None);
    EXPECT_EQ(disc.catalog, "");
    EXPECT_TRUE(disc.cdText.empty());
    const Bytes described = nrgsamples::describedImage(2, tracks).finish();
    ASSERT_EQ(cdaudio::parseNrg("/x.nrg", described.size(), memory(described), disc).kind, CdAudioProblem::None);
    EXPECT_EQ(disc.cdText.size(), 4 * 18u);
}

// Each broken form is refused with its reason, naming the image; nothing
// of it can be read, and the good image listed beside it still reads.
TEST_F(NrgImages, BrokenImagesTellWhyAndLeaveTheOtherDrivesAlone)
{
    namespace Kind = CdAudioProblem;
    const std::string dir = scratch("nrg-broken");
    const nrgsamples::Good good = nrgsamples::goodImages()[0];
    const std::string goodPath = dir + "/" + good.name;
    writeBytes(goodPath, good.bytes);

    std::vector<nrgsamples::Broken> broken = nrgsamples::brokenImages();
    ASSERT_EQ(broken[0].bytes.size(), 28u) << broken[0].name;
    fs::create_directory(dir + "/folder.nrg");
    ASSERT_EQ(::mkfifo((dir + "/pipe.nrg").c_str(), 0600), 0);
    // Not written: bytes stay empty and the file is what the name says.
    const std::vector<std::string> unwritten = {"folder.nrg", "pipe.nrg", "missing.nrg"};
    const int32_t unwrittenKinds[] = {Kind::IsFolder, Kind::IsPipe, Kind::NotFound};

    for (size_t row = 0; row < broken.size() + unwritten.size(); ++row) {
        const bool written = row < broken.size();
        const std::string name = written ? broken[row].name : unwritten[row - broken.size()];
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        if (written)
            writeBytes(path, broken[row].bytes);
        expectRefused(path, "", {written ? broken[row].kind : unwrittenKinds[row - broken.size()], "", 0,
                                 written ? broken[row].tracks : 0});
        // Opened again beside a good image, which reads after it.
        useImages(path + ":" + goodPath);
        {
            ImageDrive drive(path);
            DriveProblem problem;
            ASSERT_TRUE(GetDriveProblem(drive.handle(), &problem));
            EXPECT_EQ(problem.detail, written ? broken[row].detail : "");
        }
        ImageDrive other(goodPath);
        EXPECT_EQ(other.addresses(), good.starts);
        EXPECT_EQ(other.frames(0, 4), Bytes(good.disc.begin(), good.disc.begin() + 4 * FrameBytes));
    }
}

// Each chunk of tracks is a session: an Enhanced CD has its data track in a
// second session, after the gap between sessions.
TEST_F(NrgImages, EachTrackChunkIsASession)
{
    const std::string dir = scratch("nrg-sessions");
    nrgsamples::Image img(2);
    const nrgsamples::Track one = nrgsamples::audioTrack(30, 7), two = nrgsamples::audioTrack(20, 8);
    nrgsamples::Track data;
    data.mode = 0x00;
    data.sectorBytes = 2048;
    data.sectors = Bytes(10 * 2048, 0x5A);
    Bytes first, second;
    nrgsamples::etnEntry(first, 2, img, one, 0);
    nrgsamples::etnEntry(first, 2, img, two, 180);
    nrgsamples::etnEntry(second, 2, img, data, 200 + cdaudio::SessionGapBlocks);
    img.chunk("ETN2", first);
    img.chunk("ETN2", second);
    writeBytes(dir + "/enhanced.nrg", img.finish());
    useImages(dir + "/enhanced.nrg");

    ImageDrive drive(dir + "/enhanced.nrg");
    TrackTableRecord table{};
    ASSERT_TRUE(drive.toc(table));
    const int32_t second0 = 200 + cdaudio::SessionGapBlocks;
    EXPECT_EQ(addresses(table), (std::vector<int32_t>{0, 180, second0, second0 + 10}));
    EXPECT_EQ(table.Entries[2].AdrControl & 0x04, 0x04);
    SessionInfo info{};
    ASSERT_EQ(ReadSessionInfo(drive.handle(), &info), 1);
    EXPECT_EQ(info.LastSessionStart, second0);
    EXPECT_EQ(info.FirstLeadOut, 200);
    EXPECT_EQ(drive.frames(180, 20), two.sectors);
}

// An image that the user may not read says so, with whom it belongs to.
TEST_F(NrgImages, AnImageTheUserMayNotReadSaysWhoseItIs)
{
    const std::string path = scratch("nrg-denied") + "/closed.nrg";
    writeBytes(path, nrgsamples::seedImages().back().second);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const passwd *owner = ::getpwuid(st.st_uid);
    const std::string told = testsupport::asOrdinaryUser([&] {
        auto drive = cdaudio::makeNrgImageDrive(path);
        drive->open();
        cdaudio::Toc toc;
        const DriveProblem p = drive->problem();
        return std::to_string(p.kind) + " " + p.file + " " + p.owner + (drive->toc(toc) ? " toc" : "");
    });
    EXPECT_EQ(told, std::to_string(CdAudioProblem::AccessDenied) + " " + path + " "
                        + (owner ? owner->pw_name : std::to_string(st.st_uid)));
}

TEST_F(NrgImages, FileCutShortWhileOpenFailsTheRead)
{
    const std::string dir = scratch("nrg-shrinks");
    const nrgsamples::Good good = nrgsamples::goodImages()[2]; // DAO, version 2
    writeBytes(dir + "/disc.nrg", good.bytes);
    useImages(dir + "/disc.nrg");
    ImageDrive drive(dir + "/disc.nrg");
    ASSERT_EQ(drive.frames(90, 10).size(), 10u * FrameBytes);

    fs::resize_file(dir + "/disc.nrg", (150 + 95) * FrameBytes);
    EXPECT_TRUE(drive.frames(90, 10).empty());
    EXPECT_EQ(GetAspiLibError(), CdAudioError::ReadFailed);
    EXPECT_EQ(drive.frames(0, 95), Bytes(good.disc.begin(), good.disc.begin() + 95 * FrameBytes));
}

} // namespace
