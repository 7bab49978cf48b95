#include "engine/encoderstream.h"

#include "cdaudio/cdaudio.h"
#include "common/checked.h"
#include "common/errorreport.h"
#include "engine/modgeneral.h"

namespace {

constexpr uint32_t sampleValuesPerFrame = FrameBytes / 2; // 16-bit values of one frame

// The encoder's byte count, before it is used as a length of our own.
int32_t outputBytes(uint32_t count)
{
    return checkedNarrow(static_cast<int64_t>(count));
}

ErrorReport refusal(uint32_t result)
{
    const auto code = static_cast<int32_t>(result);
    return ErrorReport(code, "Lame", LameErrorText(code).toStdString());
}

} // namespace

EncoderStreamHandle::EncoderStreamHandle(const EncoderSettings &settings)
{
    uint32_t samplesPerCall = 0;
    uint32_t outputBlockSize = 0;
    const uint32_t result = beInitStream(&settings, &samplesPerCall, &outputBlockSize, &m_stream);
    if (result != EncoderResult::Ok)
        throw refusal(result);
    try {
        const int32_t outputSize = outputBytes(outputBlockSize);
        if (outputSize <= 0)
            throw refusal(EncoderResult::BufferTooSmall);
        m_output.reset(new uint8_t[static_cast<std::size_t>(outputSize)]());
    } catch (...) {
        beCloseStream(m_stream);
        throw;
    }
}

EncoderStreamHandle::~EncoderStreamHandle()
{
    beCloseStream(m_stream);
}

int32_t EncoderStreamHandle::encodeFrame(const uint8_t *frame)
{
    uint32_t count = 0;
    beEncodeChunk(m_stream, sampleValuesPerFrame, reinterpret_cast<const int16_t *>(frame), m_output.get(), &count);
    return outputBytes(count);
}

int32_t EncoderStreamHandle::finish()
{
    if (m_finished)
        return 0;
    m_finished = true;
    uint32_t count = 0;
    beDeinitStream(m_stream, m_output.get(), &count);
    return outputBytes(count);
}
