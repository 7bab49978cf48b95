#include "imagetest.h"

#include "cdaudio/cddrive.h"
#include "support/ordinaryuser.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <numeric>
#include <sstream>

using namespace imagetest;

namespace {

std::string lengths(const std::vector<int> &frames)
{
    std::string s;
    for (int f : frames)
        s += " " + std::to_string(f);
    return s;
}

std::vector<int32_t> startsAndLeadOut(const std::vector<int> &frames)
{
    std::vector<int32_t> out{0};
    for (int f : frames)
        out.push_back(out.back() + f);
    return out;
}

class Images : public ::testing::Test {
protected:
    void TearDown() override { useImages(""); }
};

TEST_F(Images, AreListedAfterTheDrivesAtTheirOwnAddresses)
{
    const std::string dir = scratch("listed");
    ASSERT_EQ(mkdisc(dir + "/one.cue 10"), 0);
    const std::string longName = std::string(70, 'n') + ".cue";
    useImages(dir + "/one.cue::" + dir + "/missing.toc:" + dir + "/" + longName);

    DriveCatalogue list{};
    GetCDList(&list);
    const int first = adapterOf("Image one.cue");
    ASSERT_GE(first, 0);
    EXPECT_EQ(GetNumAdapters(), std::min(first + 3, 7));
    EXPECT_EQ(idTextOf(list.drives[first + 1]), "Image missing.toc");
    // Cut to the field, keeping its terminating zero.
    EXPECT_EQ(idTextOf(list.drives[first + 2]), ("Image " + longName).substr(0, 64));
    for (int k = first; k < first + 3; ++k) {
        EXPECT_EQ(list.drives[k].HostAdapter, k);
        EXPECT_EQ(list.drives[k].Target, 0);
        EXPECT_EQ(list.drives[k].Lun, 1);
    }
    EXPECT_STREQ(CdAudioStartupProblem(), "");
    // Looking for drives again, as every new image list does, still works.
    useImages(dir + "/one.cue");
    EXPECT_STREQ(CdAudioStartupProblem(), "");
    useImages(dir + "/one.cue::" + dir + "/missing.toc:" + dir + "/" + longName);

    // A path that cannot be read is a drive without a disc.
    const int32_t h = openAdapter(first + 1);
    ASSERT_NE(h, 0);
    TrackTableRecord table{};
    EXPECT_NE(ReadTOC(h, &table), 1);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AspiManager);
    auto request = std::make_unique<AudioReadRequest>();
    request->FrameCount = 1;
    request->DataSize = RequestDataBytes;
    EXPECT_NE(ReadCDAudioLBA(h, request.get()), 1);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::ReadFailed);

    EXPECT_EQ(openAdapter(first + 3), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::NoSuchDevice);
}

TEST_F(Images, TwelveTracksThenAShorterDiscLeaveNoStaleEntries)
{
    const std::string dir = scratch("twelve");
    const std::vector<int> twelve{75, 80, 90, 60, 61, 77, 100, 33, 40, 150, 76, 88};
    ASSERT_EQ(mkdisc(dir + "/twelve.cue" + lengths(twelve)), 0);
    ASSERT_EQ(mkdisc(dir + "/three.cue 30 40 50"), 0);
    useImages(dir + "/twelve.cue:" + dir + "/three.cue");

    TrackTableRecord table;
    std::memset(&table, 0xEE, sizeof table);
    {
        ImageDrive drive(dir + "/twelve.cue");
        ASSERT_TRUE(drive.toc(table));
        EXPECT_EQ(GetAspiLibError(), 0);
    }
    EXPECT_EQ(addresses(table), startsAndLeadOut(twelve));
    EXPECT_EQ(table.FirstTrack, 1);
    EXPECT_EQ(table.LastTrack, 12);
    EXPECT_EQ(table.DataLength[0] << 8 | table.DataLength[1], 2 + 8 * 13);
    EXPECT_EQ(table.Entries[11].TrackNumber, 12);
    EXPECT_EQ(table.Entries[11].AdrControl, 0x10);
    EXPECT_EQ(table.Entries[12].TrackNumber, 0xAA);
    // 930 = 0x3A2, written most significant byte first.
    EXPECT_EQ(table.Entries[12].Address[0], 0);
    EXPECT_EQ(table.Entries[12].Address[2], 0x03);
    EXPECT_EQ(table.Entries[12].Address[3], 0xA2);

    {
        ImageDrive drive(dir + "/three.cue");
        ASSERT_TRUE(drive.toc(table));
    }
    EXPECT_EQ(addresses(table), (std::vector<int32_t>{0, 30, 70, 120}));
    const TocEntry zero{};
    for (int k = 4; k < 100; ++k)
        ASSERT_EQ(std::memcmp(&table.Entries[k], &zero, sizeof zero), 0) << k;
}

TEST_F(Images, NinetyNineTracksFillTheTable)
{
    const std::string dir = scratch("ninetynine");
    const std::vector<int> frames(99, 3);
    ASSERT_EQ(mkdisc(dir + "/full.cue" + lengths(frames)), 0);
    useImages(dir + "/full.cue");

    ImageDrive drive(dir + "/full.cue");
    TrackTableRecord table{};
    ASSERT_TRUE(drive.toc(table));
    EXPECT_EQ(table.LastTrack, 99);
    EXPECT_EQ(addresses(table), startsAndLeadOut(frames));
    EXPECT_EQ(be32(table.Entries[99].Address), 297);
}

TEST_F(Images, FramesAreTheImagesBytes)
{
    const std::string dir = scratch("frames");
    ASSERT_EQ(mkdisc(dir + "/disc.cue 30 45 20"), 0);
    ASSERT_EQ(mkdisc("--toc " + dir + "/cdrdao.toc 30 45 20"), 0);
    useImages(dir + "/disc.cue:" + dir + "/cdrdao.toc");
    const std::vector<uint8_t> bin = fileBytes(dir + "/disc.bin");
    ASSERT_EQ(bin.size(), 95u * FrameBytes);
    ASSERT_EQ(fileBytes(dir + "/cdrdao.bin"), bin);

    for (const char *image : {"/disc.cue", "/cdrdao.toc"}) {
        SCOPED_TRACE(image);
        ImageDrive drive(dir + image);
        EXPECT_EQ(drive.addresses(), (std::vector<int32_t>{0, 30, 75, 95}));
        EXPECT_EQ(drive.frames(0, 95), bin);
        EXPECT_EQ(GetAspiLibError(), 0);
        const std::vector<uint8_t> middle = drive.frames(29, 3);
        EXPECT_TRUE(std::equal(middle.begin(), middle.end(), bin.begin() + 29 * FrameBytes));
    }
}

TEST_F(Images, RequestsAreCheckedBeforeTheImageIsRead)
{
    const std::string dir = scratch("requests");
    ASSERT_EQ(mkdisc(dir + "/disc.cue 30 20"), 0);
    ASSERT_EQ(mkdisc("--toc " + dir + "/cdrdao.toc 30 20"), 0);
    useImages(dir + "/disc.cue:" + dir + "/cdrdao.toc");

    struct { int32_t start, frames, dataSize, error; } cases[] = {
        {0, 0, RequestDataBytes, CdAudioError::BufferTooSmall},
        {0, 27, 27 * FrameBytes, CdAudioError::BufferTooSmall},
        {0, 10, 10 * FrameBytes - 1, CdAudioError::BufferTooSmall},
        {25, 26, RequestDataBytes, CdAudioError::ReadFailed}, // one frame past the lead-out
        {50, 1, RequestDataBytes, CdAudioError::ReadFailed},
        {-1, 2, RequestDataBytes, CdAudioError::ReadFailed},
        {24, 26, 26 * FrameBytes, CdAudioError::None},
    };
    auto request = std::make_unique<AudioReadRequest>();
    for (const char *image : {"/disc.cue", "/cdrdao.toc"}) {
        ImageDrive drive(dir + image);
        for (auto c : cases) {
            request->StartBlock = c.start;
            request->FrameCount = c.frames;
            request->DataSize = c.dataSize;
            EXPECT_EQ(ReadCDAudioLBA(drive.handle(), request.get()), c.error ? 0 : 1) << image << " " << c.start;
            EXPECT_EQ(GetAspiLibError(), c.error) << image << " " << c.start << " " << c.frames;
        }
    }
}

TEST_F(Images, HandlesAreOnePerDriveAndComeBackAfterClosing)
{
    const std::string dir = scratch("handles");
    ASSERT_EQ(mkdisc(dir + "/a.cue 10"), 0);
    ASSERT_EQ(mkdisc(dir + "/b.cue 10"), 0);
    useImages(dir + "/a.cue:" + dir + "/b.cue");
    const int a = adapterOf("Image a.cue");

    const int32_t first = openAdapter(a);
    const int32_t second = openAdapter(a + 1);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 255);
    EXPECT_NE(second, first);
    EXPECT_EQ(openAdapter(a), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AlreadyOpen);

    CloseCDHandle(first);
    TrackTableRecord table{};
    EXPECT_NE(ReadTOC(first, &table), 1);
    const int32_t again = openAdapter(a);
    EXPECT_EQ(again, first);
    EXPECT_EQ(ReadTOC(again, &table), 1);
    CloseCDHandle(again);
    CloseCDHandle(second);
}

// What the library tells of the drive it opens as its only drive.
std::string problemOf(std::unique_ptr<cdaudio::CdDrive> drive)
{
    cdaudio::DriveList drives;
    drives.push_back(std::move(drive));
    cdaudio::replaceDrives(std::move(drives));
    const int32_t handle = openAdapter(0);
    TrackTableRecord table{};
    DriveProblem p;
    if (handle == 0 || ReadTOC(handle, &table) == 1 || !GetDriveProblem(handle, &p))
        return "opened";
    std::ostringstream out;
    out << p.kind << " device " << p.device << " file " << p.file << " owner " << p.owner << " group " << p.group
        << (p.groupMayRead ? " group may read" : "");
    return out.str();
}

// A drive or image that the user may not open is told apart from an empty
// drive, with who may open it. Real drives go through libcdio's device
// driver; a file in a device's place is as far as any test can go.
TEST_F(Images, WhatTheUserMayNotOpenIsToldWithItsOwnerAndGroup)
{
    // Files of root's and a device node are made by root alone; run as root,
    // the test looks at them as nobody.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to root and to make a device node";
    const std::string dir = scratch("denied");
    ASSERT_EQ(mkdisc(dir + "/open.cue 30"), 0);
    ASSERT_EQ(mkdisc(dir + "/closed.cue 30"), 0);
    writeText(dir + "/sr0", std::string(FrameBytes, '\0'));
    // The group that owns CD drives on Debian, or any group there is.
    const group *owners = ::getgrnam("cdrom");
    if (!owners)
        owners = ::getgrgid(0);
    ASSERT_NE(owners, nullptr);
    const std::string groupName = owners->gr_name;
    for (const char *name : {"/sr0", "/closed.bin"})
        ASSERT_EQ(::chown((dir + name).c_str(), 0, owners->gr_gid), 0);
    ASSERT_EQ(::chmod((dir + "/sr0").c_str(), 0660), 0);
    ASSERT_EQ(::chmod((dir + "/closed.bin").c_str(), 0640), 0);
    ASSERT_EQ(::chown((dir + "/open.cue").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod((dir + "/open.cue").c_str(), 0600), 0);

    // A real drive's node, which needs no drive behind it to be refused.
    const std::string node = dir + "/sr3";
    ASSERT_EQ(::mknod(node.c_str(), S_IFBLK | 0660, makedev(11, 3)), 0);
    ASSERT_EQ(::chown(node.c_str(), 0, owners->gr_gid), 0);
    EXPECT_EQ(testsupport::asOrdinaryUser([&] {
                  std::string all;
                  for (const std::string &d : cdaudio::drivesDeniedToUser(dir + "/sr"))
                      all += d + " ";
                  return all + problemOf(cdaudio::makeDeviceDrive(node));
              }),
              node + " 2 device 1 file " + node + " owner root group " + groupName + " group may read");
    EXPECT_TRUE(cdaudio::drivesDeniedToUser(dir + "/sr").empty());

    const std::string device = dir + "/sr0";
    const std::string deniedFile = " owner root group " + groupName + " group may read";
    EXPECT_EQ(testsupport::asOrdinaryUser([&] { return problemOf(cdaudio::makeDeviceDrive(device)); }),
              "2 device 1 file " + device + deniedFile);
    EXPECT_EQ(testsupport::asOrdinaryUser([&] { return problemOf(cdaudio::makeCueImageDrive(dir + "/closed.cue")); }),
              "2 device 0 file " + dir + "/closed.bin" + deniedFile);
    const group *rootGroup = ::getgrgid(0);
    EXPECT_EQ(testsupport::asOrdinaryUser([&] { return problemOf(cdaudio::makeCueImageDrive(dir + "/open.cue")); }),
              "2 device 0 file " + dir + "/open.cue owner root group " + (rootGroup ? rootGroup->gr_name : "0"));
    // The same files open for their owner; the file in the device's place is
    // no drive to libcdio, and that too is not a drive without a disc.
    EXPECT_EQ(problemOf(cdaudio::makeCueImageDrive(dir + "/closed.cue")), "opened");
    EXPECT_EQ(problemOf(cdaudio::makeDeviceDrive(device)), "3 device 1 file " + device + " owner  group ");
}

} // namespace
