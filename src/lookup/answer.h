// The AccurateRip database's answer for one disc (a dBAR-....bin file) and
// what it says of each ripped track. Plain C++ without Qt, so that the
// parser can be fuzzed on its own.
//
// The answer is little-endian, one block per pressing, repeated to the end:
// a u8 track count, u32 id1, u32 id2, u32 FreeDB identifier, then for each
// track a u8 confidence (how many rips agree), a u32 checksum (v1 or v2; the
// database does not say which) and a u32 checksum of frame 450 alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PressingTrack {
    uint8_t confidence = 0;
    uint32_t checksum = 0;
    uint32_t frame450 = 0;
};

struct Pressing {
    uint32_t id1 = 0;
    uint32_t id2 = 0;
    uint32_t freedb = 0;
    std::vector<PressingTrack> tracks;
};

// Either every pressing of the answer, or (problem not empty) why the
// answer cannot be read; a malformed answer gives no pressings at all, as
// a cut one could make a track look inaccurate that is not.
struct ParsedAnswer {
    std::vector<Pressing> pressings;
    std::string problem;
};

// Reads exactly size bytes at data, never past them, whatever they hold.
ParsedAnswer parseAnswer(const uint8_t *data, size_t size);
