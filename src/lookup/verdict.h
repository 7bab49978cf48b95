// What the database's pressings say of each ripped track. Plain C++ without
// Qt; the lookup (accuraterip.h) hands its answer here.
//
// A track is accurate when its v2 or v1 sum equals a pressing's checksum for
// it; the confidence is that of the most confident agreeing entry, v2 taken
// before v1 at equal confidence. Only pressings with the disc's identifiers
// and track count are read, and an entry of confidence 0 agrees with nothing.
// When nothing agrees with the track as ripped and its offset scan is given,
// the v1 sums at the other offsets within +-offsetRange are compared too: the
// most confident match, then the one nearest to 0, is reported with its
// offset. A track that still matches nothing is not accurate; when its frame
// 450 agrees with a pressing at some offset, that offset is kept, which tells
// a damaged rip of the right pressing from another pressing.
// A track that was not read whole, or not verified, is never accurate.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/discid.h"
#include "checksum/offsetscan.h"
#include "lookup/answer.h"

#include <cstdint>
#include <string>
#include <vector>

enum class Verdict {
    Accurate,
    NotAccurate,   // the disc is known, no pressing agrees with the track
    NotInDatabase, // the database has no entry for the disc
    NotReached,    // no usable answer; reason says why
    NotChecked,    // the track was not read whole or not verified
};

enum class SumVersion { V1, V2 };

struct TrackResult {
    Verdict verdict = Verdict::NotChecked;
    int confidence = 0;      // Accurate: rips that agree with the matching entry
    int totalConfidence = 0; // Accurate, NotAccurate: the track's rips over every pressing
    SumVersion version = SumVersion::V1;
    int32_t offset = 0; // Accurate: the offset it matched at, 0 as ripped
    bool frame450Found = false;
    int32_t frame450Offset = 0; // NotAccurate with frame450Found: where frame 450 agreed
    std::string reason;         // NotReached, NotChecked
};

// One track as the engine hands it over after ripping.
struct RippedTrack {
    int position = 0; // among the disc's audio tracks, from 1
    TrackSums sums;
    bool verified = true;                // every frame was verified as read
    const OffsetSums *offsets = nullptr; // the offset scan, when one was run
};

// The entries that the pressings of the disc hold for its audio track at
// index (from 0); pressings of other identifiers or track counts are not
// read.
std::vector<const PressingTrack *> entriesFor(const std::vector<Pressing> &pressings, const DiscIds &ids,
                                              size_t index);

// One result per ripped track, in their order.
std::vector<TrackResult> judgeTracks(const std::vector<Pressing> &pressings, const DiscIds &ids,
                                     const std::vector<RippedTrack> &tracks);

// The same result for every track that can be checked; unchecked tracks
// keep NotChecked.
std::vector<TrackResult> sameForAll(Verdict verdict, const std::string &reason, const std::vector<RippedTrack> &tracks);
