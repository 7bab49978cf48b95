// The requests of one track, as both rippers walk them: the range from its
// start block up to its end block in requests of at most 26 frames, the
// frames done so far, and the request header handed to the drive library,
// with checked arithmetic throughout (error 6 where a value leaves 32 bits).
// Internal to the engine.
#pragma once

#include "cdaudio/cdaudio.h"
#include "checksum/readoffset.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

class RipHost;

// The drive's read offset correction in sample pairs (checksum/readoffset.h),
// and the end of the disc's audio, beyond which the corrected audio is
// silence. 0: the frames as the drive gives them.
struct ReadCorrection {
    int32_t samples = 0;
    int32_t discEnd = 0;
};

class RequestCursor {
public:
    // A range whose end lies before its start has a negative total; the
    // rippers refuse it before reading.
    RequestCursor(int32_t startBlock, int32_t endBlock, const ReadCorrection &correction = {});
    ~RequestCursor();
    RequestCursor(const RequestCursor &) = delete;
    RequestCursor &operator=(const RequestCursor &) = delete;

    int32_t total() const { return m_total; }
    bool finished() const { return m_left == 0; }

    // The block for a track's requests: taken zero-filled, with the header
    // in front, and reused for every request.
    void prepare(AudioReadRequest &block) const;
    // Reads the next request into the block: its size cut to the frames
    // left, the header copied in for each of up to three attempts,
    // CurrentDrive read afresh for every one. When all three fail, the user
    // is told why and the result is false: the track ends there. A real
    // drive's read runs while the window's events do (drivereader.h); when
    // Stop or a close ends it, the track ends without a message. A disc
    // taken out of the drive ends the track at once, with a message of its
    // own, and the batch with it. With a read offset correction the
    // request's frames are cut anew from the raw frames around them, which
    // are read as requests of their own with the same attempts; a raw
    // frame that the request before read already is taken from it, so that
    // a drive reads on without stepping back.
    bool readNext(RipHost &host, AudioReadRequest &block);
    // The frames and bytes of the request read last.
    int32_t requestFrames() const { return m_requestSize; }
    int32_t requestBytes() const;
    // Counts the request read last as done.
    void advance();
    // The frames counted as done.
    int32_t framesDone() const { return m_total - m_left; }
    // The progress report after a request: "Recording " and the file name,
    // the frames done of the total; by default those counted so far.
    void reportProgress(RipHost &host, const QString &status) const;
    void reportProgress(RipHost &host, const QString &status, int32_t framesDone) const;

private:
    bool readFrames(RipHost &host, AudioReadRequest &block, int32_t start, int32_t count);

    ReadCorrection m_correction;
    std::unique_ptr<AudioReadRequest> m_rawBlock; // the raw frames, with a correction
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_lastRaw; // the raw frames of the request before
    FrameSpan m_lastRawSpan;
    RequestHeader m_header;
    int32_t m_total;
    int32_t m_left;
    int32_t m_current;
    int32_t m_requestSize = MaxRequestFrames;
};
