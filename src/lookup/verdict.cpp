#include "lookup/verdict.h"

#include <cstdlib>

namespace {

bool checkable(const RippedTrack &t, TrackResult &result)
{
    if (!t.sums.complete) {
        result.verdict = Verdict::NotChecked;
        result.reason = "not every frame of the track was read";
        return false;
    }
    if (!t.verified) {
        result.verdict = Verdict::NotChecked;
        result.reason = "not every frame of the track was verified";
        return false;
    }
    return true;
}


// Keeps the best match seen: more confidence first, then nearer to 0,
// then the earlier seen.
struct Best {
    bool found = false;
    int confidence = 0;
    int32_t offset = 0;
    SumVersion version = SumVersion::V1;

    void offer(int c, int32_t o, SumVersion v)
    {
        if (c <= 0)
            return;
        if (found && (c < confidence || (c == confidence && std::abs(o) >= std::abs(offset))))
            return;
        found = true;
        confidence = c;
        offset = o;
        version = v;
    }
};

TrackResult judge(const std::vector<const PressingTrack *> &entries, const RippedTrack &t)
{
    TrackResult r;
    for (const PressingTrack *e : entries)
        r.totalConfidence += e->confidence;

    Best best;
    for (const PressingTrack *e : entries) {
        if (e->checksum == t.sums.v2)
            best.offer(e->confidence, 0, SumVersion::V2);
    }
    for (const PressingTrack *e : entries) {
        if (e->checksum == t.sums.v1)
            best.offer(e->confidence, 0, SumVersion::V1);
    }
    const OffsetSums *scan = t.offsets && t.offsets->complete ? t.offsets : nullptr;
    if (!best.found && scan) {
        for (int32_t o = -offsetRange; o <= offsetRange; ++o) {
            for (const PressingTrack *e : entries) {
                if (o != 0 && e->checksum == scan->v1At(o))
                    best.offer(e->confidence, o, SumVersion::V1);
            }
        }
    }
    if (best.found) {
        r.verdict = Verdict::Accurate;
        r.confidence = best.confidence;
        r.offset = best.offset;
        r.version = best.version;
        return r;
    }

    r.verdict = Verdict::NotAccurate;
    Best frame;
    if (scan && !scan->frame450.empty()) {
        for (int32_t o = -offsetRange; o <= offsetRange; ++o) {
            for (const PressingTrack *e : entries) {
                if (e->frame450 == scan->frame450At(o))
                    frame.offer(e->confidence, o, SumVersion::V1);
            }
        }
    } else if (t.sums.hasFrame450) {
        for (const PressingTrack *e : entries) {
            if (e->frame450 == t.sums.frame450)
                frame.offer(e->confidence, 0, SumVersion::V1);
        }
    }
    r.frame450Found = frame.found;
    r.frame450Offset = frame.offset;
    return r;
}

} // namespace

std::vector<const PressingTrack *> entriesFor(const std::vector<Pressing> &pressings, const DiscIds &ids,
                                              size_t index)
{
    std::vector<const PressingTrack *> entries;
    for (const Pressing &p : pressings) {
        if (p.id1 != ids.id1 || p.id2 != ids.id2 || p.freedb != ids.freedb
            || p.tracks.size() != size_t(ids.audioTracks) || index >= p.tracks.size())
            continue;
        entries.push_back(&p.tracks[index]);
    }
    return entries;
}

std::vector<TrackResult> judgeTracks(const std::vector<Pressing> &pressings, const DiscIds &ids,
                                     const std::vector<RippedTrack> &tracks)
{
    std::vector<TrackResult> results;
    for (const RippedTrack &t : tracks) {
        TrackResult r;
        if (checkable(t, r))
            r = judge(entriesFor(pressings, ids, size_t(t.position - 1)), t);
        results.push_back(std::move(r));
    }
    return results;
}

std::vector<TrackResult> sameForAll(Verdict verdict, const std::string &reason, const std::vector<RippedTrack> &tracks)
{
    std::vector<TrackResult> results;
    for (const RippedTrack &t : tracks) {
        TrackResult r;
        if (checkable(t, r)) {
            r.verdict = verdict;
            r.reason = reason;
        }
        results.push_back(std::move(r));
    }
    return results;
}
