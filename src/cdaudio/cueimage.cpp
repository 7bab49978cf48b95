// Cue sheet images. libcue parses the sheet; the data files are read here,
// because libcdio's own cue driver gets too much wrong for audio (it takes
// the cue's own name with .bin for every FILE, puts every track of a
// one-file-per-track sheet at block 0, hands big-endian data on unswapped,
// plays WAVE headers as audio and chokes on a byte-order mark).
//
// The disc is every FILE of the sheet, in order, end to end, with the
// silence of each PREGAP put in before the INDEX 01 of its track. A track
// starts at its INDEX 01; frames before it (an INDEX 00 gap) belong to the
// track before, as they do on a pressed disc.
#include "cdaudio/cddrive.h"

#include "cdaudio/cdaudio.h"

#include <libcue.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Anything larger is not a cue sheet, whatever its name says.
constexpr off_t MaxSheetBytes = 1 << 20;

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
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

enum class FileType { Binary, Motorola, Wave };

struct SheetFile {
    std::string name;
    FileType type = FileType::Binary;
};

// What libcue does not tell: each FILE line's type, and the PREGAP of each
// track (libcue mixes it up with an INDEX 00 gap).
struct SheetExtras {
    std::vector<SheetFile> files;
    std::vector<long> pregaps; // per track, from 0
    bool ok = true;
};

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// mm:ss:ff in frames, or -1.
long msfFrames(const std::string &text)
{
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s > 59 || f > 74 || m > 99)
        return -1;
    return (static_cast<long>(m) * 60 + s) * 75 + f;
}

SheetExtras scanSheet(const std::string &sheet)
{
    SheetExtras x;
    size_t from = 0;
    while (from < sheet.size()) {
        size_t end = sheet.find_first_of("\r\n", from);
        if (end == std::string::npos)
            end = sheet.size();
        std::string line = sheet.substr(from, end - from);
        from = end + 1;

        const size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos)
            continue;
        size_t b = line.find_first_of(" \t", a);
        const std::string word = upper(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
        const std::string rest = b == std::string::npos ? std::string() : line.substr(b);

        if (word == "FILE") {
            SheetFile file;
            const size_t s = rest.find_first_not_of(" \t");
            size_t afterName;
            if (s == std::string::npos) {
                x.ok = false;
                continue;
            }
            if (rest[s] == '"') {
                const size_t close = rest.find('"', s + 1);
                if (close == std::string::npos) {
                    x.ok = false;
                    continue;
                }
                file.name = rest.substr(s + 1, close - s - 1);
                afterName = close + 1;
            } else {
                afterName = rest.find_first_of(" \t", s);
                file.name = rest.substr(s, afterName - s);
            }
            std::string type = afterName == std::string::npos ? "" : rest.substr(afterName);
            type.erase(0, type.find_first_not_of(" \t"));
            type.erase(type.find_last_not_of(" \t") + 1);
            type = upper(type);
            if (type == "BINARY")
                file.type = FileType::Binary;
            else if (type == "MOTOROLA")
                file.type = FileType::Motorola;
            else if (type == "WAVE")
                file.type = FileType::Wave;
            else
                x.ok = false; // MP3, AIFF or nothing: not a format read here
            x.files.push_back(file);
        } else if (word == "TRACK") {
            x.pregaps.push_back(0);
        } else if (word == "PREGAP") {
            std::string time = rest;
            time.erase(0, time.find_first_not_of(" \t"));
            time.erase(time.find_last_not_of(" \t") + 1);
            const long frames = msfFrames(time);
            if (x.pregaps.empty() || frames < 0)
                x.ok = false;
            else
                x.pregaps.back() = frames;
        }
    }
    return x;
}

// libcue reports what it cannot parse on the standard error stream and then
// goes on with a guess; a desktop program has no terminal, and a guessed
// table of contents would rip the wrong audio. So the complaints are caught
// and any complaint refuses the sheet.
Cd *parseQuietly(const std::string &sheet, bool &complained)
{
    complained = false;
    std::fflush(stderr);
    FILE *sink = std::tmpfile();
    const int saved = sink ? ::dup(STDERR_FILENO) : -1;
    if (saved < 0) {
        if (sink)
            std::fclose(sink);
        return cue_parse_string(sheet.c_str());
    }
    ::dup2(fileno(sink), STDERR_FILENO);
    Cd *cd = cue_parse_string(sheet.c_str());
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    struct stat st {};
    complained = ::fstat(fileno(sink), &st) == 0 && st.st_size > 0;
    std::fclose(sink);
    return cd;
}

struct CdDeleter {
    void operator()(Cd *cd) const { cd_delete(cd); }
};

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

uint32_t le32(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t le16(const uint8_t *b)
{
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// Finds the audio of a WAVE file: 44.1 kHz, 16-bit, stereo PCM only.
bool findWaveData(int fd, off_t fileBytes, off_t &dataAt, int64_t &dataBytes)
{
    uint8_t riff[12];
    if (!readAll(fd, 0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
        return false;
    bool formatOk = false;
    off_t at = 12;
    while (at + 8 <= fileBytes) {
        uint8_t chunk[8];
        if (!readAll(fd, at, chunk, sizeof chunk))
            return false;
        const uint32_t size = le32(chunk + 4);
        const off_t body = at + 8;
        if (!std::memcmp(chunk, "fmt ", 4)) {
            uint8_t fmt[40] = {};
            if (size < 16 || !readAll(fd, body, fmt, std::min<uint32_t>(size, sizeof fmt)))
                return false;
            const uint16_t tag = le16(fmt);
            // WAVE_FORMAT_EXTENSIBLE names its real format in the sub-format.
            const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && le16(fmt + 24) == 1);
            formatOk = pcm && le16(fmt + 2) == 2 && le32(fmt + 4) == 44100 && le16(fmt + 14) == 16;
            if (!formatOk)
                return false;
        } else if (!std::memcmp(chunk, "data", 4)) {
            // A data chunk that claims more than the file holds is a cut-off
            // file; a sample pair cut in two is not audio.
            if (!formatOk || body + static_cast<off_t>(size) > fileBytes || size % 4)
                return false;
            dataAt = body;
            dataBytes = size;
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

class CueImageDrive : public cdaudio::CdDrive {
public:
    explicit CueImageDrive(std::string path) : m_path(std::move(path)) { }

    std::string idText() const override { return cdaudio::imageIdText(m_path); }

    void open() override
    {
        close();
        m_ok = load();
        if (!m_ok)
            close();
    }

    void close() override
    {
        m_files.clear();
        m_segments.clear();
        m_toc = {};
        m_ok = false;
    }

    bool toc(cdaudio::Toc &out) override
    {
        if (!m_ok)
            return false;
        out = m_toc;
        return true;
    }

    bool readFrames(int32_t lba, int32_t count, uint8_t *out) override
    {
        if (!m_ok)
            return false;
        int64_t block = lba;
        const int64_t end = int64_t{lba} + count;
        for (const Segment &s : m_segments) {
            if (block >= end)
                break;
            if (block >= s.discStart + s.frames)
                continue;
            const int64_t n = std::min(end, s.discStart + s.frames) - block;
            uint8_t *to = out + (block - lba) * FrameBytes;
            if (s.file < 0) {
                std::memset(to, 0, static_cast<size_t>(n) * FrameBytes);
            } else if (!readFromFile(m_files[s.file], s.fileFrame + (block - s.discStart), n, to)) {
                return false;
            }
            block += n;
        }
        return block == end;
    }

private:
    struct OpenFile {
        UniqueFd fd;
        FileType type = FileType::Binary;
        off_t dataAt = 0;
        int64_t dataBytes = 0;
        int64_t frames = 0; // a last partial frame of a WAVE file counts, as silence after its end
    };

    struct Segment {
        int64_t discStart = 0;
        int64_t frames = 0;
        int file = -1;         // -1: silence
        int64_t fileFrame = 0;
    };

    bool readFromFile(const OpenFile &f, int64_t frame, int64_t frames, uint8_t *to) const
    {
        const int64_t from = frame * FrameBytes;
        const int64_t want = frames * FrameBytes;
        const int64_t have = std::clamp<int64_t>(f.dataBytes - from, 0, want);
        if (!readAll(f.fd.get(), f.dataAt + from, to, static_cast<size_t>(have)))
            return false;
        std::memset(to + have, 0, static_cast<size_t>(want - have));
        if (f.type == FileType::Motorola)
            for (int64_t i = 0; i + 1 < have; i += 2)
                std::swap(to[i], to[i + 1]);
        return true;
    }

    std::string folder() const
    {
        const auto slash = m_path.find_last_of('/');
        return slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
    }

    bool openData(const SheetFile &file, OpenFile &out) const
    {
        const std::string path = !file.name.empty() && file.name[0] == '/' ? file.name : folder() + file.name;
        out.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st {};
        if (out.fd.get() < 0 || ::fstat(out.fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        out.type = file.type;
        if (file.type == FileType::Wave) {
            if (!findWaveData(out.fd.get(), st.st_size, out.dataAt, out.dataBytes))
                return false;
            out.frames = (out.dataBytes + FrameBytes - 1) / FrameBytes;
            return true;
        }
        // Raw audio is whole frames; anything else is a file cut short.
        if (st.st_size % FrameBytes)
            return false;
        out.dataAt = 0;
        out.dataBytes = st.st_size;
        out.frames = st.st_size / FrameBytes;
        return true;
    }

    bool load()
    {
        std::string sheet;
        {
            UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat st {};
            if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxSheetBytes)
                return false;
            sheet.resize(static_cast<size_t>(st.st_size));
            if (!readAll(fd.get(), 0, reinterpret_cast<uint8_t *>(sheet.data()), sheet.size()))
                return false;
        }
        if (sheet.find('\0') != std::string::npos)
            return false;
        if (sheet.rfind("\xEF\xBB\xBF", 0) == 0)
            sheet.erase(0, 3);

        const SheetExtras extras = scanSheet(sheet);
        bool complained = false;
        std::unique_ptr<Cd, CdDeleter> cd(parseQuietly(sheet, complained));
        if (!cd || complained || !extras.ok)
            return false;
        const int tracks = cd_get_ntrack(cd.get());
        if (tracks < 1 || tracks > 99 || static_cast<int>(extras.pregaps.size()) != tracks || extras.files.empty())
            return false;

        for (const SheetFile &f : extras.files) {
            OpenFile open;
            if (!openData(f, open))
                return false;
            m_files.push_back(std::move(open));
        }

        // Tracks in order, each in the first FILE from the current one on
        // that has its name; FILE lines in between hold no track start.
        size_t file = 0;
        int64_t fileFrame = 0; // frames of the current file already laid out
        int64_t disc = 0;
        for (int t = 1; t <= tracks; ++t) {
            const Track *track = cd_get_track(cd.get(), t);
            const char *name = track ? track_get_filename(track) : nullptr;
            const long start = track ? track_get_start(track) : -1;
            if (!name || start < 0)
                return false;
            const TrackMode mode = track_get_mode(track);
            if (mode != MODE_AUDIO && mode != MODE_MODE1_RAW && mode != MODE_MODE2_RAW)
                return false; // sectors of another size than an audio frame
            while (file < extras.files.size() && extras.files[file].name != name) {
                layOut(static_cast<int>(file), fileFrame, m_files[file].frames - fileFrame, disc);
                ++file;
                fileFrame = 0;
            }
            if (file == extras.files.size() || start < fileFrame || start >= m_files[file].frames)
                return false;
            layOut(static_cast<int>(file), fileFrame, start - fileFrame, disc);
            fileFrame = start;
            layOut(-1, 0, extras.pregaps[t - 1], disc);
            if (disc > std::numeric_limits<int32_t>::max()
                || (!m_toc.tracks.empty() && disc <= m_toc.tracks.back().start))
                return false;
            m_toc.tracks.push_back({static_cast<int32_t>(disc), static_cast<uint8_t>(t), mode != MODE_AUDIO});
        }
        for (; file < extras.files.size(); ++file, fileFrame = 0)
            layOut(static_cast<int>(file), fileFrame, m_files[file].frames - fileFrame, disc);
        if (disc > std::numeric_limits<int32_t>::max() || disc <= m_toc.tracks.back().start)
            return false;
        m_toc.leadOut = static_cast<int32_t>(disc);
        return true;
    }

    void layOut(int file, int64_t fileFrame, int64_t frames, int64_t &disc)
    {
        if (frames <= 0)
            return;
        m_segments.push_back({disc, frames, file, fileFrame});
        disc += frames;
    }

    std::string m_path;
    bool m_ok = false;
    std::vector<OpenFile> m_files;
    std::vector<Segment> m_segments;
    cdaudio::Toc m_toc;
};

} // namespace

namespace cdaudio {

std::unique_ptr<CdDrive> makeCueImageDrive(const std::string &path)
{
    return std::make_unique<CueImageDrive>(path);
}

} // namespace cdaudio
