// The encoding threads of one MP3 track: they take the ripper's requests
// in a bounded queue, in order; one encodes each request's frames into the
// track's stream, the other writes what the encoder gave for it and flushes
// the file, while the first encodes the next and the ripper reads on. The
// next request is written only once the flush of the one before is over,
// so that the file holds the same bytes at each flush as a rip in turn. A report or a processor fault raised
// on the thread (the fault trap throws from the faulting code on any
// thread) is carried back and raised again on the ripper's thread, where
// its handler shows it; the requests after a failure are not encoded. The
// stream and the file belong to the thread while requests are pending; the
// frames of a request stay unchanged until it is waited for. All calls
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

class RequestEncoder {
public:
    RequestEncoder(EncoderStreamHandle &stream, TrackFile &file);
    // Waits for every pending request, then ends the thread.
    ~RequestEncoder();
    RequestEncoder(const RequestEncoder &) = delete;
    RequestEncoder &operator=(const RequestEncoder &) = delete;

    // Hands over count frames as the newest request.
    void start(const uint8_t *frames, int32_t count);
    // Requests handed over and not yet waited for.
    int pending() const { return static_cast<int>(m_started - m_waited); }
    // Whether the oldest pending request is through, without waiting.
    bool oldestThrough();
    // Waits for the oldest pending request. False when a write or a flush
    // failed, there or before: the file says why. A report or fault of the
    // thread is raised here, once.
    bool waitOldest();
    // Waits until every request handed over is through, whatever came of
    // it: for ways out that already have their one message, and for a
    // program that ends. What is pending stays pending.
    void waitAll() noexcept;

private:
    struct Job {
        const uint8_t *frames;
        int32_t count;
    };

    void serve();
    void write();

    EncoderStreamHandle &m_stream;
    TrackFile &m_file;
    int64_t m_started = 0; // the ripper's counts
    int64_t m_waited = 0;
    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    std::deque<Job> m_jobs;
    int64_t m_through = 0;
    int64_t m_failedAt = -1; // the first request that failed
    std::exception_ptr m_fault;
    bool m_quit = false;
    std::condition_variable m_writerWake, m_writerIdle;
    std::vector<uint8_t> m_pieces[2]; // the encoder's bytes of a request, in turn
    const std::vector<uint8_t> *m_toWrite = nullptr; // the writer's request
    // Last: they start with every member above in place.
    std::thread m_writer;
    std::thread m_thread;
};
