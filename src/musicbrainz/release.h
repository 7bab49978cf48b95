// The releases that the MusicBrainz web service gives for a disc ID, read
// from its JSON answer (/ws/2/discid/<id>?inc=recordings+artist-credits+isrcs
// &fmt=json). The answer comes from outside: every field is checked for its
// type and every list for its length, and what is missing or of the wrong
// type reads as not known; only an answer that is no JSON object, or whose
// release list is no list, is refused as malformed.
#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

struct ReleaseTrack {
    int position = 0; // on its medium, from 1
    QString title;
    QString artist;   // the artist credit as written, join phrases included
    QString recordingId;
    QString isrc;     // the recording's first ISRC
};

struct Release {
    QString id;
    QString title;
    QString artist;
    QString date;      // "1997", "1997-09" or "1997-09-22"; empty when not known
    QString country;   // "GB", "XE", ...
    // The medium that holds the disc: the one whose discs list the ID, else
    // the first that is a disc of as many tracks.
    int discNumber = 0; // its position, from 1
    int discCount = 0;  // the release's media
    int trackCount = 0; // the medium's
    std::vector<ReleaseTrack> tracks; // in position order, at most 99
};

struct ParsedReleases {
    std::vector<Release> releases; // in the answer's order, at most 100
    QString problem;               // empty unless the answer is malformed
};

// trackCount is the number of audio tracks of the disc: a release without
// a medium of that many tracks is left out, since its names would not fit.
ParsedReleases parseDiscIdAnswer(const QByteArray &json, const QString &discId, int trackCount);

// "Title — Artist, 1997, GB, 10 tracks": one release as a line of the
// list that the user picks from.
QString releaseLine(const Release &release);
