#include "cdaudio/paranoiasession.h"

#include "cdaudio/cdaudio.h"
#include "cdaudio/observer.h"

#include <cdio/cdio.h>
#include <cdio/mmc.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// What paranoia said about the request being read. Its callback carries no
// context of its own; reads run on one thread, one request at a time, so the
// request under way is the one meant.
struct RequestWatch {
    bool skipped = false;
};

RequestWatch *s_watch = nullptr;

void watchRead(long, paranoia_cb_mode_t mode)
{
    if (!s_watch)
        return;
    switch (mode) {
    case PARANOIA_CB_SKIP:
        // Paranoia gave up on verifying and grafted in whatever it had, or
        // zeros. It tells where the graft starts but not how far it runs,
        // so the whole request is suspect.
        s_watch->skipped = true;
        break;
    default:
        // Reads, verification, and jitter or scratch repairs that paranoia
        // proved against a second read: the frames stay trusted. A read
        // error is among them: paranoia reads the frames again, and either
        // proves them or gives up on them, which is a skip.
        break;
    }
}

// Paranoia hands samples back in the machine's byte order; requests carry
// them as on the disc.
void putLittleEndian(const int16_t *samples, uint8_t *out)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, samples, CDIO_CD_FRAMESIZE_RAW);
    } else {
        for (int i = 0; i < CD_FRAMEWORDS; ++i) {
            const auto v = static_cast<uint16_t>(samples[i]);
            out[2 * i] = static_cast<uint8_t>(v);
            out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

uint32_t crc32(const uint8_t *data, size_t size)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::atomic<bool> s_interrupt{false};

// The session of each drive paranoia reads through; its drive routines get
// only the drive.
std::vector<std::pair<cdrom_drive_t *, cdaudio::ParanoiaSession *>> &sessions()
{
    static std::vector<std::pair<cdrom_drive_t *, cdaudio::ParanoiaSession *>> all;
    return all;
}

long readAudio(cdrom_drive_t *d, void *p, lsn_t begin, long sectors)
{
    for (auto &[drive, session] : sessions())
        if (drive == d)
            return session->readDrive(p, begin, sectors);
    errno = EBADF;
    return -1;
}

int noCddaSwitch(cdrom_drive_t *, int)
{
    // Drives reached through libcdio read audio without being switched.
    return 0;
}

int setSpeed(cdrom_drive_t *d, int speed)
{
    return cdio_set_speed(d->p_cdio, speed);
}

// The table as paranoia keeps it, from libcdio's. audio_last_sector and
// cd_extra are left as they are: the session sets them.
int readToc(cdrom_drive_t *d)
{
    const track_t tracks = cdio_get_num_tracks(d->p_cdio);
    const track_t first = cdio_get_first_track_num(d->p_cdio);
    if (tracks == CDIO_INVALID_TRACK || first == CDIO_INVALID_TRACK || tracks == 0 || tracks >= MAXTRK)
        return 0;
    for (track_t i = 0; i < tracks; ++i) {
        d->disc_toc[i].bTrack = static_cast<unsigned char>(first + i);
        d->disc_toc[i].dwStartSector = std::max<lsn_t>(0, cdio_get_track_lsn(d->p_cdio, static_cast<track_t>(first + i)));
    }
    d->disc_toc[tracks].bTrack = static_cast<unsigned char>(first + tracks);
    d->disc_toc[tracks].dwStartSector = cdio_get_track_lsn(d->p_cdio, CDIO_CDROM_LEADOUT_TRACK);
    for (track_t i = 1; i <= tracks; ++i)
        if (d->disc_toc[i].dwStartSector <= d->disc_toc[i - 1].dwStartSector)
            return 0;
    return tracks;
}

} // namespace

namespace cdaudio {

ParanoiaSession::ParanoiaSession(CdIo_t *cdio, int32_t audioEnd) : m_cdio(cdio), m_audioEnd(audioEnd)
{
    m_drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!m_drive)
        return;
    cdio_cddap_verbose_set(m_drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);

    // Opened here rather than by cdio_cddap_open, with our own routines.
    m_drive->nsectors = 25; // the most a read of libcdio's Linux driver takes
    m_drive->enable_cdda = noCddaSwitch;
    m_drive->set_speed = setSpeed;
    m_drive->read_toc = readToc;
    m_drive->read_audio = readAudio;
    // Audio from libcdio is always little-endian, as on the disc. Left
    // unknown, paranoia guesses the order from the music and may swap every
    // sample of a disc whose audio misleads its guess.
    m_drive->bigendianp = 0;
    m_drive->tracks = static_cast<track_t>(readToc(m_drive));
    if (m_drive->tracks < 1) {
        cdio_cddap_close_no_free_cdio(m_drive);
        m_drive = nullptr;
        return;
    }
    const lsn_t leadOut = m_drive->disc_toc[m_drive->tracks].dwStartSector;
    if (m_audioEnd > m_drive->disc_toc[0].dwStartSector && m_audioEnd < leadOut) {
        m_drive->cd_extra = 1;
        m_drive->audio_last_sector = m_audioEnd - 1;
    } else {
        m_drive->cd_extra = 0;
        m_drive->audio_last_sector = CDIO_INVALID_LSN;
        m_audioEnd = leadOut;
    }
    m_drive->opened = 1;
    m_drive->error_retry = 1;
    sessions().emplace_back(m_drive, this);

    restart();
}

void ParanoiaSession::restart()
{
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    m_next = -1;
    m_paranoia = cdio_paranoia_init(m_drive);
    if (!m_paranoia)
        return;
    // Full verification with jitter and scratch repair; without NEVERSKIP,
    // paranoia gives up on a frame after the retries that read() allows,
    // and the callback tells read() that it did.
    cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
}

ParanoiaSession::~ParanoiaSession()
{
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    auto &all = sessions();
    all.erase(std::remove_if(all.begin(), all.end(), [this](const auto &s) { return s.second == this; }), all.end());
    if (m_drive)
        cdio_cddap_close_no_free_cdio(m_drive);
}

bool ParanoiaSession::discGone(CdIo_t *cdio)
{
    cdio_mmc_request_sense_t *sense = nullptr;
    const int bytes = mmc_last_cmd_sense(cdio, &sense);
    // Sense key NOT READY with MEDIUM NOT PRESENT (tray closed or open).
    const bool gone = bytes >= 14 && sense && sense->sense_key == 0x02 && sense->asc == 0x3A;
    std::free(sense);
    return gone;
}

long ParanoiaSession::readDrive(void *to, int32_t begin, long sectors)
{
    // Paranoia leaves its read loop only on ENOMEDIUM, whatever else fails;
    // that is how a request is made to end.
    auto refuse = [] {
        errno = ENOMEDIUM;
        return -1L;
    };
    if (s_interrupt.load(std::memory_order_relaxed))
        m_interrupted = m_stopped = true;
    if (m_stopped || sectors <= 0)
        return refuse();
    // Past a frame that failed beyond the frames this request needs,
    // nothing is read again for it: paranoia takes the frames as unread.
    if (begin >= m_fence)
        return 0;
    sectors = std::min<long>(sectors, m_fence - begin);
    auto *out = static_cast<uint8_t *>(to);
    if (m_readsLeft >= sectors) {
        m_readsLeft -= sectors;
        if (cdio_read_audio_sectors(m_cdio, out, begin, static_cast<uint32_t>(sectors)) == DRIVER_OP_SUCCESS)
            return sectors;
        if (discGone(m_cdio)) {
            m_gone = m_stopped = true;
            return refuse();
        }
    }
    // The frames before the one that failed are good; paranoia reads the
    // rest again.
    long good = 0;
    while (good < sectors) {
        if (m_readsLeft < 1) {
            m_stopped = true;
            break;
        }
        --m_readsLeft;
        const int32_t frame = begin + static_cast<int32_t>(good);
        if (cdio_read_audio_sectors(m_cdio, out + good * CDIO_CD_FRAMESIZE_RAW, frame, 1) != DRIVER_OP_SUCCESS) {
            if (discGone(m_cdio))
                m_gone = m_stopped = true;
            else if (frame >= m_windowEnd)
                m_fence = std::min(m_fence, frame);
            else if (++m_failures[frame] >= FailuresPerFrame || ++m_failed >= FailuresPerRequest)
                m_stopped = true;
            break;
        }
        ++good;
    }
    if (good == 0 && m_stopped)
        return refuse();
    return good;
}

bool ParanoiaSession::seek(int32_t lba)
{
    m_next = -1;
    if (cdio_paranoia_seek(m_paranoia, lba, SEEK_SET) == -1)
        return false;
    m_next = lba;
    m_fresh = true;
    return true;
}

int32_t ParanoiaSession::readOnce(int32_t count, uint8_t *out)
{
    const int cache = cdio_paranoia_cachemodel_size(m_paranoia, -1);
    m_interrupted = false;
    m_readsLeft = static_cast<long>(FrameReadsPerFrame) * count + static_cast<long>(CacheFills) * std::max(cache, 0);
    m_stopped = false;

    RequestWatch watch;
    s_watch = &watch;
    bool ended = false;
    for (int32_t f = 0; f < count && !watch.skipped; ++f) {
        errno = 0;
        const int16_t *samples = cdio_paranoia_read_limited(m_paranoia, watchRead, RetriesPerFrame);
        if (!samples) {
            ended = true; // out of reads, the disc left, or the drive closed under us
            break;
        }
        putLittleEndian(samples, out + f * CDIO_CD_FRAMESIZE_RAW);
        ++m_next;
    }
    s_watch = nullptr;

    if (ended || watch.skipped) {
        // Paranoia keeps what it grafted in its verified store; the next
        // request starts afresh from the disc, even one that follows.
        m_next = -1;
        if (m_gone)
            return CdAudioError::DiscRemoved;
        // Out of retries or of reads, the frames could not be proven.
        return m_interrupted ? CdAudioError::Interrupted : CdAudioError::Unverified;
    }
    return CdAudioError::None;
}

int32_t ParanoiaSession::audioRunEnd(int32_t lba) const
{
    // Paranoia reads no further than the next data track, or the end of
    // the audio.
    const track_t last = cdio_get_last_track_num(m_cdio);
    track_t t = cdio_get_track(m_cdio, lba);
    if (t == CDIO_INVALID_TRACK || last == CDIO_INVALID_TRACK)
        return m_audioEnd;
    for (++t; t <= last; ++t)
        if (cdio_get_track_format(m_cdio, t) != TRACK_FORMAT_AUDIO)
            return std::min<int32_t>(m_audioEnd, cdio_get_track_lsn(m_cdio, t));
    return m_audioEnd;
}

bool ParanoiaSession::atRisk(int32_t lba, int32_t count) const
{
    return m_fresh || lba + count >= audioRunEnd(lba);
}

int32_t ParanoiaSession::read(int32_t lba, int32_t count, uint8_t *out)
{
    if (!m_paranoia)
        return CdAudioError::ReadFailed;
    if (m_gone)
        return CdAudioError::DiscRemoved;
    // Failures count over the whole request, its readings together, and
    // only those of the frames that paranoia needs for it: up to its own
    // and the overlap it verifies them with. The frames it reads ahead are
    // tried once; they are tried again when their own request comes.
    m_failures.clear();
    m_failed = 0;
    m_windowEnd = lba + count + Overlap;
    m_fence = INT32_MAX;
    if (lba != m_next) {
        // Counted for the requests that make it; the readings that confirm
        // a request start afresh by themselves.
        if (Observer *o = observer())
            o->seeking(lba);
        if (!seek(lba))
            return CdAudioError::ReadFailed;
    }
    if (!atRisk(lba, count)) {
        const int32_t result = readOnce(count, out);
        m_fresh = false;
        return result;
    }

    // Read from a fresh start each time, until a reading agrees with one
    // before it; the last one is kept, so the verified store paranoia goes
    // on from is the audio handed back. A fresh start is a new paranoia:
    // one that has only been moved keeps the reads it made before and
    // would match the new reading against them.
    std::vector<uint32_t> sums;
    for (int reading = 0; reading < Readings; ++reading) {
        if (reading > 0) {
            restart();
            if (!m_paranoia || !seek(lba))
                return CdAudioError::ReadFailed;
        }
        const int32_t result = readOnce(count, out);
        if (result != CdAudioError::None)
            return result;
        const uint32_t sum = crc32(out, static_cast<size_t>(count) * CDIO_CD_FRAMESIZE_RAW);
        if (std::find(sums.begin(), sums.end(), sum) != sums.end()) {
            m_fresh = false;
            return CdAudioError::None;
        }
        sums.push_back(sum);
    }
    m_next = -1;
    return CdAudioError::Unverified;
}

} // namespace cdaudio

void SetReadInterrupt(bool on)
{
    s_interrupt.store(on, std::memory_order_relaxed);
}
