#include "checksum/offsetscan.h"

#include <algorithm>

namespace {

constexpr size_t offsetSteps = 2 * offsetRange; // offsets after the first
constexpr int64_t frame450First = checkFrame * samplesPerFrame;

// Stores the words of a run [first, first + count) that fall in the window
// [from, from + window.size()).
void capture(std::vector<uint32_t> &window, int64_t from, const uint8_t *p, int64_t first, size_t count)
{
    const int64_t lo = std::max(first, from);
    const int64_t hi = std::min(first + int64_t(count), from + int64_t(window.size()));
    for (int64_t i = lo; i < hi; ++i)
        window[size_t(i - from)] = sampleWord(p + (i - first) * 4);
}

// Walks v1 and the plain sum from one offset to the next, steps times:
// lead holds the words leaving at multiplier leadMultiplier, tail those
// arriving at tailMultiplier.
void slide(uint32_t v1, uint32_t plain, uint32_t leadMultiplier, uint32_t tailMultiplier,
           const uint32_t *lead, const uint32_t *tail, size_t steps, uint32_t *out)
{
    out[0] = v1;
    for (size_t i = 0; i < steps; ++i) {
        plain = plain - lead[i] + tail[i];
        v1 = v1 - leadMultiplier * lead[i] + tailMultiplier * tail[i] - plain;
        out[i + 1] = v1;
    }
}

} // namespace

std::vector<uint32_t> slidingV1(const uint32_t *words, size_t count, size_t steps)
{
    std::vector<uint32_t> out(steps + 1);
    if (count == 0)
        return out;
    uint32_t v1 = 0;
    uint32_t plain = 0;
    for (size_t k = 0; k < count; ++k) {
        v1 += uint32_t(k + 1) * words[k];
        plain += words[k];
    }
    slide(v1, plain, 1, uint32_t(count + 1), words, words + count, steps, out.data());
    return out;
}

OffsetScan::OffsetScan(const TrackPlace &place)
{
    const PositionRange counted = countedPositions(place);
    m_a = counted.first - 1;
    m_b = counted.last - 1;
    m_total = std::max<int64_t>(0, place.samples) + 2 * offsetRange;
    if (m_a <= m_b) {
        m_lead.resize(offsetSteps);
        m_tail.resize(offsetSteps);
    }
    if (place.samples >= frame450First + samplesPerFrame)
        m_frame450.resize(samplesPerFrame + offsetSteps);
}

void OffsetScan::add(const void *data, size_t size)
{
    size = size_t(std::min<int64_t>(int64_t(size), (m_total - m_stream.words()) * 4));
    m_stream.add(data, size, [this](const uint8_t *p, int64_t first, size_t count) {
        // Stream index e holds the word at offset -offsetRange of track
        // index e, so the counted words at that offset are e in [a, b].
        if (m_a <= m_b) {
            const int64_t lo = std::max(first, m_a);
            const int64_t hi = std::min(first + int64_t(count), m_b + 1);
            if (lo < hi) {
                addAccurateRipTerms(m_first, p + (lo - first) * 4, size_t(hi - lo), uint32_t(lo + 1));
                for (int64_t i = lo; i < hi; ++i)
                    m_plain += sampleWord(p + (i - first) * 4);
            }
            capture(m_lead, m_a, p, first, count);
            capture(m_tail, m_b + 1, p, first, count);
        }
        if (!m_frame450.empty())
            capture(m_frame450, frame450First, p, first, count);
    });
}

OffsetSums OffsetScan::sums() const
{
    OffsetSums s;
    s.v1.assign(offsetSteps + 1, 0);
    s.complete = m_stream.words() == m_total;
    if (!s.complete) {
        if (!m_frame450.empty())
            s.frame450.assign(offsetSteps + 1, 0);
        return s;
    }
    if (m_a <= m_b)
        slide(m_first.v1, m_plain, uint32_t(m_a + 1), uint32_t(m_b + 2), m_lead.data(), m_tail.data(), offsetSteps,
              s.v1.data());
    if (!m_frame450.empty())
        s.frame450 = slidingV1(m_frame450.data(), samplesPerFrame, offsetSteps);
    return s;
}
