// The reference side of the reading benchmarks: a disc read straight from
// libcdio, in the rippers' requests of 26 frames, without verification.
#pragma once

#include "cdaudio/cdaudio.h"

#include <cdio/cdio.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Reads frames [0, frames) of the opened source, the whole disc into out
// (frames x 2352 bytes), or, without out, each request over the one
// before; false when it cannot be opened or a read fails.
inline bool readStraight(const char *source, driver_id_t driver, int32_t frames, uint8_t *out = nullptr)
{
    CdIo_t *cdio = cdio_open(source, driver);
    if (!cdio)
        return false;
    std::vector<uint8_t> request(out ? 0 : size_t(MaxRequestFrames) * FrameBytes);
    bool ok = true;
    for (int32_t done = 0; ok && done < frames;) {
        const int32_t n = std::min<int32_t>(MaxRequestFrames, frames - done);
        uint8_t *to = out ? out + size_t(done) * FrameBytes : request.data();
        ok = cdio_read_audio_sectors(cdio, to, done, static_cast<uint32_t>(n)) == DRIVER_OP_SUCCESS;
        done += n;
    }
    cdio_destroy(cdio);
    return ok;
}
