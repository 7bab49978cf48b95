#include "engine/drivereader.h"

#include "engine/modgeneral.h"
#include "engine/riphost.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace {

using namespace std::chrono_literals;

// The thread that reads the drive for the rippers, so that window events run
// while a drive retries a damaged part: a read that the drive serves at once
// is only waited for; one that takes longer is waited for in short steps
// with the events run between them. Made at the first read; a forked child
// makes its own, as it has no thread but its forker's.
class DriveReader {
public:
    DriveReader() : m_thread([this] { serve(); }) { m_thread.detach(); }

    // ReadCDAudioLBA(handle, block) on the thread; a processor fault there
    // is raised again here.
    int32_t read(RipHost &host, int32_t handle, AudioReadRequest &block)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_handle = handle;
        m_block = &block;
        m_done = false;
        m_fault = nullptr;
        m_wake.notify_all();
        auto done = [this] { return m_done; };
        if (!m_finished.wait_for(lock, FirstWait, done)) {
            SetReadInterrupt(false);
            while (!m_finished.wait_for(lock, PumpEvery, done)) {
                lock.unlock();
                host.pumpEvents();
                // A close while the drive retries ends the request now: it
                // could take minutes, and nobody is left to wait. Stop is
                // only noted: it ends the batch after this track (and an
                // MP3 track after its next request) as ever, so a read
                // that was slow but succeeds still gives the whole track.
                if (batchAbandoned())
                    SetReadInterrupt(true);
                lock.lock();
            }
            SetReadInterrupt(false);
        }
        if (m_fault)
            std::rethrow_exception(m_fault);
        return m_result;
    }

    static DriveReader &instance()
    {
        static const bool forkSafe = [] {
            pthread_atfork(nullptr, nullptr, [] { s_reader = nullptr; });
            return true;
        }();
        (void)forkSafe;
        // Never destroyed: the thread may still wait on it at exit.
        if (!s_reader)
            s_reader = new DriveReader;
        return *s_reader;
    }

private:
    static constexpr auto FirstWait = 100ms;
    static constexpr auto PumpEvery = 50ms;

    void serve()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_block != nullptr; });
            AudioReadRequest *block = m_block;
            const int32_t handle = m_handle;
            lock.unlock();
            int32_t result = 0;
            std::exception_ptr fault;
            try {
                result = ReadCDAudioLBA(handle, block);
            } catch (...) {
                fault = std::current_exception();
            }
            lock.lock();
            m_result = result;
            m_fault = fault;
            m_block = nullptr;
            m_done = true;
            m_finished.notify_all();
        }
    }

    static inline DriveReader *s_reader = nullptr;

    std::mutex m_lock;
    std::condition_variable m_wake, m_finished;
    AudioReadRequest *m_block = nullptr;
    int32_t m_handle = 0;
    int32_t m_result = 0;
    bool m_done = false;
    std::exception_ptr m_fault;
    std::thread m_thread;
};

} // namespace

int32_t readDriveRequest(RipHost &host, int32_t handle, AudioReadRequest &block)
{
    return DriveReadsTakeTime(handle) ? DriveReader::instance().read(host, handle, block)
                                      : ReadCDAudioLBA(handle, &block);
}
