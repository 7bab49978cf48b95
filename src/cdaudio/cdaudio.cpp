#include "cdaudio/cdaudio.h"

#include "cdaudio/cddrive.h"
#include "cdaudio/observer.h"
#include "common/byteorder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr int MaxHandle = 255;
constexpr int MaxListedDrives = 8;
constexpr int MaxAdapters = 7;
constexpr int MaxTocTracks = 99;
constexpr uint8_t LeadOutTrackNumber = 0xAA;

constexpr int32_t NoLeadOut = -1;

struct Library {
    bool built = false;
    cdaudio::DriveList drives;
    int32_t adapterCount = 0;
    // handleDrive[h]: index of the drive open under handle h, or -1.
    std::array<int, MaxHandle + 1> handleDrive;
    // The lead-out of the disc under handle h, once its table was read;
    // reads are checked against it without asking the drive every time.
    std::array<int32_t, MaxHandle + 1> handleLeadOut;
    // Whether handle h reads audio without verification (SetUnverifiedReads).
    std::array<bool, MaxHandle + 1> handleUnverified{};
    int32_t lastError = CdAudioError::None;
    std::string startupProblem;
    cdaudio::Observer *observer = nullptr;

    Library()
    {
        handleDrive.fill(-1);
        handleLeadOut.fill(NoLeadOut);
    }
};

Library &library()
{
    static Library lib;
    return lib;
}

void closeAllHandles(Library &lib)
{
    for (int h = 1; h <= MaxHandle; ++h) {
        if (lib.handleDrive[h] >= 0 && lib.handleDrive[h] < static_cast<int>(lib.drives.size()))
            lib.drives[lib.handleDrive[h]]->close();
        lib.handleDrive[h] = -1;
    }
}

Library &ready()
{
    Library &lib = library();
    if (!lib.built) {
        std::string problem;
        cdaudio::DriveList drives = cdaudio::systemDrives(problem);
        lib.startupProblem = problem;
        cdaudio::replaceDrives(std::move(drives));
    }
    return lib;
}

int32_t fail(Library &lib, int32_t code)
{
    lib.lastError = code;
    return 0;
}

int32_t succeed(Library &lib)
{
    lib.lastError = CdAudioError::None;
    return 1;
}

cdaudio::CdDrive *driveOf(Library &lib, int32_t handle)
{
    if (handle < 1 || handle > MaxHandle || lib.handleDrive[handle] < 0)
        return nullptr;
    return lib.drives[lib.handleDrive[handle]].get();
}

void putEntry(TocEntry &entry, uint8_t number, bool data, int32_t address)
{
    entry = TocEntry{};
    // ADR 1: the Q channel carries the current position.
    entry.AdrControl = static_cast<uint8_t>(0x10 | (data ? 0x04 : 0x00));
    entry.TrackNumber = number;
    byteorder::putBigEndian(entry.Address, static_cast<uint32_t>(address));
}

} // namespace

namespace cdaudio {

int32_t CdDrive::readError() const
{
    return CdAudioError::ReadFailed;
}

void replaceDrives(DriveList drives, int32_t adapterCount)
{
    Library &lib = library();
    closeAllHandles(lib);
    lib.drives = std::move(drives);
    lib.adapterCount = adapterCount >= 0
        ? adapterCount
        : std::min<int32_t>(static_cast<int32_t>(lib.drives.size()), MaxAdapters);
    lib.lastError = CdAudioError::None;
    lib.built = true;
}

DriveProblem openProblem(const std::string &source, const std::string &path, int error, bool device)
{
    DriveProblem p;
    p.device = device;
    p.source = source;
    p.file = path;
    p.systemError = error;
    if (error == ENOENT || error == ENOTDIR) {
        p.kind = CdAudioProblem::NotFound;
        return p;
    }
    if (error != EACCES && error != EPERM) {
        p.kind = CdAudioProblem::OpenFailed;
        return p;
    }
    p.kind = CdAudioProblem::AccessDenied;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return p; // a folder on the way may not be searched: owner unknown
    p.groupMayRead = (st.st_mode & S_IRGRP) != 0;
    std::vector<char> buffer(16384);
    struct group g {};
    struct group *gp = nullptr;
    if (getgrgid_r(st.st_gid, &g, buffer.data(), buffer.size(), &gp) == 0 && gp)
        p.group = gp->gr_name;
    else
        p.group = std::to_string(st.st_gid);
    struct passwd u {};
    struct passwd *up = nullptr;
    if (getpwuid_r(st.st_uid, &u, buffer.data(), buffer.size(), &up) == 0 && up)
        p.owner = up->pw_name;
    else
        p.owner = std::to_string(st.st_uid);
    return p;
}

void forgetDrives()
{
    Library &lib = library();
    closeAllHandles(lib);
    lib.drives.clear();
    lib.built = false;
}

void setObserver(Observer *observer)
{
    library().observer = observer;
}

Observer *observer()
{
    return library().observer;
}

} // namespace cdaudio

int32_t GetNumAdapters()
{
    return ready().adapterCount;
}

int32_t GetCDList(DriveCatalogue *list)
{
    Library &lib = ready();
    if (!list)
        return 0;
    const int n = std::min<int>(static_cast<int>(lib.drives.size()), MaxListedDrives);
    for (int k = 0; k < n; ++k) {
        DriveRecord &rec = list->drives[k];
        rec = DriveRecord{};
        rec.HostAdapter = static_cast<uint8_t>(k);
        rec.Target = 0;
        rec.Lun = 1;
        const std::string id = lib.drives[k]->idText();
        const size_t room = std::min(lib.drives[k]->idTextRoom(), sizeof rec.IdText);
        std::memcpy(rec.IdText, id.data(), std::min(id.size(), room));
    }
    return n;
}

int32_t GetCDHandle(const HandleRequest *request)
{
    Library &lib = ready();
    if (lib.observer)
        lib.observer->handleRequested(request);
    if (!request)
        return fail(lib, CdAudioError::BadRequest);
    if (request->RecordSize != sizeof(HandleRequest) || request->Version != 1)
        return fail(lib, CdAudioError::BadVersion);

    const int drive = request->HostAdapter;
    if (request->Target != 0 || request->Lun != 1 || drive >= static_cast<int>(lib.drives.size())
        || !lib.drives[drive]->answers())
        return fail(lib, CdAudioError::NoSuchDevice);
    if (std::find(lib.handleDrive.begin(), lib.handleDrive.end(), drive) != lib.handleDrive.end())
        return fail(lib, CdAudioError::AlreadyOpen);

    for (int h = 1; h <= MaxHandle; ++h) {
        if (lib.handleDrive[h] < 0) {
            lib.drives[drive]->open();
            lib.handleDrive[h] = drive;
            lib.handleLeadOut[h] = NoLeadOut;
            lib.handleUnverified[h] = false;
            succeed(lib);
            return h;
        }
    }
    return fail(lib, CdAudioError::NoFreeHandle);
}

int32_t ModifyCDParms(int32_t handle, int32_t parameter, int32_t value)
{
    Library &lib = ready();
    if (lib.observer)
        lib.observer->parametersModified(handle);
    (void)parameter;
    (void)value;
    // Addresses are always block numbers here, so there is nothing to
    // switch; any parameter is taken as done.
    if (!driveOf(lib, handle))
        return fail(lib, CdAudioError::AspiManager);
    return succeed(lib);
}

int32_t ReadTOC(int32_t handle, TrackTableRecord *table)
{
    Library &lib = ready();
    if (lib.observer)
        lib.observer->tocRequested(handle);
    cdaudio::CdDrive *drive = driveOf(lib, handle);
    if (!drive || !table)
        return fail(lib, CdAudioError::AspiManager);

    cdaudio::Toc toc;
    if (!drive->toc(toc) || toc.tracks.empty() || toc.tracks.size() > MaxTocTracks)
        return fail(lib, CdAudioError::AspiManager);

    // The whole record is written, so nothing of a longer disc read before
    // stays behind the lead-out.
    TrackTableRecord out{};
    const auto entries = static_cast<int>(toc.tracks.size()) + 1;
    const int dataLength = 2 + 8 * entries; // the length field counts the rest
    byteorder::putBigEndian(out.DataLength, static_cast<uint32_t>(dataLength));
    out.FirstTrack = toc.tracks.front().number;
    out.LastTrack = toc.tracks.back().number;
    for (size_t i = 0; i < toc.tracks.size(); ++i)
        putEntry(out.Entries[i], toc.tracks[i].number, toc.tracks[i].data, toc.tracks[i].start);
    putEntry(out.Entries[toc.tracks.size()], LeadOutTrackNumber, toc.tracks.back().data, toc.leadOut);
    std::memcpy(table, &out, sizeof out);
    lib.handleLeadOut[handle] = toc.leadOut;
    return succeed(lib);
}

int32_t ReadCDAudioLBA(int32_t handle, AudioReadRequest *request)
{
    Library &lib = ready();
    if (lib.observer)
        lib.observer->readRequested(handle, request);
    cdaudio::CdDrive *drive = driveOf(lib, handle);
    if (!drive)
        return fail(lib, CdAudioError::AspiManager);
    if (!request)
        return fail(lib, CdAudioError::BufferTooSmall);
    const int32_t frames = request->FrameCount;
    if (frames < 1 || frames > MaxRequestFrames
        || request->DataSize < frames * FrameBytes)
        return fail(lib, CdAudioError::BufferTooSmall);

    // Checked here for every drive: libcdio cuts a read past the lead-out
    // short and still calls it a success.
    int32_t &leadOut = lib.handleLeadOut[handle];
    if (leadOut == NoLeadOut) {
        cdaudio::Toc toc;
        if (!drive->toc(toc) || toc.tracks.empty())
            return fail(lib, CdAudioError::ReadFailed);
        leadOut = toc.leadOut;
    }
    const int64_t start = request->StartBlock;
    if (start < 0 || start + frames > leadOut)
        return fail(lib, CdAudioError::ReadFailed);
    const bool read = lib.handleUnverified[handle]
        ? drive->readFramesUnverified(request->StartBlock, frames, request->FrameData)
        : drive->readFrames(request->StartBlock, frames, request->FrameData);
    if (!read)
        return fail(lib, drive->readError());
    return succeed(lib);
}

int32_t ReadSessionInfo(int32_t handle, SessionInfo *info)
{
    Library &lib = ready();
    cdaudio::CdDrive *drive = driveOf(lib, handle);
    cdaudio::Toc toc;
    if (!drive || !info || !drive->toc(toc) || toc.tracks.empty())
        return fail(lib, CdAudioError::AspiManager);
    info->LastSessionStart = 0;
    info->FirstLeadOut = toc.leadOut;
    // A later session that leaves no room for the gap in front of it is a
    // layout the drive got wrong; the disc is then taken as one session.
    const int32_t firstLeadOut = toc.lastSessionStart - cdaudio::SessionGapBlocks;
    if (toc.lastSessionStart > 0 && firstLeadOut > toc.tracks.front().start) {
        info->LastSessionStart = toc.lastSessionStart;
        info->FirstLeadOut = firstLeadOut;
    }
    return succeed(lib);
}

int32_t CloseCDHandle(int32_t handle)
{
    Library &lib = ready();
    if (lib.observer)
        lib.observer->handleClosed(handle);
    cdaudio::CdDrive *drive = driveOf(lib, handle);
    if (!drive)
        return 0;
    drive->close();
    lib.handleDrive[handle] = -1;
    return 1;
}

int32_t SetUnverifiedReads(int32_t handle, int32_t on)
{
    Library &lib = ready();
    if (!driveOf(lib, handle))
        return fail(lib, CdAudioError::AspiManager);
    lib.handleUnverified[handle] = on != 0;
    return succeed(lib);
}

bool DriveReadsTakeTime(int32_t handle)
{
    const cdaudio::CdDrive *drive = driveOf(ready(), handle);
    return drive && drive->readsTakeTime();
}

int32_t GetAspiLibError()
{
    return library().lastError;
}

bool GetDriveProblem(int32_t handle, DriveProblem *problem)
{
    Library &lib = ready();
    cdaudio::CdDrive *drive = driveOf(lib, handle);
    if (!drive || !problem)
        return false;
    *problem = drive->problem();
    return true;
}

bool GetDiscInfo(int32_t handle, cdaudio::DiscInfo *info)
{
    Library &lib = ready();
    cdaudio::CdDrive *drive = driveOf(lib, handle);
    if (!drive || !info)
        return false;
    *info = drive->discInfo();
    return true;
}

const char *CdAudioStartupProblem()
{
    return ready().startupProblem.c_str();
}
