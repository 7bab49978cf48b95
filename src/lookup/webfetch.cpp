#include "lookup/webfetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QTimer>

LookupPlace lookupPlace(const char *offKey, const char *addressKey, const char *addressVariable,
                        const char *defaultAddress)
{
    LookupPlace place;
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    if (store.value(QLatin1String(offKey)).toString().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        place.enabled = false;
    place.address = store.value(QLatin1String(addressKey)).toString();
    if (place.address.isEmpty())
        place.address = QString::fromLatin1(defaultAddress);

    if (qEnvironmentVariable("TAVREL_LOOKUPS").compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        place.enabled = false;
    const QString address = qEnvironmentVariable(addressVariable);
    if (!address.isEmpty())
        place.address = address;
    return place;
}

WebFetch::WebFetch(QObject *parent) : QObject(parent)
{
}

WebFetch::~WebFetch()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void WebFetch::get(QNetworkRequest request, int timeLimitMs, qint64 maxBytes)
{
    m_timedOut = false;
    m_tooLarge = false;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt would name the desktop's languages; a lookup tells nothing of the user.
    request.setRawHeader("Accept-Language", "*");
    m_reply = m_network->get(request);
    auto *limit = new QTimer(m_reply);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    limit->start(timeLimitMs);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this, maxBytes](qint64 received, qint64) {
        if (received > maxBytes && m_reply) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &WebFetch::replyDone);
}

void WebFetch::replyDone()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    FetchResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    if (m_timedOut) {
        result.outcome = FetchResult::Outcome::TimedOut;
    } else if (m_tooLarge) {
        result.outcome = FetchResult::Outcome::TooLarge;
    } else if (result.status != 0 && result.status != 200) {
        result.outcome = FetchResult::Outcome::Answered;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.errorText = reply->errorString();
    } else {
        result.outcome = FetchResult::Outcome::Answered;
        result.status = 200;
        result.body = reply->readAll();
    }
    emit done(result);
}

std::optional<FetchTrouble> fetchTrouble(const FetchResult &result, int timeLimitMs, qint64 maxBytes,
                                         const QString &answerer)
{
    switch (result.outcome) {
    case FetchResult::Outcome::TimedOut:
        return FetchTrouble{QStringLiteral("no answer within %1 s").arg(timeLimitMs / 1000.0)};
    case FetchResult::Outcome::TooLarge:
        return FetchTrouble{QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes), true};
    case FetchResult::Outcome::Failed:
        return FetchTrouble{result.errorText};
    case FetchResult::Outcome::Answered:
        break;
    }
    if (result.status == 200 || result.status == 404)
        return std::nullopt;
    return FetchTrouble{QStringLiteral("%1 answered HTTP %2 %3").arg(answerer).arg(result.status).arg(result.reasonPhrase).trimmed()};
}
