// The drive of a Nero image: the file is opened and its chain parsed when
// the drive opens, and held (a shared lock and a claim, as every image's
// data files are) until it closes.
#include "cdaudio/cddrive.h"

#include "cdaudio/cdaudio.h"
#include "cdaudio/imagedrive.h"
#include "cdaudio/nrgimage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>

namespace {

class NrgImageDrive : public cdaudio::CdDrive {
public:
    explicit NrgImageDrive(std::string path) : m_path(std::move(path)) { }

    std::string idText() const override { return cdaudio::imageIdText(m_path); }

    void open() override
    {
        close();
        m_problem = load();
        m_ok = m_problem.kind == CdAudioProblem::None;
        if (!m_ok)
            close();
    }

    void close() override
    {
        m_fd = {};
        m_claim = {};
        m_disc = {};
        m_ok = false;
    }

    DriveProblem problem() const override { return m_problem; }

    bool toc(cdaudio::Toc &out) override
    {
        if (!m_ok)
            return false;
        out = {};
        for (const cdaudio::NrgTrack &t : m_disc.tracks)
            out.tracks.push_back({t.start, t.number, t.data});
        out.leadOut = m_disc.leadOut;
        out.lastSessionStart = m_disc.lastSessionStart;
        return true;
    }

    bool readFrames(int32_t lba, int32_t count, uint8_t *out) override
    {
        return m_ok && cdaudio::readNrgFrames(m_disc, source(), lba, count, out);
    }

    cdaudio::DiscInfo discInfo() const override
    {
        cdaudio::DiscInfo info;
        if (!m_ok)
            return info;
        info.catalogue = m_disc.catalog;
        info.text = m_disc.text;
        for (const cdaudio::NrgTrack &t : m_disc.tracks)
            info.tracks.push_back({t.number, t.isrc, t.preEmphasis, t.text});
        return info;
    }

private:
    cdaudio::NrgSource source() const
    {
        const int fd = m_fd.get();
        return [fd](uint64_t offset, size_t bytes, uint8_t *to) {
            return offset <= static_cast<uint64_t>(std::numeric_limits<off_t>::max())
                && cdaudio::readAll(fd, static_cast<off_t>(offset), to, bytes);
        };
    }

    DriveProblem load()
    {
        // Not blocking: a named pipe in the image's place must not hang the program.
        m_fd = cdaudio::UniqueFd(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (m_fd.get() < 0 || ::fstat(m_fd.get(), &st) != 0)
            return cdaudio::openProblem(m_path, m_path, errno, false);
        if (const int32_t kind = cdaudio::notAFile(st)) {
            DriveProblem p;
            p.kind = kind;
            p.source = p.file = m_path;
            return p;
        }
        ::flock(m_fd.get(), LOCK_SH | LOCK_NB);
        m_claim = cdaudio::ImageFileClaim(st.st_dev, st.st_ino);
        return cdaudio::parseNrg(m_path, static_cast<uint64_t>(st.st_size), source(), m_disc);
    }

    std::string m_path;
    bool m_ok = false;
    DriveProblem m_problem;
    cdaudio::UniqueFd m_fd;
    cdaudio::ImageFileClaim m_claim;
    cdaudio::NrgDisc m_disc;
};

} // namespace

namespace cdaudio {

std::unique_ptr<CdDrive> makeNrgImageDrive(const std::string &path)
{
    return std::make_unique<NrgImageDrive>(path);
}

} // namespace cdaudio
