#include "musicbrainz/release.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>

namespace {

constexpr int maxReleases = 100;
constexpr int maxTracks = 99;
constexpr int maxMedia = 200;
// A name longer than this is no name; it is cut there.
constexpr qsizetype maxText = 1000;

QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().left(maxText) : QString();
}

int number(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    return d >= 1 && d <= 1000000 ? static_cast<int>(d) : 0;
}

QJsonArray list(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isArray() ? v.toArray() : QJsonArray();
}

// The credit as the service spells it out: each name followed by its join
// phrase ("Simon & Garfunkel" is two credits joined by " & ").
QString credit(const QJsonObject &o)
{
    QString out;
    const QJsonArray credits = list(o, "artist-credit");
    for (qsizetype i = 0; i < credits.size() && i < maxTracks; ++i) {
        const QJsonObject c = credits.at(i).toObject();
        out += text(c, "name") + text(c, "joinphrase");
    }
    return out.left(maxText);
}

bool listsDisc(const QJsonObject &medium, const QString &discId)
{
    for (const QJsonValue &d : list(medium, "discs"))
        if (!discId.isEmpty() && text(d.toObject(), "id") == discId)
            return true;
    return false;
}

std::vector<ReleaseTrack> tracksOf(const QJsonObject &medium)
{
    std::vector<ReleaseTrack> tracks;
    const QJsonArray all = list(medium, "tracks");
    for (qsizetype i = 0; i < all.size() && i < maxTracks; ++i) {
        const QJsonObject t = all.at(i).toObject();
        const QJsonObject recording = t.value(QLatin1String("recording")).toObject();
        ReleaseTrack track;
        track.position = number(t, "position");
        if (track.position == 0)
            track.position = static_cast<int>(i) + 1;
        track.title = text(t, "title");
        if (track.title.isEmpty())
            track.title = text(recording, "title");
        track.artist = credit(t);
        if (track.artist.isEmpty())
            track.artist = credit(recording);
        track.recordingId = text(recording, "id");
        const QJsonArray isrcs = list(recording, "isrcs");
        if (!isrcs.isEmpty() && isrcs.at(0).isString())
            track.isrc = isrcs.at(0).toString().left(12);
        tracks.push_back(track);
    }
    return tracks;
}

} // namespace

ParsedReleases parseDiscIdAnswer(const QByteArray &json, const QString &discId, int trackCount)
{
    ParsedReleases parsed;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        parsed.problem = QStringLiteral("it is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        return parsed;
    }
    if (!doc.isObject()) {
        parsed.problem = QStringLiteral("it is no JSON object");
        return parsed;
    }
    const QJsonObject answer = doc.object();
    const QJsonValue releases = answer.value(QLatin1String("releases"));
    if (!releases.isUndefined() && !releases.isArray()) {
        parsed.problem = QStringLiteral("its releases are no list");
        return parsed;
    }
    const QJsonArray all = releases.toArray();
    for (qsizetype r = 0; r < all.size() && static_cast<int>(parsed.releases.size()) < maxReleases; ++r) {
        const QJsonObject o = all.at(r).toObject();
        const QJsonArray media = list(o, "media");
        qsizetype chosen = -1;
        for (qsizetype m = 0; m < media.size() && m < maxMedia && chosen < 0; ++m)
            if (listsDisc(media.at(m).toObject(), discId))
                chosen = m;
        for (qsizetype m = 0; m < media.size() && m < maxMedia && chosen < 0; ++m)
            if (number(media.at(m).toObject(), "track-count") == trackCount)
                chosen = m;
        if (chosen < 0)
            continue;
        const QJsonObject medium = media.at(chosen).toObject();
        Release release;
        release.id = text(o, "id");
        release.title = text(o, "title");
        release.artist = credit(o);
        release.date = text(o, "date");
        release.country = text(o, "country");
        release.discNumber = number(medium, "position");
        if (release.discNumber == 0)
            release.discNumber = static_cast<int>(chosen) + 1;
        release.discCount = static_cast<int>(std::min<qsizetype>(media.size(), maxMedia));
        release.tracks = tracksOf(medium);
        release.trackCount = number(medium, "track-count");
        if (release.trackCount == 0)
            release.trackCount = static_cast<int>(release.tracks.size());
        if (trackCount > 0 && release.trackCount != trackCount)
            continue;
        parsed.releases.push_back(std::move(release));
    }
    return parsed;
}

QString releaseLine(const Release &release)
{
    QStringList parts;
    QString head = release.title.isEmpty() ? QStringLiteral("(no title)") : release.title;
    if (!release.artist.isEmpty())
        head += QStringLiteral(" — ") + release.artist;
    parts << head;
    if (!release.date.isEmpty())
        parts << release.date.left(4);
    if (!release.country.isEmpty())
        parts << release.country;
    parts << (release.trackCount == 1 ? QStringLiteral("1 track") : QStringLiteral("%1 tracks").arg(release.trackCount));
    return parts.join(QStringLiteral(", "));
}
