#include "support/fakedisc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

HandleRequest requestFor(uint8_t adapter, uint8_t target = 0, uint8_t lun = 1)
{
    HandleRequest r{};
    r.RecordSize = 12;
    r.Version = 1;
    r.HostAdapter = adapter;
    r.Target = target;
    r.Lun = lun;
    return r;
}

int32_t open(uint8_t adapter)
{
    const HandleRequest r = requestFor(adapter);
    return GetCDHandle(&r);
}

int32_t be32(const uint8_t *b)
{
    return static_cast<int32_t>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
}

class FakeDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakedisc::Disc d;
        d.trackStarts = {0, 1000, 2500};
        d.leadOut = 4000;
        fakedisc::install({d});
        m_request = std::make_unique<AudioReadRequest>();
    }
    void TearDown() override { fakedisc::uninstall(); }

    int32_t read(int32_t handle, int32_t start, int32_t frames, int32_t dataSize = RequestDataBytes)
    {
        m_request->StartBlock = start;
        m_request->FrameCount = frames;
        m_request->DataSize = dataSize;
        return ReadCDAudioLBA(handle, m_request.get());
    }

    std::unique_ptr<AudioReadRequest> m_request;
};

TEST_F(FakeDisc, ListsItsDrivesAtTheirAddresses)
{
    fakedisc::Disc a, b;
    a.idText = std::string("AB\0CD", 5);
    b.idText = std::string(80, 'x');
    fakedisc::install({a, b});
    EXPECT_EQ(GetNumAdapters(), 2);

    DriveCatalogue list{};
    GetCDList(&list);
    EXPECT_EQ(list.drives[0].HostAdapter, 0);
    EXPECT_EQ(list.drives[0].Lun, 1);
    EXPECT_EQ(std::memcmp(list.drives[0].IdText, "AB\0CD\0", 6), 0);
    EXPECT_EQ(list.drives[1].HostAdapter, 1);
    EXPECT_EQ(list.drives[1].IdText[64], 'x'); // a fake may fill the whole field
    const DriveRecord zero{};
    EXPECT_EQ(std::memcmp(&list.drives[2], &zero, sizeof zero), 0);

    fakedisc::install({a}, 0);
    EXPECT_EQ(GetNumAdapters(), 0);
}

TEST_F(FakeDisc, HandlesAreOnePerDriveAndReused)
{
    const int32_t h = open(0);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(GetAspiLibError(), 0);
    EXPECT_EQ(open(0), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AlreadyOpen);

    struct { uint8_t adapter, target, lun; } unknown[] = {{1, 0, 1}, {0, 0, 0}, {0, 1, 1}};
    for (auto u : unknown) {
        const HandleRequest r = requestFor(u.adapter, u.target, u.lun);
        EXPECT_EQ(GetCDHandle(&r), 0);
        EXPECT_EQ(GetAspiLibError(), CdAudioError::NoSuchDevice);
    }

    CloseCDHandle(0);
    CloseCDHandle(77);
    CloseCDHandle(h);
    for (int i = 0; i < 300; ++i) {
        const int32_t again = open(0);
        ASSERT_EQ(again, 1);
        CloseCDHandle(again);
    }
    EXPECT_EQ(fakedisc::counters().closedHandles.front(), 0);
    EXPECT_EQ(fakedisc::counters().lastHandleRequest.Lun, 1);
}

TEST_F(FakeDisc, TableOfContentsIsBigEndianAndClearedBehindTheLeadOut)
{
    TrackTableRecord table;
    std::memset(&table, 0xEE, sizeof table);
    const int32_t h = open(0);
    EXPECT_EQ(ModifyCDParms(h, 36, 0), 1);
    ASSERT_EQ(ReadTOC(h, &table), 1);
    EXPECT_EQ(table.FirstTrack, 1);
    EXPECT_EQ(table.LastTrack, 3);
    EXPECT_EQ(be32(table.Entries[1].Address), 1000);
    EXPECT_EQ(table.Entries[1].Address[2], 0x03);
    EXPECT_EQ(be32(table.Entries[3].Address), 4000);
    EXPECT_EQ(table.Entries[3].TrackNumber, 0xAA);
    for (int k = 4; k < 100; ++k)
        ASSERT_EQ(be32(table.Entries[k].Address), 0) << k;
}

TEST_F(FakeDisc, ReadGivesTheFramesOfTheRequestedBlocks)
{
    const int32_t h = open(0);
    ASSERT_EQ(read(h, 3974, 26), 1);
    EXPECT_EQ(GetAspiLibError(), 0);
    for (int f = 0; f < 26; ++f)
        for (int i : {0, 1, 2351})
            ASSERT_EQ(m_request->FrameData[f * FrameBytes + i], fakedisc::frameByte(3974 + f, i));
}

TEST_F(FakeDisc, BadRequestsAreRefusedBeforeTheDrive)
{
    const int32_t h = open(0);
    struct { int32_t start, frames, dataSize, error; } cases[] = {
        {0, 0, RequestDataBytes, CdAudioError::BufferTooSmall},
        {0, 27, 27 * FrameBytes, CdAudioError::BufferTooSmall},
        {0, -1, RequestDataBytes, CdAudioError::BufferTooSmall},
        {0, 2, 2 * FrameBytes - 1, CdAudioError::BufferTooSmall},
        {3975, 26, RequestDataBytes, CdAudioError::ReadFailed},
        {4000, 1, RequestDataBytes, CdAudioError::ReadFailed},
        {-1, 1, RequestDataBytes, CdAudioError::ReadFailed},
        {INT32_MAX, 26, RequestDataBytes, CdAudioError::ReadFailed},
    };
    for (auto c : cases) {
        EXPECT_EQ(read(h, c.start, c.frames, c.dataSize), 0) << c.start << " " << c.frames;
        EXPECT_EQ(GetAspiLibError(), c.error) << c.start << " " << c.frames;
    }
    EXPECT_EQ(read(h, 0, 2, 2 * FrameBytes), 1);
    EXPECT_EQ(read(h + 1, 0, 1), 0);
    CloseCDHandle(h);
    EXPECT_EQ(read(h, 0, 1), 0);
}

TEST_F(FakeDisc, FaultsHappenAsOrderedAndCallsAreCounted)
{
    fakedisc::faults().failingReads = {2, 3};
    const int32_t h = open(0);
    EXPECT_EQ(read(h, 0, 1), 1);
    EXPECT_EQ(read(h, 1, 1), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::ReadFailed);
    EXPECT_EQ(read(h, 1, 1), 0);
    EXPECT_EQ(read(h, 1, 1), 1);
    EXPECT_EQ(fakedisc::counters().readCalls, 4);
    EXPECT_EQ(fakedisc::counters().reads.back(), std::make_pair(1, 1));

    TrackTableRecord table{};
    fakedisc::faults().failReadToc = true;
    EXPECT_EQ(ReadTOC(h, &table), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AspiManager);
    EXPECT_EQ(fakedisc::counters().tocCalls, 1);

    fakedisc::faults().failGetHandle = true;
    CloseCDHandle(h);
    EXPECT_EQ(open(0), 0);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::NoSuchDevice);
    EXPECT_EQ(fakedisc::counters().handleCalls, 2);
}

TEST_F(FakeDisc, AbsentDiscOpensButHasNoTable)
{
    fakedisc::Disc d;
    d.present = false;
    fakedisc::install({d});
    const int32_t h = open(0);
    ASSERT_NE(h, 0);
    TrackTableRecord table{};
    EXPECT_NE(ReadTOC(h, &table), 1);
    EXPECT_EQ(GetAspiLibError(), CdAudioError::AspiManager);
    EXPECT_EQ(read(h, 0, 1), 0);
}

TEST_F(FakeDisc, InstallClosesTheHandlesOfTheOldList)
{
    EXPECT_EQ(open(0), 1);
    fakedisc::install({fakedisc::Disc{}});
    EXPECT_EQ(open(0), 1);
}

} // namespace
