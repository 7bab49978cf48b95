#include "output/clsfileio.h"

#include "common/byteorder.h"
#include "common/errorreport.h"
#include "output/fileoperations.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#pragma pack(push, 1)
struct WavHeader {
    char riffTag[4];
    uint8_t riffSize[4];
    char waveTag[4];
    char fmtTag[4];
    uint8_t formatSize[4];
    uint8_t formatTag[2];
    uint8_t channels[2];
    uint8_t samplesPerSecond[4];
    uint8_t bytesPerSecond[4];
    uint8_t blockAlign[2];
    uint8_t bitsPerSample[2];
    char dataTag[4];
    uint8_t dataSize[4];
};
#pragma pack(pop)

static_assert(sizeof(WavHeader) == 44);
static_assert(offsetof(WavHeader, riffSize) == 4);
static_assert(offsetof(WavHeader, waveTag) == 8);
static_assert(offsetof(WavHeader, fmtTag) == 12);
static_assert(offsetof(WavHeader, formatSize) == 16);
static_assert(offsetof(WavHeader, formatTag) == 20);
static_assert(offsetof(WavHeader, channels) == 22);
static_assert(offsetof(WavHeader, samplesPerSecond) == 24);
static_assert(offsetof(WavHeader, bytesPerSecond) == 28);
static_assert(offsetof(WavHeader, blockAlign) == 32);
static_assert(offsetof(WavHeader, bitsPerSample) == 34);
static_assert(offsetof(WavHeader, dataTag) == 36);
static_assert(offsetof(WavHeader, dataSize) == 40);

template <std::size_t N>
void putTag(char (&field)[N], const char (&tag)[N + 1])
{
    std::memcpy(field, tag, N);
}

ssize_t systemWrite(int fd, const void *data, std::size_t size)
{
    return fileOperations().write(fd, data, size);
}

int systemFlush(int fd)
{
    return fileOperations().fdatasync(fd);
}

int systemClose(int fd)
{
    return fileOperations().close(fd);
}

int setLease(int fd, int type)
{
    return fileOperations().setLease(fd, type);
}

int lockExclusive(int fd)
{
    return fileOperations().flock(fd, LOCK_EX | LOCK_NB);
}

void closeKeepingErrno(int fd)
{
    const int why = errno;
    systemClose(fd);
    errno = why;
}

// Non-blocking for the open alone: a file under someone else's lease is
// then refused at once instead of after the lease-break time. Never through
// a link: the name in the folder is what a track replaces.
constexpr int openFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

// A file we create ourselves is nobody else's and has nothing to lose.
int createNew(const char *name, mode_t mode)
{
    const int fd = ::open(name, openFlags | O_EXCL, mode);
    if (fd == clsFileIo::InvalidHandle)
        return fd;
    if (lockExclusive(fd) != 0 && errno == EWOULDBLOCK) {
        ::unlink(name);
        closeKeepingErrno(fd);
        return clsFileIo::InvalidHandle;
    }
    return fd;
}

// The error that stands for a name in the folder that is no regular file:
// a folder, or a pipe, socket or device, whose open could block or reach
// something that is not a file at all.
int notAFileError(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

// Blocking writes from here on, for a descriptor that is ours.
int unblock(int fd)
{
    ::fcntl(fd, F_SETFL, 0);
    return fd;
}

// Takes a regular file that existed before: refused with EWOULDBLOCK while
// anyone else has it open, else locked and cut to nothing. A file that also
// has other names keeps its old contents under them, and the track gets a
// new file under this name instead. Gives the descriptor to write to: fd,
// or that of the new file.
int claimExisting(int fd, const char *name, const struct stat &st)
{
    // A write lease is refused while any other descriptor has the file
    // open, locked or not: a player reading it, another writer, the image
    // reader's data file. Whoever opens it while the lease is held waits
    // until it is given back, so nobody sees the cut or the replacement
    // half done. The kernel tells us of such an opener by a signal, SIGIO
    // unless chosen, whose default action ends the process; the notice goes
    // to a signal that is ignored unless handled.
    ::fcntl(fd, F_SETOWN, ::getpid());
    ::fcntl(fd, F_SETSIG, SIGURG);
    const bool leased = setLease(fd, F_WRLCK) == 0;
    // Any other refusal means no leases here (a network file system, a file
    // of another owner without the right to lease it): the lock below is
    // then the only guard.
    if (!leased && errno == EAGAIN) {
        errno = EWOULDBLOCK;
        return clsFileIo::InvalidHandle;
    }
    int result = fd;
    // Keeps out our own other writers and every program that honours locks,
    // the image reader included, for as long as the file is open. A file
    // system without locks (ENOLCK and the like) opens without them.
    if (lockExclusive(fd) != 0 && errno == EWOULDBLOCK) {
        result = clsFileIo::InvalidHandle;
    } else if (st.st_nlink > 1) {
        struct stat now{};
        // The name must still lead to the file we hold before it goes.
        if (::lstat(name, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
            errno = EAGAIN;
            result = clsFileIo::InvalidHandle;
        } else if (::unlink(name) != 0) {
            result = clsFileIo::InvalidHandle;
        } else {
            result = createNew(name, st.st_mode & 0777);
        }
    } else if (st.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        // Old bytes behind a shorter new file would leave it corrupt, so an
        // existing file starts empty. An empty one is left alone: on ext4
        // cutting an empty file still makes its close start writing back,
        // which the next flush then waits for.
        result = clsFileIo::InvalidHandle;
    }
    // Held no longer than the cut: a lease kept while writing would hold up
    // every other opener for the kernel's whole lease-break time.
    if (leased) {
        const int why = errno;
        setLease(fd, F_UNLCK);
        errno = why;
    }
    return result;
}

// Opens the name for a track: a new file, or an existing one taken over.
// A link is removed and a file made in its place; anything else that is
// not a regular file is refused without being opened.
int openName(const char *name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = createNew(name, 0666);
        if (fd != clsFileIo::InvalidHandle || errno != EEXIST)
            return fd == clsFileIo::InvalidHandle ? fd : unblock(fd);
        struct stat named{};
        if (::lstat(name, &named) != 0) {
            if (errno == ENOENT)
                continue; // gone again since: make it anew
            return clsFileIo::InvalidHandle;
        }
        if (S_ISLNK(named.st_mode)) {
            // Writing through the link would change a file elsewhere, or
            // make one outside the folder; the link itself is replaced.
            if (::unlink(name) != 0 && errno != ENOENT)
                return clsFileIo::InvalidHandle;
            continue;
        }
        if (!S_ISREG(named.st_mode)) {
            errno = notAFileError(named.st_mode);
            return clsFileIo::InvalidHandle;
        }
        fd = ::open(name, openFlags, 0666);
        if (fd == clsFileIo::InvalidHandle) {
            if (errno == ELOOP || errno == ENOENT)
                continue; // became a link or went away since the look
            return fd;
        }
        struct stat held{};
        const bool same = ::fstat(fd, &held) == 0 && held.st_dev == named.st_dev
                          && held.st_ino == named.st_ino;
        if (!same) {
            ::close(fd);
            continue; // another file took the name since the look
        }
        if (!S_ISREG(held.st_mode)) {
            ::close(fd);
            errno = notAFileError(held.st_mode);
            return clsFileIo::InvalidHandle;
        }
        const int claimed = claimExisting(fd, name, held);
        if (claimed != fd)
            closeKeepingErrno(fd);
        return claimed == clsFileIo::InvalidHandle ? claimed : unblock(claimed);
    }
    errno = EAGAIN;
    return clsFileIo::InvalidHandle;
}

} // namespace

bool clsFileIo::hasOpenFile() const
{
    return !m_fileName.isEmpty() && m_handle != InvalidHandle && !m_closed;
}

bool clsFileIo::OpenFile(const QString &FileN)
{
    const QByteArray name = QFile::encodeName(FileN);
    const int fd = openName(name.constData());
    m_handle = fd;
    if (m_handle == InvalidHandle)
        return false;
    m_fileName = FileN;
    m_closed = false;
    return true;
}

bool clsFileIo::CloseFile()
{
    if (!hasOpenFile())
        return false;
    systemClose(m_handle);
    m_closed = true;
    return true;
}

// One call in the usual case. A regular file takes a short write only when
// the disk fills or a signal comes; going on with the rest (and failing if
// the system refuses it) keeps "true" meaning "every byte is in the file".
bool clsFileIo::writeAll(const void *data, int32_t size)
{
    if (size < 0 || m_closed)
        return false;
    const char *p = static_cast<const char *>(data);
    std::size_t left = static_cast<std::size_t>(size);
    do {
        const ssize_t n = systemWrite(m_handle, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0 && left > 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    } while (left > 0);
    return true;
}

bool clsFileIo::WriteBytes(const void *Pointer, int32_t Size)
{
    if (!hasOpenFile())
        return false;
    return writeAll(Pointer, Size);
}

bool clsFileIo::FlushBuffers()
{
    if (m_closed)
        return false;
    return systemFlush(m_handle) == 0;
}

int32_t clsFileIo::ReadBytes(void *Pointer, int32_t bytes)
{
    if (!hasOpenFile() || bytes < 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(m_handle, Pointer, static_cast<std::size_t>(bytes));
    } while (n < 0 && errno == EINTR);
    // The system's own success value, as the read call of the other
    // platform gives it: non-zero for success, however many bytes came.
    return n < 0 ? 0 : 1;
}

namespace {

// A negative length is no size at all; its header would claim about 4 GB
// of audio, so it is refused like one that does not fit.
WavHeader wavHeaderFor(int32_t Lenght)
{
    if (Lenght < 0 || Lenght > clsFileIo::MaxWavDataLength)
        throw ErrorReport::overflow();
    const int32_t riffSize = Lenght + 36;

    WavHeader h{};
    putTag(h.riffTag, "RIFF");
    byteorder::putLittleEndian(h.riffSize, static_cast<uint32_t>(riffSize));
    putTag(h.waveTag, "WAVE");
    putTag(h.fmtTag, "fmt ");
    byteorder::putLittleEndian(h.formatSize, 16);
    byteorder::putLittleEndian(h.formatTag, 1);
    byteorder::putLittleEndian(h.channels, 2);
    byteorder::putLittleEndian(h.samplesPerSecond, 44100);
    byteorder::putLittleEndian(h.bytesPerSecond, 176400);
    byteorder::putLittleEndian(h.blockAlign, 4);
    byteorder::putLittleEndian(h.bitsPerSample, 16);
    putTag(h.dataTag, "data");
    byteorder::putLittleEndian(h.dataSize, static_cast<uint32_t>(Lenght));
    return h;
}

} // namespace

bool clsFileIo::writeWavHeader(int32_t Lenght)
{
    const WavHeader h = wavHeaderFor(Lenght);
    if (!writeAll(&h, sizeof h))
        return false;
    systemFlush(m_handle);
    return true;
}

bool clsFileIo::restateWavLength(int32_t Lenght)
{
    const WavHeader h = wavHeaderFor(Lenght);
    if (!hasOpenFile())
        return false;
    ssize_t n;
    do {
        n = ::pwrite(m_handle, &h, sizeof h, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof h);
}
