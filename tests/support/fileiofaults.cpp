#include "support/fileiofaults.h"

#include "output/fileoperations.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

fileiofaults::Faults g_faults;

ssize_t faultyWrite(int fd, const void *data, std::size_t size)
{
    int64_t &room = g_faults.bytesUntilFull;
    if (room < 0)
        return systemFileOperations().write(fd, data, size);
    // As on a full disc, bytes that overwrite the file take no new room.
    struct stat st{};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (::fstat(fd, &st) != 0 || at < 0)
        return -1;
    const int64_t inPlace = std::max<int64_t>(0, st.st_size - at);
    const int64_t fits = std::min<int64_t>(static_cast<int64_t>(size), inPlace + room);
    if (fits == 0 && size > 0) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t n = systemFileOperations().write(fd, data, static_cast<std::size_t>(fits));
    if (n > 0)
        room -= std::max<int64_t>(0, n - inPlace);
    return n;
}

int faultyFdatasync(int fd)
{
    if (g_faults.flushErrno) {
        errno = g_faults.flushErrno;
        return -1;
    }
    return systemFileOperations().fdatasync(fd);
}

int faultyClose(int fd)
{
    const int result = systemFileOperations().close(fd);
    if (g_faults.closeErrno) {
        errno = g_faults.closeErrno;
        return -1;
    }
    return result;
}

int faultySetLease(int fd, int type)
{
    if (type != F_UNLCK && g_faults.leaseErrno) {
        errno = g_faults.leaseErrno;
        return -1;
    }
    return systemFileOperations().setLease(fd, type);
}

int faultyFlock(int fd, int operation)
{
    if (g_faults.lockErrno) {
        errno = g_faults.lockErrno;
        return -1;
    }
    return systemFileOperations().flock(fd, operation);
}

const FileOperations g_faultyOperations = {faultyWrite, faultyFdatasync, faultyClose, faultySetLease, faultyFlock};

} // namespace

namespace fileiofaults {

Faults &faults()
{
    static const bool inPlace = (useFileOperations(&g_faultyOperations), true);
    (void)inPlace;
    return g_faults;
}

} // namespace fileiofaults
