// The MusicBrainz lookup: asks the web service for the releases of a disc
// ID over Qt Network, asynchronously and within a time limit. It sends the
// disc ID and nothing else of the disc or the user, with the User-Agent
// that the service asks clients to send (name, version and a contact).
//
// The request: <address>/ws/2/discid/<id>?inc=recordings+artist-credits+isrcs&fmt=json
//
// Settings (store of "My own Program", group "Startup options"):
//   "musicbrainz.lookups"  "off" turns the lookup off; anything else, or no
//                          value, leaves it on;
//   "musicbrainz.address"  the service's address, by default the real one.
// The environment wins over the store: TAVREL_LOOKUPS=off turns every
// lookup off and TAVREL_MUSICBRAINZ_URL gives the address. With the lookup
// off nothing leaves the machine.
#pragma once

#include "lookup/webfetch.h"
#include "musicbrainz/release.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

inline constexpr const char *defaultMusicBrainzAddress = "https://musicbrainz.org";

struct MusicBrainzSettings {
    bool enabled = true;
    QString address = QString::fromLatin1(defaultMusicBrainzAddress);
    int timeLimitMs = 10000; // from the request to the whole answer
};

// The settings as the store and the environment give them.
MusicBrainzSettings musicBrainzSettings();

QUrl musicBrainzUrl(const QString &address, const QString &discId);

// "Tavrel/<version> ( <contact> )", as the service asks.
QByteArray musicBrainzUserAgent();

struct MusicBrainzAnswer {
    enum class Status {
        Found,      // releases holds at least one release
        NotFound,   // the service knows the disc ID not (404), or none of its releases fits the disc
        NotReached, // reason says why: off, no connection, time limit, an HTTP error
        Malformed,  // the answer could not be read; reason says how
    };
    Status status = Status::NotReached;
    QString reason;
    std::vector<Release> releases;
};

// One lookup at a time; start() again after finished() for the next disc.
// Requests of all lookups keep a second apart, as the service asks; the
// time limit runs from the request.
// finished() comes once for each start(), always from the event loop, never
// from inside start(). Destroying the lookup aborts a request still
// running, without finished().
class MusicBrainzLookup : public QObject {
    Q_OBJECT
public:
    explicit MusicBrainzLookup(const MusicBrainzSettings &settings, QObject *parent = nullptr);
    ~MusicBrainzLookup() override;

    // trackCount: the disc's audio tracks, which a release must have.
    void start(const QString &discId, int trackCount);
    bool running() const { return m_running; }

signals:
    void finished(const MusicBrainzAnswer &answer);

private:
    void finish(MusicBrainzAnswer answer);
    void fetched(const FetchResult &result);

    MusicBrainzSettings m_settings;
    WebFetch *m_fetch = nullptr;
    QString m_discId;
    int m_trackCount = 0;
    bool m_running = false;
};
