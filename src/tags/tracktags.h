// What the file of one track says of it, apart from its audio: the names
// and numbers that a player shows and sorts by, and the identifiers that let
// a tagger find the release again. The window fills one for each track as
// the track starts; an empty text or a number of 0 is something not known,
// and no tag field is written for it.
#pragma once

#include <QString>

struct TrackTags {
    QString title;
    QString artist;
    QString album;
    QString albumArtist;
    int trackNumber = 0;
    int trackTotal = 0;
    int discNumber = 0;
    int discTotal = 0;
    QString date;      // "1999", "1999-03" or "1999-03-01", as the release gives it
    QString isrc;      // the track's, from the disc or the release
    QString catalogue; // the disc's media catalogue number
    // Only where the names came from MusicBrainz.
    QString musicBrainzReleaseId;
    QString musicBrainzRecordingId;
    QString musicBrainzDiscId;

    bool operator==(const TrackTags &) const = default;
};
