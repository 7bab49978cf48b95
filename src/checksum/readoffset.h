// The drive's read offset: real drives return audio a fixed number of sample
// pairs early or late. With a read offset correction of c, the audio of
// disc sample pair k is what the drive returns as pair k + c; a positive c
// thus takes audio from later on the disc. Frames are cut anew at 588-pair
// boundaries, so a span of corrected frames needs the raw frames around it,
// and sample pairs that would come from before block 0 or from the disc's end
// block onwards are silence, as other rippers make them.
#pragma once

#include <cstdint>

struct FrameSpan {
    int32_t first = 0;
    int32_t count = 0;
};

// The raw frames that the corrected frames of wanted need, within
// [0, discEnd); count 0 when all of them lie beyond the edges.
FrameSpan rawFramesFor(FrameSpan wanted, int32_t correction, int32_t discEnd);

// Writes the wanted frames, corrected, to out (wanted.count x 2352 bytes)
// from raw, which holds the raw frames of rawSpan (rawSpan.count x 2352
// bytes). Pairs outside the disc, or outside rawSpan, are silence; with the
// span rawFramesFor gives, only the former.
void applyReadOffset(const uint8_t *raw, FrameSpan rawSpan, FrameSpan wanted, int32_t correction,
                     int32_t discEnd, uint8_t *out);
