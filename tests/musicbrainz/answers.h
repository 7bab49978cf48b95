// Answers of the MusicBrainz web service as the tests build them: a release
// with one medium that lists the disc, in the JSON form the service writes.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

inline QJsonArray creditOf(const QString &name)
{
    return QJsonArray{QJsonObject{{"name", name}, {"joinphrase", ""}, {"artist", QJsonObject{{"name", name}}}}};
}

// titles: one track each; the recording IDs are "rec-<release>-<n>".
inline QJsonObject releaseJson(const QString &id, const QString &title, const QString &artist,
                               const QString &date, const QString &country, const QStringList &titles,
                               const QString &discId)
{
    QJsonArray tracks;
    for (int n = 1; n <= titles.size(); ++n) {
        const QJsonObject recording{{"id", QStringLiteral("rec-%1-%2").arg(id).arg(n)},
                                    {"title", titles[n - 1]},
                                    {"isrcs", QJsonArray{QStringLiteral("GBAAA97000%1").arg(n, 2, 10, QChar('0'))}},
                                    {"artist-credit", creditOf(artist)}};
        tracks.append(QJsonObject{{"id", QStringLiteral("trk-%1").arg(n)},
                                  {"number", QString::number(n)},
                                  {"position", n},
                                  {"title", titles[n - 1]},
                                  {"length", 180000},
                                  {"artist-credit", creditOf(artist)},
                                  {"recording", recording}});
    }
    const QJsonObject medium{{"position", 1},
                             {"format", "CD"},
                             {"track-count", static_cast<int>(titles.size())},
                             {"discs", QJsonArray{QJsonObject{{"id", discId}, {"sectors", 335953}}}},
                             {"tracks", tracks}};
    return QJsonObject{{"id", id},          {"title", title},     {"date", date},
                       {"country", country}, {"status", "Official"}, {"artist-credit", creditOf(artist)},
                       {"media", QJsonArray{medium}}};
}

inline QByteArray answerJson(const QString &discId, const QJsonArray &releases)
{
    return QJsonDocument(QJsonObject{{"id", discId}, {"offset-count", 3}, {"releases", releases}})
        .toJson(QJsonDocument::Compact);
}
