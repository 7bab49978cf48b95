#include "engine/modgeneral.h"

#include "common/errorreport.h"
#include "engine/encoderstream.h"
#include "engine/forwardinghost.h"
#include "engine/requestencoder.h"
#include "engine/requestcursor.h"
#include "engine/batchstate.h"
#include "drive/modakrip32.h"

#include <QDir>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// How many requests may wait for the encoder. A disc image reads faster
// than one encoder works, so one request ahead keeps the encoder busy. A
// drive read through paranoia answers in bursts: a long read fills its
// cache, and the requests after it come at once; the queue holds about
// five seconds of audio, so that the encoder catches up while the drive
// reads on.
int queueDepth(int32_t drive)
{
    return DriveReadsTakeTime(drive) ? 16 : 1;
}

// The requests on the encoding threads while the next ones are read, oldest
// first, each in a block of its own. A request is settled (its audio
// counted for the checksums and its progress reported) once it is written
// and flushed, so that the window never shows frames that are not on disk,
// and a failure of its file ends the track before a report of it.
class RequestQueue {
public:
    // depth: the requests that may wait for the encoder while the next one
    // is read.
    RequestQueue(RequestEncoder &encoder, TrackFile &file, RequestCursor &cursor, RipHost &host,
                 QString status, int depth)
        : m_encoder(encoder), m_file(file), m_cursor(cursor), m_host(host), m_status(std::move(status)),
          m_blocks(static_cast<size_t>(depth) + 1), m_depth(depth)
    {
        // Value-initialised, so the blocks start zero-filled; taken once
        // and used in turn for every request of the track.
        for (auto &block : m_blocks) {
            block = std::make_unique<AudioReadRequest>();
            cursor.prepare(*block);
        }
    }

    // The block for the next read: one that no pending request holds.
    AudioReadRequest &freeBlock() { return *m_blocks[m_next % m_blocks.size()]; }
    // The request just read into freeBlock() goes to the encoder, once
    // there is room for it.
    void handOver(int32_t frames, int32_t bytes, int32_t framesDone)
    {
        if (static_cast<int>(m_pending.size()) == m_depth)
            settleOldest();
        const AudioReadRequest &block = freeBlock();
        ++m_next;
        m_pending.push_back({&block, bytes, framesDone, true});
        m_encoder.start(block.FrameData, frames);
    }
    // Stop was seen after the newest request was read.
    void withholdReport() { m_pending.back().reportable = false; }
    // Every request that is through, without waiting.
    void settleThrough()
    {
        while (!m_pending.empty() && m_encoder.oldestThrough())
            settleOldest();
    }
    void settleAll()
    {
        while (!m_pending.empty())
            settleOldest();
    }
    void releaseBlocks()
    {
        for (auto &block : m_blocks)
            block.reset();
    }

private:
    struct Pending {
        const AudioReadRequest *block;
        int32_t bytes;
        int32_t framesDone;
        bool reportable;
    };

    void settleOldest()
    {
        const Pending request = m_pending.front();
        m_pending.pop_front();
        if (!m_encoder.waitOldest())
            fileFailed(m_file);
        batchState().audioWritten(request.block->FrameData, request.bytes);
        if (request.reportable)
            m_cursor.reportProgress(m_host, m_status, request.framesDone);
    }

    RequestEncoder &m_encoder;
    TrackFile &m_file;
    RequestCursor &m_cursor;
    RipHost &m_host;
    QString m_status;
    std::vector<std::unique_ptr<AudioReadRequest>> m_blocks;
    int m_depth;
    size_t m_next = 0;
    std::deque<Pending> m_pending;
};

// The host as the read of the next request sees it: the requests before
// are settled before the read says anything, and those through before it
// lets events run, so that the window sees reports and messages in the
// order of the requests. A failure found there waits until the read is
// over, since a real drive's read runs on until its answer; the read's own
// message then stays unsaid, as the track ended before it.
class ReadingHost : public ForwardingHost {
public:
    ReadingHost(RipHost &host, RequestQueue &queue) : ForwardingHost(host), m_queue(queue) { }

    void pumpEvents() override
    {
        settleNow(false);
        m_host.pumpEvents();
    }
    void showMessage(const QString &text, const QString &title, MessageIcon icon) override
    {
        settleNow(true);
        if (!m_failure)
            m_host.showMessage(text, title, icon);
    }

    // After the read: a failure of a request before it, raised now.
    void raiseFailure()
    {
        if (m_failure)
            std::rethrow_exception(std::exchange(m_failure, nullptr));
    }

private:
    void settleNow(bool all)
    {
        if (m_failure)
            return;
        try {
            if (all)
                m_queue.settleAll();
            else
                m_queue.settleThrough();
        } catch (...) {
            m_failure = std::current_exception();
        }
    }

    RequestQueue &m_queue;
    std::exception_ptr m_failure;
};

} // namespace

// Every failure ends here in the handler at the bottom, which tells the user
// and gives back what the track holds; the batch then goes on. The stream
// is ended on every way out by its handle. The requests are read here and
// encoded, written and flushed on the track's encoding threads behind the
// reading.
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings, const QByteArray &tag)
{
    std::optional<EncoderStreamHandle> stream;
    std::optional<TrackFile> file;
    std::optional<RunningTrack> track;
    // Ended first: before the file and the stream it writes, and the blocks
    // it reads.
    std::optional<RequestCursor> cursor;
    std::optional<RequestQueue> queue;
    std::optional<RequestEncoder> encoder;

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

        const QString status = QStringLiteral("Recording ") + FileN;
        cursor.emplace(startBlock, endBlock, batchState().readCorrection());
        encoder.emplace(*stream, *file);
        queue.emplace(*encoder, *file, *cursor, host, status, queueDepth(CurrentDrive));

        // A program that ends in the event pump finishes the stream through
        // this, once what was read is written, and the ripper never runs
        // again; or it does, and the stream is not finished twice.
        file->setFinisher([&] {
            encoder->waitAll();
            const int32_t bytes = stream->finish();
            if (bytes > 0 && file->write(stream->output(), bytes))
                file->flush();
        });

        ReadingHost readingHost(host, *queue);
        while (!cursor->finished()) {
            const bool read = cursor->readNext(readingHost, queue->freeBlock());
            readingHost.raiseFailure();
            if (!read)
                break;
            queue->handOver(cursor->requestFrames(), cursor->requestBytes(), cursor->framesDone() + cursor->requestFrames());
            cursor->advance();
            // Stop is seen only here, after the request that followed it was
            // read; it is still encoded and written in full.
            if (CancelRequested) {
                queue->withholdReport();
                break;
            }
            queue->settleThrough();
            host.pumpEvents();
            // Unlike Stop, before the next request: nobody waits for more.
            if (batchState().abandoned())
                break;
        }
        queue->settleAll();

        file->setFinisher(nullptr);
        const int32_t last = stream->finish();
        if (last > 0) {
            writeOutput(*file, *stream, last);
            if (!file->flush())
                fileFailed(*file);
        }
        stream->releaseOutput();
        queue->releaseBlocks();
        if (!file->close())
            fileFailed(*file);
    } catch (const ErrorReport &report) {
        // The track has its one message: whatever the encoding thread
        // still does is not told.
        if (encoder)
            encoder->waitAll();
        host.showMessage(QString::fromStdString(report.description()), fileProblemTitle(),
                         MessageIcon::Critical);
        if (queue)
            queue->releaseBlocks();
        if (stream)
            stream->releaseOutput();
        if (file) {
            file->flush();
            file->close();
        }
    }
}
