#include "engine/modgeneral.h"

#include "common/checked.h"
#include "engine/requestcursor.h"
#include "engine/batchstate.h"

#include <memory>

namespace {

// The most frames whose audio a WAV header can state: 913,045.
constexpr int32_t maxWavFrames = clsFileIo::MaxWavDataLength / FrameBytes;

QString tooLongForWavText(const QString &fileName, int32_t frames)
{
    return QStringLiteral("The track for \"%1\" was not ripped: its %2 bytes of audio are more "
                          "than a WAV file can hold (at most 2 GiB, %3 bytes). It can be ripped "
                          "as MP3.")
        .arg(fileName, QString::number(static_cast<int64_t>(frames) * FrameBytes),
             QString::number(clsFileIo::MaxWavDataLength));
}

} // namespace

// No error handler of its own: an error report leaves for the batch, and
// the block and the file are given back on that way out by their owners.
void RipTrackToWav(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock)
{
    CancelRequested = false;
    batchState().clearAbandon();

    // Value-initialised, so the block starts zero-filled; taken once and
    // reused for every request of the track.
    auto block = std::make_unique<AudioReadRequest>();
    RequestCursor cursor(startBlock, endBlock, batchState().readCorrection());
    cursor.prepare(*block);

    if (cursor.total() < 0) {
        host.showMessage(badRangeText(FileN, startBlock, endBlock), fileProblemTitle(),
                         MessageIcon::Critical);
        return;
    }
    // Only an image can hold such a track; no file is made for it.
    if (cursor.total() > maxWavFrames) {
        host.showMessage(tooLongForWavText(FileN, cursor.total()), fileProblemTitle(),
                         MessageIcon::Critical);
        return;
    }

    TrackFile file(FileN, TrackFormat::Wav, trackClaims());
    RunningTrack track(file);
    // Reading a whole track into a file that is not there would look like
    // success, so the track is reported and skipped.
    if (!track.open()) {
        host.showMessage(file.openProblemText(), fileProblemTitle(), MessageIcon::Critical);
        return;
    }
    // A failed write ends the track; the close then says what became of the
    // file, in the track's one message about it.
    bool writing = file.writeWavHeader(checkedMul(cursor.total(), FrameBytes));

    const QString status = QStringLiteral("Recording ") + FileN;
    while (writing && !cursor.finished()) {
        if (!cursor.readNext(host, *block))
            break;
        // Straight from the block: one write per request, no copy.
        writing = file.write(block->FrameData, cursor.requestBytes());
        if (!writing)
            break;
        batchState().countAudio(block->FrameData, cursor.requestBytes());
        cursor.advance();
        cursor.reportProgress(host, status);
        host.pumpEvents();
        // Seen before the next request is asked for: nobody waits for
        // more, and a damaged disc can keep a read busy for seconds.
        if (batchState().abandoned())
            break;
    }

    block.reset();
    if (!file.close())
        host.showMessage(file.problemText(), fileProblemTitle(), MessageIcon::Critical);
}
