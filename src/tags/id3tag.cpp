#include "tags/id3tag.h"

#include <id3v2frame.h>
#include <id3v2tag.h>
#include <textidentificationframe.h>
#include <uniquefileidentifierframe.h>

#include <memory>

namespace {

TagLib::String utf8(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

void addText(TagLib::ID3v2::Tag &tag, const char *id, const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(TagLib::ByteVector(id, 4),
                                                                          TagLib::String::UTF8);
    frame->setText(utf8(text));
    tag.addFrame(frame.release());
}

void addUserText(TagLib::ID3v2::Tag &tag, const char *description, const QString &text)
{
    if (text.trimmed().isEmpty())
        return;
    auto frame = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
    frame->setDescription(TagLib::String(description, TagLib::String::UTF8));
    frame->setText(utf8(text));
    tag.addFrame(frame.release());
}

// "n" or "n/total"; nothing without n.
QString position(int number, int total)
{
    if (number <= 0)
        return QString();
    return total >= number ? QStringLiteral("%1/%2").arg(number).arg(total) : QString::number(number);
}

} // namespace

QByteArray renderId3v2Tag(const TrackTags &tags)
{
    TagLib::ID3v2::Tag tag;
    addText(tag, "TIT2", tags.title);
    addText(tag, "TPE1", tags.artist);
    addText(tag, "TALB", tags.album);
    addText(tag, "TPE2", tags.albumArtist);
    addText(tag, "TRCK", position(tags.trackNumber, tags.trackTotal));
    addText(tag, "TPOS", position(tags.discNumber, tags.discTotal));
    addText(tag, "TDRC", tags.date);
    addText(tag, "TSRC", tags.isrc);
    addUserText(tag, "CATALOGNUMBER", tags.catalogue);
    addUserText(tag, "MusicBrainz Album Id", tags.musicBrainzReleaseId);
    addUserText(tag, "MusicBrainz Disc Id", tags.musicBrainzDiscId);
    if (!tags.musicBrainzRecordingId.trimmed().isEmpty()) {
        const QByteArray id = tags.musicBrainzRecordingId.toLatin1();
        tag.addFrame(new TagLib::ID3v2::UniqueFileIdentifierFrame(
            "http://musicbrainz.org", TagLib::ByteVector(id.constData(), static_cast<unsigned>(id.size()))));
    }
    if (tag.frameList().isEmpty())
        return QByteArray();
    const TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v4);
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
