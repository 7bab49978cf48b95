#include "cdaudio/fakedisc.h"

#include "cdaudio/cddrive.h"

namespace {

class FakeDrive : public cdaudio::CdDrive {
public:
    explicit FakeDrive(fakedisc::Disc disc) : m_disc(std::move(disc)) { }

    std::string idText() const override { return m_disc.idText; }
    void open() override { }
    void close() override { }

    bool toc(cdaudio::Toc &out) override
    {
        if (!m_disc.present)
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

    bool readFrames(int32_t lba, int32_t count, uint8_t *out) override
    {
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
    static Faults f;
    return f;
}

Counters &counters()
{
    static Counters c;
    return c;
}

void install(std::vector<Disc> discs, int32_t adapterCount)
{
    if (adapterCount < 0)
        adapterCount = static_cast<int32_t>(discs.size());
    cdaudio::DriveList drives;
    for (Disc &d : discs)
        drives.push_back(std::make_unique<FakeDrive>(std::move(d)));
    cdaudio::replaceDrives(std::move(drives), adapterCount, true);
    faults() = Faults{};
    counters() = Counters{};
}

void uninstall()
{
    cdaudio::forgetDrives();
    faults() = Faults{};
    counters() = Counters{};
}

} // namespace fakedisc
