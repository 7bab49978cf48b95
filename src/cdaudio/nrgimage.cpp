#include "cdaudio/nrgimage.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

using cdaudio::NrgDisc;
using cdaudio::NrgExtent;
using cdaudio::NrgTrack;

// Far more than the chunks of 99 tracks and a full CD-Text take; anything
// larger is not a chain that Nero wrote.
constexpr uint64_t MaxChainBytes = 1 << 20;
constexpr int MaxTracks = 99;
// 8 blocks of 256 packs each: the most that a disc's lead-in holds.
constexpr size_t MaxCdTextPacks = 8 * 256;
constexpr size_t CdTextPackBytes = 18;
// The longest disc, 99:59:74, ends here; its first 150 blocks come before
// block 0.
constexpr int64_t MaxDiscEnd = 100 * 60 * 75 - 150;
constexpr int64_t LeadInPregap = 150;
// A disc written track by track has a gap of 2 seconds before each track
// after the first of a session.
constexpr int64_t TrackGap = 150;
constexpr uint32_t Frame = FrameBytes;

uint32_t be32(const uint8_t *b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

uint64_t be64(const uint8_t *b)
{
    return uint64_t(be32(b)) << 32 | be32(b + 4);
}

uint16_t be16(const uint8_t *b)
{
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

// A BCD byte as a number, or -1.
int fromBcd(uint8_t b)
{
    return (b >> 4) > 9 || (b & 15) > 9 ? -1 : (b >> 4) * 10 + (b & 15);
}

// The name of a chunk as the user may be shown it.
std::string chunkName(const uint8_t *id)
{
    std::string name;
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E)
            return "(unnamed)";
        name += static_cast<char>(id[i]);
    }
    return '"' + name + '"';
}

struct SectorMode {
    bool known = false;
    bool audio = false;
    uint32_t bytes = 0; // in the file
};

// The mode codes that Nero writes for a track's sectors.
SectorMode sectorMode(uint32_t code)
{
    switch (code) {
    case 0x00: // mode 1, user data only
    case 0x02: // mode 2 form 1, user data only
        return {true, false, 2048};
    case 0x03: // mode 2 form 2, user data only
        return {true, false, 2336};
    case 0x05: // mode 1, whole sector
    case 0x06: // mode 2, whole sector
        return {true, false, 2352};
    case 0x07:
    case 0x08:
        return {true, true, 2352};
    case 0x0F: // mode 1, whole sector and sub-channel
    case 0x11: // mode 2, whole sector and sub-channel
        return {true, false, 2448};
    case 0x10:
        return {true, true, 2448};
    default:
        return {};
    }
}

// One track as the track chunks place it in the file; where it starts on
// the disc comes from the cue chunks (written at once) or the entry itself.
struct FileTrack {
    bool dao = false;
    uint64_t pregapAt = 0; // DAO: INDEX 00 in the file
    uint64_t startAt = 0;  // INDEX 01 in the file
    uint64_t endAt = 0;    // first byte after the track
    uint32_t sectorBytes = 0;
    bool audio = false;
    int64_t start = 0;     // track by track: INDEX 01 on the disc
    std::string isrc;
    int session = 0;
};

struct CueStart {
    int number = 0;
    int64_t lba = 0;
    uint8_t control = 0;
};

class Parser {
public:
    Parser(const std::string &path, uint64_t fileBytes, const cdaudio::NrgSource &read)
        : m_path(path), m_fileBytes(fileBytes), m_read(read)
    {
    }

    DriveProblem run(NrgDisc &disc)
    {
        m_disc = &disc;
        disc = {};
        if (!readFooter() || !readChain() || !walkChain() || !layOut())
            return m_problem;
        return {};
    }

private:
    bool damaged(const std::string &detail)
    {
        m_problem.kind = CdAudioProblem::ImageDamaged;
        m_problem.detail = detail;
        return false;
    }

    bool fail(int32_t kind)
    {
        m_problem.kind = kind;
        return false;
    }

    bool tooManyTracks(size_t count)
    {
        m_problem.kind = CdAudioProblem::TrackCount;
        m_problem.tracks = static_cast<int32_t>(std::min<size_t>(count, std::numeric_limits<int32_t>::max()));
        return false;
    }

    bool readFooter()
    {
        m_problem.source = m_problem.file = m_path;
        uint8_t tail[12] = {};
        if (m_fileBytes >= 12 && !m_read(m_fileBytes - 12, 12, tail))
            return fail(CdAudioProblem::DataCut);
        uint64_t first = 0;
        if (m_fileBytes >= 12 && std::memcmp(tail, "NER5", 4) == 0) {
            m_disc->version = 2;
            m_chainEnd = m_fileBytes - 12;
            first = be64(tail + 4);
        } else if (m_fileBytes >= 12 && std::memcmp(tail + 4, "NERO", 4) == 0) {
            m_disc->version = 1;
            m_chainEnd = m_fileBytes - 8;
            first = be32(tail + 8);
        } else {
            return damaged("it does not end in the footer of a Nero image");
        }
        if (first >= m_chainEnd)
            return damaged("its footer points past the end of the file");
        if (m_chainEnd - first > MaxChainBytes)
            return damaged("its footer points to a chunk table larger than a Nero image holds");
        m_dataEnd = first;
        return true;
    }

    bool readChain()
    {
        m_chain.resize(static_cast<size_t>(m_chainEnd - m_dataEnd));
        if (!m_read(m_dataEnd, m_chain.size(), m_chain.data()))
            return fail(CdAudioProblem::DataCut);
        return true;
    }

    bool walkChain()
    {
        size_t at = 0;
        bool ended = false;
        while (!ended && at < m_chain.size()) {
            if (m_chain.size() - at < 8)
                return damaged("its chunk table ends in the middle of a chunk");
            const uint8_t *id = m_chain.data() + at;
            const uint64_t length = be32(id + 4);
            if (length > m_chain.size() - at - 8)
                return damaged("its chunk " + chunkName(id) + " runs past the end of the chunk table");
            const uint8_t *body = id + 8;
            const auto n = static_cast<size_t>(length);
            bool ok = true;
            if (!std::memcmp(id, "CUEX", 4))
                ok = readCues(id, body, n, false);
            else if (!std::memcmp(id, "CUES", 4))
                ok = readCues(id, body, n, true);
            else if (!std::memcmp(id, "DAOX", 4))
                ok = readDao(id, body, n, 8);
            else if (!std::memcmp(id, "DAOI", 4))
                ok = readDao(id, body, n, 4);
            else if (!std::memcmp(id, "ETN2", 4))
                ok = readEtn(id, body, n, true);
            else if (!std::memcmp(id, "ETNF", 4))
                ok = readEtn(id, body, n, false);
            else if (!std::memcmp(id, "CDTX", 4))
                ok = readCdText(id, body, n);
            else if (!std::memcmp(id, "END!", 4))
                ended = true;
            // SINF, MTYP and the rest tell nothing that the track chunks do
            // not; sessions are counted by those.
            if (!ok)
                return false;
            at += 8 + n;
        }
        return true;
    }

    bool wholeEntries(const uint8_t *id, size_t bytes, size_t entry)
    {
        if (bytes % entry)
            return damaged("its chunk " + chunkName(id) + " does not hold a whole number of entries");
        return true;
    }

    bool readCues(const uint8_t *id, const uint8_t *body, size_t bytes, bool msf)
    {
        if (!wholeEntries(id, bytes, 8))
            return false;
        for (size_t at = 0; at < bytes; at += 8) {
            const uint8_t *e = body + at;
            if (e[1] == 0xAA || e[1] == 0)
                continue; // the lead-out, and the lead-in's own entry
            if (e[2] == 0x01 && m_cues.size() >= MaxTracks)
                return tooManyTracks(m_cues.size() + 1 + countMoreStarts(body, at + 8, bytes));
            const int track = fromBcd(e[1]);
            const int index = fromBcd(e[2]);
            if (track < 0 || index < 0)
                return damaged("its chunk " + chunkName(id) + " holds a track or index number that is not one");
            if (index != 1)
                continue;
            int64_t lba = 0;
            if (msf) {
                const int m = fromBcd(e[5]), s = fromBcd(e[6]), f = fromBcd(e[7]);
                if (m < 0 || s < 0 || f < 0 || s > 59 || f > 74)
                    return damaged("its chunk " + chunkName(id) + " holds a time that is not one");
                lba = (int64_t{m} * 60 + s) * 75 + f - LeadInPregap;
            } else {
                lba = static_cast<int32_t>(be32(e + 4));
            }
            m_cues.push_back({track, lba, static_cast<uint8_t>(e[0] >> 4)});
        }
        return true;
    }

    // How many more INDEX 01 entries follow, for the message only.
    static size_t countMoreStarts(const uint8_t *body, size_t from, size_t bytes)
    {
        size_t n = 0;
        for (size_t at = from; at + 8 <= bytes; at += 8)
            if (body[at + 2] == 0x01 && body[at + 1] != 0 && body[at + 1] != 0xAA)
                ++n;
        return n;
    }

    bool addTrack(FileTrack t, size_t moreInChunk)
    {
        if (m_files.size() >= MaxTracks)
            return tooManyTracks(m_files.size() + 1 + moreInChunk);
        t.session = m_sessions;
        m_files.push_back(std::move(t));
        return true;
    }

    static std::string isrcOf(const uint8_t *b)
    {
        std::string s(reinterpret_cast<const char *>(b), 12);
        const bool ok = std::all_of(s.begin(), s.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        });
        return ok ? s : std::string();
    }

    // DAOI (offsets of 4 bytes) and DAOX (8): a header of 22 bytes, then
    // one entry per track.
    bool readDao(const uint8_t *id, const uint8_t *body, size_t bytes, size_t offsetBytes)
    {
        constexpr size_t HeaderBytes = 22;
        const size_t entry = 18 + 3 * offsetBytes;
        if (bytes < HeaderBytes)
            return damaged("its chunk " + chunkName(id) + " is too short");
        if (!wholeEntries(id, bytes - HeaderBytes, entry))
            return false;
        ++m_sessions;
        const std::string mcn(reinterpret_cast<const char *>(body + 4), 13);
        if (m_disc->catalog.empty() && std::all_of(mcn.begin(), mcn.end(), [](char c) { return c >= '0' && c <= '9'; })
            && mcn != std::string(13, '0'))
            m_disc->catalog = mcn;
        const size_t count = (bytes - HeaderBytes) / entry;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *e = body + HeaderBytes + k * entry;
            const auto offset = [&](int i) {
                const uint8_t *p = e + 18 + i * offsetBytes;
                return offsetBytes == 8 ? be64(p) : be32(p);
            };
            FileTrack t;
            t.dao = true;
            t.isrc = isrcOf(e);
            t.sectorBytes = be16(e + 12);
            const SectorMode mode = sectorMode(e[14]);
            const std::string which = "track " + std::to_string(m_files.size() + 1);
            if (!mode.known)
                return damaged(which + " has sectors of a kind that is not known");
            // The mode tells whether a track is audio; its sectors are as
            // large as the entry says (some writers give raw sectors a mode
            // of user data only).
            t.audio = mode.audio;
            if (t.sectorBytes != 2048 && t.sectorBytes != 2336 && t.sectorBytes != 2352 && t.sectorBytes != 2448)
                return damaged(which + " has sectors of a size that a CD does not have");
            if (t.audio && t.sectorBytes < Frame)
                return damaged(which + " is audio in sectors smaller than an audio frame");
            t.pregapAt = offset(0);
            t.startAt = offset(1);
            t.endAt = offset(2);
            if (!(t.pregapAt <= t.startAt && t.startAt <= t.endAt))
                return damaged(which + " ends before it starts");
            if ((t.startAt - t.pregapAt) % t.sectorBytes || (t.endAt - t.startAt) % t.sectorBytes)
                return damaged(which + " does not hold a whole number of sectors");
            if (t.endAt > m_dataEnd)
                return damaged(which + " lies past the end of the file's data");
            if (!addTrack(std::move(t), count - k - 1))
                return false;
        }
        return true;
    }

    // ETNF (offsets of 4 bytes, entries of 20) and ETN2 (8, 32).
    bool readEtn(const uint8_t *id, const uint8_t *body, size_t bytes, bool wide)
    {
        const size_t entry = wide ? 32 : 20;
        if (!wholeEntries(id, bytes, entry))
            return false;
        ++m_sessions;
        const size_t count = bytes / entry;
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *e = body + k * entry;
            FileTrack t;
            t.startAt = wide ? be64(e) : be32(e);
            const uint64_t length = wide ? be64(e + 8) : be32(e + 4);
            const SectorMode mode = sectorMode(be32(e + (wide ? 16 : 8)));
            const uint32_t lba = be32(e + (wide ? 20 : 12));
            const std::string which = "track " + std::to_string(m_files.size() + 1);
            if (!mode.known)
                return damaged(which + " has sectors of a kind that is not known");
            t.audio = mode.audio;
            t.sectorBytes = mode.bytes;
            if (length % t.sectorBytes)
                return damaged(which + " does not hold a whole number of sectors");
            if (t.startAt > m_dataEnd || length > m_dataEnd - t.startAt)
                return damaged(which + " lies past the end of the file's data");
            t.pregapAt = t.startAt;
            t.endAt = t.startAt + length;
            // ETN2 gives a track's INDEX 01; ETNF where its gap begins,
            // which is INDEX 01 for the first track of a session.
            t.start = int64_t{lba} + (!wide && k > 0 ? TrackGap : 0);
            if (!addTrack(std::move(t), count - k - 1))
                return false;
        }
        return true;
    }

    bool readCdText(const uint8_t *id, const uint8_t *body, size_t bytes)
    {
        if (!wholeEntries(id, bytes, CdTextPackBytes))
            return false;
        if (bytes / CdTextPackBytes > MaxCdTextPacks)
            return damaged("its CD-Text holds more packs than a disc can");
        m_disc->cdText.assign(body, body + bytes);
        return true;
    }

    // Titles (pack type 0x80), performers (0x81) and songwriters (0x82) of
    // the first block, if it is single-byte text: each pack carries 12 bytes
    // of a run of zero-ended texts, one per track from the pack's track
    // number on; a tab repeats the text before.
    void decodeCdText()
    {
        const std::vector<uint8_t> &packs = m_disc->cdText;
        const auto field = [](cdaudio::CdText &text, uint8_t type) {
            return type == 0x80 ? &text.title : type == 0x81 ? &text.performer : &text.songwriter;
        };
        for (const uint8_t type : {uint8_t{0x80}, uint8_t{0x81}, uint8_t{0x82}}) {
            std::string run;
            int firstTrack = -1;
            for (size_t at = 0; at + CdTextPackBytes <= packs.size(); at += CdTextPackBytes) {
                const uint8_t *p = packs.data() + at;
                const bool firstBlock = (p[3] & 0x70) == 0;
                const bool doubleByte = (p[3] & 0x80) != 0;
                if (p[0] != type || !firstBlock || doubleByte)
                    continue;
                if (firstTrack < 0)
                    firstTrack = p[1] & 0x7F;
                run.append(reinterpret_cast<const char *>(p + 4), 12);
            }
            if (firstTrack < 0)
                continue;
            int track = firstTrack;
            std::string previous;
            size_t from = 0;
            while (from < run.size() && track <= MaxTracks) {
                size_t end = run.find('\0', from);
                if (end == std::string::npos)
                    break; // cut off: not a whole text
                std::string text = run.substr(from, end - from);
                if (text == "\t")
                    text = previous;
                previous = text;
                std::string *to = nullptr;
                if (track == 0)
                    to = field(m_disc->text, type);
                else if (track <= static_cast<int>(m_disc->tracks.size()))
                    to = field(m_disc->tracks[track - 1].text, type);
                if (to)
                    *to = text;
                ++track;
                from = end + 1;
            }
        }
    }

    bool layOut()
    {
        if (m_files.empty())
            return fail(CdAudioProblem::TrackCount);
        size_t daoTracks = 0;
        for (const FileTrack &t : m_files)
            daoTracks += t.dao;
        if (daoTracks != m_cues.size())
            return damaged("its cue chunks and its track chunks do not list the same tracks");

        size_t cue = 0;
        int session = 0;
        for (size_t k = 0; k < m_files.size(); ++k) {
            FileTrack &t = m_files[k];
            const std::string which = "track " + std::to_string(k + 1);
            NrgTrack track;
            track.number = static_cast<uint8_t>(k + 1);
            track.data = !t.audio;
            track.isrc = t.isrc;
            int64_t start = t.start;
            if (t.dao) {
                start = m_cues[cue].lba;
                track.preEmphasis = (m_cues[cue].control & 0x1) != 0;
                ++cue;
            }
            const int64_t pregap = static_cast<int64_t>((t.startAt - t.pregapAt) / t.sectorBytes);
            const int64_t frames = static_cast<int64_t>((t.endAt - t.startAt) / t.sectorBytes);
            if (start < 0)
                return damaged(which + " starts before the disc does");
            if (start + frames > MaxDiscEnd)
                return fail(CdAudioProblem::TooLong);
            if (frames == 0)
                return damaged(which + " holds no sectors");
            if (!m_disc->tracks.empty() && start <= m_disc->tracks.back().start)
                return damaged(which + " starts before the track before it ends");
            if (t.session != session) {
                session = t.session;
                if (session > 1)
                    m_disc->lastSessionStart = static_cast<int32_t>(start);
            }
            track.start = static_cast<int32_t>(start);
            m_disc->tracks.push_back(track);

            // Blocks before block 0 (the first track's pregap) cannot be read.
            int64_t pregapStart = start - pregap;
            uint64_t pregapAt = t.pregapAt;
            if (pregapStart < 0) {
                pregapAt += static_cast<uint64_t>(-pregapStart) * t.sectorBytes;
                pregapStart = 0;
            }
            const int64_t end = m_disc->extents.empty()
                ? 0 : m_disc->extents.back().discStart + m_disc->extents.back().frames;
            if (pregapStart < end)
                return damaged(which + " starts before the track before it ends");
            if (start > pregapStart)
                m_disc->extents.push_back({pregapStart, start - pregapStart, pregapAt, t.sectorBytes});
            m_disc->extents.push_back({start, frames, t.startAt, t.sectorBytes});
        }
        const NrgExtent &last = m_disc->extents.back();
        m_disc->leadOut = static_cast<int32_t>(last.discStart + last.frames);
        decodeCdText();
        return true;
    }

    std::string m_path;
    uint64_t m_fileBytes;
    const cdaudio::NrgSource &m_read;
    NrgDisc *m_disc = nullptr;
    DriveProblem m_problem;
    uint64_t m_chainEnd = 0;
    uint64_t m_dataEnd = 0; // where the chain starts; every sector lies before it
    std::vector<uint8_t> m_chain;
    std::vector<CueStart> m_cues;
    std::vector<FileTrack> m_files;
    int m_sessions = 0;
};

} // namespace

namespace cdaudio {

DriveProblem parseNrg(const std::string &path, uint64_t fileBytes, const NrgSource &read, NrgDisc &disc)
{
    DriveProblem p = Parser(path, fileBytes, read).run(disc);
    if (p.kind != CdAudioProblem::None) {
        p.source = p.file = path;
        disc = {};
    }
    return p;
}

bool readNrgFrames(const NrgDisc &disc, const NrgSource &read, int32_t lba, int32_t count, uint8_t *out)
{
    const int64_t end = int64_t{lba} + count;
    int64_t block = lba;
    for (const NrgExtent &x : disc.extents) {
        if (block >= end)
            break;
        const int64_t xEnd = x.discStart + x.frames;
        if (block >= xEnd)
            continue;
        if (block < x.discStart) {
            const int64_t gap = std::min(end, x.discStart) - block;
            std::memset(out + (block - lba) * FrameBytes, 0, static_cast<size_t>(gap) * FrameBytes);
            block += gap;
            if (block >= end)
                break;
        }
        if (x.sectorBytes < Frame)
            return false;
        const int64_t n = std::min(end, xEnd) - block;
        uint8_t *to = out + (block - lba) * FrameBytes;
        const uint64_t from = x.offset + static_cast<uint64_t>(block - x.discStart) * x.sectorBytes;
        if (x.sectorBytes == Frame) {
            if (!read(from, static_cast<size_t>(n) * FrameBytes, to))
                return false;
        } else {
            for (int64_t i = 0; i < n; ++i)
                if (!read(from + static_cast<uint64_t>(i) * x.sectorBytes, FrameBytes, to + i * FrameBytes))
                    return false;
        }
        block += n;
    }
    if (block < end)
        std::memset(out + (block - lba) * FrameBytes, 0, static_cast<size_t>(end - block) * FrameBytes);
    return true;
}

} // namespace cdaudio
