#include "engine/requestencoder.h"

#include "cdaudio/cdaudio.h"

RequestEncoder::RequestEncoder(EncoderStreamHandle &stream, TrackFile &file)
    : m_stream(stream), m_file(file), m_thread([this] { serve(); })
{
}

RequestEncoder::~RequestEncoder()
{
    discard();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void RequestEncoder::start(const uint8_t *frames, int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_frames = frames;
        m_count = count;
        m_work = true;
        m_done = false;
        m_written = true;
        m_fault = nullptr;
    }
    m_handedOver = true;
    m_wake.notify_all();
}

bool RequestEncoder::wait()
{
    if (!m_handedOver)
        return true;
    m_handedOver = false;
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_done; });
    if (m_fault) {
        std::exception_ptr fault = m_fault;
        m_fault = nullptr;
        std::rethrow_exception(fault);
    }
    return m_written;
}

void RequestEncoder::discard() noexcept
{
    if (!m_handedOver)
        return;
    m_handedOver = false;
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_done; });
    m_fault = nullptr;
}

void RequestEncoder::serve()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_work || m_quit; });
        if (!m_work)
            return;
        m_work = false;
        const uint8_t *frames = m_frames;
        const int32_t count = m_count;
        lock.unlock();
        bool written = true;
        std::exception_ptr fault;
        try {
            for (int32_t k = 0; written && k < count; ++k) {
                const int32_t bytes = m_stream.encodeFrame(frames + k * FrameBytes);
                if (bytes > 0)
                    written = m_file.write(m_stream.output(), bytes);
            }
            // Each request is on disk before the next is counted as done.
            if (written)
                written = m_file.flush();
        } catch (...) {
            fault = std::current_exception();
        }
        lock.lock();
        m_written = written;
        m_fault = fault;
        m_done = true;
        m_finished.notify_all();
    }
}
