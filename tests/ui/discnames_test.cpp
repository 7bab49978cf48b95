#include "ui/frmmain.h"

#include "application.h"
#include "controls.h"

#include "lookup/localserver.h"
#include "musicbrainz/answers.h"
#include "musicbrainz/discid.h"
#include "support/fakedisc.h"
#include "support/mp3file.h"
#include "ui/formbuilder.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::vector<MessageBoxRecord> &g_boxes = recordedBoxes();

QStringList texts(const QListWidget *list)
{
    QStringList all;
    for (int i = 0; i < list->count(); ++i)
        all << list->item(i)->text();
    return all;
}

QStringList texts(const QComboBox *box)
{
    QStringList all;
    for (int i = 0; i < box->count(); ++i)
        all << box->itemText(i);
    return all;
}

// Three tracks whose CD-Text names two of them: the second title is blank.
fakedisc::Disc namedDisc()
{
    fakedisc::Disc d;
    d.idText = "FAKE NAMED";
    d.trackStarts = {0, 60, 120};
    d.leadOut = 200;
    d.info.catalogue = "0123456789012";
    d.info.text = {"Disc Title", "Disc Band", ""};
    d.info.tracks = {{1, "USABC9900001", false, {"One", "", ""}},
                     {2, "", false, {"   ", "", ""}},
                     {3, "", false, {"Three", "Guest", ""}}};
    return d;
}

fakedisc::Disc plainDisc()
{
    fakedisc::Disc d;
    d.idText = "FAKE PLAIN";
    d.trackStarts = {0, 10, 20, 30, 40};
    d.leadOut = 50;
    return d;
}

QString discIdOf(const fakedisc::Disc &d)
{
    DiscToc toc;
    for (int32_t s : d.trackStarts)
        toc.tracks.push_back({s, true});
    toc.leadOut = d.leadOut;
    return musicBrainzDiscId(toc);
}

QString pathOf(const QString &discId)
{
    return QStringLiteral("/ws/2/discid/") + discId + QStringLiteral("?inc=recordings+artist-credits+isrcs&fmt=json");
}

QJsonObject releaseOf(const char *id, const char *title, const QStringList &tracks)
{
    return releaseJson(id, title, "Björk", "1997-09-22", "GB", tracks, discIdOf(namedDisc()));
}

struct NameControls {
    explicit NameControls(const QWidget *w)
        : TrackList(control<QListWidget>(w, "TrackList")),
          lblAlbum(control<QLabel>(w, "lblAlbum")),
          lblArtist(control<QLabel>(w, "lblArtist")),
          lblNames(control<QLabel>(w, "lblNames")),
          lblLookup(control<QLabel>(w, "lblLookup")),
          cmbRelease(control<QComboBox>(w, "cmbRelease"))
    {
    }
    QListWidget *TrackList;
    QLabel *lblAlbum;
    QLabel *lblArtist;
    QLabel *lblNames;
    QLabel *lblLookup;
    QComboBox *cmbRelease;
};

class DiscNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        windowTestApplication();
    }

    void SetUp() override
    {
        g_boxes.clear();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program")).clear();
        fakedisc::install({namedDisc(), plainDisc()});
    }

    void TearDown() override
    {
        window.reset();
        server.reset();
        fakedisc::uninstall();
        setenv("TAVREL_LOOKUPS", "off", 1);
        setenv("TAVREL_MUSICBRAINZ_URL", "http://127.0.0.1:9", 1);
    }

    // Lookups go to a server of the test's own on this machine.
    LocalServer &serve()
    {
        server = std::make_unique<LocalServer>();
        QUrl root(server->address());
        root.setPath(QString());
        unsetenv("TAVREL_LOOKUPS");
        setenv("TAVREL_MUSICBRAINZ_URL", root.toString().toLatin1().constData(), 1);
        return *server;
    }

    frmMain &open()
    {
        window = std::make_unique<frmMain>();
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // Until the lookup of the disc has been answered and shown.
    bool answered(const NameControls &ui)
    {
        return QTest::qWaitFor([&] { return server->requests().size() > 0 && !ui.lblLookup->text().startsWith("Asking"); },
                               5000);
    }

    std::unique_ptr<LocalServer> server;
    std::unique_ptr<frmMain> window;
};

} // namespace

// With lookups off the disc's own text names the list, the album and the
// artist; a blank title leaves the table's name. The tags say the same.
TEST_F(DiscNamesTest, CdTextNamesTheTracks)
{
    frmMain &w = open();
    const NameControls ui(&w);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 One", "Track 02", "03 Three"}));
    EXPECT_EQ(ui.lblAlbum->text(), "Disc Title");
    EXPECT_EQ(ui.lblArtist->text(), "Disc Band");
    EXPECT_EQ(ui.lblNames->text(), "CD-Text");
    EXPECT_EQ(ui.lblLookup->text(), "");
    EXPECT_FALSE(ui.cmbRelease->isVisible());
    EXPECT_TRUE(g_boxes.empty());

    const TrackTags first = w.trackTags(0);
    EXPECT_EQ(first.title, "One");
    EXPECT_EQ(first.artist, "Disc Band");
    EXPECT_EQ(first.album, "Disc Title");
    EXPECT_EQ(first.albumArtist, "Disc Band");
    EXPECT_EQ(first.trackNumber, 1);
    EXPECT_EQ(first.trackTotal, 3);
    EXPECT_EQ(first.isrc, "USABC9900001");
    EXPECT_EQ(first.catalogue, "0123456789012");
    EXPECT_EQ(first.musicBrainzReleaseId, "");
    EXPECT_EQ(w.trackTags(1).title, "Track 02");
    EXPECT_EQ(w.trackTags(2).artist, "Guest");

    // A disc that tells nothing: the table's names, and tags of only the
    // name and the number.
    control<QComboBox>(&w, "DriveList")->setCurrentIndex(1);
    emit control<QComboBox>(&w, "DriveList")->activated(1);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03", "Track 04", "Track 05"}));
    EXPECT_EQ(ui.lblAlbum->text(), "");
    EXPECT_EQ(ui.lblNames->text(), "");
    TrackTags plain;
    plain.title = "Track 04";
    plain.trackNumber = 4;
    EXPECT_EQ(w.trackTags(3), plain);
}

// Audio hidden before track 1 keeps its own name, and the disc's names go
// to the tracks they belong to.
TEST_F(DiscNamesTest, AudioBeforeTrackOneKeepsItsNameAndTheOthersTheirs)
{
    fakedisc::Disc hidden = namedDisc();
    hidden.trackStarts = {150, 210, 270};
    hidden.leadOut = 350;
    fakedisc::install({hidden});
    frmMain &w = open();
    const NameControls ui(&w);
    ASSERT_EQ(ui.TrackList->count(), 4) << texts(ui.TrackList).join('|').toStdString();
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 00", "01 One", "Track 02", "03 Three"}));
    EXPECT_EQ(w.trackTags(0).title, "Track 00");
    EXPECT_EQ(w.trackTags(0).trackNumber, 0);
    EXPECT_EQ(w.trackTags(1).title, "One");
    EXPECT_EQ(w.trackTags(1).trackNumber, 1);
    EXPECT_EQ(w.trackTags(3).trackNumber, 3);
    EXPECT_EQ(w.trackTags(3).trackTotal, 3);
    EXPECT_EQ(w.trackTags(1).isrc, "USABC9900001");
}

// The sheet of a cue image names the tracks through the real reader.
TEST_F(DiscNamesTest, ACueSheetsTitlesNameTheTracks)
{
    const QString folder = QStringLiteral(TAVREL_TEST_TMP "/discnames/cue");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::string make = std::string(TAVREL_MKDISC) + " '" + folder.toStdString() + "/album.cue' 30 45 >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    QFile sheet(folder + "/album.cue");
    ASSERT_TRUE(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate));
    sheet.write("PERFORMER \"Sheet Band\"\nTITLE \"Sheet Album\"\nFILE \"album.bin\" BINARY\n"
                "  TRACK 01 AUDIO\n    TITLE \"Prvi: \xC4\x8D" "aj?\"\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:00:30\n");
    sheet.close();
    fakedisc::uninstall();
    setenv("TAVREL_CD_IMAGES", (folder + "/album.cue").toLocal8Bit().constData(), 1);
    frmMain &w = open();
    unsetenv("TAVREL_CD_IMAGES");
    QComboBox *drives = control<QComboBox>(&w, "DriveList");
    const int image = drives->findText("Image album.cue");
    ASSERT_GE(image, 0);
    drives->setCurrentIndex(image);
    emit drives->activated(image);

    const NameControls ui(&w);
    EXPECT_EQ(texts(ui.TrackList), QStringList({QStringLiteral("01 Prvi: čaj?"), "02 Second"}));
    EXPECT_EQ(ui.lblAlbum->text(), "Sheet Album");
    EXPECT_EQ(ui.lblArtist->text(), "Sheet Band");

    // The file's name has what FAT refuses mapped; the tag has the title.
    control<QLineEdit>(&w, "txtOutPath")->setText(folder);
    control<QRadioButton>(&w, "optMP3")->click();
    ui.TrackList->item(0)->setCheckState(Qt::Checked);
    control<QPushButton>(&w, "cmdRip")->click();
    EXPECT_TRUE(g_boxes.empty());
    QFile mp3(folder + QStringLiteral("/01 Prvi_ čaj_.mp3"));
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    const QByteArray bytes = mp3.readAll();
    EXPECT_TRUE(bytes.startsWith("ID3\x04"));
    EXPECT_TRUE(bytes.contains(QStringLiteral("Prvi: čaj?").toUtf8()));
    EXPECT_TRUE(bytes.contains("Sheet Album"));
    EXPECT_EQ(uint8_t(behindTag(bytes)[0]), 0xFF);
}

// MusicBrainz's one release wins over the disc's text, and the tags carry
// its identifiers.
TEST_F(DiscNamesTest, OneReleaseNamesTheTracks)
{
    LocalServer &mb = serve();
    const QString discId = discIdOf(namedDisc());
    mb.serve(pathOf(discId), answerJson(discId, {releaseOf("rel-1", "Homogenic", {"Hunter", "Jóga", "Unravel"})}));
    frmMain &w = open();
    const NameControls ui(&w);
    ASSERT_TRUE(answered(ui));

    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 Hunter", QStringLiteral("02 Jóga"), "03 Unravel"}));
    EXPECT_EQ(ui.lblAlbum->text(), "Homogenic");
    EXPECT_EQ(ui.lblArtist->text(), QStringLiteral("Björk"));
    EXPECT_EQ(ui.lblNames->text(), "MusicBrainz");
    EXPECT_EQ(ui.lblLookup->text(), "");
    EXPECT_FALSE(ui.cmbRelease->isVisible());
    EXPECT_EQ(mb.requests(), QStringList{pathOf(discId)});
    EXPECT_TRUE(g_boxes.empty());

    const TrackTags t = w.trackTags(1);
    EXPECT_EQ(t.title, QStringLiteral("Jóga"));
    EXPECT_EQ(t.artist, QStringLiteral("Björk"));
    EXPECT_EQ(t.album, "Homogenic");
    EXPECT_EQ(t.date, "1997-09-22");
    EXPECT_EQ(t.trackNumber, 2);
    EXPECT_EQ(t.trackTotal, 3);
    EXPECT_EQ(t.discNumber, 1);
    EXPECT_EQ(t.discTotal, 1);
    EXPECT_EQ(t.isrc, "GBAAA9700002");
    EXPECT_EQ(t.catalogue, "0123456789012");
    EXPECT_EQ(t.musicBrainzReleaseId, "rel-1");
    EXPECT_EQ(t.musicBrainzRecordingId, "rec-rel-1-2");
    EXPECT_EQ(t.musicBrainzDiscId, discId);
}

// Several releases: nothing changes until the user picks one, which works
// by keyboard; a later pick renames again, but never a name the user gave.
TEST_F(DiscNamesTest, SeveralReleasesArePickedByKeyboard)
{
    LocalServer &mb = serve();
    const QString discId = discIdOf(namedDisc());
    const QJsonArray releases{releaseOf("rel-1", "First", {"A1", "A2", "A3"}),
                              releaseOf("rel-2", "Second", {"B1", "B2", "B3"}),
                              releaseJson("rel-3", "Third", "Other", "", "US", {"C1", "C2", "C3"}, discId)};
    mb.serve(pathOf(discId), answerJson(discId, releases));
    frmMain &w = open();
    const NameControls ui(&w);
    ASSERT_TRUE(answered(ui));

    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 One", "Track 02", "03 Three"}));
    EXPECT_TRUE(ui.cmbRelease->isVisible());
    EXPECT_EQ(texts(ui.cmbRelease), QStringList({QStringLiteral("First — Björk, 1997, GB, 3 tracks"),
                                                 QStringLiteral("Second — Björk, 1997, GB, 3 tracks"),
                                                 QStringLiteral("Third — Other, US, 3 tracks")}));
    EXPECT_EQ(ui.cmbRelease->currentIndex(), -1);
    EXPECT_TRUE(ui.lblLookup->text().contains("3 releases")) << ui.lblLookup->text().toStdString();

    ui.cmbRelease->setFocus();
    QTest::keyClick(ui.cmbRelease, Qt::Key_Down);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 A1", "02 A2", "03 A3"}));
    EXPECT_EQ(ui.lblAlbum->text(), "First");
    EXPECT_EQ(w.trackTags(0).musicBrainzReleaseId, "rel-1");

    ui.TrackList->item(1)->setText("My own");
    QTest::keyClick(ui.cmbRelease, Qt::Key_Down);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 B1", "My own", "03 B3"}));
    EXPECT_EQ(w.trackTags(1).title, "My own");
    EXPECT_EQ(w.trackTags(2).musicBrainzReleaseId, "rel-2");
    QTest::keyClick(ui.cmbRelease, Qt::Key_End);
    EXPECT_EQ(ui.lblArtist->text(), "Other");
    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 C1", "My own", "03 C3"}));
    EXPECT_TRUE(g_boxes.empty());
}

// An Enhanced CD: the release names the audio tracks of the first session,
// and the data track behind them keeps its own name.
TEST_F(DiscNamesTest, AnEnhancedCdsDataTrackKeepsItsName)
{
    fakedisc::Disc enhanced = plainDisc();
    enhanced.trackStarts = {0, 60, 11520};
    enhanced.lastSessionStart = 11520;
    enhanced.leadOut = 12000;
    fakedisc::install({enhanced});
    DiscToc toc;
    toc.tracks = {{0, true}, {60, true}, {11520, false}};
    toc.leadOut = 12000;
    const QString discId = musicBrainzDiscId(toc);
    ASSERT_FALSE(discId.isEmpty());
    LocalServer &mb = serve();
    mb.serve(pathOf(discId),
             answerJson(discId, {releaseJson("rel-e", "Enhanced", "Band", "2000", "DE", {"Audio 1", "Audio 2"}, discId)}));
    frmMain &w = open();
    const NameControls ui(&w);
    ASSERT_TRUE(answered(ui));
    EXPECT_EQ(texts(ui.TrackList), QStringList({"01 Audio 1", "02 Audio 2", "Track 03"}));
    EXPECT_EQ(ui.lblNames->text(), "MusicBrainz");
}

// A name typed before the answer comes stays.
TEST_F(DiscNamesTest, ANameTheUserGaveIsNeverOverwritten)
{
    LocalServer &mb = serve();
    const QString discId = discIdOf(namedDisc());
    mb.serve(pathOf(discId), answerJson(discId, {releaseOf("rel-1", "Homogenic", {"Hunter", "Jóga", "Unravel"})}));
    window = std::make_unique<frmMain>();
    const NameControls ui(window.get());
    ui.TrackList->item(0)->setText("Typed first");
    window->show();
    ASSERT_TRUE(answered(ui));
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Typed first", QStringLiteral("02 Jóga"), "03 Unravel"}));
    EXPECT_EQ(window->trackTags(0).title, "Typed first");
    EXPECT_EQ(window->trackTags(0).album, "Homogenic");
}

// Every failure leaves the names as they were and says why once, in the
// window's line, never in a box.
TEST_F(DiscNamesTest, AFailedLookupSaysWhyQuietly)
{
    struct Case {
        int status; // 0: nothing served
        QByteArray body;
        const char *line;
    };
    const Case cases[] = {
        {0, {}, "MusicBrainz does not know this disc."},
        {503, "busy", "MusicBrainz could not be asked: the service answered HTTP 503 Internal Server Error."},
        {200, "<html>garbage", "MusicBrainz's answer could not be read: it is not JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        LocalServer &mb = serve();
        if (c.status)
            mb.serve(pathOf(discIdOf(namedDisc())), c.body, c.status);
        frmMain &w = open();
        const NameControls ui(&w);
        ASSERT_TRUE(answered(ui));
        EXPECT_TRUE(ui.lblLookup->text().startsWith(QLatin1String(c.line))) << ui.lblLookup->text().toStdString();
        EXPECT_EQ(texts(ui.TrackList), QStringList({"01 One", "Track 02", "03 Three"}));
        EXPECT_EQ(ui.lblNames->text(), "CD-Text");
        EXPECT_EQ(mb.requests().size(), 1);
        EXPECT_TRUE(g_boxes.empty());
        window.reset();
    }
}

// An answer for the disc before is not put on the disc chosen since.
TEST_F(DiscNamesTest, AnAnswerForTheDiscBeforeIsDropped)
{
    LocalServer &mb = serve();
    const QString discId = discIdOf(namedDisc());
    mb.serve(pathOf(discId), answerJson(discId, {releaseOf("rel-1", "Homogenic", {"Hunter", "Jóga", "Unravel"})}));
    window = std::make_unique<frmMain>();
    window->driveChosen(1);
    const NameControls ui(window.get());
    QTest::qWait(300);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03", "Track 04", "Track 05"}));
    EXPECT_EQ(ui.lblAlbum->text(), "");
}

// The names' frame lies in room of its own: it covers no other control of
// the window's table, the frame that all of them lie over apart.
TEST_F(DiscNamesTest, TheNamesFrameCoversNoOtherControl)
{
    frmMain &w = open();
    auto placeOf = [&w](const QWidget *c) { return QRect(c->mapTo(&w, QPoint(0, 0)), c->size()); };
    const QWidget *names = control(&w, "Frame10");
    const QRect frame = placeOf(names);
    for (const ControlRow &row : frmMain::form().controls) {
        const QWidget *c = control(&w, row.control.name, row.control.index);
        if (c == names || names->isAncestorOf(c) || QLatin1String(row.control.name) == QLatin1String("Frame3"))
            continue;
        EXPECT_FALSE(frame.intersects(placeOf(c))) << row.control.name << "(" << row.control.index << ")";
    }
    EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(frame));
}
