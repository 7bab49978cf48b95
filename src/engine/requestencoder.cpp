/*
 * Encodes one track's requests on one thread and writes them on a second, so that the thread that
 * starts them can go on reading. start queues the frames as a job, serve turns jobs into pieces in
 * the same order, and write puts the pieces in the file and counts them in m_through, which
 * waitOldest and waitAll wait for. m_lock guards the queues and flags the threads share and is let
 * go during encoding and disk work. While the gate is shut, pieces gather in memory.
 */
#include "engine/requestencoder.h"

#include "cdaudio/cdaudio.h"
#include "fault/moderrhandler.h"

#include <chrono>
#include <utility>

void EncodingBudget::add(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waiting += bytes;
}

void EncodingBudget::release(int64_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting -= bytes;
    }
    m_changed.notify_all();
}

int64_t EncodingBudget::waiting() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting;
}

// Returns once fewer than the given bytes wait or the time is up, without telling which; a caller
// that must know asks waiting() again.
void EncodingBudget::waitBelow(int64_t bytes, int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_waiting < bytes; });
}

// Both threads start running within this list, so the members they use must be declared ahead of
// them in the class.
RequestEncoder::RequestEncoder(EncoderStreamHandle &stream, TrackFile &file, EncodingBudget *budget, bool gateOpen)
    : m_stream(stream), m_file(file), m_budget(budget), m_gateOpen(gateOpen), m_writer([this] { write(); }),
      m_thread([this] { serve(); })
{
}

RequestEncoder::~RequestEncoder()
{
    // Must come before m_quit is set: after that, write leaves as soon as it finds no pieces, even
    // if serve still had one to hand over.
    waitAll();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_writerWake.notify_all();
    m_roomToHold.notify_all();
    m_thread.join();
    m_writer.join();
}

void RequestEncoder::start(std::vector<uint8_t> frames, int32_t count)
{
    // Counted before the job is queued; otherwise serve could release the bytes first and the
    // total would dip below its true value.
    if (m_budget)
        m_budget->add(static_cast<int64_t>(frames.size()));
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back({std::move(frames), count});
    }
    ++m_started;
    m_wake.notify_all();
}

bool RequestEncoder::oldestThrough()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_through > m_waited;
}

bool RequestEncoder::anyOnDisk()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_written;
}

bool RequestEncoder::waitOldest()
{
    // Needs a started request not yet waited for, or the wait never ends. If request 5 fails, the
    // call for 4 gives true, the call for 5 throws the encoder's fault or, after a failed write,
    // gives false, and the calls for later ones give false.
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
    openGate();
    std::unique_lock<std::mutex> lock(m_lock);
    m_finished.wait(lock, [this] { return m_through == m_started; });
}

void RequestEncoder::openGate()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_gateOpen = true;
    }
    m_writerWake.notify_all();
    m_roomToHold.notify_all();
}

void RequestEncoder::dropWrites()
{
    {
        // Requests still pass through both threads and are counted, unwritten, so that no waiter
        // hangs; pieces that write has already taken may still reach the file.
        std::lock_guard<std::mutex> lock(m_lock);
        m_dropWrites = true;
    }
    m_writerWake.notify_all();
    m_roomToHold.notify_all();
}

void RequestEncoder::serve()
{
    // The encoder's faults, a stack overflow among them, come back as
    // reports like those of the main thread.
    const FaultTrapThread trap;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return !m_jobs.empty() || m_quit; });
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // A job that is not encoded still yields a piece, because m_through counts pieces and must
        // reach m_started.
        const bool failedBefore = m_encoderFailed || m_failedAt >= 0 || m_dropWrites;
        lock.unlock();
        Piece piece;
        if (failedBefore) {
            piece.skipped = true;
        } else {
            try {
                for (int32_t k = 0; k < job.count; ++k) {
                    const int32_t n = m_stream.encodeFrame(job.frames.data() + k * FrameBytes);
                    if (n > 0)
                        piece.bytes.insert(piece.bytes.end(), m_stream.output(), m_stream.output() + n);
                }
            } catch (...) {
                piece.fault = std::current_exception();
            }
        }
        if (m_budget)
            m_budget->release(static_cast<int64_t>(job.frames.size()));
        // Frees the audio now, since the wait for room below can be long.
        job.frames = std::vector<uint8_t>();
        lock.lock();
        if (piece.fault)
            m_encoderFailed = true;
        // A held track encodes ahead only so far; the track before it
        // ends in time and opens the gate.
        m_roomToHold.wait(lock, [this] { return m_gateOpen || m_dropWrites || m_heldBytes < heldOutputBytes; });
        // The bound is tested before this addition, so m_heldBytes can pass heldOutputBytes by up
        // to one piece.
        m_heldBytes += piece.bytes.size();
        m_pieces.push_back(std::move(piece));
        m_writerWake.notify_all();
    }
}

void RequestEncoder::write()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_writerWake.wait(lock, [this] { return ((m_gateOpen || m_dropWrites) && !m_pieces.empty()) || m_quit; });
        if (m_pieces.empty())
            return;
        std::deque<Piece> pieces = std::exchange(m_pieces, {});
        m_heldBytes = 0;
        m_roomToHold.notify_all();
        const bool writing = m_failedAt < 0 && !m_dropWrites;
        const int64_t first = m_through;
        lock.unlock();

        int64_t failedAt = -1;
        std::exception_ptr fault;
        bool flushed = false;
        if (writing) {
            size_t tried = 0;
            for (const Piece &piece : pieces) {
                if (piece.fault || piece.skipped) {
                    // Nothing behind the first bad piece is written, so the file has no gap. With
                    // first at 4 and three pieces, a fault in the second leaves tried at 1 and
                    // failedAt at 5, while m_through still moves to 7.
                    failedAt = first + static_cast<int64_t>(tried);
                    fault = piece.fault;
                    break;
                }
                if (!piece.bytes.empty()
                    && !m_file.write(piece.bytes.data(), static_cast<int32_t>(piece.bytes.size()))) {
                    failedAt = first + static_cast<int64_t>(tried);
                    break;
                }
                ++tried;
            }
            // Each request is on disk before it counts as done; those that
            // waited together share one flush.
            if (tried > 0 || failedAt < 0) {
                flushed = m_file.flush();
                if (!flushed) {
                    // After a failed flush no piece of this round is known to be on disk, so the
                    // failure moves back to the round's first request and replaces a later encoder
                    // fault.
                    failedAt = first;
                    fault = nullptr;
                }
            }
        }

        lock.lock();
        // Only the first failure is kept. It is stored under the same lock as the new m_through,
        // so waitOldest cannot see a request as through and miss its failure.
        if (failedAt >= 0 && m_failedAt < 0) {
            m_failedAt = failedAt;
            m_fault = fault;
        }
        if (flushed && failedAt != first)
            m_written = true;
        m_through += static_cast<int64_t>(pieces.size());
        m_finished.notify_all();
    }
}
