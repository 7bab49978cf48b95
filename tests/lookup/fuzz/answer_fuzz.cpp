// libFuzzer target: the database answer parser and the verdicts drawn from
// what it parsed, on any bytes. Under ASan and UBSan a read past the answer,
// an overflow or a crash ends the run.
#include "lookup/answer.h"
#include "lookup/verdict.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ParsedAnswer answer = parseAnswer(data, size);
    if (!answer.problem.empty() || answer.pressings.empty())
        return 0;
    const Pressing &first = answer.pressings.front();
    const DiscIds ids{int(first.tracks.size()), first.id1, first.id2, first.freedb};

    // Tracks whose sums are taken from the answer, so that some agree,
    // with an offset scan that agrees at a few offsets as well.
    OffsetSums scan;
    scan.complete = true;
    scan.v1.assign(2 * offsetRange + 1, 0);
    scan.frame450.assign(2 * offsetRange + 1, 0);
    std::vector<RippedTrack> tracks;
    for (size_t i = 0; i <= first.tracks.size(); ++i) {
        RippedTrack t;
        t.position = int(i) + 1; // the last lies past the disc's tracks
        const PressingTrack &e = first.tracks[i % first.tracks.size()];
        t.sums.v1 = e.checksum;
        t.sums.v2 = e.frame450;
        t.sums.frame450 = e.frame450;
        t.sums.hasFrame450 = true;
        t.sums.complete = e.confidence % 5 != 0;
        t.verified = e.confidence % 7 != 0;
        scan.v1[e.checksum % scan.v1.size()] = e.checksum;
        scan.frame450[e.frame450 % scan.frame450.size()] = e.frame450;
        t.offsets = i % 2 ? &scan : nullptr;
        tracks.push_back(t);
    }
    if (judgeTracks(answer.pressings, ids, tracks).size() != tracks.size())
        __builtin_trap();
    return 0;
}
