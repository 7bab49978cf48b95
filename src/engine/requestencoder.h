// The encoding threads of one MP3 track: they take the ripper's requests
// in order; one encodes each request's frames into the track's stream, the
// other writes what the encoder gave and flushes the file, while the first
// encodes on and the ripper reads on. Requests that wait together for the
// writer are written in turn and flushed once, so that the file holds the
// same bytes at each flush as a rip in turn does at the flush of the last
// of them. A request is through once it is flushed (or failed). A report or
// a processor fault raised on the thread (the fault trap throws from the
// faulting code on any thread) is carried back and raised again on the
// ripper's thread, where its handler shows it; the requests after a failure
// are not encoded. The stream and the file belong to the threads while
// requests are pending.
//
// The writer of a track that waits for the tracks before it to end is held
// (the gate is shut): its encoder runs on, and what it makes waits in
// memory, at most heldOutputBytes of it, until the gate opens. All calls
// come from the ripper's thread. Internal to the engine.
#pragma once

#include "engine/encoderstream.h"
#include "output/trackfile.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// The audio that the tracks of a batch have read and their encoders not
// yet taken, in bytes, shared by every track's encoder so that reading
// ahead stays within one bound, however many tracks encode at once.
class EncodingBudget {
public:
    void add(int64_t bytes);
    void release(int64_t bytes);
    int64_t waiting() const;
    // Waits until less than bytes wait or the time is up.
    void waitBelow(int64_t bytes, int milliseconds);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int64_t m_waiting = 0;
};

class RequestEncoder {
public:
    // What a held writer's track may keep encoded ahead in memory.
    static constexpr size_t heldOutputBytes = 4 * 1024 * 1024;

    // budget, when given, counts each request's frames from start() until
    // its encoder has taken them.
    RequestEncoder(EncoderStreamHandle &stream, TrackFile &file, EncodingBudget *budget = nullptr,
                   bool gateOpen = true);
    // Waits for every pending request (the gate opened for it), then ends
    // the threads.
    ~RequestEncoder();
    RequestEncoder(const RequestEncoder &) = delete;
    RequestEncoder &operator=(const RequestEncoder &) = delete;

    // Hands over the frames of the newest request, count frames of them.
    void start(std::vector<uint8_t> frames, int32_t count);
    // Whether the oldest pending request is through, without waiting.
    bool oldestThrough();
    // Whether any request has been written and flushed.
    bool anyOnDisk();
    // Waits for the oldest pending request. False when a write or a flush
    // failed, there or before: the file says why. A report or fault of the
    // thread is raised here, once.
    bool waitOldest();
    // Waits until every request handed over is through, whatever came of
    // it, opening the gate first: for ways out that already have their one
    // message, and for a program that ends. What is pending stays pending.
    void waitAll() noexcept;
    // Lets the writer write: the tracks before this one have ended.
    void openGate();
    // Nothing more reaches the file: pending requests are through unwritten.
    void dropWrites();

private:
    struct Job {
        std::vector<uint8_t> frames;
        int32_t count;
    };
    struct Piece {
        std::vector<uint8_t> bytes;
        std::exception_ptr fault; // the encoder failed on this request
        bool skipped = false;     // after a failure: not encoded
    };

    void serve();
    void write();

    EncoderStreamHandle &m_stream;
    TrackFile &m_file;
    EncodingBudget *m_budget;
    int64_t m_started = 0; // the ripper's counts
    int64_t m_waited = 0;
    std::mutex m_lock;
    std::condition_variable m_wake, m_finished, m_writerWake, m_roomToHold;
    std::deque<Job> m_jobs;
    std::deque<Piece> m_pieces; // encoded, not yet written, oldest first
    size_t m_heldBytes = 0;     // their bytes
    int64_t m_through = 0;
    int64_t m_failedAt = -1; // the first request that failed
    std::exception_ptr m_fault;
    bool m_encoderFailed = false;
    bool m_gateOpen;
    bool m_dropWrites = false;
    bool m_written = false;
    bool m_quit = false;
    // Last: they start with every member above in place.
    std::thread m_writer;
    std::thread m_thread;
};
