#include "checksum/discid.h"

#include <cstdio>

namespace {

uint32_t digitSum(uint32_t n)
{
    uint32_t sum = 0;
    for (; n > 0; n /= 10)
        sum += n % 10;
    return sum;
}

uint32_t seconds(int32_t lba)
{
    return uint32_t(lba + 150) / 75;
}

} // namespace

DiscIds discIds(const DiscToc &toc)
{
    DiscIds ids;
    uint32_t position = 0;
    uint32_t n = 0;
    for (const TocTrack &t : toc.tracks) {
        n += digitSum(seconds(t.start));
        if (!t.audio)
            continue;
        ++position;
        const uint32_t start = uint32_t(t.start);
        ids.id1 += start;
        ids.id2 += (start > 0 ? start : 1u) * position;
    }
    ids.audioTracks = int(position);
    const uint32_t leadOut = uint32_t(toc.leadOut);
    ids.id1 += leadOut;
    ids.id2 += leadOut * (position + 1);
    const uint32_t first = toc.tracks.empty() ? seconds(toc.leadOut) : seconds(toc.tracks.front().start);
    const uint32_t length = seconds(toc.leadOut) - first;
    ids.freedb = (n % 255) << 24 | length << 8 | uint32_t(toc.tracks.size());
    return ids;
}

std::string accurateRipEntry(const DiscIds &ids)
{
    char text[40];
    std::snprintf(text, sizeof text, "%03d-%08x-%08x-%08x", ids.audioTracks, ids.id1, ids.id2, ids.freedb);
    return text;
}

TrackPlace trackPlace(const DiscToc &toc, size_t index, int64_t samples)
{
    TrackPlace place;
    place.samples = samples;
    size_t firstAudio = toc.tracks.size();
    size_t lastAudio = toc.tracks.size();
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        if (!toc.tracks[i].audio)
            continue;
        if (firstAudio == toc.tracks.size())
            firstAudio = i;
        lastAudio = i;
    }
    place.firstAudioTrack = index == firstAudio;
    place.lastAudioTrack = index == lastAudio;
    return place;
}
