// Audio for the checksum tests: random sample pairs from a seed, and words
// laid out as the disc holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> randomAudio(size_t pairs, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(pairs * 4);
    for (auto &b : bytes)
        b = uint8_t(rng());
    return bytes;
}

inline std::vector<uint8_t> bytesOf(const std::vector<uint32_t> &words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes[i * 4 + b] = uint8_t(words[i] >> (8 * b));
    return bytes;
}
