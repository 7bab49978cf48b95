// A disc's identifiers from its table of contents: the two AccurateRip sums
// and the FreeDB identifier, which together name the disc's entry in the
// AccurateRip database.
//
// Addresses are logical block addresses (75 per second, the first audio
// block 0). The lead-out is the disc's real one: on an Enhanced CD, whose
// data track lies in a second session, that is the end of the data session,
// not the end of the audio. AccurateRip counts the audio tracks only, FreeDB
// every track.
//   id1 = sum of the audio starts + lead-out
//   id2 = sum of max(start, 1) x position (from 1, audio tracks only)
//         + lead-out x (audio tracks + 1)
//   FreeDB = (n mod 255) << 24 | t << 8 | tracks, where n sums the decimal
//         digits of each track's (start + 150) / 75 and t is
//         (lead-out + 150) / 75 - (first start + 150) / 75.
// All sums are modulo 2^32.
#pragma once

#include "checksum/accuraterip.h"

#include <cstdint>
#include <string>
#include <vector>

struct TocTrack {
    int32_t start = 0;
    bool audio = true;
};

struct DiscToc {
    std::vector<TocTrack> tracks; // in disc order
    int32_t leadOut = 0;
};

struct DiscIds {
    int audioTracks = 0;
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint32_t freedb = 0;

    bool operator==(const DiscIds &) const = default;
};

DiscIds discIds(const DiscToc &toc);

// The entry's name as the database writes it: "NNN-id1-id2-freedb", the
// audio track count in 3 decimal digits, then 8 lower-case hex digits each.
std::string accurateRipEntry(const DiscIds &ids);

// How the track at index (into toc.tracks, an audio track) of the given
// length takes part in the AccurateRip sums.
TrackPlace trackPlace(const DiscToc &toc, size_t index, int64_t samples);
