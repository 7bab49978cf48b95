#include "mp3enc/mp3enc.h"
#include "mp3enc/lamequality.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace {

constexpr uint32_t LameSelector = 256;
constexpr uint32_t LayoutVersion = 1;
constexpr uint32_t LayoutSize = sizeof(EncoderSettings);
constexpr uint32_t Mpeg1 = 1;
constexpr int32_t ConstantBitrate = -1;

// One CD frame per call: 588 stereo pairs. The input is always interleaved
// stereo; mono output is lame's own downmix of it.
constexpr uint32_t SamplesPerCall = 1176;
constexpr int PairsPerCall = SamplesPerCall / 2;

// lame's documented worst case for one encode call is 1.25 * pairs + 7200
// bytes, and 7200 for the final flush; the block must hold the larger.
constexpr uint32_t FlushBound = 7200;
constexpr uint32_t EncodeBound = (PairsPerCall * 5 + 3) / 4 + 7200;
constexpr uint32_t OutputBufferSize = std::max(EncodeBound, FlushBound);
static_assert(OutputBufferSize == 7935);

constexpr std::array<uint32_t, 14> Mpeg1Layer3Bitrates = {
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<uint32_t, 3> Mpeg1Rates = {32000, 44100, 48000};

struct PresetQuality {
    int32_t preset;
    int quality; // lame: 0 slowest and best .. 9 fastest
};

// Presets choose only how hard lame searches; the bitrate always comes from
// the record. "CD" keeps lame's own default of 3 so the default rip runs at
// the encoder's normal speed.
constexpr std::array<PresetQuality, 10> PresetTable = {{
    {0, 3},     // Normal (also: nothing chosen)
    {1, 7},     // Low
    {2, 2},     // High
    {3, 5},     // Voice
    {1000, 7},  // Phone
    {6000, 5},  // Radio
    {7000, 4},  // Tape
    {8000, 3},  // Hifi
    {9000, 3},  // CD
    {10000, 2}, // Studio
}};
constexpr int DefaultQuality = 3;

template <typename Range, typename T>
bool contains(const Range &range, T value)
{
    return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

} // namespace

int lameQualityForPreset(int32_t preset)
{
    for (const PresetQuality &entry : PresetTable)
        if (entry.preset == preset)
            return entry.quality;
    return DefaultQuality;
}

namespace {

// Handles carry the slot number in the low byte (1-based, so 0 is never a
// handle) and a use count above it, so a closed handle stays invalid after
// its slot has been taken again.
constexpr uint32_t MaxStreams = 16;

struct Slot {
    lame_t lame = nullptr;
    uint32_t generation = 0;
    bool flushed = false;
};

std::mutex tableMutex;
std::array<Slot, MaxStreams> table;

EncoderStream makeHandle(uint32_t index, uint32_t generation)
{
    return (generation << 8) | (index + 1);
}

Slot *findSlot(EncoderStream stream)
{
    const uint32_t index = (stream & 0xff) - 1;
    if (index >= MaxStreams)
        return nullptr;
    Slot &slot = table[index];
    if (!slot.lame || makeHandle(index, slot.generation) != stream)
        return nullptr;
    return &slot;
}

uint32_t checkSettings(const EncoderSettings &s)
{
    if (s.selector != LameSelector || s.layoutVersion != LayoutVersion
        || s.layoutSize != LayoutSize)
        return EncoderResult::InvalidFormat;
    if (s.mpegVersion != Mpeg1 || !contains(Mpeg1Layer3Bitrates, s.bitrate)
        || !contains(Mpeg1Rates, s.sampleRate)
        || (s.outputSampleRate != 0 && !contains(Mpeg1Rates, s.outputSampleRate))
        || s.channelMode < 0 || s.channelMode > 3)
        return EncoderResult::InvalidFormatParameters;
    // lame has one psychoacoustic model, so only the default can be honoured.
    if (s.psychoModel != 0)
        return EncoderResult::InvalidFormatParameters;
    // 0 none, 1 50/15 µs, 3 CCITT J.17; 2 is reserved by the MPEG header.
    if (s.emphasis > 3 || s.emphasis == 2)
        return EncoderResult::InvalidFormatParameters;
    // Variable bitrate needs its tag frame rewritten at the end, which these
    // calls give no way to do, so only constant bitrate is offered.
    if (s.vbrMethod != ConstantBitrate)
        return EncoderResult::InvalidFormatParameters;
    return EncoderResult::Ok;
}

MPEG_mode lameMode(int32_t channelMode)
{
    switch (channelMode) {
    case 0: return STEREO;
    case 1: return JOINT_STEREO;
    case 2: return DUAL_CHANNEL;
    default: return MONO;
    }
}

lame_t configure(const EncoderSettings &s)
{
    lame_t lame = lame_init();
    if (!lame)
        return nullptr;
    const int outRate = static_cast<int>(s.outputSampleRate ? s.outputSampleRate : s.sampleRate);
    // Left to itself lame drops the output rate at low bitrates; the record's
    // "encoder chooses" means the input's own rate.
    bool ok = lame_set_num_channels(lame, 2) == 0
        && lame_set_in_samplerate(lame, static_cast<int>(s.sampleRate)) == 0
        && lame_set_out_samplerate(lame, outRate) == 0
        && lame_set_mode(lame, lameMode(s.channelMode)) == 0
        && lame_set_VBR(lame, vbr_off) == 0
        && lame_set_brate(lame, static_cast<int>(s.bitrate)) == 0
        && lame_set_quality(lame, lameQualityForPreset(s.preset)) == 0
        && lame_set_emphasis(lame, static_cast<int>(s.emphasis)) == 0
        && lame_set_bWriteVbrTag(lame, 0) == 0;
    lame_set_write_id3tag_automatic(lame, 0);
    ok = ok && lame_init_params(lame) >= 0 && lame_get_version(lame) == 1
        && lame_get_out_samplerate(lame) == outRate && lame_get_brate(lame) == static_cast<int>(s.bitrate);
    if (!ok) {
        lame_close(lame);
        return nullptr;
    }
    return lame;
}

uint32_t lameFailure(int code)
{
    return code == -1 ? EncoderResult::BufferTooSmall : EncoderResult::InvalidFormatParameters;
}

} // namespace

uint32_t beInitStream(const EncoderSettings *settings, uint32_t *samplesPerCall,
                      uint32_t *outputBufferSize, EncoderStream *stream)
{
    if (!settings)
        return EncoderResult::InvalidFormat;
    if (const uint32_t refused = checkSettings(*settings))
        return refused;
    if (!samplesPerCall || !outputBufferSize || !stream)
        return EncoderResult::InvalidFormatParameters;

    std::lock_guard lock(tableMutex);
    const auto free = std::find_if(table.begin(), table.end(),
                                   [](const Slot &slot) { return !slot.lame; });
    if (free == table.end())
        return EncoderResult::NoMoreHandles;
    lame_t lame = configure(*settings);
    if (!lame)
        return EncoderResult::InvalidFormatParameters;

    free->lame = lame;
    free->generation = (free->generation + 1) & 0xffffff;
    free->flushed = false;
    *samplesPerCall = SamplesPerCall;
    *outputBufferSize = OutputBufferSize;
    *stream = makeHandle(static_cast<uint32_t>(free - table.begin()), free->generation);
    return EncoderResult::Ok;
}

uint32_t beEncodeChunk(EncoderStream stream, uint32_t sampleCount, const int16_t *samples,
                       uint8_t *output, uint32_t *outputBytes)
{
    if (outputBytes)
        *outputBytes = 0;
    lame_t lame;
    {
        std::lock_guard lock(tableMutex);
        Slot *slot = findSlot(stream);
        if (!slot || slot->flushed)
            return EncoderResult::InvalidHandle;
        lame = slot->lame;
    }
    if (!outputBytes || !output || (sampleCount && !samples) || sampleCount % 2)
        return EncoderResult::InvalidFormatParameters;
    // The output block is sized for one call's worth; more could overrun it.
    if (sampleCount > SamplesPerCall)
        return EncoderResult::BufferTooSmall;
    if (sampleCount == 0)
        return EncoderResult::Ok;

    // lame reads the samples only; its signature merely lacks the const.
    const int written = lame_encode_buffer_interleaved(
        lame, const_cast<short *>(samples), static_cast<int>(sampleCount / 2), output,
        static_cast<int>(OutputBufferSize));
    if (written < 0)
        return lameFailure(written);
    *outputBytes = static_cast<uint32_t>(written);
    return EncoderResult::Ok;
}

uint32_t beDeinitStream(EncoderStream stream, uint8_t *output, uint32_t *outputBytes)
{
    if (outputBytes)
        *outputBytes = 0;
    lame_t lame;
    {
        std::lock_guard lock(tableMutex);
        Slot *slot = findSlot(stream);
        if (!slot || slot->flushed)
            return EncoderResult::InvalidHandle;
        if (!output || !outputBytes)
            return EncoderResult::InvalidFormatParameters;
        // A second flush would start lame's stream anew; the audio is done.
        slot->flushed = true;
        lame = slot->lame;
    }
    const int written = lame_encode_flush(lame, output, static_cast<int>(OutputBufferSize));
    if (written < 0)
        return lameFailure(written);
    *outputBytes = static_cast<uint32_t>(written);
    return EncoderResult::Ok;
}

uint32_t beCloseStream(EncoderStream stream)
{
    lame_t lame;
    {
        std::lock_guard lock(tableMutex);
        Slot *slot = findSlot(stream);
        if (!slot)
            return EncoderResult::InvalidHandle;
        lame = slot->lame;
        slot->lame = nullptr;
    }
    lame_close(lame);
    return EncoderResult::Ok;
}
