// The state of the rip batch, one object for the whole run, and what the
// two track rippers share besides it. Internal to the engine; the window
// sees the batch through modgeneral.h.
//
// The batch is idle or running (begin() to end(), one press of Start). It
// can be abandoned (abandon(): nothing is left to show it, as when its
// window went away): each ripper then ends its track before its next
// request, a WAV track too, and no further track starts. Stop's flag,
// CancelRequested, cannot serve, since a WAV track runs to its end after
// Stop. A track whose file finds the output disk full marks the batch out
// of room, which ends it: every later track would fail the same way. While
// a track's file is open it is the running file, which a program that ends
// at once closes first; MP3 tracks may have several. The files that the running batch's tracks opened
// are remembered, so that no later track of the same batch replaces one.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/offsetscan.h"
#include "engine/requestcursor.h"
#include "output/trackfile.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>
#include <utility>

#include <sys/types.h>

// The offset scans of a batch's tracks, one for each track in the order
// they start. A scan needs the five frames on either side of its track:
// they come from the tracks ripped right before and after it in the same
// batch, when these lie against it, and are silence beyond the disc's
// audio; no frame is read for them alone. A track without such neighbours,
// or not ripped whole, gets no scan (its sums stay empty).
class BatchScans {
public:
    // audioEnd: the end of the disc's audio, where silence starts. A disc
    // image is exact and its offset always 0: it is not scanned.
    void begin(int32_t audioEnd, bool enabled);
    void trackStarts(int32_t start, const TrackPlace &place);
    void audio(const uint8_t *data, size_t size);
    void trackEnds(int32_t end, bool complete);
    // One result per track started; scans still waiting for the frames
    // after their track end empty.
    std::vector<OffsetSums> end();

private:
    void settle(std::optional<OffsetScan> &scan, size_t index);

    int32_t m_audioEnd = 0;
    bool m_enabled = false;
    std::vector<OffsetSums> m_results;
    std::vector<uint8_t> m_tail; // the last margin of the track that ended at m_tailEnd
    int32_t m_tailEnd = -1;
    std::optional<OffsetScan> m_current;
    std::optional<OffsetScan> m_waiting; // wants the next track's first frames
    size_t m_waitingIndex = 0;
    size_t m_waitingFed = 0;
};

class BatchState {
public:
    bool running() const { return m_running; }
    // Clears the abandon, out-of-room and disc-removed marks and forgets
    // the files of the batch before.
    void begin();
    void end();

    bool abandoned() const { return m_abandoned; }
    void abandon() { m_abandoned = true; }
    // Each ripper starts its track afresh.
    void clearAbandon() { m_abandoned = false; }

    bool outOfRoom() const { return m_outOfRoom; }
    // A read failed because the disc left the drive: every later read
    // would fail the same way, so the batch ends (the track's message says
    // so).
    bool discRemoved() const { return m_discRemoved; }
    void noteDiscRemoved() { m_discRemoved = true; }

    // The files of the tracks in flight, oldest first: one for a WAV
    // track, and for MP3 tracks also those whose encoding goes on behind
    // the reading.
    const std::vector<TrackFile *> &runningFiles() const { return m_runningFiles; }

    // The checksums of the track the batch reads now, fed by its ripper
    // with the audio as it is read, and its offset scan; none outside a
    // batch.
    void countTrack(TrackChecksums *sums);
    void countAudio(const void *data, int32_t size)
    {
        if (size <= 0 || !m_sums)
            return;
        m_sums->add(data, static_cast<size_t>(size));
        m_scans.audio(static_cast<const uint8_t *>(data), static_cast<size_t>(size));
    }
    BatchScans &scans() { return m_scans; }

    // The batch as a track found it once its scan started: the offset scans
    // and the files of the batch's tracks. A track read again from its start
    // goes back to it, so that its first reading counts in neither scan, and
    // its own file is not taken for an earlier track's.
    struct TrackMark {
        BatchScans scans;
        std::set<std::pair<dev_t, ino_t>> files;
    };
    TrackMark markTrack() const { return {m_scans, m_files}; }
    void rewindTrack(const TrackMark &mark)
    {
        m_scans = mark.scans;
        m_files = mark.files;
    }

    // The drive's read offset correction for the running batch's reads; none
    // outside a batch.
    const ReadCorrection &readCorrection() const { return m_correction; }
    void setReadCorrection(const ReadCorrection &correction) { m_correction = correction; }
    // A read attempt that failed and is made again.
    void noteRetry() { ++m_retries; }
    int retries() const { return m_retries; }
    // The claim on an existing file under a track's name: a data file of
    // the open disc image, or a file of an earlier track of this batch.
    TrackFile::Claim claimOf(dev_t device, ino_t inode) const;

private:
    friend class RunningTrack;

    bool m_running = false;
    bool m_abandoned = false;
    bool m_outOfRoom = false;
    bool m_discRemoved = false;
    std::vector<TrackFile *> m_runningFiles;
    TrackChecksums *m_sums = nullptr;
    BatchScans m_scans;
    ReadCorrection m_correction;
    int m_retries = 0;
    std::set<std::pair<dev_t, ino_t>> m_files;
};

BatchState &batchState();

// A track's file as the running one, for the ripper's whole track: open()
// opens it and remembers it for the batch, and its want of room (at the
// open or later) marks the batch when the track ends.
class RunningTrack {
public:
    explicit RunningTrack(TrackFile &file);
    ~RunningTrack();
    bool open();
    RunningTrack(const RunningTrack &) = delete;
    RunningTrack &operator=(const RunningTrack &) = delete;

private:
    TrackFile &m_file;
};

// The claim check that every track file is made with.
TrackFile::ClaimCheck trackClaims();

// The title of every message about an output file (shown with the
// critical icon), the same as the MP3 ripper's error handler.
QString fileProblemTitle();
// A track range whose end lies before its start.
QString badRangeText(const QString &fileName, int32_t startBlock, int32_t endBlock);
