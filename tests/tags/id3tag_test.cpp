#include "tags/id3tag.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <id3v2frame.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tbytevectorstream.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>
#include <uniquefileidentifierframe.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One silent MPEG-1 Layer III frame at 128 kbit/s, 44.1 kHz, so that TagLib
// takes the bytes for an MP3 file.
QByteArray silentFrame()
{
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0x64);
    return frame;
}

// The tag as TagLib reads it at the start of an MP3 file.
class ReadBack {
public:
    explicit ReadBack(const QByteArray &tag)
        : m_bytes(tag + silentFrame() + silentFrame()),
          m_stream(TagLib::ByteVector(m_bytes.constData(), static_cast<unsigned>(m_bytes.size()))),
          m_file(&m_stream, TagLib::ID3v2::FrameFactory::instance())
    {
    }
    TagLib::ID3v2::Tag *tag() { return m_file.ID3v2Tag(); }
    QString property(const char *key)
    {
        const TagLib::PropertyMap map = m_file.ID3v2Tag()->properties();
        const auto found = map.find(key);
        return found == map.end() ? QString() : QString::fromStdString(found->second.toString("|").to8Bit(true));
    }
    QStringList frameIds()
    {
        QStringList ids;
        for (const TagLib::ID3v2::Frame *f : tag()->frameList())
            ids << QString::fromLatin1(f->frameID().data(), 4);
        return ids;
    }

private:
    QByteArray m_bytes;
    TagLib::ByteVectorStream m_stream;
    TagLib::MPEG::File m_file;
};

TrackTags everything()
{
    TrackTags t;
    t.title = QStringLiteral("AC/DC: Live? \"Čaj\" <1> | *");
    t.artist = QStringLiteral("Björk");
    t.album = QStringLiteral("Homogenic");
    t.albumArtist = QStringLiteral("Various Artists");
    t.trackNumber = 3;
    t.trackTotal = 12;
    t.discNumber = 1;
    t.discTotal = 2;
    t.date = QStringLiteral("1997-09-22");
    t.isrc = QStringLiteral("GBAAA9700123");
    t.catalogue = QStringLiteral("5016958026822");
    t.musicBrainzReleaseId = QStringLiteral("6f3e8e6c-3e1a-4d0b-9b4e-0d8c7c6a1f11");
    t.musicBrainzRecordingId = QStringLiteral("1a2b3c4d-0000-4000-8000-123456789abc");
    t.musicBrainzDiscId = QStringLiteral("lwHl8fGzJyLXQR33ug60E8jhf4k-");
    return t;
}

} // namespace

TEST(Id3v2Tag, IsVersionFourAndSaysItsOwnLength)
{
    const QByteArray tag = renderId3v2Tag(everything());
    ASSERT_GE(tag.size(), 10);
    EXPECT_EQ(tag.left(5), QByteArray("ID3\x04\x00", 5));
    const auto b = [&](int i) { return qint64(uint8_t(tag[i])); };
    EXPECT_EQ(10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)), tag.size());
}

// Every field reads back as the players' library reads it, texts exactly
// as given: what a file name cannot hold stays in the tag.
TEST(Id3v2Tag, EveryFieldReadsBackThroughTagLib)
{
    const TrackTags t = everything();
    ReadBack read(renderId3v2Tag(t));
    ASSERT_NE(read.tag(), nullptr);
    EXPECT_EQ(read.tag()->header()->majorVersion(), 4u);
    EXPECT_EQ(read.property("TITLE"), t.title);
    EXPECT_EQ(read.property("ARTIST"), t.artist);
    EXPECT_EQ(read.property("ALBUM"), t.album);
    EXPECT_EQ(read.property("ALBUMARTIST"), t.albumArtist);
    EXPECT_EQ(read.property("TRACKNUMBER"), "3/12");
    EXPECT_EQ(read.property("DISCNUMBER"), "1/2");
    EXPECT_EQ(read.property("DATE"), "1997-09-22");
    EXPECT_EQ(read.property("ISRC"), t.isrc);
    EXPECT_EQ(read.property("CATALOGNUMBER"), t.catalogue);
    EXPECT_EQ(read.property("MUSICBRAINZ_ALBUMID"), t.musicBrainzReleaseId);
    EXPECT_EQ(read.property("MUSICBRAINZ_TRACKID"), t.musicBrainzRecordingId);
    EXPECT_EQ(read.property("MUSICBRAINZ DISC ID"), t.musicBrainzDiscId);
    // Texts in UTF-8, which version 4 allows and every reader of it reads.
    for (const TagLib::ID3v2::Frame *f : read.tag()->frameList("TIT2"))
        EXPECT_EQ(static_cast<const TagLib::ID3v2::TextIdentificationFrame *>(f)->textEncoding(),
                  TagLib::String::UTF8);
}

// The names the disc's table alone gives: the title and the number, and no
// field for what is not known.
TEST(Id3v2Tag, OnlyWhatIsKnownIsWritten)
{
    struct Case {
        TrackTags tags;
        QStringList frames;
    };
    TrackTags plain;
    plain.title = QStringLiteral("Track 05");
    plain.trackNumber = 5;
    TrackTags blank = plain;
    blank.artist = QStringLiteral("   ");
    blank.album = QStringLiteral("\t");
    blank.trackTotal = 3; // less than the number: no total
    TrackTags numberOnly;
    numberOnly.trackNumber = 7;
    numberOnly.discTotal = 2; // a total without a disc number says nothing
    for (const Case &c : {Case{plain, {"TIT2", "TRCK"}}, Case{blank, {"TIT2", "TRCK"}},
                          Case{numberOnly, {"TRCK"}}}) {
        ReadBack read(renderId3v2Tag(c.tags));
        ASSERT_NE(read.tag(), nullptr);
        EXPECT_EQ(read.frameIds(), c.frames);
        EXPECT_EQ(read.property("TRACKNUMBER"), QString::number(c.tags.trackNumber));
    }
    EXPECT_EQ(ReadBack(renderId3v2Tag(plain)).property("TITLE"), "Track 05");
}

TEST(Id3v2Tag, NothingKnownGivesNoTag)
{
    EXPECT_TRUE(renderId3v2Tag(TrackTags{}).isEmpty());
    TrackTags spaces;
    spaces.title = QStringLiteral("  ");
    EXPECT_TRUE(renderId3v2Tag(spaces).isEmpty());
}
