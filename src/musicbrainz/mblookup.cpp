#include "musicbrainz/mblookup.h"

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>
#include <QUrlQuery>

namespace {

// A release list with every recording of a box set runs to a few hundred
// kilobytes; anything far larger is not the service's.
constexpr qint64 maxAnswerBytes = 8 << 20;

} // namespace

MusicBrainzSettings musicBrainzSettings()
{
    MusicBrainzSettings s;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    if (store.value(QStringLiteral("musicbrainz.lookups")).toString().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        s.enabled = false;
    const QString stored = store.value(QStringLiteral("musicbrainz.address")).toString();
    if (!stored.isEmpty())
        s.address = stored;

    if (qEnvironmentVariable("TAVREL_LOOKUPS").compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        s.enabled = false;
    const QString address = qEnvironmentVariable("TAVREL_MUSICBRAINZ_URL");
    if (!address.isEmpty())
        s.address = address;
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

MusicBrainzLookup::~MusicBrainzLookup()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void MusicBrainzLookup::start(const QString &discId, int trackCount)
{
    if (m_running)
        return;
    m_running = true;
    m_timedOut = false;
    m_tooLarge = false;
    m_discId = discId;
    m_trackCount = trackCount;
    if (!m_settings.enabled) {
        MusicBrainzAnswer off;
        off.reason = QStringLiteral("lookups are turned off");
        QMetaObject::invokeMethod(this, [this, off] { finish(off); }, Qt::QueuedConnection);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(musicBrainzUrl(m_settings.address, discId));
    request.setHeader(QNetworkRequest::UserAgentHeader, musicBrainzUserAgent());
    request.setRawHeader("Accept", "application/json");
    // The service moves nothing; another host's answer would not be its own.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_network->get(request);
    auto *limit = new QTimer(m_reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    limit->start(m_settings.timeLimitMs);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        if (received > maxAnswerBytes && m_reply) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &MusicBrainzLookup::replyDone);
}

void MusicBrainzLookup::replyDone()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    MusicBrainzAnswer answer;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_timedOut) {
        answer.reason = QStringLiteral("no answer within %1 s").arg(m_settings.timeLimitMs / 1000.0);
    } else if (m_tooLarge) {
        answer.status = MusicBrainzAnswer::Status::Malformed;
        answer.reason = QStringLiteral("the answer is larger than %1 bytes").arg(maxAnswerBytes);
    } else if (status == 404) {
        answer.status = MusicBrainzAnswer::Status::NotFound;
    } else if (status != 0 && status != 200) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.reason = QStringLiteral("the service answered HTTP %1 %2").arg(status).arg(phrase).trimmed();
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.reason = reply->errorString();
    } else {
        ParsedReleases parsed = parseDiscIdAnswer(reply->readAll(), m_discId, m_trackCount);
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
