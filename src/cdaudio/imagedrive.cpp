#include "cdaudio/imagedrive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <map>

namespace {

bool isUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2)
                return false;
        i += n;
    }
    return true;
}


// The data files of every open image, by device and inode, counted: two
// images may share a file. Never destroyed, since drives that live to the
// end of the program give their files back after static destruction began.
std::map<std::pair<uint64_t, uint64_t>, int> &openImageFiles()
{
    static auto *files = new std::map<std::pair<uint64_t, uint64_t>, int>;
    return *files;
}

uint32_t le32(const uint8_t *b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint16_t le16(const uint8_t *b)
{
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

enum class WaveCheck { Ok, NotCdAudio, Cut };

// Finds the audio of a WAVE file: 44.1 kHz, 16-bit, stereo PCM only.
WaveCheck findWaveData(int fd, off_t fileBytes, off_t &dataAt, int64_t &dataBytes, DriveProblem &format)
{
    uint8_t riff[12];
    if (!cdaudio::readAll(fd, 0, riff, sizeof riff))
        return fileBytes < static_cast<off_t>(sizeof riff) ? WaveCheck::Cut : WaveCheck::NotCdAudio;
    if (std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
        return WaveCheck::NotCdAudio;
    bool formatOk = false;
    off_t at = 12;
    while (at + 8 <= fileBytes) {
        uint8_t chunk[8];
        if (!cdaudio::readAll(fd, at, chunk, sizeof chunk))
            return WaveCheck::Cut;
        const uint32_t size = le32(chunk + 4);
        const off_t body = at + 8;
        if (!std::memcmp(chunk, "fmt ", 4)) {
            uint8_t fmt[40] = {};
            if (size < 16)
                return WaveCheck::NotCdAudio;
            if (!cdaudio::readAll(fd, body, fmt, std::min<uint32_t>(size, sizeof fmt)))
                return WaveCheck::Cut;
            const uint16_t tag = le16(fmt);
            // WAVE_FORMAT_EXTENSIBLE names its real format in the sub-format.
            const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && le16(fmt + 24) == 1);
            formatOk = pcm && le16(fmt + 2) == 2 && le32(fmt + 4) == 44100 && le16(fmt + 14) == 16;
            if (!formatOk) {
                if (pcm) {
                    format.channels = le16(fmt + 2);
                    format.rate = static_cast<int32_t>(std::min<uint32_t>(le32(fmt + 4), 1u << 30));
                    format.bits = le16(fmt + 14);
                }
                return WaveCheck::NotCdAudio;
            }
        } else if (!std::memcmp(chunk, "data", 4)) {
            // A data chunk that claims more than the file holds is a cut-off
            // file; a sample pair cut in two is not audio.
            if (!formatOk)
                return WaveCheck::NotCdAudio;
            if (body + static_cast<off_t>(size) > fileBytes || size % 4)
                return WaveCheck::Cut;
            dataAt = body;
            dataBytes = size;
            return WaveCheck::Ok;
        }
        at = body + size + (size & 1);
    }
    // The chunks ran out before the audio: the end of the file is missing.
    return formatOk ? WaveCheck::Cut : WaveCheck::NotCdAudio;
}


} // namespace

bool IsOpenImageFile(uint64_t device, uint64_t inode)
{
    return openImageFiles().count({device, inode}) != 0;
}

namespace cdaudio {

int32_t notAFile(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return CdAudioProblem::None;
    if (S_ISDIR(st.st_mode))
        return CdAudioProblem::IsFolder;
    if (S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode))
        return CdAudioProblem::IsDevice;
    return CdAudioProblem::IsPipe; // a FIFO or a socket: nothing to seek in
}

long msfFrames(const std::string &text)
{
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    const size_t first = text.find(':');
    if (text.empty() || text.find_first_not_of("0123456789:") != std::string::npos || first == 0 || first > 2
        || std::sscanf(text.c_str(), "%2u:%2u:%2u%c", &m, &s, &f, &tail) != 3 || s > 59 || f > 74
        || text.size() > 8)
        return -1;
    return (static_cast<long>(m) * 60 + s) * 75 + f;
}

UniqueFd::~UniqueFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

ImageFileClaim::ImageFileClaim(uint64_t device, uint64_t inode) : m_key(device, inode), m_held(true)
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

DriveProblem readImageText(const std::string &path, off_t maxBytes, std::string &text)
{
    DriveProblem p;
    p.source = p.file = path;
    // Not blocking: a named pipe in the image's place must not hang the program.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
        return openProblem(path, path, errno, false);
    if ((p.kind = notAFile(st)) != CdAudioProblem::None)
        return p;
    if (st.st_size > maxBytes) {
        p.kind = CdAudioProblem::NotASheet;
        return p;
    }
    text.resize(static_cast<size_t>(st.st_size));
    if (!readAll(fd.get(), 0, reinterpret_cast<uint8_t *>(text.data()), text.size()))
        return openProblem(path, path, errno ? errno : EIO, false);
    if (text.find('\0') != std::string::npos)
        p.kind = CdAudioProblem::NotASheet;
    else if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return p;
}

std::string LaidOutImage::idText() const
{
    return imageIdText(m_path);
}

void LaidOutImage::open()
{
    close();
    m_problem = load();
    m_ok = m_problem.kind == CdAudioProblem::None;
    if (!m_ok)
        close();
}

void LaidOutImage::close()
{
    m_files.clear();
    m_runs.clear();
    m_samples = 0;
    m_toc = {};
    m_info = {};
    m_ok = false;
}

bool LaidOutImage::toc(Toc &out)
{
    if (!m_ok)
        return false;
    out = m_toc;
    return true;
}

bool LaidOutImage::readFrames(int32_t lba, int32_t count, uint8_t *out)
{
    if (!m_ok || lba < 0 || count < 0)
        return false;
    int64_t sample = int64_t{lba} * SamplesPerFrame;
    const int64_t end = sample + int64_t{count} * SamplesPerFrame;
    // The first run that ends after the first sample asked for.
    auto run = std::upper_bound(m_runs.begin(), m_runs.end(), sample,
                                [](int64_t s, const Run &r) { return s < r.discSample + r.samples; });
    for (; run != m_runs.end() && sample < end; ++run) {
        const int64_t n = std::min(end, run->discSample + run->samples) - sample;
        if (!readRun(*run, sample - run->discSample, n, out + (sample - int64_t{lba} * SamplesPerFrame) * 4))
            return false;
        sample += n;
    }
    return sample == end;
}

bool LaidOutImage::readRun(const Run &run, int64_t from, int64_t samples, uint8_t *to) const
{
    const auto bytes = static_cast<size_t>(samples * 4);
    if (run.file < 0) {
        std::memset(to, 0, bytes);
        return true;
    }
    const DataFile &f = m_files[static_cast<size_t>(run.file)];
    const int64_t at = run.at + from * 4;
    // A WAVE file's last frame may be partial: silence after its end. A
    // file that shrank while open fails the read.
    const int64_t have = std::clamp<int64_t>(f.dataBytes - at, 0, static_cast<int64_t>(bytes));
    if (!readAll(f.fd.get(), f.dataAt + at, to, static_cast<size_t>(have)))
        return false;
    std::memset(to + have, 0, bytes - static_cast<size_t>(have));
    if (f.big)
        for (int64_t i = 0; i + 1 < have; i += 2)
            std::swap(to[i], to[i + 1]);
    return true;
}

void LaidOutImage::layOut(int file, int64_t at, int64_t samples)
{
    if (samples <= 0)
        return;
    m_runs.push_back({m_samples, samples, file, at});
    m_samples += samples;
}

std::string LaidOutImage::dataPath(const std::string &name) const
{
    if (!name.empty() && name[0] == '/')
        return name;
    const auto slash = m_path.find_last_of('/');
    return (slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1)) + name;
}

DriveProblem LaidOutImage::problemWith(int32_t kind, const std::string &file) const
{
    DriveProblem p;
    p.kind = kind;
    p.source = m_path;
    p.file = file;
    return p;
}

DriveProblem LaidOutImage::problemAt(int32_t kind, int32_t line, const std::string &lineText,
                                     const std::string &file) const
{
    DriveProblem p = problemWith(kind, file.empty() ? m_path : file);
    p.line = line;
    p.lineText = lineText;
    return p;
}

DriveProblem LaidOutImage::openData(const std::string &name, Audio audio, int &index, bool turn)
{
    const std::string path = dataPath(name);
    const bool wave = audio == Audio::Wave;
    const bool big = (audio == Audio::Big) != turn;
    for (size_t i = 0; i < m_files.size(); ++i) {
        if (m_files[i].path == path && m_files[i].wave == wave && m_files[i].big == big) {
            index = static_cast<int>(i);
            return {};
        }
    }
    DataFile out;
    out.path = path;
    out.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (out.fd.get() < 0)
        return openProblem(m_path, path, errno, false);
    struct stat st {};
    if (::fstat(out.fd.get(), &st) != 0)
        return openProblem(m_path, path, errno, false);
    if (const int32_t kind = notAFile(st))
        return problemWith(kind, path);
    // Both tell our own file writer that the image is in use: the lock
    // also where the file system has no leases, the claim also where
    // locks do not tell one part of the process from another. Reading
    // depends on neither.
    ::flock(out.fd.get(), LOCK_SH | LOCK_NB);
    out.claim = ImageFileClaim(st.st_dev, st.st_ino);
    out.wave = wave;
    out.big = big;
    if (wave) {
        DriveProblem format = problemWith(CdAudioProblem::NotCdAudio, path);
        switch (findWaveData(out.fd.get(), st.st_size, out.dataAt, out.dataBytes, format)) {
        case WaveCheck::Ok:
            break;
        case WaveCheck::NotCdAudio:
            return format;
        case WaveCheck::Cut:
            return problemWith(CdAudioProblem::DataCut, path);
        }
    } else {
        out.dataBytes = st.st_size;
    }
    index = static_cast<int>(m_files.size());
    m_files.push_back(std::move(out));
    return {};
}

bool endsWithNoCase(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

namespace {

// A file in TAVREL_CD_IMAGES of a kind that no reader of ours reads. It is
// listed like any image, and choosing it says why it cannot be read;
// libcdio's own image drivers are never given it.
class UnknownImage : public CdDrive {
public:
    explicit UnknownImage(std::string path) : m_path(std::move(path)) { }

    std::string idText() const override { return imageIdText(m_path); }
    void open() override
    {
        // What stands at the path is told first: a missing file, or one
        // that is no file at all, says more than its name.
        struct stat st{};
        if (::stat(m_path.c_str(), &st) != 0) {
            m_problem = openProblem(m_path, m_path, errno, false);
            return;
        }
        m_problem.kind = notAFile(st);
        if (m_problem.kind == CdAudioProblem::None)
            m_problem.kind = CdAudioProblem::UnknownImageType;
        m_problem.source = m_path;
        m_problem.file = m_path;
    }
    void close() override { }
    bool toc(Toc &) override { return false; }
    DriveProblem problem() const override { return m_problem; }
    bool readFrames(int32_t, int32_t, uint8_t *) override { return false; }

private:
    std::string m_path;
    DriveProblem m_problem;
};

} // namespace

std::unique_ptr<CdDrive> makeImageDrive(const std::string &path)
{
    if (endsWithNoCase(path, ".cue"))
        return makeCueImageDrive(path);
    if (endsWithNoCase(path, ".toc"))
        return makeTocImageDrive(path);
    if (endsWithNoCase(path, ".nrg"))
        return makeNrgImageDrive(path);
    return std::make_unique<UnknownImage>(path);
}

std::string fromLatin1(const std::string &s)
{
    if (isUtf8(s))
        return s;
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}


} // namespace cdaudio
