#include "checksum/readoffset.h"

#include "checksum/accuraterip.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t pairBytes = 4;

int64_t floorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

FrameSpan rawFramesFor(FrameSpan wanted, int32_t correction, int32_t discEnd)
{
    const int64_t firstPair = int64_t(wanted.first) * samplesPerFrame + correction;
    const int64_t endPair = int64_t(wanted.first + wanted.count) * samplesPerFrame + correction;
    const int64_t first = std::max<int64_t>(0, floorDiv(firstPair, samplesPerFrame));
    const int64_t end = std::min<int64_t>(discEnd, floorDiv(endPair + samplesPerFrame - 1, samplesPerFrame));
    if (wanted.count <= 0 || first >= end)
        return FrameSpan{};
    return FrameSpan{int32_t(first), int32_t(end - first)};
}

void applyReadOffset(const uint8_t *raw, FrameSpan rawSpan, FrameSpan wanted, int32_t correction,
                     int32_t discEnd, uint8_t *out)
{
    const int64_t wantedPairs = int64_t(std::max(0, wanted.count)) * samplesPerFrame;
    std::memset(out, 0, size_t(wantedPairs * pairBytes));
    // The raw pairs that both lie on the disc and are held in raw.
    const int64_t lo = std::max<int64_t>(int64_t(std::max(0, rawSpan.first)) * samplesPerFrame, 0);
    const int64_t hi = std::min<int64_t>(int64_t(rawSpan.first + rawSpan.count),
                                         int64_t(discEnd)) * samplesPerFrame;
    const int64_t from = int64_t(wanted.first) * samplesPerFrame + correction;
    const int64_t copyLo = std::max(from, lo);
    const int64_t copyHi = std::min(from + wantedPairs, hi);
    if (copyLo >= copyHi)
        return;
    const int64_t rawBase = int64_t(rawSpan.first) * samplesPerFrame;
    std::memcpy(out + (copyLo - from) * pairBytes, raw + (copyLo - rawBase) * pairBytes,
                size_t((copyHi - copyLo) * pairBytes));
}
