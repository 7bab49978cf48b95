#include "engine/modgeneral.h"

#include "common/errorreport.h"
#include "engine/encoderstream.h"
#include "engine/requestcursor.h"
#include "engine/batchstate.h"

#include <QDir>

#include <memory>
#include <optional>

namespace {

// The track's file failed: closed first, so that the message can say what
// became of it.
[[noreturn]] void fileFailed(TrackFile &file)
{
    file.close();
    throw ErrorReport(ErrorNumber::PathFileAccess, programSource, file.problemText().toStdString());
}

void writeOutput(TrackFile &file, const EncoderStreamHandle &stream, int32_t bytes)
{
    if (bytes > 0 && !file.write(stream.output(), bytes))
        fileFailed(file);
}

} // namespace

// Every failure ends here in the handler at the bottom, which tells the user
// and gives back what the track holds; the batch then goes on. The stream
// is ended on every way out by its handle.
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings, const QByteArray &tag)
{
    std::optional<EncoderStreamHandle> stream;
    std::optional<TrackFile> file;
    std::optional<RunningTrack> track;
    std::unique_ptr<AudioReadRequest> block;

    try {
        // The encoder's own folder on the other platform; a folder that is
        // gone changes nothing here, since every output path is whole.
        QDir::setCurrent(host.programFolder());
        CancelRequested = false;
        batchState().clearAbandon();

        if (endBlock < startBlock)
            throw ErrorReport(ErrorNumber::SubscriptOutOfRange, programSource,
                              badRangeText(FileN, startBlock, endBlock).toStdString());

        stream.emplace(settings);

        file.emplace(FileN, TrackFormat::Mp3, trackClaims());
        track.emplace(*file);
        // Encoding a whole track into a file that is not there would look
        // like success, so the track is reported and skipped.
        if (!track->open())
            throw ErrorReport(ErrorNumber::PathFileAccess, programSource,
                              file->openProblemText().toStdString());
        if (!tag.isEmpty() && !file->write(tag.constData(), static_cast<int32_t>(tag.size())))
            fileFailed(*file);

        // Value-initialised, so the block starts zero-filled; taken once and
        // reused for every request of the track.
        block = std::make_unique<AudioReadRequest>();
        RequestCursor cursor(startBlock, endBlock, batchState().readCorrection());
        cursor.prepare(*block);

        // A program that ends in the event pump finishes the stream through
        // this, and the ripper never runs again; or it does, and the stream
        // is not finished twice.
        file->setFinisher([&] {
            const int32_t bytes = stream->finish();
            if (bytes > 0 && file->write(stream->output(), bytes))
                file->flush();
        });

        const QString status = QStringLiteral("Recording ") + FileN;
        while (!cursor.finished()) {
            if (!cursor.readNext(host, *block))
                break;
            for (int32_t k = 0; k < cursor.requestFrames(); ++k)
                writeOutput(*file, *stream, stream->encodeFrame(block->FrameData + k * FrameBytes));
            if (!file->flush())
                fileFailed(*file);
            batchState().audioWritten(block->FrameData, cursor.requestBytes());
            cursor.advance();
            // Stop is seen only here, after the request that followed it was
            // read, encoded and written in full.
            if (CancelRequested)
                break;
            cursor.reportProgress(host, status);
            host.pumpEvents();
            // Unlike Stop, before the next request: nobody waits for more.
            if (batchState().abandoned())
                break;
        }

        file->setFinisher(nullptr);
        const int32_t last = stream->finish();
        if (last > 0) {
            writeOutput(*file, *stream, last);
            if (!file->flush())
                fileFailed(*file);
        }
        stream->releaseOutput();
        block.reset();
        if (!file->close())
            fileFailed(*file);
    } catch (const ErrorReport &report) {
        host.showMessage(QString::fromStdString(report.description()), fileProblemTitle(),
                         MessageIcon::Critical);
        block.reset();
        if (stream)
            stream->releaseOutput();
        if (file) {
            file->flush();
            file->close();
        }
    }
}
