// The output file of one track, as the rippers write it: it closes itself
// on every way out of a ripper (an error report included), never claims
// more audio than it holds, removes itself when it holds nothing usable
// after a failure, and words, by file name, why it could not be created or
// written.
#pragma once

#include "output/clsfileio.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include <sys/types.h>

constexpr int32_t wavHeaderBytes = 44;
// How much audio a WAV file takes between two updates of its header while a
// track is written: five seconds.
constexpr int32_t wavRestateBytes = 5 * 176400;

// What a track file holds, which decides what of it is worth keeping when
// writing it fails.
enum class TrackFormat { Wav, Mp3 };

// The output file of one track over a clsFileIo. Results are tested here,
// unlike the writer's other users, so that no failure passes in silence.
// The first failure of writing, flushing or closing is kept for the track's
// one message; after it, a file without usable content (no whole sample
// frame of audio behind a WAV header, no whole MPEG frame) is removed when
// it is closed, and any other stays with what it holds.
class TrackFile {
public:
    // Who else may have a claim on an existing file under the track's
    // name, by its device and inode number.
    enum class Claim { None, ImageFile, EarlierTrack };
    using ClaimCheck = std::function<Claim(dev_t device, ino_t inode)>;

    // claimOf is asked before an existing file is replaced: a data file of
    // the open disc image (where the file system has neither leases nor
    // locks that keep the writer out of it), or the file of an earlier
    // track of the same batch, is left alone and the open refused.
    TrackFile(const QString &fileName, TrackFormat format, ClaimCheck claimOf = {})
        : m_fileName(fileName), m_format(format), m_claimOf(std::move(claimOf))
    {
    }
    // Closes the file when the ripper leaves without doing so, as on an
    // error report.
    ~TrackFile();
    TrackFile(const TrackFile &) = delete;
    TrackFile &operator=(const TrackFile &) = delete;

    bool open();
    // The header of a WAV file states the audio written so far, brought up
    // to date every five seconds of audio, so that it never claims more
    // than the file holds, even in a process that is killed. When the file
    // is closed it is measured: cut to whole sample frames of at most the
    // track's length, its header fitted to what it holds. A whole track
    // thus ends with the header for the whole track.
    bool writeWavHeader(int32_t length);
    bool write(const void *data, int32_t size);
    bool flush();
    // False when writing the file failed at any point, this close included;
    // problemText() then says how and what became of the file.
    bool close();
    bool isOpen() const { return m_open; }
    // Closes the file and removes it, as one the rip should never have
    // made, when its name still leads to it.
    void discard();
    // What must be written before the file is closed from outside the
    // ripper (the encoder's last bytes), run once by finishAndClose().
    void setFinisher(std::function<void()> finish) { m_finish = std::move(finish); }
    // For a program that ends while this file is open: the finisher, then
    // close().
    bool finishAndClose();
    // The device and inode number of the open file.
    std::pair<dev_t, ino_t> identity() const;
    // True when the file could not be created or written for want of room
    // (ENOSPC, EDQUOT): every later track would fail the same way. Its
    // message says so.
    bool outOfRoom() const;

    // Why open() failed. A name that is a link is replaced by the new
    // file; one that is a folder, a pipe, a socket or a device is refused.
    QString openProblemText() const;
    // The track's first failure of writing, flushing or closing, and what
    // became of the file (once it is closed).
    QString problemText() const;

private:
    enum class Failure { None, Write, Flush, Close };
    enum class OpenRefusal { None, EarlierTrack, NotAFile };

    void noteFailure(Failure what);
    bool holdsUsableContent(int64_t size) const;
    void removeIfUnusable();
    void removeIfStillNamed();
    void fitWavHeaderToContents(int32_t claimedBytes);

    QString m_fileName;
    TrackFormat m_format;
    ClaimCheck m_claimOf;
    clsFileIo m_io;
    bool m_open = false;
    int m_openErrno = 0;
    OpenRefusal m_openRefusal = OpenRefusal::None;
    unsigned m_nameKind = 0; // the file type bits of what stands under the name
    Failure m_failure = Failure::None;
    int m_failureErrno = 0;
    bool m_removed = false;
    std::function<void()> m_finish;
    int32_t m_wavClaim = -1; // the data length of the whole track; -1: no header
    int64_t m_wavStated = 0; // what the header in the file states now
    int64_t m_wavWritten = 0; // audio bytes written behind the header
};
