#include "musicbrainz/mblookup.h"

#include <QByteArray>
#include <QMetaObject>
#include <QElapsedTimer>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace {

// A release list with every recording of a box set runs to a few hundred
// kilobytes; anything far larger is not the service's.
constexpr qint64 maxAnswerBytes = 8 << 20;
constexpr qint64 minRequestGapMs = 1000;

} // namespace

MusicBrainzSettings musicBrainzSettings()
{
    const LookupPlace place = lookupPlace("musicbrainz.lookups", "musicbrainz.address", "TAVREL_MUSICBRAINZ_URL",
                                          defaultMusicBrainzAddress);
    MusicBrainzSettings s;
    s.enabled = place.enabled;
    s.address = place.address;
    return s;
}

QUrl musicBrainzUrl(const QString &address, const QString &discId)
{
    QString base = address;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QStringLiteral("/ws/2/discid/") + QString::fromLatin1(QUrl::toPercentEncoding(discId)));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("inc"), QStringLiteral("recordings+artist-credits+isrcs"));
    query.addQueryItem(QStringLiteral("fmt"), QStringLiteral("json"));
    url.setQuery(query);
    return url;
}

QByteArray musicBrainzUserAgent()
{
    return QByteArrayLiteral("Tavrel/" TAVREL_VERSION " ( tavrel@example.org )");
}

MusicBrainzLookup::MusicBrainzLookup(const MusicBrainzSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

MusicBrainzLookup::~MusicBrainzLookup() = default;

void MusicBrainzLookup::start(const QString &discId, int trackCount)
{
    if (m_running)
        return;
    m_running = true;
    m_discId = discId;
    m_trackCount = trackCount;
    if (!m_settings.enabled) {
        MusicBrainzAnswer off;
        off.reason = QStringLiteral("lookups are turned off");
        QMetaObject::invokeMethod(this, [this, off] { finish(off); }, Qt::QueuedConnection);
        return;
    }
    if (!m_fetch) {
        m_fetch = new WebFetch(this);
        connect(m_fetch, &WebFetch::done, this, &MusicBrainzLookup::fetched);
    }
    // The service allows a client one request a second, over every lookup
    // of the program: a user who steps through the drive list waits here.
    static QElapsedTimer lastRequest;
    const qint64 wait = lastRequest.isValid() ? minRequestGapMs - lastRequest.elapsed() : 0;
    auto send = [this] {
        lastRequest.start();
        QNetworkRequest request(musicBrainzUrl(m_settings.address, m_discId));
        request.setHeader(QNetworkRequest::UserAgentHeader, musicBrainzUserAgent());
        request.setRawHeader("Accept", "application/json");
        m_fetch->get(request, m_settings.timeLimitMs, maxAnswerBytes);
    };
    if (wait > 0)
        QTimer::singleShot(static_cast<int>(wait), this, send);
    else
        send();
}

void MusicBrainzLookup::fetched(const FetchResult &result)
{
    MusicBrainzAnswer answer;
    const auto trouble = fetchTrouble(result, m_settings.timeLimitMs, maxAnswerBytes, QStringLiteral("the service"));
    if (trouble) {
        answer.status = trouble->malformed ? MusicBrainzAnswer::Status::Malformed : MusicBrainzAnswer::Status::NotReached;
        answer.reason = trouble->reason;
    } else if (result.status == 404) {
        answer.status = MusicBrainzAnswer::Status::NotFound;
    } else {
        ParsedReleases parsed = parseDiscIdAnswer(result.body, m_discId, m_trackCount);
        if (!parsed.problem.isEmpty()) {
            answer.status = MusicBrainzAnswer::Status::Malformed;
            answer.reason = parsed.problem;
        } else if (parsed.releases.empty()) {
            answer.status = MusicBrainzAnswer::Status::NotFound;
        } else {
            answer.status = MusicBrainzAnswer::Status::Found;
            answer.releases = std::move(parsed.releases);
        }
    }
    finish(std::move(answer));
}

void MusicBrainzLookup::finish(MusicBrainzAnswer answer)
{
    m_running = false;
    emit finished(answer);
}
