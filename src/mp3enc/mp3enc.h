// The MP3 encoder library: four stream calls over libmp3lame, configured by
// the 331-byte EncoderSettings record. Results are 0 for success or one of
// EncoderResult. Each stream takes 1176 16-bit sample values (one CD frame,
// 588 stereo pairs, left then right) per beEncodeChunk call.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct EncoderSettings {
    uint32_t selector;         // 256: this layout
    uint32_t layoutVersion;    // 1
    uint32_t layoutSize;       // 331: the whole record
    uint32_t sampleRate;       // input, Hz
    uint32_t outputSampleRate; // 0: the encoder chooses
    int32_t channelMode;       // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    uint32_t bitrate;          // kbit/s
    uint8_t reserved28[4];
    int32_t preset;
    uint32_t mpegVersion;      // 1: MPEG-1
    uint32_t psychoModel;
    uint32_t emphasis;
    uint8_t reserved48[32];
    int32_t vbrMethod;         // -1: constant bitrate
    uint8_t reserved84[247];
};
#pragma pack(pop)

static_assert(sizeof(EncoderSettings) == 331);
static_assert(offsetof(EncoderSettings, channelMode) == 20);
static_assert(offsetof(EncoderSettings, bitrate) == 24);
static_assert(offsetof(EncoderSettings, preset) == 32);
static_assert(offsetof(EncoderSettings, mpegVersion) == 36);
static_assert(offsetof(EncoderSettings, emphasis) == 44);
static_assert(offsetof(EncoderSettings, vbrMethod) == 80);

namespace EncoderResult {
constexpr uint32_t Ok = 0;
constexpr uint32_t InvalidFormat = 1;
constexpr uint32_t InvalidFormatParameters = 2;
constexpr uint32_t NoMoreHandles = 3;
constexpr uint32_t InvalidHandle = 4;
constexpr uint32_t BufferTooSmall = 5;
}

using EncoderStream = uint32_t;

uint32_t beInitStream(const EncoderSettings *settings, uint32_t *samplesPerCall,
                      uint32_t *outputBufferSize, EncoderStream *stream);
uint32_t beEncodeChunk(EncoderStream stream, uint32_t sampleCount, const int16_t *samples,
                       uint8_t *output, uint32_t *outputBytes);
uint32_t beDeinitStream(EncoderStream stream, uint8_t *output, uint32_t *outputBytes);
uint32_t beCloseStream(EncoderStream stream);
