#include "engine/modgeneral.h"

#include "common/checked.h"
#include "common/errorreport.h"
#include "engine/trackio.h"

#include <QDir>

#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr uint32_t samplesPerFrame = FrameBytes / 2; // 16-bit values of one frame

// The encoder's byte count, before it is used as a length of our own.
int32_t outputBytes(uint32_t count)
{
    return checkedNarrow(static_cast<int64_t>(count));
}

} // namespace

// Every failure ends here in the handler at the bottom, which tells the user
// and gives back what the track holds; the batch then goes on.
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings)
{
    std::unique_ptr<AudioReadRequest> block;
    std::unique_ptr<uint8_t[]> output;
    std::optional<TrackFile> file;
    EncoderStream stream = 0;
    bool streamOpen = false;

    try {
        // The encoder's own folder on the other platform; a folder that is
        // gone changes nothing here, since every output path is whole.
        QDir::setCurrent(host.programFolder());
        CancelRequested = false;
        AbandonRequested = false;

        if (endBlock < startBlock)
            throw ErrorReport(ErrorNumber::SubscriptOutOfRange, programSource,
                              badRangeText(FileN, startBlock, endBlock).toStdString());

        uint32_t samplesPerCall = 0;
        uint32_t outputBlockSize = 0;
        const uint32_t result = beInitStream(&settings, &samplesPerCall, &outputBlockSize, &stream);
        if (result != EncoderResult::Ok) {
            const auto code = static_cast<int32_t>(result);
            throw ErrorReport(code, "Lame", LameErrorText(code).toStdString());
        }
        streamOpen = true;

        file.emplace(FileN, TrackFormat::Mp3);
        // Encoding a whole track into a file that is not there would look
        // like success, so the track is reported and skipped.
        if (!file->open())
            throw ErrorReport(ErrorNumber::PathFileAccess, programSource,
                              file->openProblemText().toStdString());

        // Value-initialised, so both blocks start zero-filled; each is
        // taken once and reused for every request of the track.
        block = std::make_unique<AudioReadRequest>();
        RequestHeader header;
        std::memcpy(block.get(), &header, sizeof header);

        const int32_t total = checkedSub(endBlock, startBlock);
        int32_t left = total;
        int32_t current = startBlock;
        int32_t requestSize = MaxRequestFrames;

        // The encoder writes up to the size it reported into this block, so
        // a block of no size at all would be written past its end.
        const int32_t outputSize = outputBytes(outputBlockSize);
        if (outputSize <= 0)
            throw ErrorReport(static_cast<int32_t>(EncoderResult::BufferTooSmall), "Lame",
                              LameErrorText(EncoderResult::BufferTooSmall).toStdString());
        output.reset(new uint8_t[static_cast<std::size_t>(outputSize)]());

        // A failed write or flush ends the track. The file is closed first,
        // so that the message can say what became of it.
        auto fileFailed = [&]() {
            file->close();
            throw ErrorReport(ErrorNumber::PathFileAccess, programSource,
                              file->problemText().toStdString());
        };
        auto writeOutput = [&](uint32_t count) {
            const int32_t n = outputBytes(count);
            if (n > 0 && !file->write(output.get(), n))
                fileFailed();
        };

        // A program that ends in the event pump finishes the stream through
        // this, and the ripper never runs again; or it does, and must not
        // end the stream twice.
        bool finished = false;
        file->setFinisher([&] {
            finished = true;
            uint32_t count = 0;
            beDeinitStream(stream, output.get(), &count);
            const int32_t n = outputBytes(count);
            if (n > 0 && file->write(output.get(), n))
                file->flush();
        });

        const QString status = QStringLiteral("Recording ") + FileN;
        while (left != 0) {
            if (!readNextRequest(host, *block, header, current, left, requestSize))
                break;
            for (int32_t k = 0; k < requestSize; ++k) {
                const uint8_t *frame = block->FrameData + checkedMul(k, FrameBytes);
                uint32_t count = 0;
                beEncodeChunk(stream, samplesPerFrame, reinterpret_cast<const int16_t *>(frame),
                              output.get(), &count);
                writeOutput(count);
            }
            if (!file->flush())
                fileFailed();
            current = checkedAdd(current, requestSize);
            left = checkedSub(left, requestSize);
            // Stop is seen only here, after the request that followed it was
            // read, encoded and written in full.
            if (CancelRequested)
                break;
            host.ChangeProgress(status, static_cast<float>(checkedSub(total, left)),
                                static_cast<float>(total));
            host.pumpEvents();
            // Unlike Stop, before the next request: nobody waits for more.
            if (AbandonRequested)
                break;
        }

        file->setFinisher(nullptr);
        if (!finished) {
            uint32_t count = 0;
            beDeinitStream(stream, output.get(), &count);
            if (outputBytes(count) > 0) {
                writeOutput(count);
                if (!file->flush())
                    fileFailed();
            }
        }
        output.reset();
        block.reset();
        if (!file->close())
            fileFailed();
        file.reset();
        streamOpen = false;
        beCloseStream(stream);
    } catch (const ErrorReport &report) {
        host.showMessage(QString::fromStdString(report.description()), fileProblemTitle(),
                         MessageIcon::Critical);
        block.reset();
        output.reset();
        if (file) {
            file->flush();
            file->close();
        }
        // A stream that was started but never ended would hold its slot in
        // the encoder's table for the rest of the run.
        if (streamOpen)
            beCloseStream(stream);
    }
}
