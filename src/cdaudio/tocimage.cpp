// cdrdao toc files, read here rather than through libcdio, whose toc driver
// misplaces the lead-out after a START, does not count SILENCE, cannot open
// a CD_TEXT block with a LANGUAGE_MAP and runs past its tables on files that
// break.
//
// The grammar is cdrdao's: a disc header (CD_DA, CATALOG, CD_TEXT), then
// tracks, each a TRACK line, its flags and text, and the track's data as a
// row of FILE/AUDIOFILE, DATAFILE, SILENCE and ZERO statements, with START
// (or PREGAP) marking where INDEX 01 lies in that data. Raw audio files hold
// their samples most significant byte first, unless SWAP says otherwise; a
// .wav file holds them as a WAVE file does. A track's data that does not
// fill its last block is filled with silence, as a recorder writes it.
#include "cdaudio/imagedrive.h"

#include "cdaudio/cdaudio.h"

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr off_t MaxTocBytes = 1 << 20;

struct Token {
    enum Kind { Word, String, Number, Msf, Offset, Open, Close, Colon, Comma, End } kind = End;
    std::string text;
    int64_t value = 0; // Number, Offset: the number; Msf: frames
    int32_t line = 0;
};

// Splits the file into tokens; a token that cannot be one breaks its line.
class Lexer {
public:
    explicit Lexer(const std::string &text) : m_text(text) { }

    // False at a token that breaks; line() is then its line.
    bool next(Token &t)
    {
        skipBlanks();
        t = Token{};
        t.line = m_line;
        if (m_at >= m_text.size())
            return true;
        const char c = m_text[m_at];
        if (c == '{' || c == '}' || c == ':' || c == ',') {
            t.kind = c == '{' ? Token::Open : c == '}' ? Token::Close : c == ':' ? Token::Colon : Token::Comma;
            t.text = std::string(1, c);
            ++m_at;
            return true;
        }
        if (c == '"')
            return string(t);
        if (c == '#') {
            ++m_at;
            if (!number(t.value))
                return false;
            t.kind = Token::Offset;
            return true;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // mm:ss:ff, or a plain number (as in "0 : EN" or "0:9" of a
            // language map).
            size_t end = m_at;
            int colons = 0;
            while (end < m_text.size()
                   && (std::isdigit(static_cast<unsigned char>(m_text[end]))
                       || (m_text[end] == ':' && end + 1 < m_text.size()
                           && std::isdigit(static_cast<unsigned char>(m_text[end + 1])))))
                colons += m_text[end++] == ':';
            if (colons == 2) {
                t.text = m_text.substr(m_at, end - m_at);
                // Not a time of a CD: broken, never a guess.
                t.value = cdaudio::msfFrames(t.text);
                m_at = end;
                t.kind = Token::Msf;
                return t.value >= 0;
            }
            t.kind = Token::Number;
            return number(t.value);
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t end = m_at;
            while (end < m_text.size()
                   && (std::isalnum(static_cast<unsigned char>(m_text[end])) || m_text[end] == '_'))
                ++end;
            t.kind = Token::Word;
            t.text = m_text.substr(m_at, end - m_at);
            m_at = end;
            return true;
        }
        return false;
    }

    int32_t line() const { return m_line; }

private:
    void skipBlanks()
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\n') {
                ++m_line;
                ++m_at;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_at;
            } else if (m_text.compare(m_at, 2, "//") == 0) {
                const size_t end = m_text.find('\n', m_at);
                m_at = end == std::string::npos ? m_text.size() : end;
            } else if (m_text.compare(m_at, 2, "/*") == 0) {
                const size_t end = m_text.find("*/", m_at + 2);
                const size_t stop = end == std::string::npos ? m_text.size() : end + 2;
                m_line += static_cast<int32_t>(std::count(m_text.begin() + static_cast<long>(m_at),
                                                          m_text.begin() + static_cast<long>(stop), '\n'));
                m_at = stop;
            } else {
                return;
            }
        }
    }

    // Digits at m_at, at most 12 of them: more is no length of any disc.
    bool number(int64_t &value)
    {
        size_t end = m_at;
        while (end < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[end])))
            ++end;
        if (end == m_at || end - m_at > 12)
            return false;
        value = std::stoll(m_text.substr(m_at, end - m_at));
        m_at = end;
        return true;
    }

    // "text", with cdrdao's escapes: \" \\ and three octal digits for a byte.
    bool string(Token &t)
    {
        t.kind = Token::String;
        for (++m_at; m_at < m_text.size(); ++m_at) {
            char c = m_text[m_at];
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\n')
                return false;
            if (c == '\\' && m_at + 1 < m_text.size()) {
                c = m_text[++m_at];
                if (c >= '0' && c <= '7') {
                    int byte = 0;
                    for (int k = 0; k < 3 && m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '7'; ++k)
                        byte = byte * 8 + (m_text[m_at++] - '0');
                    --m_at;
                    c = static_cast<char>(byte & 0xFF);
                }
            }
            t.text += c;
        }
        return false;
    }

    const std::string &m_text;
    size_t m_at = 0;
    int32_t m_line = 1;
};

// Bytes per block of the data in a track's files; 0 for modes whose data
// cdrdao never writes to a toc file.
int blockBytes(const std::string &mode)
{
    static const struct {
        const char *mode;
        int bytes;
    } modes[] = {{"AUDIO", FrameBytes}, {"MODE1", 2048},          {"MODE1_RAW", FrameBytes},
                 {"MODE2", 2336},       {"MODE2_FORM1", 2048},    {"MODE2_FORM2", 2324},
                 {"MODE2_FORM_MIX", 2336}, {"MODE2_RAW", FrameBytes}, {"MODE0", 2336}};
    for (const auto &m : modes)
        if (mode == m.mode)
            return m.bytes;
    return 0;
}

class TocImageDrive : public cdaudio::LaidOutImage {
public:
    using LaidOutImage::LaidOutImage;

private:
    // Thrown where the file breaks, with what the user is told.
    struct Broken {
        DriveProblem problem;
    };

    std::string lineText(int32_t line) const
    {
        size_t from = 0;
        for (int32_t n = 1; n < line && from != std::string::npos; ++n) {
            from = m_text.find('\n', from);
            if (from != std::string::npos)
                ++from;
        }
        if (from == std::string::npos)
            return {};
        std::string text = m_text.substr(from, m_text.find('\n', from) - from);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }

    [[noreturn]] void breakAt(int32_t kind, int32_t line, const std::string &file = {}) const
    {
        throw Broken{problemAt(kind, line, lineText(line), file)};
    }

    [[noreturn]] void breakHere() const { breakAt(CdAudioProblem::SheetLine, m_token.line); }

    void advance()
    {
        if (!m_lexer->next(m_token))
            breakAt(CdAudioProblem::SheetLine, m_lexer->line());
    }

    bool isWord(const char *word) const { return m_token.kind == Token::Word && m_token.text == word; }

    bool take(const char *word)
    {
        if (!isWord(word))
            return false;
        advance();
        return true;
    }

    Token expect(Token::Kind kind)
    {
        if (m_token.kind != kind)
            breakHere();
        Token t = m_token;
        advance();
        return t;
    }

    // A time: mm:ss:ff, or a count of samples (0 as often as not).
    int64_t samples()
    {
        if (m_token.kind == Token::Msf)
            return expect(Token::Msf).value * cdaudio::SamplesPerFrame;
        const Token n = expect(Token::Number);
        if (n.value > 100LL * 60 * 75 * cdaudio::SamplesPerFrame)
            breakAt(CdAudioProblem::SheetLine, n.line);
        return n.value;
    }

    bool atTime() const { return m_token.kind == Token::Msf || m_token.kind == Token::Number; }

    // { ... } with nested blocks, or a string: a CD-Text field.
    std::string fieldValue()
    {
        if (m_token.kind == Token::String)
            return expect(Token::String).text;
        expect(Token::Open);
        for (int depth = 1; depth > 0;) {
            if (m_token.kind == Token::End)
                breakHere();
            if (m_token.kind == Token::Open)
                ++depth;
            else if (m_token.kind == Token::Close)
                --depth;
            else if (m_token.kind != Token::Number && m_token.kind != Token::Comma)
                breakHere();
            advance();
        }
        return {};
    }

    // CD_TEXT { [LANGUAGE_MAP { n : code ... }] LANGUAGE n { FIELD value ... } ... }
    // Only the first language block's title, performer and songwriter are kept.
    void cdText(cdaudio::CdText &into)
    {
        expect(Token::Open);
        bool first = true;
        while (m_token.kind != Token::Close) {
            if (take("LANGUAGE_MAP")) {
                expect(Token::Open);
                while (m_token.kind != Token::Close) {
                    expect(Token::Number);
                    expect(Token::Colon);
                    if (m_token.kind != Token::Number && m_token.kind != Token::Word)
                        breakHere();
                    advance();
                }
                advance();
            } else if (take("LANGUAGE")) {
                const int64_t language = expect(Token::Number).value;
                if (language > 7)
                    breakAt(CdAudioProblem::SheetLine, m_token.line);
                expect(Token::Open);
                while (m_token.kind != Token::Close) {
                    const std::string field = expect(Token::Word).text;
                    const std::string value = cdaudio::fromLatin1(fieldValue());
                    if (!first)
                        continue;
                    if (field == "TITLE")
                        into.title = value;
                    else if (field == "PERFORMER")
                        into.performer = value;
                    else if (field == "SONGWRITER")
                        into.songwriter = value;
                }
                advance();
                first = false;
            } else {
                breakHere();
            }
        }
        advance();
    }

    struct TrackData {
        int64_t samples = 0;  // laid out for this track so far
        int64_t start = -1;   // INDEX 01, in samples from the track's beginning
    };

    // FILE|AUDIOFILE "name" [SWAP] [#offset] [SWAP] start [length]
    void audioFile(TrackData &track, int32_t line)
    {
        const std::string name = expect(Token::String).text;
        bool swap = false;
        int64_t offset = 0;
        for (bool more = true; more;) {
            if (take("SWAP"))
                swap = true;
            else if (m_token.kind == Token::Offset)
                offset = expect(Token::Offset).value;
            else
                more = false;
        }
        const int64_t start = samples();
        const bool lengthGiven = atTime();
        const int64_t length = lengthGiven ? samples() : 0;
        const bool wave = name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".wav") == 0;
        // cdrdao takes raw audio most significant byte first; SWAP turns
        // the order of whatever the file holds.
        int index = 0;
        const DriveProblem p = openData(name, wave ? Audio::Wave : Audio::Big, index, swap);
        if (p.kind != CdAudioProblem::None)
            throw Broken{p};
        const DataFile &f = m_files[static_cast<size_t>(index)];
        const int64_t fileSamples = std::max<int64_t>(f.dataBytes - offset, 0) / 4;
        if (start >= fileSamples && !(lengthGiven && length == 0 && start == fileSamples))
            breakAt(CdAudioProblem::PastEnd, line, f.path);
        const int64_t take = lengthGiven ? length : fileSamples - start;
        if (start + take > fileSamples)
            throw Broken{problemWith(CdAudioProblem::DataCut, f.path)};
        layOut(index, offset + start * 4, take);
        track.samples += take;
    }

    // DATAFILE "name" [#offset] [length]: the blocks of a data track, as
    // they lie (or audio, as FILE takes it, for a track of audio). A length
    // is a time or a count of bytes.
    void dataFile(TrackData &track, int32_t line, int block, bool audio)
    {
        const std::string name = expect(Token::String).text;
        const int64_t offset = m_token.kind == Token::Offset ? expect(Token::Offset).value : 0;
        const bool lengthGiven = atTime();
        int64_t bytes = 0;
        if (m_token.kind == Token::Msf)
            bytes = expect(Token::Msf).value * block;
        else if (lengthGiven)
            bytes = expect(Token::Number).value;
        int index = 0;
        // Audio as cdrdao writes it; data sectors are never turned.
        const DriveProblem p = openData(name, audio ? Audio::Big : Audio::Little, index);
        if (p.kind != CdAudioProblem::None)
            throw Broken{p};
        const DataFile &f = m_files[static_cast<size_t>(index)];
        const int64_t have = std::max<int64_t>(f.dataBytes - offset, 0);
        if (!lengthGiven)
            bytes = have;
        if (bytes > have)
            throw Broken{problemWith(CdAudioProblem::DataCut, f.path)};
        if (bytes == 0 && !lengthGiven)
            breakAt(CdAudioProblem::PastEnd, line, f.path);
        // Sectors of 2,352 bytes are read from the file; others are no
        // frames and read as zeros, as no ripper asks for them.
        if (block == FrameBytes || audio) {
            layOut(index, offset, bytes / 4);
            track.samples += bytes / 4;
        } else {
            silence(track, (bytes + block - 1) / block * cdaudio::SamplesPerFrame);
        }
    }

    void silence(TrackData &track, int64_t samples)
    {
        layOut(-1, 0, samples);
        track.samples += samples;
    }

    // TRACK mode [sub-channel mode] and what follows it up to the next TRACK.
    void trackEntry()
    {
        const int32_t trackLine = m_token.line;
        advance();
        const std::string mode = expect(Token::Word).text;
        const int block = blockBytes(mode);
        if (!block)
            breakAt(CdAudioProblem::SheetLine, trackLine);
        if (isWord("RW") || isWord("RW_RAW"))
            advance();
        const bool audio = mode == "AUDIO";
        cdaudio::TrackInfo info;
        info.number = static_cast<uint8_t>(std::min<size_t>(m_toc.tracks.size() + 1, 255));
        TrackData track;
        const int64_t begin = laidOutSamples();
        int32_t startLine = 0;
        auto markStart = [&](int64_t at, int32_t line) {
            if (track.start >= 0 || at > track.samples)
                breakAt(CdAudioProblem::SheetLine, line);
            track.start = at;
            startLine = line;
        };
        while (m_token.kind != Token::End && !isWord("TRACK")) {
            const int32_t line = m_token.line;
            if (take("ISRC")) {
                info.isrc = expect(Token::String).text;
                if (info.isrc.size() != 12)
                    breakAt(CdAudioProblem::SheetLine, line);
            } else if (take("NO")) {
                if (take("PRE_EMPHASIS"))
                    info.preEmphasis = false;
                else if (!take("COPY"))
                    breakAt(CdAudioProblem::SheetLine, line);
            } else if (take("PRE_EMPHASIS")) {
                info.preEmphasis = true;
            } else if (take("COPY") || take("TWO_CHANNEL_AUDIO") || take("FOUR_CHANNEL_AUDIO")) {
            } else if (take("CD_TEXT")) {
                cdText(info.text);
            } else if (take("PREGAP")) {
                if (track.samples > 0)
                    breakAt(CdAudioProblem::SheetLine, line);
                const int64_t gap = samples();
                silence(track, gap);
                markStart(gap, line);
            } else if (take("FILE") || take("AUDIOFILE")) {
                audioFile(track, line);
            } else if (take("DATAFILE")) {
                dataFile(track, line, block, audio);
            } else if (take("SILENCE")) {
                silence(track, samples());
            } else if (take("ZERO")) {
                // A data mode and a sub-channel mode may stand before the length.
                if (m_token.kind == Token::Word && blockBytes(m_token.text))
                    advance();
                if (isWord("RW") || isWord("RW_RAW"))
                    advance();
                silence(track, samples());
            } else if (take("START")) {
                markStart(atTime() ? samples() : track.samples, line);
            } else if (take("INDEX")) {
                const int64_t at = samples();
                if (at <= 0)
                    breakAt(CdAudioProblem::SheetLine, line);
            } else {
                breakHere();
            }
        }
        if (m_toc.tracks.size() >= 99) {
            ++m_extraTracks;
            return;
        }
        // The data of a track ends on a block boundary, filled with silence.
        const int64_t partial = track.samples % cdaudio::SamplesPerFrame;
        if (partial)
            silence(track, cdaudio::SamplesPerFrame - partial);
        const int64_t startSample = track.start < 0 ? 0 : track.start;
        if (startSample % cdaudio::SamplesPerFrame)
            breakAt(CdAudioProblem::SheetLine, startLine);
        if (startSample >= track.samples)
            breakAt(CdAudioProblem::SheetLine, startLine ? startLine : trackLine);
        const int64_t start = (begin + startSample) / cdaudio::SamplesPerFrame;
        if (start > std::numeric_limits<int32_t>::max() || laidOutSamples() / cdaudio::SamplesPerFrame > std::numeric_limits<int32_t>::max())
            throw Broken{problemWith(CdAudioProblem::TooLong, m_path)};
        m_toc.tracks.push_back({static_cast<int32_t>(start), info.number, !audio});
        m_info.tracks.push_back(info);
    }

    DriveProblem load() override
    {
        m_text.clear();
        m_extraTracks = 0;
        const DriveProblem read = cdaudio::readImageText(m_path, MaxTocBytes, m_text);
        if (read.kind != CdAudioProblem::None) {
            DriveProblem p = read;
            if (p.kind == CdAudioProblem::NotASheet)
                p.file = m_path;
            return p;
        }
        Lexer lexer(m_text);
        m_lexer = &lexer;
        try {
            advance();
            // The disc's header: its type, catalogue number and text.
            while (m_token.kind != Token::End && !isWord("TRACK")) {
                if (take("CD_DA") || take("CD_ROM") || take("CD_ROM_XA") || take("CD_I")) {
                } else if (take("CATALOG")) {
                    const Token number = expect(Token::String);
                    if (number.text.size() != 13 || number.text.find_first_not_of("0123456789") != std::string::npos)
                        breakAt(CdAudioProblem::SheetLine, number.line);
                    m_info.catalogue = number.text;
                } else if (take("CD_TEXT")) {
                    cdText(m_info.text);
                } else {
                    breakHere();
                }
            }
            while (isWord("TRACK"))
                trackEntry();
            if (m_token.kind != Token::End)
                breakHere();
        } catch (const Broken &b) {
            m_lexer = nullptr;
            return b.problem;
        }
        m_lexer = nullptr;
        const size_t tracks = m_toc.tracks.size() + static_cast<size_t>(m_extraTracks);
        if (tracks == 0 || tracks > 99) {
            DriveProblem p = problemWith(CdAudioProblem::TrackCount, m_path);
            p.tracks = static_cast<int32_t>(std::min<size_t>(tracks, std::numeric_limits<int32_t>::max()));
            return p;
        }
        m_toc.leadOut = static_cast<int32_t>(laidOutSamples() / cdaudio::SamplesPerFrame);
        // Nothing worth telling: no catalogue, no text, no ISRC, no emphasis.
        return {};
    }

    std::string m_text;
    Lexer *m_lexer = nullptr;
    Token m_token;
    int m_extraTracks = 0;
};

} // namespace

namespace cdaudio {

std::unique_ptr<CdDrive> makeTocImageDrive(const std::string &path)
{
    return std::make_unique<TocImageDrive>(path);
}

} // namespace cdaudio
