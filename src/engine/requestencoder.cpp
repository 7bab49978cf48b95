#include "engine/requestencoder.h"

#include "cdaudio/cdaudio.h"

#include <utility>

RequestEncoder::RequestEncoder(EncoderStreamHandle &stream, TrackFile &file)
    : m_stream(stream), m_file(file), m_writer([this] { write(); }), m_thread([this] { serve(); })
{
}

RequestEncoder::~RequestEncoder()
{
    waitAll();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_writerWake.notify_all();
    m_thread.join();
    m_writer.join();
}

void RequestEncoder::start(const uint8_t *frames, int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back({frames, count});
    }
    ++m_started;
    m_wake.notify_all();
}

bool RequestEncoder::oldestThrough()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_through > m_waited;
}

bool RequestEncoder::waitOldest()
{
    const int64_t request = m_waited++;
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [&] { return m_through > request; });
    if (m_failedAt < 0 || m_failedAt > request)
        return true;
    if (m_fault)
        std::rethrow_exception(std::exchange(m_fault, nullptr));
    return false;
}

void RequestEncoder::waitAll() noexcept
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_through == m_started; });
}

void RequestEncoder::serve()
{
    int turn = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_quit; });
        if (m_jobs.empty())
            return;
        const Job job = m_jobs.front();
        m_jobs.pop_front();
        const bool failedBefore = m_failedAt >= 0;
        lock.unlock();
        std::vector<uint8_t> &bytes = m_pieces[turn];
        bytes.clear();
        std::exception_ptr fault;
        if (!failedBefore) {
            try {
                for (int32_t k = 0; k < job.count; ++k) {
                    const int32_t n = m_stream.encodeFrame(job.frames + k * FrameBytes);
                    if (n > 0)
                        bytes.insert(bytes.end(), m_stream.output(), m_stream.output() + n);
                }
            } catch (...) {
                fault = std::current_exception();
            }
        }
        lock.lock();
        // Requests end in order: the one before is through first.
        m_writerIdle.wait(lock, [this] { return m_toWrite == nullptr; });
        if (m_failedAt >= 0) {
            ++m_through;
            m_finished.notify_all();
        } else if (fault) {
            m_failedAt = m_through;
            m_fault = fault;
            ++m_through;
            m_finished.notify_all();
        } else {
            m_toWrite = &bytes;
            turn ^= 1;
            m_writerWake.notify_all();
        }
    }
}

void RequestEncoder::write()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_writerWake.wait(lock, [this] { return m_toWrite != nullptr || m_quit; });
        if (!m_toWrite)
            return;
        const std::vector<uint8_t> &bytes = *m_toWrite;
        lock.unlock();
        bool written = bytes.empty() || m_file.write(bytes.data(), static_cast<int32_t>(bytes.size()));
        // Each request is on disk before it counts as done.
        if (written)
            written = m_file.flush();
        lock.lock();
        if (!written)
            m_failedAt = m_through;
        ++m_through;
        m_toWrite = nullptr;
        m_writerIdle.notify_all();
        m_finished.notify_all();
    }
}
