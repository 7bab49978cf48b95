// Nero disc images (.nrg), read by our own parser. An nrg file holds the
// disc's sectors, track after track, then a chain of chunks that tells where
// they are, then a footer at the very end that points to the chain: "NERO"
// and a 32-bit offset (version 1) or "NER5" and a 64-bit one (version 2).
// Every number in them is big-endian; every chunk is a four-letter name, a
// 32-bit length and that many bytes.
// - A disc written at once has CUES (version 1) or CUEX (version 2), where
//   each index starts on the disc, and DAOI or DAOX, where each track's
//   pregap, start and end lie in the file, with its mode, ISRC and the
//   disc's catalogue number.
// - A disc written track by track has ETNF or ETN2: each track's place in
//   the file, its mode and its first block on the disc.
// - CDTX holds CD-Text packs, SINF a session's track count, END! ends it.
// Each DAOI, DAOX, ETNF or ETN2 chunk is one session. Audio sectors hold
// their samples little-endian, as they come off the disc.
//
// Nothing of the file is trusted: the chain is read whole once (it is small)
// and walked in steps of at least one chunk header; every offset and length
// is checked against the chain and the file before it is used; counts are
// bounded by what a CD holds (99 tracks, 99:59:74), so no file makes the
// parser loop, read outside a buffer or allocate more than a small bound.
#pragma once

#include "cdaudio/cdaudio.h"
#include "cdaudio/cddrive.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cdaudio {

// Reads bytes bytes from offset on into to: all of them, or false.
using NrgSource = std::function<bool(uint64_t offset, size_t bytes, uint8_t *to)>;

struct NrgTrack {
    int32_t start = 0;  // INDEX 01, as a logical block number
    uint8_t number = 1; // from 1, in disc order
    bool data = false;
    bool preEmphasis = false;
    std::string isrc;  // 12 characters, or empty
    CdText text;       // as the packs give it (ISO 8859-1)
};

// frames blocks of the disc from discStart on that the file holds: one
// sector every sectorBytes bytes from offset on. Of a sector larger than a
// frame (sub-channel data after it) the first 2352 bytes are the frame.
struct NrgExtent {
    int64_t discStart = 0;
    int64_t frames = 0;
    uint64_t offset = 0;
    uint32_t sectorBytes = FrameBytes;
};

struct NrgDisc {
    int version = 0; // of the footer: 1 or 2
    std::vector<NrgTrack> tracks;
    // In disc order, none overlapping another; blocks between them (the
    // gaps that a disc written track by track leaves) are silence.
    std::vector<NrgExtent> extents;
    int32_t leadOut = 0;          // the end of the last track's data
    int32_t lastSessionStart = 0; // 0: one session
    std::string catalog;          // the MCN: 13 digits, or empty
    CdText text;                  // the disc's own
    std::vector<uint8_t> cdText;  // the CD-Text packs as the image holds them, 18 bytes each
};

// The disc of the image at path, fileBytes long, read through read. A kind
// other than None says why it cannot be read; disc is then to be ignored.
DriveProblem parseNrg(const std::string &path, uint64_t fileBytes, const NrgSource &read, NrgDisc &disc);

// count frames from lba on (checked against the lead-out by the caller) into
// out. False when a read fails or the range holds a sector smaller than a
// frame (a data track stored without its headers).
bool readNrgFrames(const NrgDisc &disc, const NrgSource &read, int32_t lba, int32_t count, uint8_t *out);

} // namespace cdaudio
