#include "engine/trackio.h"

#include "common/errorreport.h"
#include "drive/modakrip32.h"
#include "engine/modgeneral.h"
#include "engine/riphost.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool s_discRemoved = false;

using namespace std::chrono_literals;

// The thread that reads the drive for the rippers, so that window events run
// while a drive retries a damaged part: a read that the drive serves at once
// is only waited for; one that takes longer is waited for in short steps
// with the events run between them. Made at the first read; a forked child
// makes its own, as it has no thread but its forker's.
class DriveReader {
public:
    DriveReader() : m_thread([this] { serve(); }) { m_thread.detach(); }

    // ReadCDAudioLBA(handle, block) on the thread; a processor fault there
    // is raised again here.
    int32_t read(RipHost &host, int32_t handle, AudioReadRequest &block)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_handle = handle;
        m_block = &block;
        m_done = false;
        m_fault = nullptr;
        m_wake.notify_all();
        auto done = [this] { return m_done; };
        if (!m_finished.wait_for(lock, FirstWait, done)) {
            SetReadInterrupt(false);
            while (!m_finished.wait_for(lock, PumpEvery, done)) {
                lock.unlock();
                host.pumpEvents();
                // Stop or a close while the drive retries ends the request
                // now: it could take minutes.
                if (CancelRequested || AbandonRequested)
                    SetReadInterrupt(true);
                lock.lock();
            }
            SetReadInterrupt(false);
        }
        if (m_fault)
            std::rethrow_exception(m_fault);
        return m_result;
    }

    static DriveReader &instance()
    {
        static const bool forkSafe = [] {
            pthread_atfork(nullptr, nullptr, [] { s_reader = nullptr; });
            return true;
        }();
        (void)forkSafe;
        // Never destroyed: the thread may still wait on it at exit.
        if (!s_reader)
            s_reader = new DriveReader;
        return *s_reader;
    }

private:
    static constexpr auto FirstWait = 100ms;
    static constexpr auto PumpEvery = 50ms;

    void serve()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_block != nullptr; });
            AudioReadRequest *block = m_block;
            const int32_t handle = m_handle;
            lock.unlock();
            int32_t result = 0;
            std::exception_ptr fault;
            try {
                result = ReadCDAudioLBA(handle, block);
            } catch (...) {
                fault = std::current_exception();
            }
            lock.lock();
            m_result = result;
            m_fault = fault;
            m_block = nullptr;
            m_done = true;
            m_finished.notify_all();
        }
    }

    static inline DriveReader *s_reader = nullptr;

    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    AudioReadRequest *m_block = nullptr;
    int32_t m_handle = 0;
    int32_t m_result = 0;
    bool m_done = false;
    std::exception_ptr m_fault;
    std::thread m_thread;
};

} // namespace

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
        // Only a real drive's reads go to the thread: an image's take less
        // time than handing them over.
        const int32_t result = DriveReadsTakeTime(CurrentDrive)
            ? DriveReader::instance().read(host, CurrentDrive, block)
            : ReadCDAudioLBA(CurrentDrive, &block);
        if (result == 1)
            return true;
        // The request was ended for Stop or a close, which speak for
        // themselves.
        if (GetAspiLibError() == CdAudioError::Interrupted)
            return false;
        if (GetAspiLibError() == CdAudioError::DiscRemoved) {
            // Every later read would fail the same way, each track with a
            // message of its own, so the batch ends here with this one.
            s_discRemoved = true;
            host.showMessage(QStringLiteral("The disc was taken out of the drive, so the track ends here and "
                                            "no further track is ripped."),
                             QString(), MessageIcon::None);
            return false;
        }
    }
    host.showMessage(AspiErrorText(), QString(), MessageIcon::None);
    return false;
}

bool discRemoved()
{
    return s_discRemoved;
}

void clearDiscRemoved()
{
    s_discRemoved = false;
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

QString systemReason(int error)
{
    if (error == 0)
        return QString();
    return QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error)));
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

TrackFile *s_running = nullptr; // one track rips at a time
bool s_outOfRoom = false;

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

TrackFile *TrackFile::running()
{
    return s_running;
}

bool TrackFile::open()
{
    // The last guard for a data file of the open disc image, where the file
    // system has neither leases nor locks that keep the writer out of it.
    struct stat st{};
    if (::stat(QFile::encodeName(m_fileName).constData(), &st) == 0
        && IsOpenImageFile(st.st_dev, st.st_ino)) {
        m_openErrno = EWOULDBLOCK;
        return false;
    }
    errno = 0;
    m_open = m_io.OpenFile(m_fileName);
    m_openErrno = errno;
    if (m_open)
        s_running = this;
    else if (noRoomLeft(m_openErrno))
        s_outOfRoom = true;
    return m_open;
}

bool outputOutOfRoom()
{
    return s_outOfRoom;
}

void clearOutputOutOfRoom()
{
    s_outOfRoom = false;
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
    if (noRoomLeft(m_failureErrno))
        s_outOfRoom = true;
}

bool TrackFile::writeWavHeader(int32_t length)
{
    errno = 0;
    const bool ok = m_io.writeWavHeader(length);
    if (ok)
        m_wavClaim = length;
    else
        noteFailure(Failure::Write);
    return ok;
}

bool TrackFile::write(const void *data, int32_t size)
{
    errno = 0;
    const bool ok = m_io.WriteBytes(data, size);
    if (!ok)
        noteFailure(Failure::Write);
    return ok;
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
    // First, so that no way out of here leaves a pointer to a file that is
    // going away.
    if (s_running == this)
        s_running = nullptr;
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

QString TrackFile::openProblemText() const
{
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
    uint8_t h[4];
    if (size < 4 || ::pread(m_io.handle(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h))
        return false;
    const int64_t frame = mpegFrameBytes(h);
    return frame > 0 && size >= frame;
}

void TrackFile::removeIfUnusable()
{
    struct stat held{};
    struct stat named{};
    // Only a regular file of our own is measured and removed: the name must
    // still lead to the file we hold, not to one put there since.
    if (::fstat(m_io.handle(), &held) != 0 || !S_ISREG(held.st_mode) || holdsUsableContent(held.st_size))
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
    if (held == claimedBytes && st.st_size == wavHeaderBytes + held)
        return;
    errno = 0;
    // A header left claiming audio the file does not hold is a failure too.
    if ((st.st_size > wavHeaderBytes + held && ::ftruncate(fd, wavHeaderBytes + held) != 0)
        || ::lseek(fd, 0, SEEK_SET) != 0 || !m_io.writeWavHeader(static_cast<int32_t>(held)))
        noteFailure(Failure::Write);
}
