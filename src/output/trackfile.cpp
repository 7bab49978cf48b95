#include "output/trackfile.h"

#include "common/errorreport.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason(int error)
{
    if (error == 0)
        return QString();
    return QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
}

// The length of the ID3v2 tag whose 10-byte header these are (header,
// frames, padding and footer), or 0 when they are none.
int64_t id3v2TagBytes(const uint8_t h[10])
{
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF
        || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
        return 0;
    // Four bytes of seven bits each.
    const int64_t body = (int64_t{h[6]} << 21) | (int64_t{h[7]} << 14) | (int64_t{h[8]} << 7) | h[9];
    const bool footer = h[3] == 4 && (h[5] & 0x10);
    return 10 + body + (footer ? 10 : 0);
}

// The length of the MPEG audio frame whose header starts these bytes, or 0
// when they start none. Layer III only, the one layer the encoder writes.
int64_t mpegFrameBytes(const uint8_t h[4])
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1)
        return 0;
    const int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return 0;
    static constexpr int mpeg1Kbits[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int mpeg2Kbits[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr int mpeg1Rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int64_t bits = int64_t{(mpeg1 ? mpeg1Kbits : mpeg2Kbits)[bitrateIndex]} * 1000;
    const int64_t rate = mpeg1Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    return (mpeg1 ? 144 : 72) * bits / rate + ((h[2] >> 1) & 1);
}


// What stands under a name instead of a file, in the user's words.
QString kindOfName(unsigned mode)
{
    switch (mode) {
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a named pipe");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFCHR:
    case S_IFBLK:
        return QStringLiteral("a device");
    default:
        return QStringLiteral("something other than a file");
    }
}

bool noRoomLeft(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Said once, by the track where the room ran out.
QString noRoomText(int error)
{
    return noRoomLeft(error) ? QStringLiteral(" The disk that holds the folder is full, so no "
                                              "further track is ripped.")
                             : QString();
}

} // namespace

bool TrackFile::open()
{
    const QByteArray name = QFile::encodeName(m_fileName);
    struct stat st{};
    // A link is replaced, not written through, so only the name itself
    // counts.
    const Claim claim = m_claimOf && ::lstat(name.constData(), &st) == 0 ? m_claimOf(st.st_dev, st.st_ino)
                                                                         : Claim::None;
    if (claim == Claim::ImageFile) {
        m_openErrno = EWOULDBLOCK;
        return false;
    }
    if (claim == Claim::EarlierTrack) {
        m_openRefusal = OpenRefusal::EarlierTrack;
        return false;
    }
    errno = 0;
    m_open = m_io.OpenFile(m_fileName);
    m_openErrno = m_open ? 0 : errno;
    if (!m_open && (m_openErrno == EISDIR || m_openErrno == EINVAL) && ::lstat(name.constData(), &st) == 0) {
        m_openRefusal = OpenRefusal::NotAFile;
        m_nameKind = st.st_mode & S_IFMT;
    }
    return m_open;
}

std::pair<dev_t, ino_t> TrackFile::identity() const
{
    struct stat st{};
    if (!m_open || ::fstat(m_io.handle(), &st) != 0)
        return {0, 0};
    return {st.st_dev, st.st_ino};
}

bool TrackFile::outOfRoom() const
{
    return noRoomLeft(m_failure != Failure::None ? m_failureErrno : m_openErrno);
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

void TrackFile::noteFailure(Failure what)
{
    if (m_failure != Failure::None)
        return;
    m_failure = what;
    m_failureErrno = errno;
}

bool TrackFile::writeWavHeader(int32_t length)
{
    // The header first states only what the file holds, none yet; it is
    // brought up to date as the audio comes and fitted when the file is
    // closed. A process that is killed, and so never closes it, leaves a
    // file that claims no more than it holds.
    if (length < 0 || length > clsFileIo::MaxWavDataLength)
        throw ErrorReport::overflow();
    errno = 0;
    const bool ok = m_io.writeWavHeader(0);
    if (ok) {
        m_wavClaim = length;
        m_wavStated = 0;
        m_wavWritten = 0;
    } else {
        noteFailure(Failure::Write);
    }
    return ok;
}

bool TrackFile::write(const void *data, int32_t size)
{
    errno = 0;
    const bool ok = m_io.WriteBytes(data, size);
    if (!ok) {
        noteFailure(Failure::Write);
        return false;
    }
    if (m_wavClaim >= 0) {
        m_wavWritten = std::min<int64_t>(m_wavWritten + size, m_wavClaim);
        if (m_wavWritten - m_wavStated >= wavRestateBytes) {
            const auto held = static_cast<int32_t>(m_wavWritten - m_wavWritten % 4);
            // A header left behind stays truthful, only shorter; the close
            // fits it in any case.
            if (m_io.restateWavLength(held))
                m_wavStated = held;
        }
    }
    return true;
}

bool TrackFile::flush()
{
    if (!m_open)
        return true;
    errno = 0;
    const bool ok = m_io.FlushBuffers();
    if (!ok)
        noteFailure(Failure::Flush);
    return ok;
}

bool TrackFile::close()
{
    if (!m_open)
        return m_failure == Failure::None;
    if (m_failure != Failure::None)
        removeIfUnusable();
    if (!m_removed && m_wavClaim >= 0)
        fitWavHeaderToContents(m_wavClaim);
    // The writer answers true whatever the close said and leaves the
    // system's error in errno; a close interrupted by a signal has still
    // closed the file and lost nothing we could write again.
    errno = 0;
    m_io.CloseFile();
    if (errno != 0 && errno != EINTR)
        noteFailure(Failure::Close);
    m_open = false;
    return m_failure == Failure::None;
}

bool TrackFile::finishAndClose()
{
    if (m_open && m_finish) {
        const std::function<void()> finish = std::move(m_finish);
        m_finish = nullptr;
        finish();
    }
    return close();
}

QString TrackFile::openProblemText() const
{
    if (m_openRefusal == OpenRefusal::EarlierTrack)
        return QStringLiteral("The file \"%1\" was written by an earlier track of this rip, so this "
                              "track was not ripped and that one is kept. Give this track a name of "
                              "its own, then rip it again.")
            .arg(m_fileName);
    if (m_openRefusal == OpenRefusal::NotAFile)
        return QStringLiteral("The name \"%1\" is taken by %2, not a file, so the track was not "
                              "ripped. Remove it or give the track another name, then rip it again.")
            .arg(m_fileName, kindOfName(m_nameKind));
    if (m_openErrno == EWOULDBLOCK)
        return QStringLiteral("The file \"%1\" is in use by another program, so the track was not "
                              "ripped. It may also be a data file of the disc image being ripped. "
                              "Close that program or give the track another name, then rip it again.")
            .arg(m_fileName);
    return QStringLiteral("The file \"%1\" cannot be created%2, so the track was not ripped.")
               .arg(m_fileName, systemReason(m_openErrno))
           + noRoomText(m_openErrno);
}

QString TrackFile::problemText() const
{
    const QString reason = systemReason(m_failureErrno);
    QString what;
    QString outcome;
    switch (m_failure) {
    case Failure::None:
        return QString();
    case Failure::Write:
        what = QStringLiteral("Writing to the file \"%1\" failed%2.");
        outcome = QStringLiteral(" The track ends here; the file keeps only the part written before.");
        break;
    case Failure::Flush:
        what = QStringLiteral("Writing the file \"%1\" out to the disc failed%2.");
        outcome = QStringLiteral(" The track ends here; the file may lack part of the audio written before.");
        break;
    case Failure::Close:
        what = QStringLiteral("Closing the file \"%1\" failed%2.");
        outcome = QStringLiteral(" The file may lack part of its audio.");
        break;
    }
    if (m_removed)
        outcome = QStringLiteral(" The track ends here; the file held no usable audio yet and was removed.");
    return what.arg(m_fileName, reason) + outcome + noRoomText(m_failureErrno);
}

bool TrackFile::holdsUsableContent(int64_t size) const
{
    if (m_format == TrackFormat::Wav)
        return size >= wavHeaderBytes + 4; // the header and one stereo sample frame
    // The audio starts behind the tag that a tagged file opens with.
    uint8_t tag[10];
    if (size < 4 || ::pread(m_io.handle(), tag, sizeof tag, 0) < 4)
        return false;
    const int64_t start = size >= 10 ? id3v2TagBytes(tag) : 0;
    uint8_t h[4];
    if (size < start + 4 || ::pread(m_io.handle(), h, sizeof h, start) != static_cast<ssize_t>(sizeof h))
        return false;
    const int64_t frame = mpegFrameBytes(h);
    return frame > 0 && size >= start + frame;
}

void TrackFile::removeIfUnusable()
{
    struct stat held{};
    // Only a regular file of our own is measured and removed.
    if (::fstat(m_io.handle(), &held) != 0 || !S_ISREG(held.st_mode) || holdsUsableContent(held.st_size))
        return;
    removeIfStillNamed();
}

void TrackFile::discard()
{
    if (!m_open)
        return;
    removeIfStillNamed();
    m_io.CloseFile();
    m_open = false;
}

// The name must still lead to the file we hold, not to one put there since.
void TrackFile::removeIfStillNamed()
{
    struct stat held{};
    struct stat named{};
    if (::fstat(m_io.handle(), &held) != 0 || !S_ISREG(held.st_mode))
        return;
    const QByteArray name = QFile::encodeName(m_fileName);
    if (::stat(name.constData(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return;
    m_removed = ::unlink(name.constData()) == 0;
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
    if (held == m_wavStated && st.st_size == wavHeaderBytes + held)
        return;
    errno = 0;
    // A header left claiming audio the file does not hold is a failure too.
    // Written in place without a flush, as the audio before it: the flush
    // would write the whole track out while the drive waits for the next.
    if ((st.st_size > wavHeaderBytes + held && ::ftruncate(fd, wavHeaderBytes + held) != 0)
        || !m_io.restateWavLength(static_cast<int32_t>(held)))
        noteFailure(Failure::Write);
    else
        m_wavStated = held;
}
