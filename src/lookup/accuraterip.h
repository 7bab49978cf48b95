// The AccurateRip lookup: fetches a disc's entry from the database over
// Qt Network, asynchronously, and says what it holds of the ripped tracks.
//
// The entry of a disc lies at
//   <address>/a/b/c/dBAR-NNN-id1-id2-freedb.bin
// where a, b and c are the last, second-last and third-last hex digits of
// id1 and NNN-... is accurateRipEntry() of the identifiers.
//
// Settings (store of "My own Program", group "Startup options"):
//   "accuraterip.lookups"  "off" turns every lookup off; anything else, or
//                          no value, leaves them on;
//   "accuraterip.address"  the database's address, by default the real one.
// The environment wins over the store: TAVREL_LOOKUPS=off turns lookups off
// and TAVREL_ACCURATERIP_URL gives the address. With lookups off nothing
// leaves the machine.
//
// How a batch uses it: a drive's audio is shifted by its stored read offset
// (lookup/readoffsetstore.h, checksum/readoffset.h); while ripping, each
// track's requests go into a TrackChecksums (checksum/accuraterip.h) and,
// when offsets are to be checked, the track with five frames on either side
// into an OffsetScan (checksum/offsetscan.h). After the batch, the
// identifiers come from the table of contents (discIds(discTocOf(table)),
// lookup/disctoc.h), one lookup fetches the disc's entry, and judgeAnswer()
// turns its answer and the tracks' sums into one TrackResult per track for
// the window and the rip log (riplog/riplog.h).
#pragma once

#include "lookup/answer.h"
#include "lookup/verdict.h"
#include "lookup/webfetch.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

inline constexpr const char *defaultAccurateRipAddress = "http://www.accuraterip.com/accuraterip";

struct LookupSettings {
    bool enabled = true;
    QString address = QString::fromLatin1(defaultAccurateRipAddress);
    int timeLimitMs = 10000; // from the request to the whole answer
};

// The settings as the store and the environment give them.
LookupSettings lookupSettings();

QUrl accurateRipUrl(const QString &address, const DiscIds &ids);

struct LookupAnswer {
    enum class Status {
        Found,         // pressings holds every pressing of the answer
        NotInDatabase, // the database answered 404
        NotReached,    // reason says why: off, no connection, time limit, an HTTP error
        Malformed,     // the answer could not be read; reason says how
    };
    Status status = Status::NotReached;
    QString reason;
    std::vector<Pressing> pressings;
};

// One result per ripped track; a malformed answer makes every track
// "database not reached", with the answer's fault as the reason.
std::vector<TrackResult> judgeAnswer(const LookupAnswer &answer, const DiscIds &ids,
                                     const std::vector<RippedTrack> &tracks);

// One lookup at a time; start() again after finished() for the next disc.
// finished() comes once for each start(), always from the event loop, never
// from inside start(), so the caller can connect after starting as well as
// before. Destroying the lookup aborts a fetch still running, without
// finished().
class AccurateRipLookup : public QObject {
    Q_OBJECT
public:
    explicit AccurateRipLookup(const LookupSettings &settings, QObject *parent = nullptr);
    ~AccurateRipLookup() override;

    void start(const DiscIds &ids);
    bool running() const { return m_running; }

signals:
    void finished(const LookupAnswer &answer);

private:
    void finish(LookupAnswer answer);
    void fetched(const FetchResult &result);

    LookupSettings m_settings;
    WebFetch *m_fetch = nullptr;
    bool m_running = false;
};
