#include "engine/trackio.h"

#include "common/errorreport.h"
#include "drive/modakrip32.h"
#include "engine/riphost.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

bool readNextRequest(RipHost &host, AudioReadRequest &block, RequestHeader &header,
                     int32_t current, int32_t left, int32_t &requestSize)
{
    if (left < requestSize)
        requestSize = left;
    header.StartBlock = current;
    header.FrameCount = requestSize;
    for (int attempt = 0; attempt < readAttempts; ++attempt) {
        // The library may leave anything in the header after a failed
        // attempt, so every attempt starts from our own copy.
        std::memcpy(&block, &header, sizeof header);
        if (ReadCDAudioLBA(CurrentDrive, &block) == 1)
            return true;
    }
    host.showMessage(AspiErrorText(), QString(), MessageIcon::None);
    return false;
}

QString fileProblemTitle()
{
    return QStringLiteral("Kritična napaka...");
}

QString badRangeText(const QString &fileName, int32_t startBlock, int32_t endBlock)
{
    return QStringLiteral("The track for \"%1\" ends before it starts (block %2 to block %3), "
                          "so it was not ripped. The disc's table of contents may be damaged.")
        .arg(fileName, QString::number(startBlock), QString::number(endBlock));
}

namespace {
TrackFile *s_running = nullptr; // one track rips at a time
}

TrackFile *TrackFile::running()
{
    return s_running;
}

bool TrackFile::open()
{
    errno = 0;
    m_open = m_io.OpenFile(m_fileName);
    m_lastErrno = errno;
    if (m_open)
        s_running = this;
    return m_open;
}

TrackFile::~TrackFile()
{
    try {
        close();
    } catch (const ErrorReport &) {
        // A fault while measuring the file: it is closed all the same below.
    }
    if (m_open)
        m_io.CloseFile();
}

bool TrackFile::writeWavHeader(int32_t length)
{
    errno = 0;
    const bool ok = m_io.writeWavHeader(length);
    if (ok)
        m_wavClaim = length;
    else
        m_lastErrno = errno;
    return ok;
}

bool TrackFile::write(const void *data, int32_t size)
{
    errno = 0;
    const bool ok = m_io.WriteBytes(data, size);
    if (!ok)
        m_lastErrno = errno;
    return ok;
}

void TrackFile::flush()
{
    if (m_open)
        m_io.FlushBuffers();
}

void TrackFile::close()
{
    // First, so that no way out of here leaves a pointer to a file that is
    // going away.
    if (s_running == this)
        s_running = nullptr;
    if (!m_open)
        return;
    if (m_wavClaim >= 0)
        fitWavHeaderToContents(m_wavClaim);
    m_io.CloseFile();
    m_open = false;
}

QString TrackFile::reason() const
{
    if (m_lastErrno == 0)
        return QString();
    return QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(m_lastErrno)));
}

QString TrackFile::openProblemText() const
{
    return QStringLiteral("The file \"%1\" cannot be created%2, so the track was not ripped.")
        .arg(m_fileName, reason());
}

QString TrackFile::writeProblemText() const
{
    return QStringLiteral("Writing to the file \"%1\" failed%2. The track ends here; the file "
                          "keeps only the part written before.")
        .arg(m_fileName, reason());
}

void TrackFile::fitWavHeaderToContents(int32_t claimedBytes)
{
    const int fd = m_io.handle();
    struct stat st{};
    // A device or a pipe has no contents to measure or rewrite; a file that
    // did not even get its whole header claims nothing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < wavHeaderBytes)
        return;
    int64_t held = std::min<int64_t>(st.st_size - wavHeaderBytes, claimedBytes);
    held -= held % 4; // whole stereo sample frames only
    if (held == claimedBytes && st.st_size == wavHeaderBytes + held)
        return;
    if (st.st_size > wavHeaderBytes + held && ::ftruncate(fd, wavHeaderBytes + held) != 0)
        return;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return;
    m_io.writeWavHeader(static_cast<int32_t>(held));
}
