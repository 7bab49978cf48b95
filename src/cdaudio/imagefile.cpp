#include "cdaudio/imagefile.h"

#include "cdaudio/cdaudio.h"

#include <unistd.h>

#include <cerrno>
#include <map>

namespace {

// By device and inode. Never destroyed, since drives that live to the end of
// the program give their files back after static destruction began.
std::map<std::pair<uint64_t, uint64_t>, int> &openImageFiles()
{
    static auto *files = new std::map<std::pair<uint64_t, uint64_t>, int>;
    return *files;
}

} // namespace

namespace cdaudio {

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ImageFileClaim::ImageFileClaim(const struct stat &st) : m_key(st.st_dev, st.st_ino), m_held(true)
{
    ++openImageFiles()[m_key];
}

ImageFileClaim::~ImageFileClaim()
{
    if (!m_held)
        return;
    const auto it = openImageFiles().find(m_key);
    if (it != openImageFiles().end() && --it->second == 0)
        openImageFiles().erase(it);
}

bool readAll(int fd, off_t at, uint8_t *to, size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, to, bytes, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace cdaudio

bool IsOpenImageFile(uint64_t device, uint64_t inode)
{
    return openImageFiles().count({device, inode}) != 0;
}
