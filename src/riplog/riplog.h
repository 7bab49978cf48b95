// The rip log: one plain UTF-8 text per batch, written beside the track
// files, that says what was ripped from where and how sure it is that each
// track came off the disc exactly. It names the program, the drive or the
// image, the read offset, the table of contents with the disc identifiers,
// then for each track its file, range, CRC-32, AccurateRip sums and result,
// how it was read when not through verification alone, and the read
// problems met, then a summary line. Its last line is
//   SHA-256: <64 lower-case hex digits>
// the SHA-256 of every byte above that line, so that a log changed
// afterwards can be told from the one the program wrote.
#pragma once

#include "checksum/accuraterip.h"
#include "checksum/discid.h"
#include "lookup/verdict.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

struct RipLogTrack {
    enum class Outcome { Ripped, Failed, Stopped };

    int number = 0; // the track's number on the disc
    QString file;
    int32_t startBlock = 0;
    int32_t endBlock = 0; // exclusive
    Outcome outcome = Outcome::Ripped;
    QString problem; // Failed: why
    TrackSums sums;
    TrackResult result;
    int retries = 0;          // reads tried again
    int repairedFrames = 0;   // frames that verification had to repair
    int unverifiedFrames = 0; // frames it could not verify
    // How its audio was read. Verified: through verification, as every
    // track of a disc image or of a disc the database does not know. Once:
    // once at the drive's full speed without verification, kept as its sums
    // match the database (onceConfidence: the matching entry's). Once-
    // Unchecked: so, and cut short before it could be checked. AgainNoMatch,
    // AgainReadFailed: read again with verification after that reading did
    // not match, or failed.
    enum class Reading { Verified, Once, OnceUnchecked, AgainNoMatch, AgainReadFailed };
    Reading reading = Reading::Verified;
    int onceConfidence = 0;
};

struct RipLog {
    QString version;
    QString source;        // the drive's identification text, or the image's path
    bool image = false;    // source is a disc image
    int32_t readOffset = 0; // in sample pairs, as applied
    // False where the reader repairs frames without counting them (a real
    // drive's verifying reader): the log then says so beside each track.
    bool repairsCounted = true;
    DiscToc toc;
    QDateTime time; // when the batch started
    std::vector<RipLogTrack> tracks;
};

// A track's result in the log's words: how it ended, and for a track
// ripped whole what the database says of it.
QString trackResultText(const RipLogTrack &track, int32_t readOffset);

// How the track's audio was read, in the log's words; empty for a track
// read through verification alone, of which the log says nothing more.
QString trackReadingText(const RipLogTrack &track);

// The whole log, its hash line included.
QByteArray ripLogText(const RipLog &log);

// True when the last line is a hash line that fits everything above it.
bool ripLogIntact(const QByteArray &text);

// "Tavrel <FreeDB id> <yyyy-MM-dd hh.mm.ss>.log": the disc and the time,
// without characters that file systems refuse.
QString ripLogFileName(const RipLog &log);

// Writes the log into folder under ripLogFileName(); an existing file of
// that name is never overwritten. False with problem set when it fails.
// path, when given, gets the file's path.
bool writeRipLog(const QString &folder, const RipLog &log, QString *problem, QString *path = nullptr);
