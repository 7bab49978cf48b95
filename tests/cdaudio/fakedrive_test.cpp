// The fake SCSI drive itself (support/fakedrive.h), as libcdio and a program
// of its own see it: what later tests of the drive path rely on, the layout
// of sessions, the catalogue number, ISRCs and CD-Text, and the sense data of
// what it does not do, through both of the kernel's ways in.
#include "support/fakedrive.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const struct Preload {
    Preload() { fakedrive::preloadSelf(); }
} preload;

void quiet(cdio_log_level_t, const char[]) { }

class FakeDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakedrive::loaded()) << "the fake drive library is not loaded";
        cdio_log_set_handler(quiet);
        dir = std::filesystem::path(TAVREL_TEST_TMP) / "cdaudio" / "fakedrive";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { fakedrive::removeDrive(); }

    std::filesystem::path dir;
};

struct Answer {
    bool ok = false;
    std::vector<uint8_t> data;
    uint8_t key = 0, asc = 0;
};

// One command through SG_IO.
Answer sgio(int fd, std::vector<uint8_t> cdb, size_t length)
{
    Answer a;
    a.data.assign(length, 0);
    uint8_t sense[32] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = length ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.cmdp = cdb.data();
    io.dxferp = a.data.data();
    io.dxfer_len = static_cast<unsigned>(length);
    io.sbp = sense;
    io.mx_sb_len = sizeof sense;
    io.timeout = 1000;
    EXPECT_EQ(::ioctl(fd, SG_IO, &io), 0);
    a.ok = io.status == 0;
    a.key = sense[2] & 0x0F;
    a.asc = sense[12];
    return a;
}

TEST_F(FakeDrive, IsABlockDeviceOfTheScsiCdMajorWithALinkToIt)
{
    fakedrive::insert(fakedrive::Disc::audio({100}), dir.string());
    struct stat st {};
    ASSERT_EQ(::stat("/dev/cdrom", &st), 0);
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    EXPECT_EQ(major(st.st_rdev), 11u);
    ASSERT_EQ(::lstat("/dev/cdrom", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    char resolved[PATH_MAX];
    ASSERT_NE(::realpath("/dev/cdrom", resolved), nullptr);
    EXPECT_STREQ(resolved, "/dev/sr0");

    // libcdio finds it once, by either name.
    char **devices = cdio_get_devices(DRIVER_DEVICE);
    ASSERT_NE(devices, nullptr);
    int found = 0;
    for (char **d = devices; *d; ++d)
        found += std::string(*d) == "/dev/cdrom" || std::string(*d) == "/dev/sr0";
    cdio_free_device_list(devices);
    EXPECT_EQ(found, 1);

    fakedrive::removeDrive();
    EXPECT_NE(::stat("/dev/sr0", &st), 0) << "no description, no drive";
}

TEST_F(FakeDrive, TellsSessionsCatalogueNumberIsrcsAndCdText)
{
    fakedrive::Disc d;
    d.tracks = {{1, false, 0}, {2, false, 3000}, {3, true, 6000 + 11400, 2}};
    d.leadOuts = {{1, 6000}, {2, 6000 + 11400 + 900}};
    d.mcn = "0123456789012";
    d.isrcs = {{2, "SIAAA2600001"}};
    for (int i = 0; i < 36; ++i)
        d.cdText.push_back(static_cast<uint8_t>(0x80 + i));
    fakedrive::insert(d, dir.string());

    CdIo_t *cdio = cdio_open("/dev/sr0", DRIVER_DEVICE);
    ASSERT_NE(cdio, nullptr);
    EXPECT_EQ(cdio_get_num_tracks(cdio), 3);
    EXPECT_EQ(cdio_get_track_format(cdio, 3), TRACK_FORMAT_DATA);
    EXPECT_EQ(cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK), 6000 + 11400 + 900);
    lsn_t last = 0;
    ASSERT_EQ(cdio_get_last_session(cdio, &last), DRIVER_OP_SUCCESS);
    EXPECT_EQ(last, 6000 + 11400);
    char *mcn = cdio_get_mcn(cdio);
    ASSERT_NE(mcn, nullptr);
    EXPECT_STREQ(mcn, "0123456789012");
    cdio_free(mcn);
    char *isrc = mmc_get_track_isrc(cdio, 2);
    ASSERT_NE(isrc, nullptr);
    EXPECT_STREQ(isrc, "SIAAA2600001");
    cdio_free(isrc);
    cdio_destroy(cdio);

    const int fd = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // READ TOC format 2: the first session's lead-out (point A2) lies at
    // 6000 + 150 frames, 01:22:00.
    const Answer full = sgio(fd, {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x10, 0x00, 0}, 4096);
    ASSERT_TRUE(full.ok);
    bool sawLeadOut = false;
    const size_t length = 2u + (full.data[0] << 8 | full.data[1]);
    for (size_t at = 4; at + 11 <= length; at += 11)
        if (full.data[at] == 1 && full.data[at + 3] == 0xA2) {
            sawLeadOut = true;
            EXPECT_EQ(full.data[at + 8], 1);
            EXPECT_EQ(full.data[at + 9], 22);
            EXPECT_EQ(full.data[at + 10], 0);
        }
    EXPECT_TRUE(sawLeadOut);
    // Format 5: the packs as described, behind a header of four bytes.
    const Answer text = sgio(fd, {0x43, 0x02, 0x05, 0, 0, 0, 0, 0x10, 0x00, 0}, 4096);
    ASSERT_TRUE(text.ok);
    EXPECT_EQ(std::vector<uint8_t>(text.data.begin() + 4, text.data.begin() + 40), d.cdText);
    ::close(fd);
}

// What the drive does not do, and a command without a disc, fail with sense
// data that says why, through SG_IO as through CDROM_SEND_PACKET.
TEST_F(FakeDrive, AnswersWhatItDoesNotDoWithSenseData)
{
    fakedrive::Disc d = fakedrive::Disc::audio({100});
    fakedrive::insert(d, dir.string());
    const int fd = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    const Answer inquiry = sgio(fd, {0x12, 0, 0, 0, 36, 0}, 36);
    ASSERT_TRUE(inquiry.ok);
    EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16), "TAVREL  ");
    const Answer unknown = sgio(fd, {0xFF, 0, 0, 0, 0, 0}, 0);
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.key, 0x05);
    EXPECT_EQ(unknown.asc, 0x20);

    uint8_t sense[64] = {};
    cdrom_generic_command cgc{};
    cgc.cmd[0] = 0xFF;
    cgc.sense = reinterpret_cast<request_sense *>(sense);
    cgc.data_direction = CGC_DATA_NONE;
    EXPECT_EQ(::ioctl(fd, CDROM_SEND_PACKET, &cgc), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(sense[2] & 0x0F, 0x05);
    EXPECT_EQ(sense[12], 0x20);
    ::close(fd);

    d.presence = "absent";
    fakedrive::insert(d, dir.string());
    EXPECT_LT(::open("/dev/sr0", O_RDONLY), 0) << "a blocking open needs a disc";
    EXPECT_EQ(errno, ENOMEDIUM);
    const int empty = ::open("/dev/sr0", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(empty, 0);
    EXPECT_EQ(::ioctl(empty, CDROM_DRIVE_STATUS, CDSL_CURRENT), CDS_NO_DISC);
    const Answer ready = sgio(empty, {0x00, 0, 0, 0, 0, 0}, 0);
    EXPECT_FALSE(ready.ok);
    EXPECT_EQ(ready.key, 0x02);
    EXPECT_EQ(ready.asc, 0x3A);
    ::close(empty);
}

} // namespace
