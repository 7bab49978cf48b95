// AccurateRip checksums of one track at every read offset within
// +-offsetRange sample pairs, for telling a drive whose offset is set wrong
// (its track then matches the database only at another offset) from a bad
// rip.
//
// The scan is fed the track's audio as ripped with offsetRange sample pairs
// of the disc on either side: the 5 frames before the track's first and
// after its last (silence beyond the disc's edges; see readoffset.h). The
// checksums at offset o are those of the samples o pairs later on the disc
// than the ripped track's: a track that matches at o was ripped by a drive
// whose read offset correction is o too small.
//
// The whole-track v1 sum comes for every offset from one pass: with the
// counted positions [a, b] and S the plain sum of the counted words,
//   v1(o+1) = v1(o) - a x word(a) + (b + 1) x word(b + 1) - S(o+1)
// (positions from 1, words of offset o), so only the words near the two ends
// of the counted range are kept. v2 has no such step (its high halves do not
// shift linearly); the database holds v1 beside v2 for most pressings, and
// frame 450, whose checksum is v1, is scanned at every offset as well.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/samplestream.h"

#include <cstdint>
#include <vector>

constexpr int32_t offsetRange = 5 * samplesPerFrame; // 2,940

// The scan's results, one value per offset from -offsetRange to
// +offsetRange.
struct OffsetSums {
    std::vector<uint32_t> v1;
    std::vector<uint32_t> frame450; // empty when the track has no frame 450
    bool complete = false;          // everything the scan needs was fed

    uint32_t v1At(int32_t offset) const { return v1[size_t(offset + offsetRange)]; }
    uint32_t frame450At(int32_t offset) const { return frame450[size_t(offset + offsetRange)]; }
};

class OffsetScan {
public:
    explicit OffsetScan(const TrackPlace &place);

    // The track's audio with its margins, in pieces of any size.
    void add(const void *data, size_t size);
    // Results are all zero unless the track and both margins were fed.
    OffsetSums sums() const;

private:
    int64_t m_a;     // first counted word index at offset 0 in the track
    int64_t m_b;     // last counted word index at offset 0 in the track
    int64_t m_total; // words fed with the margins
    SampleStream m_stream;
    AccurateRipValues m_first; // v1 at -offsetRange
    uint32_t m_plain = 0;      // plain sum of the counted words at -offsetRange
    std::vector<uint32_t> m_lead;
    std::vector<uint32_t> m_tail;
    std::vector<uint32_t> m_frame450;
};

// v1 of count words at window start s, positions 1 ... count, for s = 0 ...
// steps, over words[0 ... steps + count - 1]. The sliding step above; this is
// what the scan runs on frame 450.
std::vector<uint32_t> slidingV1(const uint32_t *words, size_t count, size_t steps);
