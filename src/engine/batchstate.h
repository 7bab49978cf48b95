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
// at once closes first. The files that the running batch's tracks opened
// are remembered, so that no later track of the same batch replaces one.
#pragma once

#include "checksum/accuraterip.h"
#include "output/trackfile.h"

#include <QString>

#include <cstdint>
#include <set>
#include <utility>

#include <sys/types.h>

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

    TrackFile *runningFile() const { return m_runningFile; }

    // The checksums of the track the batch rips now, fed by its ripper with
    // the audio as it is written; none outside a batch.
    void countTrack(TrackChecksums *sums);
    void audioWritten(const void *data, int32_t size)
    {
        if (m_sums && size > 0)
            m_sums->add(data, static_cast<size_t>(size));
    }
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
    TrackFile *m_runningFile = nullptr;
    TrackChecksums *m_sums = nullptr;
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
