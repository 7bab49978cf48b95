#include "ui/discnames.h"

#include "drive/modakrip32.h"
#include "lookup/disctoc.h"
#include "musicbrainz/discid.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <iterator>

namespace {

QString fromDisc(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

DiscNames::DiscNames(const DiscNameControls &controls, QObject *parent) : QObject(parent), m_ui(controls)
{
    m_ui.releases->hide();
    connect(m_ui.releases, &QComboBox::activated, this, &DiscNames::releasePicked);
    showDisc();
}

void DiscNames::clear()
{
    // Destroying a lookup drops its answer.
    delete m_lookup;
    m_entries.clear();
    m_releases.clear();
    m_source = Source::Table;
    m_album.clear();
    m_albumArtist.clear();
    m_date.clear();
    m_catalogue.clear();
    m_discId.clear();
    m_releaseId.clear();
    m_discNumber = 0;
    m_discCount = 0;
    m_tableTracks = 0;
    const QSignalBlocker blocker(m_ui.releases);
    m_ui.releases->clear();
    m_ui.releases->hide();
    m_ui.lookup->clear();
    m_ui.lookup->setToolTip(QString());
}

void DiscNames::discChosen()
{
    clear();
    const int count = m_ui.tracks->count();
    // Audio hidden before track 1 comes first, as "Track 00", and is none
    // of the table's tracks.
    const int hidden = HiddenTrackEnd > 0 && count > 0 ? 1 : 0;
    constexpr int tableEntries = static_cast<int>(std::size(TrackTable.Entries));
    for (int i = 0; i < count; ++i) {
        Entry e;
        e.plain = m_ui.tracks->item(i)->text();
        e.shown = e.plain;
        e.table = i - hidden;
        e.number = i + 1 - hidden;
        const bool audio = e.table >= 0 && (e.table >= tableEntries || !IsDataTrack(e.table));
        m_tableTracks += e.table >= 0 ? 1 : 0;
        m_entries.push_back(e);
        // The first session ends with the last audio track: the data
        // tracks behind it are a later session's, which the disc ID leaves
        // out and no release lists.
        if (audio)
            for (Entry &before : m_entries)
                before.firstSession = before.table >= 0;
    }
    if (count > 0) {
        applyCdText();
        const DiscToc toc = discTocOf(TrackTable);
        if (toc.tracks.size() == static_cast<size_t>(m_tableTracks))
            m_discId = musicBrainzDiscId(toc, TrackTable.FirstTrack > 0 ? TrackTable.FirstTrack : 1);
    }
    showNames();
    showDisc();
    if (m_discId.isEmpty())
        return;
    const MusicBrainzSettings settings = musicBrainzSettings();
    // Off means quiet: nothing is asked and nothing is said.
    if (!settings.enabled)
        return;
    m_lookup = new MusicBrainzLookup(settings, this);
    connect(m_lookup, &MusicBrainzLookup::finished, this, &DiscNames::lookupAnswered);
    int session = 0;
    for (const Entry &e : m_entries)
        session += e.firstSession ? 1 : 0;
    m_lookup->start(m_discId, session);
    m_ui.lookup->setText(QStringLiteral("Asking MusicBrainz for the names…"));
}

void DiscNames::applyCdText()
{
    const cdaudio::DiscInfo info = CurrentDiscInfo();
    m_catalogue = fromDisc(info.catalogue);
    bool named = false;
    for (Entry &e : m_entries) {
        if (e.table < 0 || e.table >= static_cast<int>(std::size(TrackTable.Entries)))
            continue;
        const auto at = static_cast<size_t>(e.table);
        // By the number the table gives the entry, which is the disc's.
        const uint8_t number = TrackTable.Entries[at].TrackNumber;
        const cdaudio::TrackInfo *track = nullptr;
        for (const cdaudio::TrackInfo &t : info.tracks)
            if (t.number == number)
                track = &t;
        if (!track && at < info.tracks.size())
            track = &info.tracks[at];
        if (!track)
            continue;
        e.isrc = fromDisc(track->isrc);
        e.title = fromDisc(track->text.title);
        e.artist = fromDisc(track->text.performer);
        named = named || !blank(e.title);
    }
    m_album = fromDisc(info.text.title);
    m_albumArtist = fromDisc(info.text.performer);
    if (named || !blank(m_album))
        m_source = Source::CdText;
}

void DiscNames::lookupAnswered(const MusicBrainzAnswer &answer)
{
    if (m_lookup)
        m_lookup->deleteLater();
    m_ui.lookup->setToolTip(QString());
    switch (answer.status) {
    case MusicBrainzAnswer::Status::Found:
        if (answer.releases.size() == 1) {
            m_ui.lookup->clear();
            applyRelease(answer.releases.front());
            return;
        }
        m_releases = answer.releases;
        {
            const QSignalBlocker blocker(m_ui.releases);
            m_ui.releases->clear();
            for (const Release &r : m_releases)
                m_ui.releases->addItem(releaseLine(r));
            m_ui.releases->setCurrentIndex(-1);
            m_ui.releases->setPlaceholderText(QStringLiteral("Pick one of %1 releases").arg(m_releases.size()));
        }
        m_ui.releases->show();
        m_ui.lookup->setText(QStringLiteral("MusicBrainz: %1 releases, pick one above.").arg(m_releases.size()));
        return;
    case MusicBrainzAnswer::Status::NotFound:
        m_ui.lookup->setText(QStringLiteral("MusicBrainz does not know this disc."));
        return;
    case MusicBrainzAnswer::Status::Malformed:
        m_ui.lookup->setText(QStringLiteral("MusicBrainz's answer could not be read: %1.").arg(answer.reason));
        break;
    case MusicBrainzAnswer::Status::NotReached:
        m_ui.lookup->setText(QStringLiteral("MusicBrainz could not be asked: %1.").arg(answer.reason));
        break;
    }
    // The line may be cut by the window's width; the whole reason stays at hand.
    m_ui.lookup->setToolTip(m_ui.lookup->text());
}

void DiscNames::releasePicked(int index)
{
    if (index < 0 || index >= static_cast<int>(m_releases.size()))
        return;
    applyRelease(m_releases[static_cast<size_t>(index)]);
    m_ui.lookup->clear();
}

void DiscNames::applyRelease(const Release &release)
{
    m_source = Source::MusicBrainz;
    m_album = release.title;
    m_albumArtist = release.artist;
    m_date = release.date;
    m_releaseId = release.id;
    m_discNumber = release.discNumber;
    m_discCount = release.discCount;
    // The release's tracks are those of the disc's first session in order.
    size_t k = 0;
    for (Entry &e : m_entries) {
        if (!e.firstSession)
            continue;
        const ReleaseTrack *track = k < release.tracks.size() ? &release.tracks[k] : nullptr;
        ++k;
        e.title = track ? track->title : QString();
        e.artist = track ? track->artist : QString();
        e.recordingId = track ? track->recordingId : QString();
        if (track && !track->isrc.isEmpty())
            e.isrc = track->isrc;
    }
    showNames();
    showDisc();
}

void DiscNames::showNames()
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry &e = m_entries[i];
        QListWidgetItem *item = m_ui.tracks->item(static_cast<int>(i));
        if (!item || item->text() != e.shown)
            continue;
        const QString name = blank(e.title) ? e.plain
                                            : QStringLiteral("%1 %2").arg(e.number, 2, 10, QLatin1Char('0')).arg(e.title);
        e.shown = name;
        item->setText(name);
    }
}

void DiscNames::showDisc()
{
    m_ui.album->setText(m_album);
    m_ui.artist->setText(m_albumArtist);
    // The table's own names come from nowhere worth naming.
    m_ui.source->setText(m_source == Source::MusicBrainz ? QStringLiteral("MusicBrainz")
                         : m_source == Source::CdText    ? QStringLiteral("CD-Text")
                                                         : QString());
}

TrackTags DiscNames::trackTags(int position) const
{
    TrackTags t;
    const QListWidgetItem *item = m_ui.tracks->item(position);
    if (!item)
        return t;
    if (position < 0 || static_cast<size_t>(position) >= m_entries.size()) {
        t.title = item->text();
        t.trackNumber = position + 1;
        return t;
    }
    const Entry &e = m_entries[static_cast<size_t>(position)];
    // A name the user gave is the title as it stands.
    const bool renamed = item->text() != e.shown;
    t.title = renamed ? item->text() : blank(e.title) ? e.plain : e.title;
    t.trackNumber = e.number;
    t.isrc = e.isrc;
    t.catalogue = m_catalogue;
    if (m_source == Source::Table)
        return t;
    t.trackTotal = m_tableTracks;
    t.artist = blank(e.artist) ? m_albumArtist : e.artist;
    t.album = m_album;
    t.albumArtist = m_albumArtist;
    t.date = m_date;
    if (m_source == Source::MusicBrainz) {
        t.discNumber = m_discNumber;
        t.discTotal = m_discCount;
        t.musicBrainzReleaseId = m_releaseId;
        t.musicBrainzRecordingId = e.recordingId;
        t.musicBrainzDiscId = m_discId;
    }
    return t;
}
