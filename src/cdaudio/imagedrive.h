// What the readers of disc images share: a disc laid out as runs of samples
// from data files, or of silence, end to end; the data files held open under
// shared locks and claimed against our own writer for as long as the image
// is open; and the problem records that tell why an image is refused.
//
// A reader fills layOut() runs, the table of contents and the disc info from
// its load(); a failed load() leaves the drive without a disc and with the
// problem that load() returned.
#pragma once

#include "cdaudio/cddrive.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cdaudio {

constexpr int32_t SamplesPerFrame = FrameBytes / 4;

// mm:ss:ff in frames, or -1: three fields of digits, the minutes of at most
// two digits, nothing more than the longest disc (99:59:74).
long msfFrames(const std::string &text);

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

// One data file's entry in the table that IsOpenImageFile asks, for as
// long as the image holds it.
class ImageFileClaim {
public:
    ImageFileClaim() = default;
    ImageFileClaim(uint64_t device, uint64_t inode);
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

// The kind of problem of a file that is no plain file (IsFolder, IsDevice,
// IsPipe), or None.
int32_t notAFile(const struct stat &st);

// Reads exactly bytes at at; false on an error or an early end.
bool readAll(int fd, off_t at, uint8_t *to, size_t bytes);

// The text of an image's own description file (a cue sheet, a toc file):
// None and the text, or the problem. A folder, a device or a named pipe in
// its place is refused before anything reads from it.
DriveProblem readImageText(const std::string &path, off_t maxBytes, std::string &text);

// CD-Text of an image's own file as UTF-8, which the program takes: text in
// Latin-1 (as cdrdao writes its toc files, and older rippers their cue
// sheets) is converted, text already in UTF-8 stays as it is.
std::string fromLatin1(const std::string &s);

class LaidOutImage : public CdDrive {
public:
    explicit LaidOutImage(std::string path) : m_path(std::move(path)) { }

    std::string idText() const override;
    void open() override;
    void close() override;
    DriveProblem problem() const override { return m_problem; }
    bool toc(Toc &out) override;
    bool readFrames(int32_t lba, int32_t count, uint8_t *out) override;
    DiscInfo discInfo() const override { return m_ok ? m_info : DiscInfo{}; }

protected:
    enum class Audio { Little, Big, Wave };

    struct DataFile {
        UniqueFd fd;
        ImageFileClaim claim;
        std::string path;
        off_t dataAt = 0;      // the first byte of audio: past a WAVE header
        int64_t dataBytes = 0; // from dataAt to the end of the audio
        bool wave = false;
        bool big = false;      // samples most significant byte first
    };

    // Everything a reader fills; empty again on close().
    virtual DriveProblem load() = 0;

    // The image's data file name, relative to the image's folder unless it
    // is absolute; opened, checked and held as m_files[index], its samples
    // turned when turn is set. A file named again, to be read the same way,
    // is the same entry: an image may name one file for every track.
    DriveProblem openData(const std::string &name, Audio audio, int &index, bool turn = false);

    // samples of file from byte offset at of its audio on (file -1:
    // silence), after what is laid out already.
    void layOut(int file, int64_t at, int64_t samples);
    int64_t laidOutSamples() const { return m_samples; }

    DriveProblem problemWith(int32_t kind, const std::string &file) const;
    DriveProblem problemAt(int32_t kind, int32_t line, const std::string &lineText,
                           const std::string &file = {}) const;
    std::string dataPath(const std::string &name) const;

    const std::string m_path;
    std::vector<DataFile> m_files;
    Toc m_toc;
    DiscInfo m_info;

private:
    struct Run {
        int64_t discSample = 0;
        int64_t samples = 0;
        int file = -1;
        int64_t at = 0; // byte of the file's audio
    };

    bool readRun(const Run &run, int64_t from, int64_t samples, uint8_t *to) const;

    bool m_ok = false;
    DriveProblem m_problem;
    std::vector<Run> m_runs;
    int64_t m_samples = 0;
};

} // namespace cdaudio
