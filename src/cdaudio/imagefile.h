// What every disc image drive needs of the files it reads: a descriptor that
// closes itself, reads that go on until they are whole, and the table of
// open image files that IsOpenImageFile (cdaudio.h) answers from. A drive
// holds an ImageFileClaim for each file it reads, for as long as it is open.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace cdaudio {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) { }
    UniqueFd(UniqueFd &&o) noexcept : m_fd(std::exchange(o.m_fd, -1)) { }
    UniqueFd &operator=(UniqueFd &&o) noexcept
    {
        std::swap(m_fd, o.m_fd);
        return *this;
    }
    ~UniqueFd();
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// One data file's entry in the table of open image files. Two images may
// share a file, so entries are counted.
class ImageFileClaim {
public:
    ImageFileClaim() = default;
    explicit ImageFileClaim(const struct stat &st);
    ImageFileClaim(ImageFileClaim &&o) noexcept : m_key(o.m_key), m_held(std::exchange(o.m_held, false)) { }
    ImageFileClaim &operator=(ImageFileClaim &&o) noexcept
    {
        std::swap(m_key, o.m_key);
        std::swap(m_held, o.m_held);
        return *this;
    }
    ~ImageFileClaim();

private:
    std::pair<uint64_t, uint64_t> m_key{};
    bool m_held = false;
};

// bytes from at on, all of them; false at the end of the file or an error.
bool readAll(int fd, off_t at, uint8_t *to, size_t bytes);

} // namespace cdaudio
