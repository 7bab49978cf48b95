// Cue sheet images. libcue parses the sheet; the data files are read here,
// because libcdio's own cue driver gets too much wrong for audio (it takes
// the cue's own name with .bin for every FILE, puts every track of a
// one-file-per-track sheet at block 0, hands big-endian data on unswapped,
// plays WAVE headers as audio and chokes on a byte-order mark).
//
// The disc is every FILE of the sheet, in order, end to end, with the
// silence of each PREGAP put in before the INDEX 01 of its track and of each
// POSTGAP after its track's audio. A track starts at its INDEX 01, in the
// FILE that this line stands in, whatever FILE its TRACK line follows;
// frames before it (an INDEX 00 gap) belong to the track before, as they do
// on a pressed disc.
#include "cdaudio/imagedrive.h"

#include "cdaudio/cdaudio.h"

#include <libcue.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

using cdaudio::msfFrames;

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
    long pregap = 0;   // frames
    long postgap = 0;  // frames
    size_t file = 0;   // the FILE that its INDEX 01 stands in
    long start = 0;    // INDEX 01, frames into that file
    // Its first INDEX (00 where it has one): where the track before ends.
    size_t firstFile = 0;
    long first = -1;
};

// What libcue does not tell: each FILE line's type, the PREGAP of each
// track (libcue mixes it up with an INDEX 00 gap) and the lines where
// things stand. libcue also cannot say which line it failed on, so every
// line is checked here against the commands of a cue sheet first.
struct SheetExtras {
    // The sheet as libcue is given it: each checked line with its command,
    // type, mode and flags in capitals, its text quoted, and no remarks.
    // libcue takes only capitals, and leaks what it parsed of a sheet it
    // then fails on.
    std::string canonical;
    cdaudio::DiscInfo info;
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

std::string canonicalLine(const std::string &word, const std::vector<std::string> &words)
{
    std::string line = word;
    if (word == "FILE" && words.size() == 3)
        return line + " \"" + words[1] + "\" " + upper(words[2]);
    if (isTextCommand(word) && word != "CATALOG" && word != "ISRC") {
        std::string text;
        for (size_t i = 1; i < words.size(); ++i)
            text += (i > 1 ? " " : "") + words[i];
        return line + " \"" + text + "\"";
    }
    for (size_t i = 1; i < words.size(); ++i)
        line += " " + upper(words[i]);
    return line;
}

// The text, numbers and flags of the disc (track: nullptr) or a track.
void keepWhatTheDiscTells(const std::string &word, const std::vector<std::string> &words, cdaudio::TrackInfo *track,
                          cdaudio::DiscInfo &info)
{
    if (words.size() < 2)
        return;
    std::string text;
    for (size_t i = 1; i < words.size(); ++i)
        text += (i > 1 ? " " : "") + words[i];
    cdaudio::CdText &cdText = track ? track->text : info.text;
    if (word == "TITLE")
        cdText.title = text;
    else if (word == "PERFORMER")
        cdText.performer = text;
    else if (word == "SONGWRITER")
        cdText.songwriter = text;
    else if (word == "CATALOG" && !track)
        info.catalogue = text;
    else if (word == "ISRC" && track)
        track->isrc = text;
    else if (word == "FLAGS" && track)
        for (size_t i = 1; i < words.size(); ++i)
            track->preEmphasis = track->preEmphasis || upper(words[i]) == "PRE";
}

// The sheet being scanned, line by line: each command has a handler of its
// own below, which checks its line and keeps what it says.
struct SheetScan {
    SheetExtras x;

    void refuse(int32_t kind, const CueLine &line)
    {
        x.fault = kind;
        x.faultLine = line;
    }
    // A track's INDEX 01 may stand behind the next FILE line, so a track is
    // known to lack one only when the next track or the end comes.
    bool indexMissing() const { return !x.tracks.empty() && x.tracks.back().indexLine.number == 0; }
};

using Words = std::vector<std::string>;

void onFile(SheetScan &scan, const Words &words, const CueLine &line)
{
    if (words.size() != 3) {
        scan.refuse(CdAudioProblem::SheetLine, line);
        return;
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
        scan.refuse(CdAudioProblem::FileType, line); // MP3, AIFF, or a type cut off
    scan.x.files.push_back(file);
}

void onTrack(SheetScan &scan, const Words &words, const CueLine &line)
{
    static const char *const audioModes[] = {"AUDIO", "MODE1/2352", "MODE2/2352"};
    static const char *const otherModes[] = {"CDG", "MODE1/2048", "MODE2/2048", "MODE2/2324",
                                             "MODE2/2336", "CDI/2336", "CDI/2352"};
    const size_t args = words.size() - 1;
    const std::string mode = args == 2 ? upper(words[2]) : std::string();
    if (scan.indexMissing())
        scan.refuse(CdAudioProblem::NoIndex, scan.x.tracks.back().trackLine);
    else if (args != 2 || smallNumber(words[1]) < 1 || scan.x.files.empty())
        scan.refuse(CdAudioProblem::SheetLine, line);
    else if (std::find(std::begin(otherModes), std::end(otherModes), mode) != std::end(otherModes))
        scan.refuse(CdAudioProblem::TrackMode, line);
    else if (std::find(std::begin(audioModes), std::end(audioModes), mode) == std::end(audioModes))
        scan.refuse(CdAudioProblem::SheetLine, line);
    scan.x.tracks.push_back({line, {}, 0});
}

void onIndex(SheetScan &scan, const Words &words, const CueLine &line)
{
    SheetExtras &x = scan.x;
    const int number = words.size() == 3 ? smallNumber(words[1]) : -1;
    if (number < 0 || x.tracks.empty() || msfFrames(words[2]) < 0) {
        scan.refuse(CdAudioProblem::SheetLine, line);
        return;
    }
    SheetTrack &track = x.tracks.back();
    if (track.first < 0) {
        track.firstFile = x.files.size() - 1;
        track.first = msfFrames(words[2]);
    }
    if (number == 1 && track.indexLine.number == 0) {
        track.indexLine = line;
        track.file = x.files.size() - 1;
        track.start = msfFrames(words[2]);
    }
}

void onGap(SheetScan &scan, const Words &words, const CueLine &line)
{
    const long frames = words.size() == 2 ? msfFrames(words[1]) : -1;
    if (frames < 0 || scan.x.tracks.empty())
        scan.refuse(CdAudioProblem::SheetLine, line);
    else
        (upper(words[0]) == "PREGAP" ? scan.x.tracks.back().pregap : scan.x.tracks.back().postgap) = frames;
}

void onFlags(SheetScan &scan, const Words &words, const CueLine &line)
{
    static const char *const flags[] = {"DCP", "4CH", "PRE", "SCMS"};
    if (words.size() == 1)
        scan.refuse(CdAudioProblem::SheetLine, line);
    for (size_t i = 1; i < words.size(); ++i)
        if (std::find(std::begin(flags), std::end(flags), upper(words[i])) == std::end(flags))
            scan.refuse(CdAudioProblem::SheetLine, line);
}

// CATALOG and ISRC: 13 digits; 12 letters and digits: what libcue takes.
void onCode(SheetScan &scan, const Words &words, const CueLine &line)
{
    const bool catalog = upper(words[0]) == "CATALOG";
    const size_t length = catalog ? 13 : 12;
    const bool ok = words.size() == 2 && words[1].size() == length
        && std::all_of(words[1].begin(), words[1].end(), [catalog](char c) {
               return catalog ? std::isdigit(static_cast<unsigned char>(c)) != 0
                              : std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
    if (!ok)
        scan.refuse(CdAudioProblem::SheetLine, line);
}

// Every other command is text (TITLE, PERFORMER, ...) and needs its text.
void onOther(SheetScan &scan, const Words &words, const CueLine &line)
{
    if (!isTextCommand(upper(words[0])) || words.size() == 1)
        scan.refuse(CdAudioProblem::SheetLine, line);
}

using CommandHandler = void (*)(SheetScan &, const Words &, const CueLine &);

CommandHandler handlerFor(const std::string &word)
{
    static const std::pair<const char *, CommandHandler> handlers[] = {
        {"FILE", onFile},     {"TRACK", onTrack},    {"INDEX", onIndex}, {"PREGAP", onGap},
        {"POSTGAP", onGap},   {"FLAGS", onFlags},    {"CATALOG", onCode}, {"ISRC", onCode},
    };
    for (const auto &[name, handler] : handlers)
        if (word == name)
            return handler;
    return onOther;
}

SheetExtras scanSheet(const std::string &sheet)
{
    SheetScan scan;
    SheetExtras &x = scan.x;
    size_t from = 0;
    CueLine line;
    Words words;
    while (from < sheet.size() && !x.fault) {
        size_t end = sheet.find_first_of("\r\n", from);
        if (end == std::string::npos)
            end = sheet.size();
        line.text = sheet.substr(from, end - from);
        ++line.number;
        from = end + (sheet.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        if (!splitWords(line.text, words)) {
            scan.refuse(CdAudioProblem::SheetLine, line);
            break;
        }
        if (words.empty())
            continue;
        const std::string word = upper(words[0]);
        if (word == "REM")
            continue;
        x.canonical += canonicalLine(word, words) + "\n";
        if (!x.tracks.empty() && x.info.tracks.size() < x.tracks.size())
            x.info.tracks.resize(x.tracks.size());
        keepWhatTheDiscTells(word, words, x.tracks.empty() ? nullptr : &x.info.tracks.back(), x.info);
        handlerFor(word)(scan, words, line);
    }
    x.info.tracks.resize(x.tracks.size());
    if (!x.fault && scan.indexMissing())
        scan.refuse(CdAudioProblem::NoIndex, x.tracks.back().trackLine);
    return std::move(scan.x);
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

class CueImageDrive : public cdaudio::LaidOutImage {
public:
    using LaidOutImage::LaidOutImage;

private:
    DriveProblem problemAt(int32_t kind, const CueLine &line, const std::string &file = {}) const
    {
        return LaidOutImage::problemAt(kind, line.number, line.text, file);
    }

    DriveProblem load() override
    {
        std::string sheet;
        const DriveProblem read = cdaudio::readImageText(m_path, MaxSheetBytes, sheet);
        if (read.kind != CdAudioProblem::None)
            return read;

        const SheetExtras extras = scanSheet(sheet);
        if (extras.fault)
            return problemAt(extras.fault, extras.faultLine);
        if (extras.tracks.empty() || extras.tracks.size() > 99) {
            DriveProblem p = problemWith(CdAudioProblem::TrackCount, m_path);
            p.tracks = static_cast<int32_t>(extras.tracks.size());
            return p;
        }
        bool complained = false;
        std::unique_ptr<Cd, CdDeleter> cd(parseQuietly(extras.canonical, complained));
        const int tracks = cd ? cd_get_ntrack(cd.get()) : 0;
        // What passed the line check and still fails libcue breaks the
        // sheet as a whole, not one line of it.
        if (!cd || complained || tracks != static_cast<int>(extras.tracks.size()) || extras.files.empty())
            return problemAt(CdAudioProblem::SheetLine, {});

        std::vector<int64_t> frames; // of each FILE line
        std::vector<int> opened;     // its entry in m_files
        for (const SheetFile &f : extras.files) {
            int index = 0;
            const Audio audio = f.type == FileType::Wave ? Audio::Wave
                : f.type == FileType::Motorola           ? Audio::Big
                                                         : Audio::Little;
            const DriveProblem p = openData(f.name, audio, index);
            if (p.kind != CdAudioProblem::None)
                return p;
            const int64_t bytes = m_files[index].dataBytes;
            // Raw audio is whole frames; anything else is a file cut short.
            // A last partial frame of a WAVE file counts, as silence after its end.
            if (audio != Audio::Wave && bytes % FrameBytes)
                return problemWith(CdAudioProblem::DataCut, m_files[index].path);
            frames.push_back((bytes + FrameBytes - 1) / FrameBytes);
            opened.push_back(index);
        }

        // The disc is every FILE end to end; a track starts at its INDEX 01,
        // wherever its TRACK line stands, after the silence of its PREGAP,
        // and ends in the silence of its POSTGAP, before the first INDEX of
        // the next track.
        size_t file = 0;
        int64_t fileFrame = 0; // frames of the current file already laid out
        auto layOutFrames = [this, &opened](size_t f, int64_t from, int64_t count) {
            layOut(opened[f], from * FrameBytes, count * cdaudio::SamplesPerFrame);
        };
        for (int t = 1; t <= tracks; ++t) {
            const SheetTrack &lines = extras.tracks[t - 1];
            const Track *track = cd_get_track(cd.get(), t);
            if (!track)
                return problemAt(CdAudioProblem::NoIndex, lines.trackLine);
            const TrackMode mode = track_get_mode(track);
            if (mode != MODE_AUDIO && mode != MODE_MODE1_RAW && mode != MODE_MODE2_RAW)
                return problemAt(CdAudioProblem::TrackMode, lines.trackLine); // sectors of another size than an audio frame
            if (lines.file < file || (lines.file == file && lines.start < fileFrame))
                return problemAt(CdAudioProblem::TrackOrder, lines.indexLine);
            if (t > 1 && extras.tracks[t - 2].postgap > 0) {
                // At the first INDEX, unless it stands out of order: then at INDEX 01.
                auto end = std::make_pair(lines.firstFile, std::min<int64_t>(lines.first, frames[lines.firstFile]));
                if (end > std::make_pair(lines.file, int64_t{lines.start}) || end < std::make_pair(file, fileFrame))
                    end = {lines.file, lines.start};
                for (; file < end.first; ++file, fileFrame = 0)
                    layOutFrames(file, fileFrame, frames[file] - fileFrame);
                layOutFrames(file, fileFrame, end.second - fileFrame);
                fileFrame = end.second;
                layOut(-1, 0, extras.tracks[t - 2].postgap * cdaudio::SamplesPerFrame);
            }
            for (; file < lines.file; ++file, fileFrame = 0)
                layOutFrames(file, fileFrame, frames[file] - fileFrame);
            if (lines.start >= frames[file])
                return problemAt(CdAudioProblem::PastEnd, lines.indexLine, m_files[opened[file]].path);
            layOutFrames(file, fileFrame, lines.start - fileFrame);
            fileFrame = lines.start;
            layOut(-1, 0, lines.pregap * cdaudio::SamplesPerFrame);
            const int64_t disc = laidOutSamples() / cdaudio::SamplesPerFrame;
            if (disc > std::numeric_limits<int32_t>::max())
                return problemWith(CdAudioProblem::TooLong, m_path);
            if (!m_toc.tracks.empty() && disc <= m_toc.tracks.back().start)
                return problemAt(CdAudioProblem::TrackOrder, lines.indexLine);
            m_toc.tracks.push_back({static_cast<int32_t>(disc), static_cast<uint8_t>(t), mode != MODE_AUDIO});
        }
        for (; file < extras.files.size(); ++file, fileFrame = 0)
            layOutFrames(file, fileFrame, frames[file] - fileFrame);
        layOut(-1, 0, extras.tracks.back().postgap * cdaudio::SamplesPerFrame);
        const int64_t leadOut = laidOutSamples() / cdaudio::SamplesPerFrame;
        if (leadOut > std::numeric_limits<int32_t>::max())
            return problemWith(CdAudioProblem::TooLong, m_path);
        m_toc.leadOut = static_cast<int32_t>(leadOut);
        m_info = extras.info;
        // Older rippers write their sheets in Latin-1.
        auto inUtf8 = [](cdaudio::CdText &text) {
            text.title = cdaudio::fromLatin1(text.title);
            text.performer = cdaudio::fromLatin1(text.performer);
            text.songwriter = cdaudio::fromLatin1(text.songwriter);
        };
        inUtf8(m_info.text);
        for (size_t t = 0; t < m_info.tracks.size(); ++t) {
            m_info.tracks[t].number = static_cast<uint8_t>(t + 1);
            inUtf8(m_info.tracks[t].text);
        }
        return {};
    }
};

} // namespace

namespace cdaudio {

std::unique_ptr<CdDrive> makeCueImageDrive(const std::string &path)
{
    return std::make_unique<CueImageDrive>(path);
}

} // namespace cdaudio
