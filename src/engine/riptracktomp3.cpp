#include "engine/modgeneral.h"

#include "common/errorreport.h"
#include "engine/encoderstream.h"
#include "engine/forwardinghost.h"
#include "engine/requestencoder.h"
#include "engine/requestcursor.h"
#include "engine/batchstate.h"

#include <QDir>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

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

// The request on the encoding thread while the next one is read. It is
// settled (its audio counted for the checksums and its progress reported)
// once it is written and flushed, so that the window never shows frames
// that are not on disk, and a failure of its file ends the track before a
// report of it.
class RequestInHand {
public:
    RequestInHand(RequestEncoder &encoder, TrackFile &file, RequestCursor &cursor, RipHost &host,
                  const QString &status)
        : m_encoder(encoder), m_file(file), m_cursor(cursor), m_host(host), m_status(status)
    {
    }

    // reportable: Stop was not seen after this request was read.
    void handOver(const AudioReadRequest &block, int32_t frames, int32_t bytes)
    {
        m_block = &block;
        m_bytes = bytes;
        m_reportable = true;
        m_encoder.start(block.FrameData, frames);
    }
    void withholdReport() { m_reportable = false; }
    // The progress report uses the cursor as it stands, so this comes
    // before the cursor counts the request read after it.
    void settle()
    {
        if (!m_block)
            return;
        const AudioReadRequest *block = m_block;
        m_block = nullptr;
        if (!m_encoder.wait())
            fileFailed(m_file);
        batchState().audioWritten(block->FrameData, m_bytes);
        if (m_reportable)
            m_cursor.reportProgress(m_host, m_status);
    }

private:
    RequestEncoder &m_encoder;
    TrackFile &m_file;
    RequestCursor &m_cursor;
    RipHost &m_host;
    const QString &m_status;
    const AudioReadRequest *m_block = nullptr;
    int32_t m_bytes = 0;
    bool m_reportable = false;
};

// The host as the read of the next request sees it: the request in hand is
// settled before the read says anything or lets events run, so that the
// window sees reports and messages in the order of the requests. A failure
// found there waits until the read is over, since a real drive's read runs
// on until its answer; the read's own message then stays unsaid, as the
// track ended before it.
class ReadingHost : public ForwardingHost {
public:
    ReadingHost(RipHost &host, RequestInHand &inHand) : ForwardingHost(host), m_inHand(inHand) { }

    void pumpEvents() override
    {
        settleNow();
        m_host.pumpEvents();
    }
    void showMessage(const QString &text, const QString &title, MessageIcon icon) override
    {
        settleNow();
        if (!m_failure)
            m_host.showMessage(text, title, icon);
    }

    // After the read: a failure of the request in hand, raised now.
    void raiseFailure()
    {
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    void settleNow()
    {
        if (m_failure)
            return;
        try {
            m_inHand.settle();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }

    RequestInHand &m_inHand;
    std::exception_ptr m_failure;
};

} // namespace

// Every failure ends here in the handler at the bottom, which tells the user
// and gives back what the track holds; the batch then goes on. The stream
// is ended on every way out by its handle. The requests are read here and
// encoded, written and flushed on the track's encoding thread, one behind
// the reading.
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings)
{
    std::optional<EncoderStreamHandle> stream;
    std::optional<TrackFile> file;
    std::optional<RunningTrack> track;
    // Ended before the file and the stream it writes.
    std::optional<RequestEncoder> encoder;
    std::unique_ptr<AudioReadRequest> blocks[2];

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

        // Value-initialised, so the blocks start zero-filled; taken once and
        // used in turn: one is read while the other is encoded.
        RequestCursor cursor(startBlock, endBlock);
        for (auto &block : blocks) {
            block = std::make_unique<AudioReadRequest>();
            cursor.prepare(*block);
        }
        encoder.emplace(*stream, *file);

        // A program that ends in the event pump finishes the stream through
        // this, and the ripper never runs again; or it does, and the stream
        // is not finished twice.
        file->setFinisher([&] {
            encoder->discard();
            const int32_t bytes = stream->finish();
            if (bytes > 0 && file->write(stream->output(), bytes))
                file->flush();
        });

        const QString status = QStringLiteral("Recording ") + FileN;
        RequestInHand inHand(*encoder, *file, cursor, host, status);
        ReadingHost readingHost(host, inHand);
        for (int next = 0; !cursor.finished(); next ^= 1) {
            AudioReadRequest &block = *blocks[next];
            const bool read = cursor.readNext(readingHost, block);
            readingHost.raiseFailure();
            if (!read)
                break;
            inHand.settle();
            inHand.handOver(block, cursor.requestFrames(), cursor.requestBytes());
            cursor.advance();
            // Stop is seen only here, after the request that followed it was
            // read; it is still encoded and written in full.
            if (CancelRequested) {
                inHand.withholdReport();
                break;
            }
            host.pumpEvents();
            // Unlike Stop, before the next request: nobody waits for more.
            if (batchState().abandoned())
                break;
        }
        inHand.settle();

        file->setFinisher(nullptr);
        const int32_t last = stream->finish();
        if (last > 0) {
            writeOutput(*file, *stream, last);
            if (!file->flush())
                fileFailed(*file);
        }
        stream->releaseOutput();
        for (auto &block : blocks)
            block.reset();
        if (!file->close())
            fileFailed(*file);
    } catch (const ErrorReport &report) {
        // The track has its one message: whatever the encoding thread
        // still does is not told.
        if (encoder)
            encoder->discard();
        host.showMessage(QString::fromStdString(report.description()), fileProblemTitle(),
                         MessageIcon::Critical);
        for (auto &block : blocks)
            block.reset();
        if (stream)
            stream->releaseOutput();
        if (file) {
            file->flush();
            file->close();
        }
    }
}
