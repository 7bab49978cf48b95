// What a batch tells the window when it ends: the disc's table of contents
// and, for each track it took on, where it went and how it came off the
// disc: its checksums over the audio as it was read (before encoding, for
// MP3 too), whether every frame of it was read, whether all of it reached
// the file (its outcome), the retries met, and whether it was read once at
// full speed or through verification.
// From this the window asks the AccurateRip database and writes the rip
// log; the engine itself never waits on the network.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/discid.h"
#include "checksum/offsetscan.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

struct TrackReport {
    enum class Outcome { Ripped, Failed, Stopped };

    int position = 0; // in the track list, from 1
    int number = 0;   // on the disc; 0 for audio hidden before track 1
    int tocIndex = -1; // into the table of contents' tracks; -1 for hidden audio
    QString file;
    int32_t startBlock = 0;
    int32_t endBlock = 0; // exclusive
    // Ripped: every frame was read and written. Stopped: Stop, or a window
    // that went away, ended it early. Failed: problem says why.
    Outcome outcome = Outcome::Failed;
    QString problem;
    TrackSums sums;
    int retries = 0; // read attempts that failed and were made again
    // How the audio in the file was read. Verified: through the verifying
    // reader, as every track of a disc image or of a disc the database does
    // not know. Once: a single reading at the drive's full speed, without
    // verification, kept because every frame was read and its sums match
    // the database (onceConfidence: the confidence of the matching entry).
    // OnceUnchecked: read once that way and cut short by Stop or a close
    // before it could be checked. AgainNoMatch, AgainReadFailed: that
    // single reading did not match the database, or failed or fell short,
    // so the track was read again from its start through the verifying
    // reader.
    enum class Reading { Verified, Once, OnceUnchecked, AgainNoMatch, AgainReadFailed };
    Reading reading = Reading::Verified;
    int onceConfidence = 0;
    // The checksums at every offset within +-offsetRange, when the track and
    // the five frames on either side of it were read.
    OffsetSums offsets;
};

struct BatchReport {
    QDateTime started;
    QString folder;
    bool mp3 = false;
    int32_t readOffset = 0; // the correction applied, in sample pairs
    DiscToc toc;
    std::vector<TrackReport> tracks; // in list order; data tracks and refused names left out
};
