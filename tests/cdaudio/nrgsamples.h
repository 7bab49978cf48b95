// Nero images made in memory for the tests and the fuzz target's seed
// corpus: a writer that lays out sectors, chunks and footer as Nero does,
// the good images with the disc each of them holds, and the broken ones
// with what the reader must say of each.
#pragma once

#include "cdaudio/cdaudio.h"

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace nrgsamples {

using Bytes = std::vector<uint8_t>;

inline void put(Bytes &to, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        to.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void put(Bytes &to, const std::string &text)
{
    to.insert(to.end(), text.begin(), text.end());
}

inline uint8_t bcd(int n)
{
    return static_cast<uint8_t>(n / 10 * 16 + n % 10);
}

// frames of audio whose samples (little-endian, as on the disc) are
// random, so that any change of byte order or offset shows.
inline Bytes audio(int frames, unsigned seed)
{
    Bytes out(static_cast<size_t>(frames) * FrameBytes);
    std::mt19937 random(seed);
    for (uint8_t &b : out)
        b = static_cast<uint8_t>(random());
    return out;
}

// An image: its sectors, then chunks, then the footer of its version.
class Image {
public:
    explicit Image(int version) : m_version(version) { }

    Bytes &data() { return m_data; }

    void chunk(const std::string &id, const Bytes &body)
    {
        put(m_chain, id);
        put(m_chain, body.size(), 4);
        m_chain.insert(m_chain.end(), body.begin(), body.end());
    }

    // The chain is ended by END!; footerAt replaces the chain's offset.
    Bytes finish(bool end = true, int64_t footerAt = -1) const
    {
        Bytes out = m_data;
        out.insert(out.end(), m_chain.begin(), m_chain.end());
        if (end)
            put(out, std::string("END!\0\0\0\0", 8));
        const uint64_t at = footerAt >= 0 ? static_cast<uint64_t>(footerAt) : m_data.size();
        if (m_version == 2) {
            put(out, "NER5");
            put(out, at, 8);
        } else {
            put(out, "NERO");
            put(out, at, 4);
        }
        return out;
    }

private:
    int m_version;
    Bytes m_data;
    Bytes m_chain;
};

struct Track {
    Bytes sectors;   // what the file holds of the track from INDEX 01 on
    int pregap = 0;  // frames of INDEX 00 before it (DAO), in the file
    uint8_t mode = 0x07;
    uint16_t sectorBytes = 2352;
    std::string isrc = std::string(12, '\0');
    bool preEmphasis = false;
};

// Packs of single-byte CD-Text of one type: the texts, from track 0 (the
// disc) on, end to end with a zero after each, 12 bytes a pack.
inline Bytes cdTextPacks(uint8_t type, const std::vector<std::string> &texts)
{
    std::string run;
    for (const std::string &t : texts)
        run += t + '\0';
    run.resize((run.size() + 11) / 12 * 12, '\0');
    Bytes packs;
    for (size_t at = 0, n = 0; at < run.size(); at += 12, ++n) {
        // The track that the pack's first character belongs to.
        const size_t track = std::count(run.begin(), run.begin() + static_cast<long>(at), '\0');
        packs.push_back(type);
        packs.push_back(static_cast<uint8_t>(std::min<size_t>(track, 0x7F)));
        packs.push_back(static_cast<uint8_t>(n));
        packs.push_back(0);
        packs.insert(packs.end(), run.begin() + static_cast<long>(at), run.begin() + static_cast<long>(at) + 12);
        packs.push_back(0); // CRC: not checked
        packs.push_back(0);
    }
    return packs;
}

// Written at once: track 1's pregap (150 frames, as Nero writes it; fewer
// keep a seed of the fuzz target small) at the start of the file,
// every track's sectors after it, CUES/CUEX and DAOI/DAOX describing them.
// cdText: packs for a CDTX chunk, or none.
inline Image daoImage(int version, const std::vector<Track> &tracks, const std::string &mcn = std::string(13, '\0'),
                      const Bytes &cdText = {}, int firstPregap = 150)
{
    Image img(version);
    Bytes cue, dao;
    auto cueEntry = [&](uint8_t control, int track, int index, int64_t lba) {
        cue.push_back(static_cast<uint8_t>(control << 4 | 1));
        cue.push_back(track == 0xAA ? 0xAA : bcd(track));
        cue.push_back(bcd(index));
        cue.push_back(0);
        if (version == 2) {
            put(cue, static_cast<uint32_t>(static_cast<int32_t>(lba)), 4);
        } else {
            const int64_t msf = lba + 150;
            cue.push_back(0);
            cue.push_back(bcd(static_cast<int>(msf / 4500)));
            cue.push_back(bcd(static_cast<int>(msf / 75 % 60)));
            cue.push_back(bcd(static_cast<int>(msf % 75)));
        }
    };
    cueEntry(tracks.empty() ? 0 : (tracks[0].mode == 7 ? 0 : 4), 0, 0, -firstPregap);
    const int offsetBytes = version == 2 ? 8 : 4;
    put(dao, 0, 4);
    put(dao, mcn.substr(0, 13));
    dao.push_back(0);
    put(dao, 0, 2);
    dao.push_back(1);
    dao.push_back(static_cast<uint8_t>(tracks.size()));
    int64_t lba = -firstPregap;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const Track &t = tracks[k];
        const int pregap = k == 0 ? firstPregap : t.pregap;
        const uint64_t index0 = img.data().size();
        img.data().resize(img.data().size() + static_cast<size_t>(pregap) * t.sectorBytes, 0);
        const uint64_t index1 = img.data().size();
        img.data().insert(img.data().end(), t.sectors.begin(), t.sectors.end());
        const uint8_t control = static_cast<uint8_t>((t.mode == 7 || t.mode == 8 || t.mode == 0x10 ? 0 : 4)
                                                     | (t.preEmphasis ? 1 : 0));
        if (pregap)
            cueEntry(control, static_cast<int>(k + 1), 0, lba);
        lba += pregap;
        cueEntry(control, static_cast<int>(k + 1), 1, lba);
        lba += static_cast<int64_t>(t.sectors.size() / t.sectorBytes);
        put(dao, t.isrc.substr(0, 12));
        put(dao, t.sectorBytes, 2);
        dao.push_back(t.mode);
        dao.push_back(0);
        put(dao, 1, 2);
        put(dao, index0, offsetBytes);
        put(dao, index1, offsetBytes);
        put(dao, img.data().size(), offsetBytes);
    }
    cueEntry(0, 0xAA, 1, lba);
    img.chunk(version == 2 ? "CUEX" : "CUES", cue);
    img.chunk(version == 2 ? "DAOX" : "DAOI", dao);
    if (!cdText.empty())
        img.chunk("CDTX", cdText);
    Bytes sinf;
    put(sinf, tracks.size(), 4);
    img.chunk("SINF", sinf);
    return img;
}

// The entry of ETNF (version 1) or ETN2 (2) for a track whose sectors are
// put at the end of img's, told to start at block lba.
inline void etnEntry(Bytes &etn, int version, Image &img, const Track &t, uint64_t lba)
{
    const uint64_t at = img.data().size();
    img.data().insert(img.data().end(), t.sectors.begin(), t.sectors.end());
    const int bytes = version == 2 ? 8 : 4;
    put(etn, at, bytes);
    put(etn, t.sectors.size(), bytes);
    put(etn, t.mode, 4);
    put(etn, lba, 4);
    put(etn, 0, 4);
    if (version == 2)
        put(etn, t.sectors.size() / t.sectorBytes, 4);
}

// Written track by track: the tracks end to end in the file, each after
// the first of the session 150 blocks after the end of the one before on
// the disc; ETNF gives where that gap starts, ETN2 the track's start.
inline Image taoImage(int version, const std::vector<Track> &tracks, int64_t firstStart = 0)
{
    Image img(version);
    Bytes etn;
    int64_t lba = firstStart;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const Track &t = tracks[k];
        if (k > 0)
            lba += 150;
        etnEntry(etn, version, img, t, version == 2 || k == 0 ? lba : lba - 150);
        lba += static_cast<int64_t>(t.sectors.size() / t.sectorBytes);
    }
    img.chunk(version == 2 ? "ETN2" : "ETNF", etn);
    Bytes sinf;
    put(sinf, tracks.size(), 4);
    img.chunk("SINF", sinf);
    return img;
}

inline Track audioTrack(int frames, unsigned seed, int pregap = 0)
{
    Track t;
    t.sectors = audio(frames, seed);
    t.pregap = pregap;
    return t;
}

// Broken images, one for each way a reader of Nero images has been seen to
// fail, and for each check of ours.
struct Broken {
    const char *name;
    Bytes bytes;
    int32_t kind;
    std::string detail; // for ImageDamaged
    int32_t tracks = 0; // for TrackCount
};

inline std::vector<Broken> brokenImages()
{
    namespace Kind = CdAudioProblem;
    std::vector<Broken> out;
    // Small, for the fuzz target: it finds little in a large file.
    const std::vector<Track> two = {audioTrack(2, 1), audioTrack(3, 2, 1)};
    const auto dao = [](int version, const std::vector<Track> &tracks) {
        return daoImage(version, tracks, std::string(13, '\0'), {}, 2);
    };
    auto damaged = [&](const char *name, Bytes bytes, std::string detail) {
        out.push_back({name, std::move(bytes), Kind::ImageDamaged, std::move(detail)});
    };

    // A CD-Text chunk of 12 bytes in a file of 28: a lone pack cut short.
    {
        Image img(1);
        img.chunk("CDTX", Bytes(12, 'x'));
        damaged("cdtx-28-bytes.nrg", img.finish(false), "its chunk \"CDTX\" does not hold a whole number of entries");
    }
    // A chunk length near 2^32.
    {
        Bytes chain;
        put(chain, "DAOX");
        put(chain, 0xFFFFFFF8u, 4);
        Bytes bytes = two[0].sectors;
        bytes.insert(bytes.end(), chain.begin(), chain.end());
        bytes.resize(bytes.size() + 64, 0);
        put(bytes, "NER5");
        put(bytes, two[0].sectors.size(), 8);
        damaged("huge-chunk-length.nrg", bytes, "its chunk \"DAOX\" runs past the end of the chunk table");
    }
    {
        Image img = dao(2, two);
        damaged("footer-past-end.nrg", img.finish(true, 1 << 30), "its footer points past the end of the file");
        damaged("footer-far-past-end.nrg", img.finish(true, int64_t{1} << 62), "its footer points past the end of the file");
        Image v1 = dao(1, two);
        damaged("footer-v1-past-end.nrg", v1.finish(true, 0x7FFFFFF0), "its footer points past the end of the file");
    }
    // More entries than a CD has tracks.
    {
        std::vector<Track> many;
        for (int k = 0; k < 101; ++k)
            many.push_back(Track{});
        out.push_back({"101-tracks.nrg", daoImage(2, many, std::string(13, '\0'), {}, 0).finish(),
                       Kind::TrackCount, "", 101});
        out.push_back({"101-tracks-tao.nrg", taoImage(2, many).finish(), Kind::TrackCount, "", 101});
    }
    damaged("empty.nrg", {}, "it does not end in the footer of a Nero image");
    {
        Bytes noise(4096);
        std::mt19937 random(10);
        for (uint8_t &b : noise)
            b = static_cast<uint8_t>(random());
        damaged("noise.nrg", noise, "it does not end in the footer of a Nero image");
    }
    out.push_back({"no-tracks.nrg", Image(2).finish(), Kind::TrackCount, "", 0});
    {
        // The sectors of track 2 cut off, the chain kept.
        Image img = dao(2, two);
        Bytes bytes = img.finish();
        const size_t cut = FrameBytes;
        const size_t dataEnd = img.data().size();
        bytes.erase(bytes.begin() + static_cast<long>(dataEnd - cut), bytes.begin() + static_cast<long>(dataEnd));
        const uint64_t at = dataEnd - cut;
        for (int i = 0; i < 8; ++i)
            bytes[bytes.size() - 8 + i] = static_cast<uint8_t>(at >> (8 * (7 - i)));
        damaged("cut-short.nrg", bytes, "track 2 lies past the end of the file's data");
    }
    {
        // The cue chunk of one track, the track chunk of two.
        Image one = dao(2, {two[0]});
        Image img = dao(2, two);
        Image mixed(2);
        mixed.data() = img.data();
        auto chunkOf = [](const Bytes &file, size_t chainAt, const char *id) {
            for (size_t at = chainAt; at + 8 <= file.size();) {
                const uint32_t n = uint32_t(file[at + 4]) << 24 | uint32_t(file[at + 5]) << 16
                    | uint32_t(file[at + 6]) << 8 | file[at + 7];
                if (!std::memcmp(&file[at], id, 4))
                    return Bytes(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + n));
                at += 8 + n;
            }
            return Bytes();
        };
        mixed.chunk("CUEX", chunkOf(one.finish(), one.data().size(), "CUEX"));
        mixed.chunk("DAOX", chunkOf(img.finish(), img.data().size(), "DAOX"));
        damaged("cue-and-dao-differ.nrg", mixed.finish(),
                "its cue chunks and its track chunks do not list the same tracks");
    }
    {
        std::vector<Track> odd = two;
        odd[1].mode = 0x42;
        damaged("unknown-mode.nrg", dao(2, odd).finish(), "track 2 has sectors of a kind that is not known");
        odd = two;
        odd[1].sectorBytes = 2000;
        odd[1].sectors.resize(3 * 2000);
        damaged("odd-sector-size.nrg", dao(2, odd).finish(), "track 2 has sectors of a size that a CD does not have");
        odd = two;
        odd[1].sectors.resize(odd[1].sectors.size() - 100);
        damaged("part-sector.nrg", taoImage(2, odd).finish(), "track 2 does not hold a whole number of sectors");
    }
    {
        // Track 2 of a disc written track by track placed before track 1.
        Image img = taoImage(2, two, 400);
        Bytes bytes = img.finish();
        // ETN2 follows the sectors; track 2's start is at byte 32 + 20 of it.
        const size_t start2 = img.data().size() + 8 + 32 + 20;
        bytes[start2] = bytes[start2 + 1] = bytes[start2 + 2] = bytes[start2 + 3] = 0;
        damaged("tracks-backwards.nrg", bytes, "track 2 starts before the track before it ends");
    }
    out.push_back({"past-100-minutes.nrg", taoImage(2, two, 449840).finish(), Kind::TooLong, ""});
    {
        // Track 1's INDEX 01, the third entry of CUEX (the first chunk), at -10.
        Image img = dao(2, two);
        Bytes bytes = img.finish();
        const size_t lba = img.data().size() + 8 + 2 * 8 + 4;
        bytes[lba] = bytes[lba + 1] = bytes[lba + 2] = 0xFF;
        bytes[lba + 3] = 0xF6;
        damaged("before-the-disc.nrg", bytes, "track 1 starts before the disc does");
    }
    {
        Image img = dao(2, two);
        Bytes bytes = img.finish(false);
        bytes.insert(bytes.end() - 12, {'E', 'N', 'D'});
        damaged("chain-cut-in-header.nrg", bytes, "its chunk table ends in the middle of a chunk");
    }
    return out;
}

// A good image of each form, with the disc's frames from block 0 to the
// lead-out and where its tracks start.
struct Good {
    const char *name;
    Bytes bytes;
    int32_t discFrom = 0; // where disc starts: after a data track, whose sectors are not frames
    Bytes disc;
    std::vector<int32_t> starts; // and the lead-out
    std::vector<bool> data;
};

inline std::vector<Good> goodImages()
{
    std::vector<Good> out;
    const std::vector<Track> three = {audioTrack(30, 11), audioTrack(45, 12, 8), audioTrack(20, 13, 2)};
    auto concat = [](const std::vector<Track> &ts, bool gaps) {
        Bytes disc;
        for (size_t k = 0; k < ts.size(); ++k) {
            if (k > 0)
                disc.resize(disc.size() + static_cast<size_t>(gaps ? 150 : ts[k].pregap) * FrameBytes, 0);
            disc.insert(disc.end(), ts[k].sectors.begin(), ts[k].sectors.end());
        }
        return disc;
    };
    for (int version : {1, 2}) {
        out.push_back({version == 2 ? "dao-v2.nrg" : "dao-v1.nrg", daoImage(version, three).finish(), 0,
                       concat(three, false), {0, 38, 85, 105}, {false, false, false}});
        out.push_back({version == 2 ? "tao-v2.nrg" : "tao-v1.nrg", taoImage(version, three).finish(), 0,
                       concat(three, true), {0, 180, 375, 395}, {false, false, false}});
    }
    {
        // Audio with 96 bytes of sub-channel after each frame.
        std::vector<Track> sub = three;
        Bytes disc = concat(three, false);
        for (Track &t : sub) {
            Bytes s;
            for (size_t at = 0; at < t.sectors.size(); at += FrameBytes) {
                s.insert(s.end(), t.sectors.begin() + static_cast<long>(at),
                         t.sectors.begin() + static_cast<long>(at + FrameBytes));
                s.resize(s.size() + 96, 0xEE);
            }
            t.sectors = s;
            t.mode = 0x10;
            t.sectorBytes = 2448;
        }
        out.push_back({"dao-subchannel.nrg", daoImage(2, sub).finish(), 0, disc, {0, 38, 85, 105}, {false, false, false}});
    }
    {
        // A data track first (mode 1, user data only), then audio.
        std::vector<Track> mixed = {Track{}, three[1], three[2]};
        mixed[0].mode = 0x00;
        mixed[0].sectorBytes = 2048;
        mixed[0].sectors = Bytes(40 * 2048, 0x5A);
        Bytes disc(8 * FrameBytes, 0);
        disc.insert(disc.end(), three[1].sectors.begin(), three[1].sectors.end());
        disc.resize(disc.size() + 2 * FrameBytes, 0);
        disc.insert(disc.end(), three[2].sectors.begin(), three[2].sectors.end());
        out.push_back({"mixed-mode.nrg", daoImage(2, mixed).finish(), 40, disc, {0, 48, 95, 115}, {true, false, false}});
    }
    return out;
}

// A disc with every kind of information an image tells of it.
inline Image describedImage(int version, const std::vector<Track> &tracks, int firstPregap = 150)
{
    Bytes text = cdTextPacks(0x80, {"Album", "One", "Two"});
    const Bytes performers = cdTextPacks(0x81, {"Band", "Singer", "\t"});
    text.insert(text.end(), performers.begin(), performers.end());
    return daoImage(version, tracks, "0123456789012", text, firstPregap);
}

// The seed corpus of the fuzz target: every broken image, and small good
// ones of every form.
inline std::vector<std::pair<std::string, Bytes>> seedImages()
{
    std::vector<std::pair<std::string, Bytes>> out;
    for (Broken &b : brokenImages())
        out.emplace_back(b.name, std::move(b.bytes));
    std::vector<Track> tracks = {audioTrack(2, 21), audioTrack(1, 22, 1)};
    tracks[0].isrc = "USABC0000001";
    tracks[1].preEmphasis = true;
    for (int version : {1, 2}) {
        const std::string v = std::to_string(version);
        out.emplace_back("small-dao-v" + v + ".nrg", describedImage(version, tracks, 1).finish());
        out.emplace_back("small-tao-v" + v + ".nrg", taoImage(version, tracks, 3).finish());
    }
    std::vector<Track> sub = {audioTrack(1, 23)};
    sub[0].sectors.resize(2448, 0xEE);
    sub[0].mode = 0x10;
    sub[0].sectorBytes = 2448;
    out.emplace_back("small-subchannel.nrg", daoImage(2, sub, std::string(13, '\0'), {}, 0).finish());
    return out;
}

} // namespace nrgsamples
