#include "engine/knowndisc.h"

#include "common/errorreport.h"
#include "drive/modakrip32.h"
#include "engine/batchstate.h"
#include "engine/forwardinghost.h"
#include "engine/modgeneral.h"
#include "lookup/verdict.h"

#include <vector>

namespace {

// The host of the first reading: its messages (a read that failed, a file
// that could not be written) are noted, not shown; the second reading
// meets the same trouble and says it then.
class QuietHost : public ForwardingHost {
public:
    explicit QuietHost(RipHost &host) : ForwardingHost(host) { }

    void showMessage(const QString &, const QString &, MessageIcon) override { troubled = true; }

    bool troubled = false;
};

// The drive reads without verification for as long as this lives, and with
// it again on every way out.
class UnverifiedReads {
public:
    UnverifiedReads() : m_handle(CurrentDrive), m_on(SetUnverifiedReads(m_handle, 1) == 1) { }
    ~UnverifiedReads()
    {
        if (m_on)
            SetUnverifiedReads(m_handle, 0);
    }
    UnverifiedReads(const UnverifiedReads &) = delete;
    UnverifiedReads &operator=(const UnverifiedReads &) = delete;

    bool on() const { return m_on; }

private:
    int32_t m_handle;
    bool m_on;
};

// The track's place among the disc's audio tracks, from 1, as the
// database counts them.
int audioPosition(const DiscToc &toc, int tocIndex)
{
    int position = 0;
    for (int i = 0; i <= tocIndex && i < static_cast<int>(toc.tracks.size()); ++i)
        position += toc.tracks[static_cast<size_t>(i)].audio ? 1 : 0;
    return position;
}

// Whether some pressing of the disc holds an entry for the track that a
// reading can match (one of confidence 0 agrees with nothing).
bool rated(const std::vector<Pressing> &pressings, const DiscIds &ids, int position)
{
    if (position < 1)
        return false;
    for (const PressingTrack *entry : entriesFor(pressings, ids, static_cast<size_t>(position - 1)))
        if (entry->confidence > 0)
            return true;
    return false;
}

// True, with the matching entry's confidence, when the sums as read match
// an entry of the database for the track, without shifting them: the file
// holds the audio as read.
bool matchesDatabase(const std::vector<Pressing> &pressings, const DiscToc &toc, int tocIndex,
                     const TrackSums &sums, int &confidence)
{
    RippedTrack track;
    track.position = audioPosition(toc, tocIndex);
    track.sums = sums;
    const TrackResult result = judgeTracks(pressings, discIds(toc), {track}).front();
    if (result.verdict != Verdict::Accurate || result.offset != 0)
        return false;
    confidence = result.confidence;
    return true;
}

// What the database holds of the disc, for a track of a real drive's disc
// that it can know; nothing for any other.
std::vector<Pressing> pressingsFor(RipHost &host, const DiscToc &toc, int tocIndex)
{
    const bool known = tocIndex >= 0 && static_cast<size_t>(tocIndex) < toc.tracks.size()
                       && toc.tracks[static_cast<size_t>(tocIndex)].audio && DriveReadsTakeTime(CurrentDrive);
    return known ? host.knownPressings() : std::vector<Pressing>();
}

} // namespace

bool readsOnceFirst(RipHost &host, const DiscToc &toc, int tocIndex)
{
    return rated(pressingsFor(host, toc, tocIndex), discIds(toc), audioPosition(toc, tocIndex));
}

void ripKnownTrack(RipHost &host, const DiscToc &toc, int tocIndex, TrackChecksums &sums,
                   const std::function<void(RipHost &)> &rip, TrackReport &report)
{
    report.reading = TrackReport::Reading::Verified;
    const std::vector<Pressing> pressings = pressingsFor(host, toc, tocIndex);
    // A track that no reading could be proven by is read with verification
    // straight away.
    if (!rated(pressings, discIds(toc), audioPosition(toc, tocIndex))) {
        rip(host);
        return;
    }

    const BatchState::TrackMark mark = batchState().markTrack();
    const TrackChecksums unfed = sums;
    bool troubled = false;
    {
        UnverifiedReads unverified;
        if (!unverified.on()) {
            rip(host);
            return;
        }
        QuietHost quiet(host);
        try {
            rip(quiet);
        } catch (const ErrorReport &) {
            // The second reading meets it again and lets it through.
            troubled = true;
        }
        troubled = troubled || quiet.troubled;
    }
    const TrackSums once = sums.sums();
    if (!troubled && once.complete && matchesDatabase(pressings, toc, tocIndex, once, report.onceConfidence)) {
        report.reading = TrackReport::Reading::Once;
        return;
    }
    // Nobody waits for more, or Stop cut the track short (an MP3 track):
    // it ends as it would have after a verified reading.
    if (batchState().abandoned() || (CancelRequested && !once.complete)) {
        report.reading = TrackReport::Reading::OnceUnchecked;
        return;
    }

    // From the start, as if the first reading had never been: the WAV
    // ripper clears Stop's flag, which must still end the batch.
    const bool stopped = CancelRequested;
    batchState().rewindTrack(mark);
    sums = unfed;
    batchState().countTrack(&sums);
    report.reading = troubled || !once.complete ? TrackReport::Reading::AgainReadFailed
                                                : TrackReport::Reading::AgainNoMatch;
    rip(host);
    if (stopped)
        CancelRequested = true;
}
