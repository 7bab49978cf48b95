#include "engine/requestcursor.h"

#include "common/checked.h"
#include "drive/modakrip32.h"
#include "engine/batchstate.h"
#include "engine/drivereader.h"
#include "engine/riphost.h"

#include <cstring>

RequestCursor::RequestCursor(int32_t startBlock, int32_t endBlock)
    : m_total(checkedSub(endBlock, startBlock)), m_left(m_total), m_current(startBlock)
{
}

void RequestCursor::prepare(AudioReadRequest &block) const
{
    std::memcpy(&block, &m_header, sizeof m_header);
}

bool RequestCursor::readNext(RipHost &host, AudioReadRequest &block)
{
    if (m_left < m_requestSize)
        m_requestSize = m_left;
    m_header.StartBlock = m_current;
    m_header.FrameCount = m_requestSize;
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
