#include "lookup/answer.h"

namespace {

constexpr size_t headerBytes = 13;
constexpr size_t trackBytes = 9;

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

ParsedAnswer malformed(std::string problem)
{
    ParsedAnswer a;
    a.problem = std::move(problem);
    return a;
}

} // namespace

ParsedAnswer parseAnswer(const uint8_t *data, size_t size)
{
    if (size == 0)
        return malformed("the answer is empty");
    ParsedAnswer answer;
    size_t at = 0;
    while (at < size) {
        const std::string which = "pressing " + std::to_string(answer.pressings.size() + 1);
        if (size - at < headerBytes)
            return malformed(which + " is cut short in its header");
        const size_t count = data[at];
        if (count == 0)
            return malformed(which + " lists no tracks");
        if ((size - at - headerBytes) / trackBytes < count)
            return malformed(which + " is cut short in its tracks");
        Pressing p;
        p.id1 = le32(data + at + 1);
        p.id2 = le32(data + at + 5);
        p.freedb = le32(data + at + 9);
        at += headerBytes;
        p.tracks.resize(count);
        for (PressingTrack &t : p.tracks) {
            t.confidence = data[at];
            t.checksum = le32(data + at + 1);
            t.frame450 = le32(data + at + 5);
            at += trackBytes;
        }
        answer.pressings.push_back(std::move(p));
    }
    return answer;
}
