#include "lookup/accuraterip.h"

#include <QByteArray>
#include <QMetaObject>
#include <QNetworkRequest>

namespace {

// A real entry holds a few dozen pressings of at most 99 tracks; anything
// far larger is not the database's.
constexpr qint64 maxAnswerBytes = 1 << 20;

} // namespace

LookupSettings lookupSettings()
{
    const LookupPlace place = lookupPlace("accuraterip.lookups", "accuraterip.address", "TAVREL_ACCURATERIP_URL",
                                          defaultAccurateRipAddress);
    LookupSettings s;
    s.enabled = place.enabled;
    s.address = place.address;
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

AccurateRipLookup::~AccurateRipLookup() = default;

void AccurateRipLookup::start(const DiscIds &ids)
{
    if (m_running)
        return;
    m_running = true;
    if (!m_settings.enabled) {
        LookupAnswer off;
        off.reason = QStringLiteral("lookups are turned off");
        QMetaObject::invokeMethod(this, [this, off] { finish(off); }, Qt::QueuedConnection);
        return;
    }
    if (!m_fetch) {
        m_fetch = new WebFetch(this);
        connect(m_fetch, &WebFetch::done, this, &AccurateRipLookup::fetched);
    }
    m_fetch->get(QNetworkRequest(accurateRipUrl(m_settings.address, ids)), m_settings.timeLimitMs, maxAnswerBytes);
}

void AccurateRipLookup::fetched(const FetchResult &result)
{
    LookupAnswer answer;
    const auto trouble = fetchTrouble(result, m_settings.timeLimitMs, maxAnswerBytes, QStringLiteral("the database"));
    if (trouble) {
        answer.status = trouble->malformed ? LookupAnswer::Status::Malformed : LookupAnswer::Status::NotReached;
        answer.reason = trouble->reason;
    } else if (result.status == 404) {
        answer.status = LookupAnswer::Status::NotInDatabase;
    } else {
        const QByteArray &body = result.body;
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
