// The names of the disc in the open drive, as the main window shows them and
// the MP3 files' tags carry them. They come, best first, from MusicBrainz
// (looked up by the disc ID, asynchronously), from the disc's CD-Text or its
// image's sheet, and last from the table: "Track 01" and on.
//
// A named entry reads "01 Title". An empty or all-space title leaves the
// entry's own name. An entry whose text is no longer the one given here was
// renamed by the user, and nothing given later replaces it. Several releases
// of the disc are offered in a list that the user picks from, by keyboard
// too; until then the names stand as they were. The window shows the album,
// the artist and where the names came from, and a lookup that fails says
// why once, in a line of the window, never in a box. A lookup that answers
// after another disc was chosen is dropped.
#pragma once

#include "musicbrainz/mblookup.h"
#include "tags/tracktags.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QComboBox;
class QLabel;
class QListWidget;

struct DiscNameControls {
    QListWidget *tracks = nullptr;
    QLabel *album = nullptr;
    QLabel *artist = nullptr;
    QLabel *source = nullptr;      // "MusicBrainz", "CD-Text", or empty for the table's names
    QComboBox *releases = nullptr; // hidden unless there are several
    QLabel *lookup = nullptr;      // what the lookup came to
};

class DiscNames : public QObject {
    Q_OBJECT
public:
    enum class Source { Table, CdText, MusicBrainz };

    DiscNames(const DiscNameControls &controls, QObject *parent = nullptr);

    // After the track list was filled with the table's names of a newly
    // opened disc (or emptied): takes what the disc tells of itself and asks
    // MusicBrainz, unless lookups are off.
    void discChosen();
    // The tags of the entry at position as its names stand now.
    TrackTags trackTags(int position) const;

    Source source() const { return m_source; }

private:
    struct Entry {
        QString plain;     // the table's name, "Track 01"
        QString shown;     // the text given to the entry; another one is the user's
        int table = 0;     // its entry in TrackTable; -1 for audio hidden before track 1
        int number = 0;    // the entry's number in its names
        bool firstSession = false; // a track of the table up to its last audio track
        QString title;
        QString artist;
        QString isrc;
        QString recordingId;
    };

    void clear();
    void applyCdText();
    void lookupAnswered(const MusicBrainzAnswer &answer);
    void releasePicked(int index);
    void applyRelease(const Release &release);
    // Gives every entry that the user has not renamed its name as it now is.
    void showNames();
    void showDisc();

    DiscNameControls m_ui;
    QPointer<MusicBrainzLookup> m_lookup;
    std::vector<Entry> m_entries;
    std::vector<Release> m_releases;
    Source m_source = Source::Table;
    QString m_album;
    QString m_albumArtist;
    QString m_date;
    QString m_catalogue;
    QString m_discId;
    QString m_releaseId;
    int m_discNumber = 0;
    int m_discCount = 0;
    int m_tableTracks = 0;
};
