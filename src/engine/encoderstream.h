// One stream of the MP3 encoder library for one track, ended on every way
// out of the ripper: a stream started and never closed would hold its slot
// in the encoder's table for the rest of the run. Internal to the engine.
#pragma once

#include "mp3enc/mp3enc.h"

#include <cstdint>
#include <memory>

class EncoderStreamHandle {
public:
    // Starts the stream; an encoder that refuses raises the report with its
    // result code as the number, source "Lame" and LameErrorText's message.
    // An output size of nothing is refused as too small a buffer, since the
    // encoder would write past it.
    explicit EncoderStreamHandle(const EncoderSettings &settings);
    ~EncoderStreamHandle();
    EncoderStreamHandle(const EncoderStreamHandle &) = delete;
    EncoderStreamHandle &operator=(const EncoderStreamHandle &) = delete;

    // The output block, of the size the encoder asked for, zero-filled;
    // every call writes into it from its start.
    const uint8_t *output() const { return m_output.get(); }
    // One frame (1176 sample values); the bytes it put into the output block.
    int32_t encodeFrame(const uint8_t *frame);
    // The stream's last bytes, once; 0 when it was finished before.
    int32_t finish();
    void releaseOutput() { m_output.reset(); }

private:
    EncoderStream m_stream = 0;
    std::unique_ptr<uint8_t[]> m_output;
    bool m_finished = false;
};
