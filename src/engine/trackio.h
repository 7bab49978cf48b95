// What the two track rippers share: the request header they hand to the
// drive library with its three attempts, and the output file of one track,
// which closes itself on every way out of a ripper (an error report
// included) and words, by file name, why it could not be created or
// written. Internal to the engine.
#pragma once

#include "cdaudio/cdaudio.h"
#include "output/clsfileio.h"

#include <QString>

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The 24 bytes in front of a request's frame data.
struct RequestHeader {
    int32_t StartBlock = 0;
    int32_t FrameCount = 0;
    int32_t DataSize = RequestDataBytes;
    int32_t reserved12 = 0;
    int32_t reserved16 = 0;
    int32_t reserved20 = 0;
};
#pragma pack(pop)

static_assert(sizeof(RequestHeader) == 24);
static_assert(offsetof(RequestHeader, StartBlock) == offsetof(AudioReadRequest, StartBlock));
static_assert(offsetof(RequestHeader, FrameCount) == offsetof(AudioReadRequest, FrameCount));
static_assert(offsetof(RequestHeader, DataSize) == offsetof(AudioReadRequest, DataSize));
static_assert(offsetof(RequestHeader, reserved20) == offsetof(AudioReadRequest, reserved20));
static_assert(sizeof(RequestHeader) == offsetof(AudioReadRequest, FrameData));

constexpr int readAttempts = 3;
constexpr int32_t wavHeaderBytes = 44;

class RipHost;

// Reads the next request of a track into the block: requestSize is cut to
// the frames left, the header copied in for each of up to three attempts,
// CurrentDrive read afresh for every one. When all three fail, the user is
// told why and the result is false: the track ends there. A real drive's
// reads run on a thread of their own; while one takes longer than a moment (a drive
// retrying a damaged part) the window's events run, and a Stop or a close
// then ends the request at once, and the track with it, without a message.
// A disc taken out of the drive ends the track at once too, with a message
// of its own (discRemoved()).
bool readNextRequest(RipHost &host, AudioReadRequest &block, RequestHeader &header,
                     int32_t current, int32_t left, int32_t &requestSize);

// Set when a read failed because the disc left the drive (the track's
// message says so); the batch ends there. Cleared when a batch starts.
bool discRemoved();
void clearDiscRemoved();

// The title of every message about an output file (shown with the
// critical icon), the same as the MP3 ripper's error handler.
QString fileProblemTitle();
// A track range whose end lies before its start.
QString badRangeText(const QString &fileName, int32_t startBlock, int32_t endBlock);

// Set when a track file could not be created or written for want of room
// (ENOSPC, EDQUOT): every later track of the batch would fail the same way,
// each with a message of its own, so the batch ends there. That track's
// message says so. Cleared when a batch starts.
bool outputOutOfRoom();
void clearOutputOutOfRoom();

// What a track file holds, which decides what of it is worth keeping when
// writing it fails.
enum class TrackFormat { Wav, Mp3 };

// The output file of one track over a clsFileIo. Results are tested here,
// unlike the writer's other users, so that no failure passes in silence.
// The first failure of writing, flushing or closing is kept for the track's
// one message; after it, a file without usable content (no whole sample
// frame of audio behind a WAV header, no whole MPEG frame) is removed when
// it is closed, and any other stays with what it holds.
class TrackFile {
public:
    TrackFile(const QString &fileName, TrackFormat format) : m_fileName(fileName), m_format(format) { }
    // Closes the file when the ripper leaves without doing so, as on an
    // error report.
    ~TrackFile();
    TrackFile(const TrackFile &) = delete;
    TrackFile &operator=(const TrackFile &) = delete;

    bool open();
    // A file that got its WAV header is measured when it is closed: if it
    // holds less audio than the header states (a read failure, a full
    // disc, an error report), it is cut to whole sample frames and its
    // header written again for what it really holds.
    bool writeWavHeader(int32_t length);
    bool write(const void *data, int32_t size);
    bool flush();
    // False when writing the file failed at any point, this close included;
    // problemText() then says how and what became of the file.
    bool close();
    bool isOpen() const { return m_open; }
    // The track file that is open now, if any, for a program that has to
    // close it before it ends at once.
    static TrackFile *running();

    // Why open() failed.
    QString openProblemText() const;
    // The track's first failure of writing, flushing or closing, and what
    // became of the file (once it is closed).
    QString problemText() const;

private:
    enum class Failure { None, Write, Flush, Close };

    void noteFailure(Failure what);
    bool holdsUsableContent(int64_t size) const;
    void removeIfUnusable();
    void fitWavHeaderToContents(int32_t claimedBytes);

    QString m_fileName;
    TrackFormat m_format;
    clsFileIo m_io;
    bool m_open = false;
    int m_openErrno = 0;
    Failure m_failure = Failure::None;
    int m_failureErrno = 0;
    bool m_removed = false;
    int32_t m_wavClaim = -1; // the header's data length; -1: no header
};
