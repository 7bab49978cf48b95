#include "cdaudio/paranoiasession.h"

#include "cdaudio/cdaudio.h"
#include "cdaudio/observer.h"

#include <cdio/cdio.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <bit>
#include <cstdio>
#include <cstring>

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

} // namespace

namespace cdaudio {

ParanoiaSession::ParanoiaSession(CdIo_t *cdio)
{
    m_drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!m_drive)
        return;
    cdio_cddap_verbose_set(m_drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
    // Audio from libcdio is always little-endian, as on the disc. Left
    // unset, paranoia guesses the order from the music and may swap every
    // sample of a disc whose audio misleads its guess.
    m_drive->bigendianp = 0;
    if (cdio_cddap_open(m_drive) != 0) {
        cdio_cddap_close_no_free_cdio(m_drive);
        m_drive = nullptr;
        return;
    }
    m_drive->bigendianp = 0;
    m_paranoia = cdio_paranoia_init(m_drive);
    if (!m_paranoia) {
        cdio_cddap_close_no_free_cdio(m_drive);
        m_drive = nullptr;
        return;
    }
    // Full verification with jitter and scratch repair; without NEVERSKIP,
    // paranoia gives up on a frame after the retries that read() allows,
    // and the callback tells read() that it did.
    cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
}

ParanoiaSession::~ParanoiaSession()
{
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    if (m_drive)
        cdio_cddap_close_no_free_cdio(m_drive);
}

int32_t ParanoiaSession::read(int32_t lba, int32_t count, uint8_t *out)
{
    if (!m_paranoia)
        return CdAudioError::ReadFailed;
    if (lba != m_next) {
        if (Observer *o = observer())
            o->seeking(lba);
        if (cdio_paranoia_seek(m_paranoia, lba, SEEK_SET) == -1) {
            m_next = -1;
            return CdAudioError::ReadFailed;
        }
        m_next = lba;
    }

    RequestWatch watch;
    s_watch = &watch;
    bool gone = false;
    for (int32_t f = 0; f < count && !watch.skipped; ++f) {
        const int16_t *samples = cdio_paranoia_read_limited(m_paranoia, watchRead, RetriesPerFrame);
        if (!samples) {
            gone = true; // the disc left, or the drive closed under us
            break;
        }
        putLittleEndian(samples, out + f * CDIO_CD_FRAMESIZE_RAW);
        ++m_next;
    }
    s_watch = nullptr;

    if (gone || watch.skipped) {
        // Paranoia keeps what it grafted in its verified store; the next
        // request starts afresh from the disc, even one that follows.
        m_next = -1;
        return watch.skipped ? CdAudioError::Unverified : CdAudioError::ReadFailed;
    }
    return CdAudioError::None;
}

} // namespace cdaudio
