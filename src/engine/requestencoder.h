// The encoding thread of one MP3 track: it takes one request at a time from
// the ripper, encodes its frames into the track's stream, writes what the
// encoder gives and flushes the file, while the ripper reads the next
// request. A report or a processor fault raised on the thread (the fault
// trap throws from the faulting code on any thread) is carried back and
// raised again on the ripper's thread, where its handler shows it. Between
// start() and wait() the stream, the file and the frames belong to the
// thread; the ripper touches none of them. Internal to the engine.
#pragma once

#include "engine/encoderstream.h"
#include "output/trackfile.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

class RequestEncoder {
public:
    RequestEncoder(EncoderStreamHandle &stream, TrackFile &file);
    // Waits for the request in hand, then ends the thread.
    ~RequestEncoder();
    RequestEncoder(const RequestEncoder &) = delete;
    RequestEncoder &operator=(const RequestEncoder &) = delete;

    // Hands over count frames; they stay unchanged until wait().
    void start(const uint8_t *frames, int32_t count);
    bool busy() const { return m_handedOver; }
    // Waits for the request handed over. False when a write or the flush
    // failed: the file says why. A report or fault of the thread is raised
    // here. True when nothing was handed over.
    bool wait();
    // Waits and forgets the outcome: for ways out that already have their
    // one message, and for a program that ends.
    void discard() noexcept;

private:
    void serve();

    EncoderStreamHandle &m_stream;
    TrackFile &m_file;
    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    const uint8_t *m_frames = nullptr;
    int32_t m_count = 0;
    bool m_handedOver = false; // the ripper's view: start() without wait() yet
    bool m_work = false;
    bool m_done = false;
    bool m_quit = false;
    bool m_written = true;
    std::exception_ptr m_fault;
    std::thread m_thread; // last: it starts with every member above in place
};
