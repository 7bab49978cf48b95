// A verifying reader over one open libcdio handle: frames come back only
// when libcdio-paranoia has verified them (or repaired jitter or a scratch
// it could prove), never when it skipped a frame or filled one by a guess.
// One session lives as long as the handle's open state; it seeks only when a
// request does not follow the one before, so a track read in order streams.
// Nothing of either library reaches the terminal. Every seek is told to the
// library's observer, so tests can see that reads in order stream.
#pragma once

#include <cstdint>

typedef struct _CdIo CdIo_t;
struct cdrom_drive_s;
struct cdrom_paranoia_s;

namespace cdaudio {

class ParanoiaSession {
public:
    // Retries per frame before paranoia gives up on verifying it; the
    // figure its own command-line reader uses by default.
    static constexpr int RetriesPerFrame = 20;

    explicit ParanoiaSession(CdIo_t *cdio);
    ~ParanoiaSession();
    ParanoiaSession(const ParanoiaSession &) = delete;
    ParanoiaSession &operator=(const ParanoiaSession &) = delete;

    // count frames from lba on into out, 2352 bytes each, in disc order,
    // little-endian as on the disc. Result: 0, or the library error code
    // for the request (CdAudioError).
    int32_t read(int32_t lba, int32_t count, uint8_t *out);

private:
    cdrom_drive_s *m_drive = nullptr;
    cdrom_paranoia_s *m_paranoia = nullptr;
    int32_t m_next = -1; // the block the next read gives without a seek; -1: seek first
};

} // namespace cdaudio
