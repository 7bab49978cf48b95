#include "musicbrainz/discid.h"

#include <discid/discid.h>

#include <memory>

namespace {

// Lead-out of the first session to the start of the second's first track:
// 6,750 blocks of lead-out, 4,500 of lead-in and 150 of pregap.
constexpr int sessionGap = 11400;

struct DiscIdDeleter {
    void operator()(DiscId *d) const { discid_free(d); }
};

} // namespace

QString musicBrainzDiscId(const DiscToc &toc, int firstTrack)
{
    // The tracks of the first session: all but the data tracks after the
    // last audio track.
    size_t count = toc.tracks.size();
    while (count > 0 && !toc.tracks[count - 1].audio)
        --count;
    if (count == 0 || firstTrack < 1 || firstTrack + count - 1 > 99)
        return QString();
    const long long leadOut = count < toc.tracks.size() ? toc.tracks[count].start - sessionGap : toc.leadOut;

    int offsets[100] = {};
    offsets[0] = static_cast<int>(leadOut + 150);
    for (size_t i = 0; i < count; ++i) {
        const long long start = toc.tracks[i].start;
        const long long end = i + 1 < count ? toc.tracks[i + 1].start : leadOut;
        if (start < 0 || end <= start || end + 150 > 0x7FFFFFFF)
            return QString();
        offsets[firstTrack + i] = static_cast<int>(start + 150);
    }
    const std::unique_ptr<DiscId, DiscIdDeleter> disc(discid_new());
    const int last = firstTrack + static_cast<int>(count) - 1;
    if (!disc || !discid_put(disc.get(), firstTrack, last, offsets))
        return QString();
    return QString::fromLatin1(discid_get_id(disc.get()));
}
