// Fuzz target of the Nero image reader: any bytes as an image file. What
// the parser accepts must describe a disc that the reader can read within
// the file; what it refuses must say why.
#include "cdaudio/nrgimage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// A finding names the broken promise by its line.
#define require(ok)                                                        \
    do {                                                                   \
        if (!(ok)) {                                                       \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #ok); \
            std::abort();                                                  \
        }                                                                  \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const cdaudio::NrgSource read = [data, size](uint64_t offset, size_t n, uint8_t *to) {
        if (offset > size || n > size - offset)
            return false;
        if (n)
            std::memcpy(to, data + offset, n);
        return true;
    };
    cdaudio::NrgDisc disc;
    const DriveProblem p = cdaudio::parseNrg("fuzz.nrg", size, read, disc);
    if (p.kind != CdAudioProblem::None) {
        require(p.source == "fuzz.nrg" && p.file == "fuzz.nrg");
        require(p.kind != CdAudioProblem::ImageDamaged || !p.detail.empty());
        require(disc.tracks.empty() && disc.extents.empty());
        return 0;
    }

    require(!disc.tracks.empty() && disc.tracks.size() <= 99);
    for (size_t k = 0; k < disc.tracks.size(); ++k) {
        require(disc.tracks[k].number == k + 1);
        require(disc.tracks[k].start >= 0 && disc.tracks[k].start < disc.leadOut);
        require(k == 0 || disc.tracks[k].start > disc.tracks[k - 1].start);
    }
    int64_t end = 0;
    for (const cdaudio::NrgExtent &x : disc.extents) {
        require(x.discStart >= end && x.frames > 0);
        require(x.offset <= size && uint64_t(x.frames) * x.sectorBytes <= size - x.offset);
        end = x.discStart + x.frames;
    }
    require(end == disc.leadOut);

    // Every frame that the file holds, and the first of every gap, in
    // requests of the largest size; gaps can be long, and are silence.
    std::vector<uint8_t> buffer(26 * FrameBytes);
    int64_t gapStart = 0;
    for (const cdaudio::NrgExtent &x : disc.extents) {
        if (x.discStart > gapStart) {
            require(cdaudio::readNrgFrames(disc, read, static_cast<int32_t>(gapStart), 1, buffer.data()));
            require(buffer[0] == 0 && buffer[FrameBytes - 1] == 0);
        }
        for (int64_t at = x.discStart; at < x.discStart + x.frames; at += 26) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(26, x.discStart + x.frames - at));
            const bool ok = cdaudio::readNrgFrames(disc, read, static_cast<int32_t>(at), n, buffer.data());
            require(ok || x.sectorBytes < FrameBytes);
        }
        gapStart = x.discStart + x.frames;
    }
    return 0;
}
