#include "engine/batchstate.h"

#include "cdaudio/cdaudio.h"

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
}

void BatchState::countTrack(TrackChecksums *sums)
{
    m_sums = sums;
    m_retries = 0;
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
    static BatchState state;
    return state;
}

RunningTrack::RunningTrack(TrackFile &file) : m_file(file)
{
    batchState().m_runningFile = &file;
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
    if (state.m_runningFile == &m_file)
        state.m_runningFile = nullptr;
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
