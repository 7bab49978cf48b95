// The MP3 tracks of a batch in flight: a track is read on the ripper's
// thread, and once its reading is over the batch goes on to read the next
// while the track's own threads (engine/requestencoder.h) encode, write and
// flush what is left of it. Where reading is faster than one encoder (a
// disc image), several tracks encode at once, up to as many as the machine
// has cores; each track is still one stream and one file.
//
// What the window and the batch see keeps the order of the tracks: every
// progress report and message of a track comes before any of the next, and
// only the oldest track in flight (the head) writes its file; the tracks
// behind it encode into memory, within a bound, until it has ended. A
// request's progress is reported once it is on disk, as ever. A track that
// finds the output disk full ends the batch: a later track already begun
// is dropped, and the file it had opened removed, as a batch in turn would
// never have made it.
//
// Everything here runs on the user-interface thread, within the event pump
// of the ripper that reads. Internal to the engine.
#pragma once

#include "engine/requestencoder.h"
#include "engine/riphost.h"
#include "mp3enc/mp3enc.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class Mp3Track;

// How a track of the line ended, for the batch's report of it.
struct Mp3TrackEnd {
    QString lastMessage; // empty when the track had none
    bool dropped = false; // begun after the disk was full, and removed
};

class Mp3Line {
public:
    using Ended = std::function<void(const Mp3TrackEnd &)>;

    Mp3Line();
    // Ends every track in flight.
    ~Mp3Line();
    Mp3Line(const Mp3Line &) = delete;
    Mp3Line &operator=(const Mp3Line &) = delete;

    // Rips the track as RipTrackToMp3 does (modgeneral.h), up to the end
    // of its reading; the rest is done in the line. ended is called once,
    // when the track is over.
    void rip(RipHost &host, const QString &fileName, int32_t startBlock, int32_t endBlock,
             const EncoderSettings &settings, const QByteArray &tag, Ended ended = nullptr);
    // Settles the requests that are through and ends the tracks that are
    // over, oldest first, without waiting.
    void settleThrough();
    // Ends every track, oldest first, waiting for each.
    void finishAll();

private:
    friend class Mp3Track;

    // Ends every track ahead of track, then settles what of track's
    // pending requests is asked for, waiting for them.
    enum class Settle { AheadOnly, Oldest, All };
    void settleUpTo(Mp3Track &track, Settle what);
    // Waits for the head's requests and ends it.
    void endHead();
    bool isHead(const Mp3Track &track) const;
    void endHeadsThatAreOver();

    std::deque<std::unique_ptr<Mp3Track>> m_tracks;
    EncodingBudget m_budget;
};
