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
#include "cdaudio/imagefile.h"

#include <libcue.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace {

using cdaudio::ImageFileClaim;
using cdaudio::UniqueFd;
using cdaudio::readAll;

// Anything larger is not a cue sheet, whatever its name says.
constexpr off_t MaxSheetBytes = 1 << 20;

enum class FileType { Binary, Motorola, Wave };

struct SheetFile {
    std::string name;
    FileType type = FileType::Binary;
};

// One line of the sheet as the user sees it in an editor.
struct CueLine {
    int32_t number = 0; // from 1
    std::string text;
};

struct SheetTrack {
    CueLine trackLine;
    CueLine indexLine; // its INDEX 01; number 0 while none was seen
    long pregap = 0;     // frames
};

// What libcue does not tell: each FILE line's type, the PREGAP of each
// track (libcue mixes it up with an INDEX 00 gap) and the lines where
// things stand. libcue also cannot say which line it failed on, so every
// line is checked here against the commands of a cue sheet first.
struct SheetExtras {
    std::vector<SheetFile> files;
    std::vector<SheetTrack> tracks;
    int32_t fault = CdAudioProblem::None;
    CueLine faultLine;
};

std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// mm:ss:ff in frames, or -1. Images may run past the 99 minutes of a CD.
long msfFrames(const std::string &text)
{
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    if (text.find_first_not_of("0123456789:") != std::string::npos || text.find(':') > 6
        || std::sscanf(text.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s > 59 || f > 74)
        return -1;
    return (static_cast<long>(m) * 60 + s) * 75 + f;
}

// 1 or 2 decimal digits, or -1.
int smallNumber(const std::string &text)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoi(text);
}

// The words of a line; a word in double quotes may hold blanks. False for
// a quote that is not closed, as in a line cut off in the middle.
bool splitWords(const std::string &line, std::vector<std::string> &words)
{
    words.clear();
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string::npos) {
        if (line[at] == '"') {
            const size_t close = line.find('"', at + 1);
            if (close == std::string::npos)
                return false;
            words.push_back(line.substr(at + 1, close - at - 1));
            at = close + 1;
        } else {
            const size_t end = line.find_first_of(" \t", at);
            words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end;
        }
    }
    return true;
}

// Commands that carry text for the disc or a track and nothing that is read here.
bool isTextCommand(const std::string &word)
{
    static const char *const names[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER",
                                        "MESSAGE", "DISC_ID", "GENRE", "TOC_INFO1", "TOC_INFO2",
                                        "UPC_EAN", "SIZE_INFO", "CATALOG", "ISRC", "CDTEXTFILE"};
    return std::find(std::begin(names), std::end(names), word) != std::end(names);
}

SheetExtras scanSheet(const std::string &sheet)
{
    SheetExtras x;
    auto refuse = [&x](int32_t kind, const CueLine &line) {
        x.fault = kind;
        x.faultLine = line;
    };
    // A track's INDEX 01 may stand behind the next FILE line, so a track is
    // known to lack one only when the next track or the end comes.
    auto indexMissing = [&x] { return !x.tracks.empty() && x.tracks.back().indexLine.number == 0; };

    size_t from = 0;
    CueLine line;
    std::vector<std::string> words;
    while (from < sheet.size() && !x.fault) {
        size_t end = sheet.find_first_of("\r\n", from);
        if (end == std::string::npos)
            end = sheet.size();
        line.text = sheet.substr(from, end - from);
        ++line.number;
        from = end + (sheet.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        if (!splitWords(line.text, words)) {
            refuse(CdAudioProblem::SheetLine, line);
            break;
        }
        if (words.empty())
            continue;
        const std::string word = upper(words[0]);
        const size_t args = words.size() - 1;

        if (word == "REM") {
            continue;
        } else if (word == "FILE") {
            if (args != 2) {
                refuse(CdAudioProblem::SheetLine, line);
                break;
            }
            SheetFile file;
            file.name = words[1];
            const std::string type = upper(words[2]);
            if (type == "BINARY")
                file.type = FileType::Binary;
            else if (type == "MOTOROLA")
                file.type = FileType::Motorola;
            else if (type == "WAVE")
                file.type = FileType::Wave;
            else
                refuse(CdAudioProblem::FileType, line); // MP3, AIFF, or a type cut off
            x.files.push_back(file);
        } else if (word == "TRACK") {
            static const char *const audioModes[] = {"AUDIO", "MODE1/2352", "MODE2/2352"};
            static const char *const otherModes[] = {"CDG", "MODE1/2048", "MODE2/2048", "MODE2/2324",
                                                     "MODE2/2336", "CDI/2336", "CDI/2352"};
            const std::string mode = args == 2 ? upper(words[2]) : std::string();
            if (indexMissing()) {
                refuse(CdAudioProblem::NoIndex, x.tracks.back().trackLine);
            } else if (args != 2 || smallNumber(words[1]) < 1 || x.files.empty()) {
                refuse(CdAudioProblem::SheetLine, line);
            } else if (std::find(std::begin(otherModes), std::end(otherModes), mode) != std::end(otherModes)) {
                refuse(CdAudioProblem::TrackMode, line);
            } else if (std::find(std::begin(audioModes), std::end(audioModes), mode) == std::end(audioModes)) {
                refuse(CdAudioProblem::SheetLine, line);
            }
            x.tracks.push_back({line, {}, 0});
        } else if (word == "INDEX") {
            const int number = args == 2 ? smallNumber(words[1]) : -1;
            if (number < 0 || x.tracks.empty() || msfFrames(words[2]) < 0)
                refuse(CdAudioProblem::SheetLine, line);
            else if (number == 1)
                x.tracks.back().indexLine = line;
        } else if (word == "PREGAP" || word == "POSTGAP") {
            const long frames = args == 1 ? msfFrames(words[1]) : -1;
            if (frames < 0 || x.tracks.empty())
                refuse(CdAudioProblem::SheetLine, line);
            else if (word == "PREGAP")
                x.tracks.back().pregap = frames;
        } else if (word == "FLAGS") {
            static const char *const flags[] = {"DCP", "4CH", "PRE", "SCMS"};
            if (args == 0)
                refuse(CdAudioProblem::SheetLine, line);
            for (size_t i = 1; i < words.size(); ++i)
                if (std::find(std::begin(flags), std::end(flags), upper(words[i])) == std::end(flags))
                    refuse(CdAudioProblem::SheetLine, line);
        } else if (!isTextCommand(word) || args == 0) {
            refuse(CdAudioProblem::SheetLine, line);
        }
    }
    if (!x.fault && indexMissing())
        refuse(CdAudioProblem::NoIndex, x.tracks.back().trackLine);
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
WaveCheck findWaveData(int fd, off_t fileBytes, off_t &dataAt, int64_t &dataBytes)
{
    uint8_t riff[12];
    if (!readAll(fd, 0, riff, sizeof riff))
        return fileBytes < static_cast<off_t>(sizeof riff) ? WaveCheck::Cut : WaveCheck::NotCdAudio;
    if (std::memcmp(riff, "RIFF", 4) || std::memcmp(riff + 8, "WAVE", 4))
        return WaveCheck::NotCdAudio;
    bool formatOk = false;
    off_t at = 12;
    while (at + 8 <= fileBytes) {
        uint8_t chunk[8];
        if (!readAll(fd, at, chunk, sizeof chunk))
            return WaveCheck::Cut;
        const uint32_t size = le32(chunk + 4);
        const off_t body = at + 8;
        if (!std::memcmp(chunk, "fmt ", 4)) {
            uint8_t fmt[40] = {};
            if (size < 16)
                return WaveCheck::NotCdAudio;
            if (!readAll(fd, body, fmt, std::min<uint32_t>(size, sizeof fmt)))
                return WaveCheck::Cut;
            const uint16_t tag = le16(fmt);
            // WAVE_FORMAT_EXTENSIBLE names its real format in the sub-format.
            const bool pcm = tag == 1 || (tag == 0xFFFE && size >= 40 && le16(fmt + 24) == 1);
            formatOk = pcm && le16(fmt + 2) == 2 && le32(fmt + 4) == 44100 && le16(fmt + 14) == 16;
            if (!formatOk)
                return WaveCheck::NotCdAudio;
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

class CueImageDrive : public cdaudio::CdDrive {
public:
    explicit CueImageDrive(std::string path) : m_path(std::move(path)) { }

    std::string idText() const override { return cdaudio::imageIdText(m_path); }

    void open() override
    {
        close();
        m_problem = load();
        m_ok = m_problem.kind == CdAudioProblem::None;
        if (!m_ok)
            close();
    }

    DriveProblem problem() const override { return m_problem; }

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
        ImageFileClaim claim;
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

    // A problem of this image about file (the sheet or one of its data
    // files), or at a line of the sheet.
    DriveProblem problemWith(int32_t kind, const std::string &file) const
    {
        DriveProblem p;
        p.kind = kind;
        p.source = m_path;
        p.file = file;
        return p;
    }

    DriveProblem problemAt(int32_t kind, const CueLine &line, const std::string &file = {}) const
    {
        DriveProblem p = problemWith(kind, file.empty() ? m_path : file);
        p.line = line.number;
        p.lineText = line.text;
        return p;
    }

    DriveProblem openData(const SheetFile &file, OpenFile &out) const
    {
        const std::string path = !file.name.empty() && file.name[0] == '/' ? file.name : folder() + file.name;
        // Not blocking: a named pipe in the image's place must not hang the program.
        out.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (out.fd.get() < 0)
            return cdaudio::openProblem(m_path, path, errno, false);
        struct stat st {};
        if (::fstat(out.fd.get(), &st) != 0)
            return cdaudio::openProblem(m_path, path, errno, false);
        if (!S_ISREG(st.st_mode))
            return cdaudio::openProblem(m_path, path, S_ISDIR(st.st_mode) ? EISDIR : ENODEV, false);
        // Both tell our own file writer that the image is in use: the lock
        // also where the file system has no leases, the claim also where
        // locks do not tell one part of the process from another. Reading
        // depends on neither.
        ::flock(out.fd.get(), LOCK_SH | LOCK_NB);
        out.claim = ImageFileClaim(st);
        out.type = file.type;
        if (file.type == FileType::Wave) {
            switch (findWaveData(out.fd.get(), st.st_size, out.dataAt, out.dataBytes)) {
            case WaveCheck::Ok:
                break;
            case WaveCheck::NotCdAudio:
                return problemWith(CdAudioProblem::NotCdAudio, path);
            case WaveCheck::Cut:
                return problemWith(CdAudioProblem::DataCut, path);
            }
            out.frames = (out.dataBytes + FrameBytes - 1) / FrameBytes;
            return {};
        }
        // Raw audio is whole frames; anything else is a file cut short.
        if (st.st_size % FrameBytes)
            return problemWith(CdAudioProblem::DataCut, path);
        out.dataAt = 0;
        out.dataBytes = st.st_size;
        out.frames = st.st_size / FrameBytes;
        return {};
    }

    DriveProblem load()
    {
        std::string sheet;
        {
            UniqueFd fd(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
            struct stat st {};
            if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0)
                return cdaudio::openProblem(m_path, m_path, errno, false);
            if (S_ISDIR(st.st_mode))
                return cdaudio::openProblem(m_path, m_path, EISDIR, false);
            if (!S_ISREG(st.st_mode) || st.st_size > MaxSheetBytes)
                return problemWith(CdAudioProblem::NotASheet, m_path);
            sheet.resize(static_cast<size_t>(st.st_size));
            if (!readAll(fd.get(), 0, reinterpret_cast<uint8_t *>(sheet.data()), sheet.size()))
                return cdaudio::openProblem(m_path, m_path, errno ? errno : EIO, false);
        }
        if (sheet.find('\0') != std::string::npos)
            return problemWith(CdAudioProblem::NotASheet, m_path);
        if (sheet.rfind("\xEF\xBB\xBF", 0) == 0)
            sheet.erase(0, 3);

        const SheetExtras extras = scanSheet(sheet);
        if (extras.fault)
            return problemAt(extras.fault, extras.faultLine);
        if (extras.tracks.empty() || extras.tracks.size() > 99) {
            DriveProblem p = problemWith(CdAudioProblem::TrackCount, m_path);
            p.tracks = static_cast<int32_t>(extras.tracks.size());
            return p;
        }
        bool complained = false;
        std::unique_ptr<Cd, CdDeleter> cd(parseQuietly(sheet, complained));
        const int tracks = cd ? cd_get_ntrack(cd.get()) : 0;
        // What passed the line check and still fails libcue breaks the
        // sheet as a whole, not one line of it.
        if (!cd || complained || tracks != static_cast<int>(extras.tracks.size()) || extras.files.empty())
            return problemAt(CdAudioProblem::SheetLine, {});

        for (const SheetFile &f : extras.files) {
            OpenFile open;
            const DriveProblem p = openData(f, open);
            if (p.kind != CdAudioProblem::None)
                return p;
            m_files.push_back(std::move(open));
        }

        // Tracks in order, each in the first FILE from the current one on
        // that has its name; FILE lines in between hold no track start.
        size_t file = 0;
        int64_t fileFrame = 0; // frames of the current file already laid out
        int64_t disc = 0;
        for (int t = 1; t <= tracks; ++t) {
            const SheetTrack &lines = extras.tracks[t - 1];
            const Track *track = cd_get_track(cd.get(), t);
            const char *name = track ? track_get_filename(track) : nullptr;
            const long start = track ? track_get_start(track) : -1;
            if (!name || start < 0)
                return problemAt(CdAudioProblem::NoIndex, lines.trackLine);
            const TrackMode mode = track_get_mode(track);
            if (mode != MODE_AUDIO && mode != MODE_MODE1_RAW && mode != MODE_MODE2_RAW)
                return problemAt(CdAudioProblem::TrackMode, lines.trackLine); // sectors of another size than an audio frame
            while (file < extras.files.size() && extras.files[file].name != name) {
                layOut(static_cast<int>(file), fileFrame, m_files[file].frames - fileFrame, disc);
                ++file;
                fileFrame = 0;
            }
            if (file == extras.files.size())
                return problemAt(CdAudioProblem::SheetLine, lines.trackLine);
            const std::string dataPath = name[0] == '/' ? std::string(name) : folder() + name;
            if (start < fileFrame)
                return problemAt(CdAudioProblem::TrackOrder, lines.indexLine);
            if (start >= m_files[file].frames)
                return problemAt(CdAudioProblem::PastEnd, lines.indexLine, dataPath);
            layOut(static_cast<int>(file), fileFrame, start - fileFrame, disc);
            fileFrame = start;
            layOut(-1, 0, lines.pregap, disc);
            if (disc > std::numeric_limits<int32_t>::max())
                return problemWith(CdAudioProblem::TooLong, m_path);
            if (!m_toc.tracks.empty() && disc <= m_toc.tracks.back().start)
                return problemAt(CdAudioProblem::TrackOrder, lines.indexLine);
            m_toc.tracks.push_back({static_cast<int32_t>(disc), static_cast<uint8_t>(t), mode != MODE_AUDIO});
        }
        for (; file < extras.files.size(); ++file, fileFrame = 0)
            layOut(static_cast<int>(file), fileFrame, m_files[file].frames - fileFrame, disc);
        if (disc > std::numeric_limits<int32_t>::max())
            return problemWith(CdAudioProblem::TooLong, m_path);
        m_toc.leadOut = static_cast<int32_t>(disc);
        return {};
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
    DriveProblem m_problem;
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

