#include "lookup/accuraterip.h"

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

namespace {

// A real entry holds a few dozen pressings of at most 99 tracks; anything
// far larger is not the database's.
constexpr qint64 maxAnswerBytes = 1 << 20;

} // namespace

LookupSettings lookupSettings()
{
    LookupSettings s;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    if (store.value(QStringLiteral("accuraterip.lookups")).toString().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        s.enabled = false;
    const QString stored = store.value(QStringLiteral("accuraterip.address")).toString();
    if (!stored.isEmpty())
        s.address = stored;

    if (qEnvironmentVariable("TAVREL_LOOKUPS").compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        s.enabled = false;
    const QString address = qEnvironmentVariable("TAVREL_ACCURATERIP_URL");
    if (!address.isEmpty())
        s.address = address;
    return s;
}

QUrl accurateRipUrl(const QString &address, const DiscIds &ids)
{
    const QString id1 = QString::asprintf("%08x", ids.id1);
    QString base = address;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + id1[7] + QLatin1Char('/') + id1[6] + QLatin1Char('/') + id1[5]
                + QLatin1String("/dBAR-") + QString::fromStdString(accurateRipEntry(ids)) + QLatin1String(".bin"));
}

std::vector<TrackResult> judgeAnswer(const LookupAnswer &answer, const DiscIds &ids,
                                     const std::vector<RippedTrack> &tracks)
{
    switch (answer.status) {
    case LookupAnswer::Status::Found:
        return judgeTracks(answer.pressings, ids, tracks);
    case LookupAnswer::Status::NotInDatabase:
        return sameForAll(Verdict::NotInDatabase, std::string(), tracks);
    case LookupAnswer::Status::Malformed:
        return sameForAll(Verdict::NotReached, "the database's answer is malformed: " + answer.reason.toStdString(),
                          tracks);
    case LookupAnswer::Status::NotReached:
        break;
    }
    return sameForAll(Verdict::NotReached, answer.reason.toStdString(), tracks);
}

AccurateRipLookup::AccurateRipLookup(const LookupSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

AccurateRipLookup::~AccurateRipLookup()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void AccurateRipLookup::start(const DiscIds &ids)
{
    if (m_running)
        return;
    m_running = true;
    m_timedOut = false;
    m_tooLarge = false;
    if (!m_settings.enabled) {
        LookupAnswer off;
        off.reason = QStringLiteral("lookups are turned off");
        QMetaObject::invokeMethod(this, [this, off] { finish(off); }, Qt::QueuedConnection);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(accurateRipUrl(m_settings.address, ids));
    // Another host's answer would not be the database's.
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
    connect(m_reply, &QNetworkReply::finished, this, &AccurateRipLookup::replyDone);
}

void AccurateRipLookup::replyDone()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    LookupAnswer answer;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_timedOut) {
        answer.reason = QStringLiteral("no answer within %1 s").arg(m_settings.timeLimitMs / 1000.0);
    } else if (m_tooLarge) {
        answer.status = LookupAnswer::Status::Malformed;
        answer.reason = QStringLiteral("the answer is larger than %1 bytes").arg(maxAnswerBytes);
    } else if (status == 404) {
        answer.status = LookupAnswer::Status::NotInDatabase;
    } else if (status != 0 && status != 200) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.reason = QStringLiteral("the database answered HTTP %1 %2").arg(status).arg(phrase).trimmed();
    } else if (reply->error() != QNetworkReply::NoError) {
        answer.reason = reply->errorString();
    } else {
        const QByteArray body = reply->readAll();
        ParsedAnswer parsed = parseAnswer(reinterpret_cast<const uint8_t *>(body.constData()), size_t(body.size()));
        if (parsed.problem.empty()) {
            answer.status = LookupAnswer::Status::Found;
            answer.pressings = std::move(parsed.pressings);
        } else {
            answer.status = LookupAnswer::Status::Malformed;
            answer.reason = QString::fromStdString(parsed.problem);
        }
    }
    finish(std::move(answer));
}

void AccurateRipLookup::finish(LookupAnswer answer)
{
    m_running = false;
    emit finished(answer);
}
