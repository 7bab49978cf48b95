#include "drive/modakrip32.h"

#include "cdaudio/fakedisc.h"
#include "common/errorreport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

} // namespace
