#include "engine/requestcursor.h"

#include "common/checked.h"
#include "drive/modakrip32.h"
#include "engine/batchstate.h"
#include "engine/drivereader.h"
#include "engine/riphost.h"

#include <algorithm>
#include <cstring>

RequestCursor::RequestCursor(int32_t startBlock, int32_t endBlock, const ReadCorrection &correction)
    : m_correction(correction), m_total(checkedSub(endBlock, startBlock)), m_left(m_total), m_current(startBlock)
{
    if (m_correction.samples != 0)
        m_rawBlock = std::make_unique<AudioReadRequest>();
}

RequestCursor::~RequestCursor() = default;

void RequestCursor::prepare(AudioReadRequest &block) const
{
    std::memcpy(&block, &m_header, sizeof m_header);
}

bool RequestCursor::readFrames(RipHost &host, AudioReadRequest &block, int32_t start, int32_t count)
{
    m_header.StartBlock = start;
    m_header.FrameCount = count;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        // The library may leave anything in the header after a failed
        // attempt, so every attempt starts from our own copy.
        std::memcpy(&block, &m_header, sizeof m_header);
        if (readDriveRequest(host, CurrentDrive, block) == 1)
            return true;
        // The request was ended for Stop or a close, which speak for
        // themselves.
        if (GetAspiLibError() == CdAudioError::Interrupted)
            return false;
        if (GetAspiLibError() == CdAudioError::DiscRemoved) {
            batchState().noteDiscRemoved();
            host.showMessage(QStringLiteral("The disc was taken out of the drive, so the track ends here and "
                                            "no further track is ripped."),
                             QString(), MessageIcon::None);
            return false;
        }
        if (attempt + 1 < readAttempts)
            batchState().noteRetry();
    }
    host.showMessage(AspiErrorText(), QString(), MessageIcon::None);
    return false;
}

bool RequestCursor::readNext(RipHost &host, AudioReadRequest &block)
{
    if (m_left < m_requestSize)
        m_requestSize = m_left;
    if (m_correction.samples == 0)
        return readFrames(host, block, m_current, m_requestSize);

    // The drive's audio lies a few samples off: the raw frames around the
    // request are read, in requests of their own, and cut anew.
    const FrameSpan wanted{m_current, m_requestSize};
    const FrameSpan raw = rawFramesFor(wanted, m_correction.samples, m_correction.discEnd);
    m_raw.resize(static_cast<size_t>(raw.count) * FrameBytes);
    // The raw frames it shares with the request before come from that one,
    // so that the drive reads on and never steps back a frame.
    int32_t done = 0;
    const int32_t lastEnd = m_lastRawSpan.first + m_lastRawSpan.count;
    if (raw.count > 0 && raw.first >= m_lastRawSpan.first && raw.first < lastEnd) {
        done = std::min(raw.count, lastEnd - raw.first);
        std::memcpy(m_raw.data(), m_lastRaw.data() + static_cast<size_t>(raw.first - m_lastRawSpan.first) * FrameBytes,
                    static_cast<size_t>(done) * FrameBytes);
    }
    m_lastRawSpan = {};
    while (done < raw.count) {
        const int32_t n = std::min(MaxRequestFrames, raw.count - done);
        if (!readFrames(host, *m_rawBlock, raw.first + done, n))
            return false;
        std::memcpy(m_raw.data() + static_cast<size_t>(done) * FrameBytes, m_rawBlock->FrameData,
                    static_cast<size_t>(n) * FrameBytes);
        done += n;
    }
    applyReadOffset(m_raw.data(), raw, wanted, m_correction.samples, m_correction.discEnd, block.FrameData);
    m_lastRaw.swap(m_raw);
    m_lastRawSpan = raw;
    return true;
}

int32_t RequestCursor::requestBytes() const
{
    return checkedMul(m_requestSize, FrameBytes);
}

void RequestCursor::advance()
{
    m_current = checkedAdd(m_current, m_requestSize);
    m_left = checkedSub(m_left, m_requestSize);
}

void RequestCursor::reportProgress(RipHost &host, const QString &status) const
{
    reportProgress(host, status, checkedSub(m_total, m_left));
}

void RequestCursor::reportProgress(RipHost &host, const QString &status, int32_t framesDone) const
{
    host.ChangeProgress(status, static_cast<float>(framesDone), static_cast<float>(m_total));
}
