// Real CD drives through libcdio, plus the making of the system's drive
// list. libcdio's image drivers serve the tests of the verifying reader
// alone: the program reads every image with a reader of its own.
#include "cdaudio/cddrive.h"

#include "cdaudio/cdaudio.h"
#include "cdaudio/paranoiasession.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void logNowhere(cdio_log_level_t, const char[])
{
    // libcdio's messages are about its own attempts (images tried by
    // several drivers, drives without a disc); results reach the program as
    // error codes, and nothing may go to the terminal of a desktop program.
}

std::string trimmed(const char *text)
{
    std::string s(text);
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// In folder for as long as it lives, and back where it was after, also when
// what runs in between raises.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string &folder)
        : m_here(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_entered = m_here >= 0 && ::chdir(folder.c_str()) == 0;
    }
    ~WorkingFolder()
    {
        if (m_entered && ::fchdir(m_here) != 0) {
            // The old folder is gone; nothing else can be done for it.
        }
        if (m_here >= 0)
            ::close(m_here);
    }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;
    bool entered() const { return m_entered; }

private:
    int m_here;
    bool m_entered = false;
};

class CdioDrive : public cdaudio::CdDrive {
public:
    CdioDrive(std::string source, driver_id_t driver, std::string idText)
        : m_source(std::move(source)), m_driver(driver), m_idText(std::move(idText))
    {
    }
    ~CdioDrive() override { close(); }

    std::string idText() const override { return m_idText; }

    void open() override
    {
        close();
        // libcdio does not say why an open failed (a drive the user may not
        // open is to it the same as no drive), so the file is tried first.
        m_problem = {};
        const bool device = m_driver == DRIVER_DEVICE;
        const int probe = ::open(m_source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) {
            m_problem = cdaudio::openProblem(m_source, m_source, errno, device);
            return;
        }
        struct stat st {};
        const bool file = ::fstat(probe, &st) == 0 && S_ISREG(st.st_mode);
        ::close(probe);
        // libcdio would wait forever on a named pipe in an image's place.
        if (!device && !file) {
            m_problem.kind = S_ISDIR(st.st_mode)                        ? CdAudioProblem::IsFolder
                : S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode)            ? CdAudioProblem::IsDevice
                                                                        : CdAudioProblem::IsPipe;
            m_problem.source = m_problem.file = m_source;
            return;
        }
        openThroughLibcdio();
        if (!m_cdio) {
            m_problem.kind = device ? CdAudioProblem::OpenFailed : CdAudioProblem::NotAnImage;
            m_problem.device = device;
            m_problem.source = m_problem.file = m_source;
        }
    }

    DriveProblem problem() const override { return m_problem; }

    void openThroughLibcdio()
    {
        if (m_driver != DRIVER_UNKNOWN) {
            m_cdio = cdio_open(m_source.c_str(), m_driver);
            return;
        }
        // libcdio looks for the data files that a toc file names relative to
        // the current folder, not to the toc file's own, so it is opened from
        // there; it has opened them by the time it returns.
        const auto slash = m_source.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : m_source.substr(0, slash + 1);
        const WorkingFolder there(folder);
        m_cdio = cdio_open(there.entered() ? m_source.substr(slash + 1).c_str() : m_source.c_str(), m_driver);
    }

    void close() override
    {
        m_paranoia.reset();
        if (m_cdio)
            cdio_destroy(m_cdio);
        m_cdio = nullptr;
    }

    bool toc(cdaudio::Toc &out) override
    {
        if (!m_cdio)
            return false;
        const track_t first = cdio_get_first_track_num(m_cdio);
        const track_t count = cdio_get_num_tracks(m_cdio);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0
            || first + count - 1 > 99)
            return false;
        out.tracks.clear();
        for (track_t t = first; t < first + count; ++t) {
            const lsn_t start = cdio_get_track_lsn(m_cdio, t);
            if (start == CDIO_INVALID_LSN)
                return false;
            out.tracks.push_back({start, static_cast<uint8_t>(t),
                                  cdio_get_track_format(m_cdio, t) != TRACK_FORMAT_AUDIO});
        }
        out.leadOut = cdio_get_track_lsn(m_cdio, CDIO_CDROM_LEADOUT_TRACK);
        // Images and drives that cannot tell are taken as one session.
        lsn_t last = 0;
        out.lastSessionStart = cdio_get_last_session(m_cdio, &last) == DRIVER_OP_SUCCESS && last > 0 ? last : 0;
        return out.leadOut != CDIO_INVALID_LSN && out.leadOut > out.tracks.back().start;
    }

    bool readFrames(int32_t lba, int32_t count, uint8_t *out) override
    {
        m_readError = CdAudioError::ReadFailed;
        if (!m_cdio)
            return false;
        // A data track holds no samples for paranoia to verify (and it will
        // not read one); its sectors come as they stand.
        if (!isAudio(lba) || !isAudio(lba + count - 1))
            return readAsTheyStand(lba, count, out);
        if (!m_paranoia)
            m_paranoia = std::make_unique<cdaudio::ParanoiaSession>(m_cdio, firstSessionEnd());
        m_readError = m_paranoia->read(lba, count, out);
        return m_readError == CdAudioError::None;
    }

    bool readFramesUnverified(int32_t lba, int32_t count, uint8_t *out) override
    {
        m_readError = CdAudioError::ReadFailed;
        return m_cdio && readAsTheyStand(lba, count, out);
    }

    int32_t readError() const override { return m_readError; }

    bool readsTakeTime() const override { return m_driver == DRIVER_DEVICE; }

    cdaudio::DiscInfo discInfo() const override
    {
        cdaudio::DiscInfo info;
        if (!m_cdio)
            return info;
        // Each of these asks the drive again; nothing is kept between calls.
        if (char *mcn = cdio_get_mcn(m_cdio)) {
            const std::string text = mcn;
            cdio_free(mcn);
            // Drives that find no number give zeros or nothing.
            if (text.size() == 13 && text.find_first_not_of("0123456789") == std::string::npos
                && text != std::string(13, '0'))
                info.catalogue = text;
        }
        const cdtext_t *cdText = cdio_get_cdtext(m_cdio); // libcdio's own, freed with m_cdio
        auto textOf = [cdText](cdaudio::CdText &into, track_t track) {
            if (!cdText)
                return;
            auto field = [&](cdtext_field_t f) {
                const char *value = cdtext_get_const(cdText, f, track);
                return std::string(value ? value : "");
            };
            into.title = field(CDTEXT_FIELD_TITLE);
            into.performer = field(CDTEXT_FIELD_PERFORMER);
            into.songwriter = field(CDTEXT_FIELD_SONGWRITER);
        };
        textOf(info.text, 0);
        const track_t first = cdio_get_first_track_num(m_cdio);
        const track_t count = cdio_get_num_tracks(m_cdio);
        if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || first + count - 1 > 99)
            return info;
        for (track_t t = first; t < first + count; ++t) {
            cdaudio::TrackInfo track;
            track.number = t;
            if (char *isrc = cdio_get_track_isrc(m_cdio, t)) {
                if (std::strlen(isrc) == 12)
                    track.isrc = isrc;
                cdio_free(isrc);
            }
            track.preEmphasis = cdio_get_track_preemphasis(m_cdio, t) == CDIO_TRACK_FLAG_TRUE;
            textOf(track.text, t);
            info.tracks.push_back(track);
        }
        return info;
    }

private:
    // One READ CD of the frames, as the drive gives them.
    bool readAsTheyStand(int32_t lba, int32_t count, uint8_t *out)
    {
        if (cdio_read_audio_sectors(m_cdio, out, lba, static_cast<uint32_t>(count)) == DRIVER_OP_SUCCESS)
            return true;
        if (cdaudio::ParanoiaSession::discGone(m_cdio))
            m_readError = CdAudioError::DiscRemoved;
        return false;
    }

    // Where the audio of the first session ends on a disc of more than one
    // session, by the layout of an Enhanced CD; 0 on a disc of one session.
    int32_t firstSessionEnd()
    {
        cdaudio::Toc t;
        if (!toc(t) || t.lastSessionStart <= 0)
            return 0;
        const int32_t end = t.lastSessionStart - cdaudio::SessionGapBlocks;
        return end > t.tracks.front().start ? end : 0;
    }

    bool isAudio(int32_t lba) const
    {
        const track_t track = cdio_get_track(m_cdio, lba);
        return track != CDIO_INVALID_TRACK && cdio_get_track_format(m_cdio, track) == TRACK_FORMAT_AUDIO;
    }

    std::string m_source;
    driver_id_t m_driver;
    std::string m_idText;
    CdIo_t *m_cdio = nullptr;
    DriveProblem m_problem;
    // One per open state, made at the first audio read.
    std::unique_ptr<cdaudio::ParanoiaSession> m_paranoia;
    int32_t m_readError = CdAudioError::ReadFailed;
};

std::string deviceIdText(const char *device)
{
    std::string id;
    if (CdIo_t *cdio = cdio_open(device, DRIVER_DEVICE)) {
        cdio_hwinfo_t hw{};
        if (cdio_get_hwinfo(cdio, &hw)) {
            for (const char *part : {hw.psz_vendor, hw.psz_model, hw.psz_revision}) {
                const std::string p = trimmed(part);
                if (!p.empty())
                    id += (id.empty() ? "" : " ") + p;
            }
        }
        cdio_destroy(cdio);
    }
    // A drive that does not tell who it is is still worth listing.
    return id.empty() ? std::string(device) : id;
}

} // namespace

namespace cdaudio {

std::unique_ptr<CdDrive> makeDeviceDrive(const std::string &device)
{
    // Asking a drive for its name is its first open.
    cdio_log_set_handler(logNowhere);
    return std::make_unique<CdioDrive>(device, DRIVER_DEVICE, deviceIdText(device.c_str()));
}

std::unique_ptr<CdDrive> makeCdioImageDrive(const std::string &path)
{
    return std::make_unique<CdioDrive>(path, DRIVER_UNKNOWN, imageIdText(path));
}

std::string imageIdText(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return "Image " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> drivesDeniedToUser(const std::string &prefix)
{
    std::vector<std::string> denied;
    for (int n = 0; n < 32; ++n) {
        const std::string device = prefix + std::to_string(n);
        struct stat st {};
        if (::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && ::access(device.c_str(), R_OK) != 0)
            denied.push_back(device);
    }
    return denied;
}

DriveList systemDrives(std::string &problem)
{
    cdio_log_set_handler(logNowhere);
    DriveList drives;
    problem.clear();

    // libcdio's init answers false whenever it ran before (its other calls
    // run it too), so whether it works is told by the driver it found.
    cdio_init();
    if (!cdio_have_driver(DRIVER_LINUX)) {
        problem = "CD drives cannot be looked for on this system; only disc images can be read.";
    } else {
        std::vector<std::string> listed;
        if (char **devices = cdio_get_devices(DRIVER_DEVICE)) {
            for (char **d = devices; *d; ++d) {
                drives.push_back(makeDeviceDrive(*d));
                listed.emplace_back(*d);
            }
            cdio_free_device_list(devices);
        }
        // libcdio leaves out a drive that the user may not open; it is
        // listed all the same, so that choosing it can tell why it reads
        // nothing.
        for (const std::string &device : drivesDeniedToUser("/dev/sr"))
            if (std::find(listed.begin(), listed.end(), device) == listed.end())
                drives.push_back(makeDeviceDrive(device));
    }

    const char *images = std::getenv("TAVREL_CD_IMAGES");
    std::string list = images ? images : "";
    size_t from = 0;
    while (from <= list.size()) {
        size_t to = list.find(':', from);
        if (to == std::string::npos)
            to = list.size();
        const std::string path = list.substr(from, to - from);
        if (!path.empty())
            drives.push_back(makeImageDrive(path));
        from = to + 1;
    }
    return drives;
}

} // namespace cdaudio
