#include "output/clsfileio.h"

#include "common/errorreport.h"

#include <QFile>

#include <cerrno>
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

// Byte by byte, so the header is little-endian whatever the host is.
template <std::size_t N>
void putLittleEndian(uint8_t (&field)[N], uint32_t value)
{
    for (std::size_t i = 0; i < N; ++i)
        field[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <std::size_t N>
void putTag(char (&field)[N], const char (&tag)[N + 1])
{
    std::memcpy(field, tag, N);
}

} // namespace

bool clsFileIo::hasOpenFile() const
{
    return !m_fileName.isEmpty() && m_handle != InvalidHandle && !m_closed;
}

bool clsFileIo::OpenFile(const QString &FileN)
{
    const QByteArray name = QFile::encodeName(FileN);
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd != InvalidHandle) {
        // Every open has its own open file description, so this lock stops
        // a second opener in this very process as well as in any other.
        // The file is cut only once the lock is ours: a file that someone
        // else holds open must keep its bytes.
        struct stat st{};
        bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0;
        // Old bytes behind a shorter new file would leave it corrupt, so an
        // existing file starts empty. Devices have no length to cut, and a
        // new file is left alone: on ext4 cutting an empty file still makes
        // its close start writing back, which the next flush then waits for.
        if (ok && S_ISREG(st.st_mode) && st.st_size > 0)
            ok = ::ftruncate(fd, 0) == 0;
        if (!ok) {
            ::close(fd);
            fd = InvalidHandle;
        }
    }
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
    ::close(m_handle);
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
        const ssize_t n = ::write(m_handle, p, left);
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
    return ::fdatasync(m_handle) == 0;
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

bool clsFileIo::writeWavHeader(int32_t Lenght)
{
    // A negative length is no size at all; its header would claim about
    // 4 GB of audio, so it is refused like one that does not fit.
    if (Lenght < 0 || Lenght > MaxWavDataLength)
        throw ErrorReport::overflow();
    const int32_t riffSize = Lenght + 36;

    WavHeader h{};
    putTag(h.riffTag, "RIFF");
    putLittleEndian(h.riffSize, static_cast<uint32_t>(riffSize));
    putTag(h.waveTag, "WAVE");
    putTag(h.fmtTag, "fmt ");
    putLittleEndian(h.formatSize, 16);
    putLittleEndian(h.formatTag, 1);
    putLittleEndian(h.channels, 2);
    putLittleEndian(h.samplesPerSecond, 44100);
    putLittleEndian(h.bytesPerSecond, 176400);
    putLittleEndian(h.blockAlign, 4);
    putLittleEndian(h.bitsPerSample, 16);
    putTag(h.dataTag, "data");
    putLittleEndian(h.dataSize, static_cast<uint32_t>(Lenght));

    if (!writeAll(&h, sizeof h))
        return false;
    ::fdatasync(m_handle);
    return true;
}
