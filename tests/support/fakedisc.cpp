#include "support/fakedisc.h"

#include "cdaudio/cddrive.h"
#include "cdaudio/observer.h"

namespace {

// Counts the calls for counters() and keeps the log of reads while fake
// drives are in place; a real rip must not grow one.
class Rig : public cdaudio::Observer {
public:
    Rig() { cdaudio::setObserver(this); }

    fakedisc::Faults faults;
    fakedisc::Counters counters;
    bool installed = false;

    void handleRequested(const HandleRequest *request) override
    {
        ++counters.handleCalls;
        if (request)
            counters.lastHandleRequest = *request;
    }
    void parametersModified(int32_t) override { ++counters.modifyCalls; }
    void tocRequested(int32_t) override { ++counters.tocCalls; }
    void readRequested(int32_t, const AudioReadRequest *request) override
    {
        ++counters.readCalls;
        if (request && installed)
            counters.reads.emplace_back(request->StartBlock, request->FrameCount);
    }
    void handleClosed(int32_t handle) override
    {
        if (installed)
            counters.closedHandles.push_back(handle);
    }
    void seeking(int32_t) override { ++counters.seeks; }
};

Rig &rig()
{
    static Rig r;
    return r;
}

class FakeDrive : public cdaudio::CdDrive {
public:
    explicit FakeDrive(fakedisc::Disc disc) : m_disc(std::move(disc)) { }

    std::string idText() const override { return m_disc.idText; }
    // The whole field, for tests of the reader of it.
    size_t idTextRoom() const override { return sizeof(DriveRecord::IdText); }
    bool answers() const override { return !rig().faults.failGetHandle; }
    void open() override { }
    void close() override { }

    bool toc(cdaudio::Toc &out) override
    {
        if (!m_disc.present || rig().faults.failReadToc)
            return false;
        // Whatever the test wrote is given back as it is, odd addresses
        // included: the tables the program must cope with are the point.
        out.tracks.clear();
        uint8_t number = 1;
        const int32_t later = m_disc.lastSessionStart;
        for (int32_t start : m_disc.trackStarts) {
            const bool data = (later > 0 && start >= later) || m_disc.dataTracks.count(number);
            out.tracks.push_back({start, number++, data});
        }
        out.leadOut = m_disc.leadOut;
        out.lastSessionStart = later;
        return true;
    }

    bool readsTakeTime() const override { return m_disc.realDrive; }

    bool readFrames(int32_t lba, int32_t count, uint8_t *out) override
    {
        // The library has told the rig of this call before asking us.
        const int call = rig().counters.readCalls;
        if (rig().faults.failingReads.count(call))
            return false;
        if (rig().faults.faultingReads.count(call))
            fakedisc::faultNow();
        if (!m_disc.present)
            return false;
        // As on a real drive, nothing between the sessions reads as audio.
        const int32_t later = m_disc.lastSessionStart;
        if (later > 0 && lba < later && lba + count > later - cdaudio::SessionGapBlocks)
            return false;
        for (int32_t f = 0; f < count; ++f)
            for (int i = 0; i < FrameBytes; ++i)
                out[f * FrameBytes + i] = fakedisc::frameByte(lba + f, i);
        return true;
    }

    cdaudio::DiscInfo discInfo() const override { return m_disc.present ? m_disc.info : cdaudio::DiscInfo{}; }

private:
    fakedisc::Disc m_disc;
};

} // namespace

namespace fakedisc {

// Out of line, so that the write stays where a real driver's would fault.
[[gnu::noinline]] void faultNow()
{
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

Faults &faults()
{
    return rig().faults;
}

Counters &counters()
{
    return rig().counters;
}

void install(std::vector<Disc> discs, int32_t adapterCount)
{
    if (adapterCount < 0)
        adapterCount = static_cast<int32_t>(discs.size());
    cdaudio::DriveList drives;
    for (Disc &d : discs)
        drives.push_back(std::make_unique<FakeDrive>(std::move(d)));
    cdaudio::replaceDrives(std::move(drives), adapterCount);
    rig().installed = true;
    faults() = Faults{};
    counters() = Counters{};
}

void uninstall()
{
    cdaudio::forgetDrives();
    rig().installed = false;
    faults() = Faults{};
    counters() = Counters{};
}

} // namespace fakedisc
