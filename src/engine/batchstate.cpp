#include "engine/batchstate.h"

#include "cdaudio/cdaudio.h"

#include <algorithm>
#include <cstddef>

void BatchState::begin()
{
    m_running = true;
    m_abandoned = false;
    m_outOfRoom = false;
    m_discRemoved = false;
    m_files.clear();
}

void BatchState::end()
{
    m_running = false;
    m_files.clear();
    countTrack(nullptr);
    m_correction = ReadCorrection{};
}

void BatchState::countTrack(TrackChecksums *sums)
{
    m_sums = sums;
    m_retries = 0;
}

namespace {

constexpr int32_t marginFrames = offsetRange / samplesPerFrame;
constexpr size_t marginBytes = static_cast<size_t>(marginFrames) * FrameBytes;

} // namespace

void BatchScans::begin(int32_t audioEnd, bool enabled)
{
    m_audioEnd = audioEnd;
    m_enabled = enabled;
    m_results.clear();
    m_tail.clear();
    m_tailEnd = -1;
    m_current.reset();
    m_waiting.reset();
}

void BatchScans::settle(std::optional<OffsetScan> &scan, size_t index)
{
    if (index < m_results.size())
        m_results[index] = scan->sums();
    scan.reset();
}

void BatchScans::trackStarts(int32_t start, const TrackPlace &place)
{
    m_results.emplace_back();
    if (!m_enabled)
        return;
    // A track waiting for frames that this one does not start with gets
    // none.
    if (m_waiting && start != m_tailEnd)
        m_waiting.reset();
    m_current.reset();
    // The frames before the track: silence before block 0, the rest the
    // end of the track ripped just before, if it ends right here.
    const int32_t silent = std::clamp(marginFrames - start, 0, marginFrames);
    const size_t fromTail = static_cast<size_t>(marginFrames - silent) * FrameBytes;
    if (fromTail > 0 && (m_tailEnd != start || m_tail.size() < fromTail))
        return;
    m_current.emplace(place);
    const std::vector<uint8_t> silence(static_cast<size_t>(silent) * FrameBytes, 0);
    m_current->add(silence.data(), silence.size());
    m_current->add(m_tail.data() + (m_tail.size() - fromTail), fromTail);
}

void BatchScans::audio(const uint8_t *data, size_t size)
{
    if (!m_enabled)
        return;
    if (m_current)
        m_current->add(data, size);
    if (m_waiting) {
        // The scan takes no more than it needs.
        m_waiting->add(data, size);
        m_waitingFed += size;
        if (m_waitingFed >= marginBytes)
            settle(m_waiting, m_waitingIndex);
    }
    // The last margin's worth of the track, for the one after it.
    if (size >= marginBytes) {
        m_tail.assign(data + size - marginBytes, data + size);
    } else {
        m_tail.insert(m_tail.end(), data, data + size);
        if (m_tail.size() > marginBytes)
            m_tail.erase(m_tail.begin(), m_tail.begin() + static_cast<std::ptrdiff_t>(m_tail.size() - marginBytes));
    }
}

void BatchScans::trackEnds(int32_t end, bool complete)
{
    const size_t index = m_results.empty() ? 0 : m_results.size() - 1;
    m_tailEnd = complete ? end : -1;
    if (!complete) {
        m_current.reset();
        m_tail.clear();
        return;
    }
    if (!m_current)
        return;
    if (end >= m_audioEnd) {
        // Nothing of the disc's audio follows: its frames are silence.
        const std::vector<uint8_t> silence(marginBytes, 0);
        m_current->add(silence.data(), silence.size());
        settle(m_current, index);
        return;
    }
    m_waiting = std::move(m_current);
    m_current.reset();
    m_waitingIndex = index;
    m_waitingFed = 0;
}

std::vector<OffsetSums> BatchScans::end()
{
    m_current.reset();
    m_waiting.reset();
    m_tail.clear();
    return std::move(m_results);
}

TrackFile::Claim BatchState::claimOf(dev_t device, ino_t inode) const
{
    if (IsOpenImageFile(device, inode))
        return TrackFile::Claim::ImageFile;
    // Whatever way a name came to lead there: a rename during the batch,
    // a file system that ignores case.
    if (m_running && m_files.count({device, inode}))
        return TrackFile::Claim::EarlierTrack;
    return TrackFile::Claim::None;
}

BatchState &batchState()
{
    // Never destroyed: a program that ends through exit() closes the
    // running files from an exit handler, which may run after the static
    // destructors.
    static BatchState &state = *new BatchState;
    return state;
}

RunningTrack::RunningTrack(TrackFile &file) : m_file(file)
{
    batchState().m_runningFiles.push_back(&file);
}

bool RunningTrack::open()
{
    if (!m_file.open())
        return false;
    BatchState &state = batchState();
    if (state.m_running)
        state.m_files.insert(m_file.identity());
    return true;
}

RunningTrack::~RunningTrack()
{
    BatchState &state = batchState();
    auto &files = state.m_runningFiles;
    files.erase(std::remove(files.begin(), files.end(), &m_file), files.end());
    if (m_file.outOfRoom())
        state.m_outOfRoom = true;
}

TrackFile::ClaimCheck trackClaims()
{
    return [](dev_t device, ino_t inode) { return batchState().claimOf(device, inode); };
}

QString fileProblemTitle()
{
    return QStringLiteral("Kritična napaka...");
}

QString badRangeText(const QString &fileName, int32_t startBlock, int32_t endBlock)
{
    return QStringLiteral("The track for \"%1\" ends before it starts (block %2 to block %3), "
                          "so it was not ripped. The disc's table of contents may be damaged.")
        .arg(fileName, QString::number(startBlock), QString::number(endBlock));
}
