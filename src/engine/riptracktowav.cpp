#include "engine/modgeneral.h"

#include "common/checked.h"
#include "engine/trackio.h"

#include <cstring>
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
    AbandonRequested = false;

    // Value-initialised, so the block starts zero-filled; taken once and
    // reused for every request of the track.
    auto block = std::make_unique<AudioReadRequest>();
    RequestHeader header;
    std::memcpy(block.get(), &header, sizeof header);

    const int32_t total = checkedSub(endBlock, startBlock);
    int32_t left = total;
    int32_t current = startBlock;
    int32_t requestSize = MaxRequestFrames;

    if (total < 0) {
        host.showMessage(badRangeText(FileN, startBlock, endBlock), fileProblemTitle(),
                         MessageIcon::Critical);
        return;
    }
    // Only an image can hold such a track; no file is made for it.
    if (total > maxWavFrames) {
        host.showMessage(tooLongForWavText(FileN, total), fileProblemTitle(),
                         MessageIcon::Critical);
        return;
    }
    const int32_t claimedBytes = checkedMul(total, FrameBytes);

    TrackFile file(FileN, TrackFormat::Wav);
    // Reading a whole track into a file that is not there would look like
    // success, so the track is reported and skipped.
    if (!file.open()) {
        host.showMessage(file.openProblemText(), fileProblemTitle(), MessageIcon::Critical);
        return;
    }
    // A failed write ends the track; the close then says what became of the
    // file, in the track's one message about it.
    bool writing = file.writeWavHeader(claimedBytes);

    const QString status = QStringLiteral("Recording ") + FileN;
    while (writing && left != 0) {
        if (!readNextRequest(host, *block, header, current, left, requestSize))
            break;
        // Straight from the block: one write per request, no copy.
        writing = file.write(block->FrameData, checkedMul(requestSize, FrameBytes));
        if (!writing)
            break;
        current = checkedAdd(current, requestSize);
        left = checkedSub(left, requestSize);
        host.ChangeProgress(status, static_cast<float>(checkedSub(total, left)),
                            static_cast<float>(total));
        host.pumpEvents();
        // Seen before the next request is asked for: nobody waits for
        // more, and a damaged disc can keep a read busy for seconds.
        if (AbandonRequested)
            break;
    }

    block.reset();
    if (!file.close())
        host.showMessage(file.problemText(), fileProblemTitle(), MessageIcon::Critical);
}
