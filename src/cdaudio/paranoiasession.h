// A verifying reader over one open libcdio handle: frames come back only
// when libcdio-paranoia has verified them (or repaired jitter or a scratch
// it could prove), never when it skipped a frame or filled one by a guess.
// One session lives as long as the handle's open state; it seeks only when a
// request does not follow the one before, so a track read in order streams.
// Nothing of either library reaches the terminal. Every seek that a request
// makes is told to the library's observer, so tests can see that reads in
// order stream.
//
// Every request ends: the drive is read through our own routine, which
// gives paranoia at most a fixed number of frame reads per request and of
// failed reads per frame, and stops it at once when the drive says that its
// disc is gone. Paranoia's own opening of the drive is not used: its table
// fix-up misses the first session's lead-out of an Enhanced CD with a single
// audio track, and its test read can fall in the gap between the sessions,
// so the session gives it the end of the audio itself.
//
// Paranoia can still hand back audio it never proved in place: from a fresh
// start it takes the first reads it matches as true even when the drive
// gave them a few samples off, and the last frames before the end of the
// audio (a data track, the first session's or the disc's lead-out) have
// nothing after them to be matched against. Those requests are
// read again from a fresh start and kept only when two readings agree.
//
// SetReadInterrupt (cdaudio.h) is heard here, between two commands to the
// drive.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

typedef struct _CdIo CdIo_t;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace cdaudio {

class ParanoiaSession {
public:
    // Retries per frame before paranoia gives up on verifying it; the
    // figure its own command-line reader uses by default.
    static constexpr int RetriesPerFrame = 20;
    // Drive reads of frames allowed for one reading of a request, all
    // retries included: so many per frame of it, and so many fills of
    // paranoia's cache model (it reads that many frames at a time, and a
    // fresh start needs two fills before anything is verified).
    static constexpr int FrameReadsPerFrame = 20;
    static constexpr int CacheFills = 8;
    // Failed reads of single frames within one request (a failed read of
    // many frames before them is not counted): of one frame, and of all.
    // A real drive takes seconds to give up on a damaged frame.
    static constexpr int FailuresPerFrame = 6;
    static constexpr int FailuresPerRequest = 40;
    // Readings of a request that has to be confirmed, before it counts as
    // unverifiable.
    static constexpr int Readings = 4;
    // The frames on either side of a request that paranoia verifies it
    // with (its largest overlap).
    static constexpr int32_t Overlap = 32;

    // audioEnd: the first block past the audio that paranoia may read, the
    // first session's lead-out on a disc of more sessions; 0 when the
    // table's lead-out ends it.
    ParanoiaSession(CdIo_t *cdio, int32_t audioEnd);
    ~ParanoiaSession();
    ParanoiaSession(const ParanoiaSession &) = delete;
    ParanoiaSession &operator=(const ParanoiaSession &) = delete;

    // count frames from lba on into out, 2352 bytes each, in disc order,
    // little-endian as on the disc. Result: 0, or the library error code
    // for the request (CdAudioError).
    int32_t read(int32_t lba, int32_t count, uint8_t *out);

    // Called by paranoia for its reads of the drive.
    long readDrive(void *to, int32_t begin, long sectors);

    // Whether the drive answered the last command of this handle with
    // "medium not present".
    static bool discGone(CdIo_t *cdio);

private:
    // One reading of the request through paranoia, from where it stands.
    int32_t readOnce(int32_t count, uint8_t *out);
    bool seek(int32_t lba);
    // A new paranoia over the drive, knowing nothing read before.
    void restart();
    bool atRisk(int32_t lba, int32_t count) const;
    // The first block past the audio that a read from lba may run into.
    int32_t audioRunEnd(int32_t lba) const;

    CdIo_t *m_cdio = nullptr;
    cdrom_drive_s *m_drive = nullptr;
    cdrom_paranoia_s *m_paranoia = nullptr;
    int32_t m_audioEnd = 0;
    int32_t m_next = -1; // the block the next read gives without a seek; -1: seek first
    bool m_fresh = true; // no request read since the last seek

    // The request under way.
    long m_readsLeft = 0;
    std::map<int32_t, int> m_failures;
    int m_failed = 0;
    int32_t m_windowEnd = 0;  // the first frame past those the request needs
    int32_t m_fence = 0;      // the first frame not read again for the request
    bool m_stopped = false; // reads refused for the rest of the request
    bool m_gone = false;    // the drive said its disc is gone
    bool m_interrupted = false;
};

} // namespace cdaudio
