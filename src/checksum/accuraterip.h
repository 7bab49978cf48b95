// AccurateRip checksums of one track, computed as its audio streams past.
//
// The samples are read as 32-bit little-endian words (left sample low, right
// sample high) at positions 1 ... N. v1 is the sum of word x position, v2
// adds the high and the low 32-bit halves of each 64-bit product; both sums
// are taken modulo 2^32. The disc's first audio track leaves out positions
// 1 ... 2,939, its last audio track the last 2,940 positions; a track that is
// both leaves out both ends. The frame-450 checksum is the v1 sum of the
// track's frame 450 (counted from 0) alone, positions 1 ... 588, which the
// database keeps per pressing for finding a drive's offset.
//
// The engine feeds each request's bytes as it reads them; the cost is one
// multiply-add per sample pair and the CRC-32 (see bench/checksumbench).
#pragma once

#include "checksum/crc32.h"
#include "checksum/samplestream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t samplesPerFrame = 588;
// Positions 1 ... firstTrackSkip of the disc's first audio track are left out.
constexpr int64_t firstTrackSkip = 5 * samplesPerFrame - 1;
// The last lastTrackSkip positions of the disc's last audio track are left out.
constexpr int64_t lastTrackSkip = 5 * samplesPerFrame;
// The frame whose checksum the database holds beside the whole track's.
constexpr int64_t checkFrame = 450;

// Where a track lies on the disc, which decides what its sums leave out, and
// how many sample pairs it holds. Audio fed past that length is ignored.
struct TrackPlace {
    int64_t samples = 0;
    bool firstAudioTrack = false;
    bool lastAudioTrack = false;
};

// The 1-based positions [first, last] that count; empty when first > last,
// as for a first or last track shorter than what it leaves out.
struct PositionRange {
    int64_t first;
    int64_t last;
};
PositionRange countedPositions(const TrackPlace &place);

struct AccurateRipValues {
    uint32_t v1 = 0;
    uint32_t v2 = 0;
};

// Adds v1 and v2 terms for count words at bytes p with multipliers
// firstMultiplier, firstMultiplier + 1, ..., with the processor's widest
// vector unit.
void addAccurateRipTerms(AccurateRipValues &sums, const uint8_t *p, size_t count, uint32_t firstMultiplier);

// Every way of adding the terms that this processor can run: the word at a
// time loop first, which the others must agree with, and last the one that
// addAccurateRipTerms uses.
struct AccurateRipKernel {
    const char *name;
    void (*add)(AccurateRipValues &sums, const uint8_t *p, size_t count, uint32_t firstMultiplier);
};
std::vector<AccurateRipKernel> accurateRipKernels();

// Everything known of a track once its audio has been fed.
struct TrackSums {
    uint32_t crc32 = 0;
    uint32_t v1 = 0;
    uint32_t v2 = 0;
    uint32_t frame450 = 0;
    bool hasFrame450 = false; // the track is long enough to hold frame 450
    int64_t samples = 0;      // sample pairs fed, up to the track's length
    bool complete = false;    // every sample pair of the track was fed
};

// The per-track accumulator: CRC-32 of the track's audio bytes and its
// AccurateRip sums, fed in requests of any size. Bytes past the track's
// length count in neither.
class TrackChecksums {
public:
    explicit TrackChecksums(const TrackPlace &place);

    void add(const void *data, size_t size);
    TrackSums sums() const;

private:
    TrackPlace m_place;
    PositionRange m_counted;
    int64_t m_bytesLeft;
    Crc32 m_crc;
    SampleStream m_stream;
    AccurateRipValues m_values;
    AccurateRipValues m_frame450;
};
