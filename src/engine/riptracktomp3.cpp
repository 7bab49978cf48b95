#include "engine/modgeneral.h"

#include "common/errorreport.h"
#include "engine/batchstate.h"
#include "engine/encoderstream.h"
#include "engine/forwardinghost.h"
#include "engine/mp3line.h"
#include "engine/requestcursor.h"
#include "engine/requestencoder.h"
#include "drive/modakrip32.h"

#include <QDir>

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sched.h>

namespace {

// The track's file failed: closed first, so that the message can say what
// became of it.
[[noreturn]] void fileFailed(TrackFile &file)
{
    file.close();
    throw ErrorReport(ErrorNumber::PathFileAccess, programSource, file.problemText().toStdString());
}

// How many of a drive's requests may wait for the encoder. A drive read
// through paranoia answers in bursts: a long read fills its cache, and the
// requests after it come at once; the queue holds about twenty seconds of
// audio, so that the encoder catches up while the drive reads on.
constexpr int driveQueueDepth = 64;
// What a disc image's tracks may have read ahead of their encoders
// together: about twelve minutes of audio, whatever the disc's length.
constexpr int64_t imageReadAhead = 128 * 1024 * 1024;

bool readsTakeTime()
{
    return DriveReadsTakeTime(CurrentDrive);
}

// The tracks that may be in flight at once: one reading and one ending
// for a drive, which reads slower than one encoder; for a disc image, one
// encoding on each core the program may run on.
size_t tracksInFlight()
{
    if (readsTakeTime())
        return 2;
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return static_cast<size_t>(std::clamp(cores, 1, 8));
}

} // namespace

// One MP3 track of the line: its stream, file, requests and threads, from
// Start's view of it until the file is closed.
class Mp3Track {
public:
    Mp3Track(Mp3Line &line, RipHost &host, const QString &fileName, Mp3Line::Ended ended)
        : m_line(line), m_host(host, *this), m_fileName(fileName), m_ended(std::move(ended))
    {
    }
    Mp3Track(const Mp3Track &) = delete;
    Mp3Track &operator=(const Mp3Track &) = delete;

    // Opens the file and reads the track; every failure ends in the
    // handler, which tells the user and gives back what the track holds.
    void read(int32_t startBlock, int32_t endBlock, const EncoderSettings &settings, const QByteArray &tag);
    // The head settles what is through and ends once it is over, without
    // waiting; true when it has ended.
    bool settleThrough();
    void settleOldest();
    void settle(bool all);
    // The tracks ahead have ended: the file is this track's to write.
    void becomeHead();
    // A track ahead found the disk full: nothing more reaches the file.
    void drop();
    bool over() const { return m_over; }

private:
    struct Pending {
        int32_t framesDone;
        bool reportable;
    };

    // The host as the track sees it: its last message is kept for the
    // batch's report. While the track reads, the tracks ahead and the
    // track's own requests before are settled first, so that the window
    // sees reports and messages in order; a failure found while a read is
    // under way waits until the read is over, since a real drive's read
    // runs on until its answer; the read's own message then stays unsaid.
    class TrackHost : public ForwardingHost {
    public:
        TrackHost(RipHost &host, Mp3Track &track) : ForwardingHost(host), m_track(track) { }

        void pumpEvents() override
        {
            if (m_track.m_reading)
                m_track.m_line.settleThrough();
            m_host.pumpEvents();
        }
        void showMessage(const QString &text, const QString &title, MessageIcon icon) override
        {
            if (m_track.m_reading)
                m_track.m_line.settleUpTo(m_track, Mp3Line::Settle::All);
            if (m_track.m_failure)
                return;
            lastMessage = text;
            m_host.showMessage(text, title, icon);
        }

        QString lastMessage;

    private:
        Mp3Track &m_track;
    };

    void handOver(const AudioReadRequest &block);
    void waitForRoom();
    void raiseFailure();
    // A failure while settling: raised where the track reads, or handled
    // at once when its reading is over.
    void failed(std::exception_ptr failure);
    void fail(const ErrorReport &report);
    void finish();
    void end(bool dropped);
    bool writeTag();

    Mp3Line &m_line;
    TrackHost m_host;
    QString m_fileName;
    Mp3Line::Ended m_ended;
    QString m_status;
    QByteArray m_tag; // not yet written: the file waits for the tracks ahead
    bool m_fromDrive = false; // a real drive's, whose reads take time
    bool m_reading = false;
    bool m_over = false;
    bool m_dropped = false;
    std::exception_ptr m_failure;
    std::deque<Pending> m_pending;

    std::optional<EncoderStreamHandle> m_stream;
    std::optional<TrackFile> m_file;
    std::optional<RunningTrack> m_running;
    std::optional<RequestCursor> m_cursor;
    // Ended first: before the file and the stream it writes.
    std::optional<RequestEncoder> m_encoder;
};

void Mp3Track::read(int32_t startBlock, int32_t endBlock, const EncoderSettings &settings, const QByteArray &tag)
{
    m_reading = true;
    m_fromDrive = readsTakeTime();
    try {
        // The encoder's own folder on the other platform; a folder that is
        // gone changes nothing here, since every output path is whole.
        QDir::setCurrent(m_host.programFolder());
        CancelRequested = false;
        batchState().clearAbandon();

        if (endBlock < startBlock)
            throw ErrorReport(ErrorNumber::SubscriptOutOfRange, programSource,
                              badRangeText(m_fileName, startBlock, endBlock).toStdString());

        m_stream.emplace(settings);

        m_file.emplace(m_fileName, TrackFormat::Mp3, trackClaims());
        m_running.emplace(*m_file);
        // Encoding a whole track into a file that is not there would look
        // like success, so the track is reported and skipped.
        if (!m_running->open())
            throw ErrorReport(ErrorNumber::PathFileAccess, programSource,
                              m_file->openProblemText().toStdString());
        m_tag = tag;
        // Behind other tracks the file waits, its tag too: a track ahead
        // may yet find the disk full, and this one then never begins.
        if (m_line.isHead(*this) && !writeTag())
            fileFailed(*m_file);

        m_status = QStringLiteral("Recording ") + m_fileName;
        m_cursor.emplace(startBlock, endBlock, batchState().readCorrection());
        m_encoder.emplace(*m_stream, *m_file, m_fromDrive ? nullptr : &m_line.m_budget, m_line.isHead(*this));

        // A program that ends in the event pump finishes the stream through
        // this, once what was read is written, and the ripper never runs
        // again; or it does, and the stream is not finished twice.
        m_file->setFinisher([this] {
            if (!writeTag())
                return;
            m_encoder->waitAll();
            const int32_t bytes = m_stream->finish();
            if (bytes > 0 && m_file->write(m_stream->output(), bytes))
                m_file->flush();
        });

        // Value-initialised, so it starts zero-filled; each request's frames
        // are copied out of it for the encoder.
        auto block = std::make_unique<AudioReadRequest>();
        m_cursor->prepare(*block);
        while (!m_cursor->finished()) {
            const bool read = m_cursor->readNext(m_host, *block);
            raiseFailure();
            if (!read)
                break;
            waitForRoom();
            if (m_dropped)
                break;
            handOver(*block);
            m_cursor->advance();
            // Stop is seen only here, after the request that followed it was
            // read; it is still encoded and written in full.
            if (CancelRequested) {
                m_pending.back().reportable = false;
                break;
            }
            m_line.settleThrough();
            raiseFailure();
            m_host.pumpEvents();
            raiseFailure();
            // Unlike Stop, before the next request: nobody waits for more.
            if (batchState().abandoned())
                break;
            // A track ahead found the disk full: the batch ends, and this
            // track should never have begun.
            if (m_dropped)
                break;
        }
        m_reading = false;
    } catch (const ErrorReport &report) {
        m_reading = false;
        m_failure = nullptr;
        m_line.settleUpTo(*this, Mp3Line::Settle::AheadOnly);
        fail(report);
    }
}

void Mp3Track::handOver(const AudioReadRequest &block)
{
    const int32_t frames = m_cursor->requestFrames();
    const int32_t bytes = m_cursor->requestBytes();
    // The checksums count the audio as it is read, in the order of the
    // disc; the track's outcome says whether all of it reached the file.
    batchState().countAudio(block.FrameData, bytes);
    m_pending.push_back({m_cursor->framesDone() + frames, true});
    m_encoder->start(std::vector<uint8_t>(block.FrameData, block.FrameData + bytes), frames);
}

// A drive's track keeps at most a queue of requests ahead of its file. A
// disc image's track, at its head, waits for its first request to reach
// the disk before it reads ahead, so that a file that cannot be written
// costs no more than a request of reading; after that, and for the tracks
// behind the head, whose files cannot be tried yet, reading ahead is held
// to the line's budget.
void Mp3Track::waitForRoom()
{
    if (m_fromDrive) {
        while (!m_failure && !m_dropped && static_cast<int>(m_pending.size()) >= driveQueueDepth)
            m_line.settleUpTo(*this, Mp3Line::Settle::Oldest);
    } else {
        while (!m_failure && !m_dropped && !m_pending.empty() && m_line.isHead(*this) && !m_encoder->anyOnDisk())
            m_line.settleUpTo(*this, Mp3Line::Settle::Oldest);
        while (!m_failure && !m_dropped && m_line.m_budget.waiting() >= imageReadAhead) {
            m_line.settleThrough();
            m_line.m_budget.waitBelow(imageReadAhead, 5);
        }
    }
    raiseFailure();
}

bool Mp3Track::writeTag()
{
    const QByteArray tag = std::exchange(m_tag, QByteArray());
    return tag.isEmpty() || m_file->write(tag.constData(), static_cast<int32_t>(tag.size()));
}

void Mp3Track::becomeHead()
{
    if (!m_encoder || m_over)
        return;
    if (!writeTag()) {
        m_file->close();
        failed(std::make_exception_ptr(
            ErrorReport(ErrorNumber::PathFileAccess, programSource, m_file->problemText().toStdString())));
        return;
    }
    m_encoder->openGate();
}

void Mp3Track::drop()
{
    if (!m_encoder || m_over)
        return;
    m_dropped = true;
    m_tag.clear();
    // Its requests are never reported.
    m_pending.clear();
    m_encoder->dropWrites();
    m_file->setFinisher(nullptr);
    if (!m_reading && m_pending.empty())
        finish();
}

void Mp3Track::raiseFailure()
{
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

bool Mp3Track::settleThrough()
{
    try {
        while (!m_pending.empty() && !m_failure && m_encoder->oldestThrough())
            settleOldest();
    } catch (...) {
        failed(std::current_exception());
    }
    if (!m_reading && !m_over && m_pending.empty())
        finish();
    return m_over;
}

void Mp3Track::settleOldest()
{
    const Pending request = m_pending.front();
    m_pending.pop_front();
    if (!m_encoder->waitOldest())
        fileFailed(*m_file);
    if (request.reportable)
        m_cursor->reportProgress(m_host, m_status, request.framesDone);
}

// One request, or all of them, waiting for each.
void Mp3Track::settle(bool all)
{
    try {
        while (!m_pending.empty() && !m_failure) {
            settleOldest();
            if (!all)
                break;
        }
    } catch (...) {
        failed(std::current_exception());
    }
}

void Mp3Track::failed(std::exception_ptr failure)
{
    m_pending.clear();
    if (m_reading) {
        if (!m_failure)
            m_failure = failure;
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ErrorReport &report) {
        fail(report);
    }
}

// The handler of every failure: the track has its one message, and
// whatever its threads still do is not told.
void Mp3Track::fail(const ErrorReport &report)
{
    m_pending.clear();
    if (m_encoder)
        m_encoder->waitAll();
    m_host.showMessage(QString::fromStdString(report.description()), fileProblemTitle(), MessageIcon::Critical);
    if (m_stream)
        m_stream->releaseOutput();
    if (m_file) {
        m_file->setFinisher(nullptr);
        m_file->flush();
        m_file->close();
    }
    end(false);
}

// The track's requests are all on disk: the stream's last bytes, and the
// close.
void Mp3Track::finish()
{
    if (m_dropped) {
        m_encoder->waitAll();
        m_file->discard();
        end(true);
        return;
    }
    try {
        m_file->setFinisher(nullptr);
        const int32_t last = m_stream->finish();
        if (last > 0) {
            if (!m_file->write(m_stream->output(), last))
                fileFailed(*m_file);
            if (!m_file->flush())
                fileFailed(*m_file);
        }
        m_stream->releaseOutput();
        if (!m_file->close())
            fileFailed(*m_file);
        end(false);
    } catch (const ErrorReport &report) {
        fail(report);
    }
}

void Mp3Track::end(bool dropped)
{
    if (m_over)
        return;
    m_over = true;
    m_reading = false;
    // The threads end before the file they write: the file's want of room
    // then marks the batch.
    m_encoder.reset();
    m_running.reset();
    if (m_ended)
        m_ended({m_host.lastMessage, dropped});
}

Mp3Line::Mp3Line() = default;

Mp3Line::~Mp3Line()
{
    finishAll();
}

bool Mp3Line::isHead(const Mp3Track &track) const
{
    return !m_tracks.empty() && m_tracks.front().get() == &track;
}

void Mp3Line::endHeadsThatAreOver()
{
    while (!m_tracks.empty() && m_tracks.front()->over()) {
        m_tracks.pop_front();
        if (m_tracks.empty())
            return;
        if (batchState().outOfRoom())
            m_tracks.front()->drop();
        else
            m_tracks.front()->becomeHead();
    }
}

void Mp3Line::endHead()
{
    Mp3Track &head = *m_tracks.front();
    head.settle(true);
    head.settleThrough();
    endHeadsThatAreOver();
}

void Mp3Line::rip(RipHost &host, const QString &fileName, int32_t startBlock, int32_t endBlock,
                  const EncoderSettings &settings, const QByteArray &tag, Ended ended)
{
    settleThrough();
    while (m_tracks.size() >= tracksInFlight())
        endHead();
    // A track of this batch that just ended found the disk full: this one
    // never begins.
    if (batchState().running() && batchState().outOfRoom()) {
        if (ended)
            ended({QString(), true});
        return;
    }
    m_tracks.push_back(std::make_unique<Mp3Track>(*this, host, fileName, std::move(ended)));
    Mp3Track &track = *m_tracks.back();
    track.read(startBlock, endBlock, settings, tag);
    settleThrough();
}

void Mp3Line::settleThrough()
{
    while (!m_tracks.empty()) {
        if (!m_tracks.front()->settleThrough())
            return;
        endHeadsThatAreOver();
    }
}

void Mp3Line::settleUpTo(Mp3Track &track, Settle what)
{
    while (!m_tracks.empty() && m_tracks.front().get() != &track)
        endHead();
    if (what == Settle::All)
        track.settle(true);
    else if (what == Settle::Oldest)
        track.settle(false);
}

void Mp3Line::finishAll()
{
    while (!m_tracks.empty())
        endHead();
}

// Every failure ends in the track's handler, which tells the user and gives
// back what the track holds; the batch then goes on. The requests are read
// here and encoded, written and flushed on the track's threads behind the
// reading; the call returns once the file is closed.
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings, const QByteArray &tag)
{
    Mp3Line line;
    line.rip(host, FileN, startBlock, endBlock, settings, tag);
    line.finishAll();
}
