#include "ui/frmmain.h"

#include "application.h"
#include "controls.h"

#include "common/errorreport.h"
#include "engine/modgeneral.h"
#include "support/fakedisc.h"
#include "support/mp3file.h"
#include "support/scratch.h"
#include "ui/formbuilder.h"
#include "ui/frmname.h"
#include "ui/frmpot.h"
#include "ui/messagebox.h"
#include "ui/progressstrip.h"
#include "ui/settingsstore.h"
#include "ui/twips.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPaintEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::vector<MessageBoxRecord> &g_boxes = recordedBoxes();

fakedisc::Disc disc(const char *id, std::vector<int32_t> starts, int32_t leadOut)
{
    fakedisc::Disc d;
    d.idText = id;
    d.trackStarts = std::move(starts);
    d.leadOut = leadOut;
    return d;
}

// Two drives: three short tracks in the first, five in the second.
void installTwoDiscs()
{
    fakedisc::install({disc("FAKE ALPHA", {0, 60, 120}, 200),
                       disc("FAKE BETA", {0, 10, 20, 30, 40}, 50)});
}

QStringList texts(const QComboBox *box)
{
    QStringList all;
    for (int i = 0; i < box->count(); ++i)
        all << box->itemText(i);
    return all;
}

QStringList texts(const QListWidget *list)
{
    QStringList all;
    for (int i = 0; i < list->count(); ++i)
        all << list->item(i)->text();
    return all;
}

std::vector<bool> ticks(const QListWidget *list)
{
    std::vector<bool> all;
    for (int i = 0; i < list->count(); ++i)
        all.push_back(list->item(i)->checkState() == Qt::Checked);
    return all;
}

void key(QWidget *to, Qt::Key code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(to, code, modifiers);
}

void mouseClick(QWidget *on)
{
    QTest::mouseClick(on, Qt::LeftButton);
}

void closeDialogs()
{
    for (frmName *d : openWindows<frmName>())
        d->close();
    for (frmPot *d : openWindows<frmPot>())
        d->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void clearStore()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                    QStringLiteral("My own Program"));
    store.clear();
    store.sync();
}

// The music folder as the program finds it: below the test's own home.
QString musicFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

QString scratch(const char *name)
{
    return testsupport::scratchFolder(QStringLiteral("frmmain"), QString::fromUtf8(name));
}

class FrmMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        windowTestApplication();
    }

    void SetUp() override
    {
        g_boxes.clear();
        clearStore();
        QDir(musicFolder()).removeRecursively();
        installTwoDiscs();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void TearDown() override
    {
        closeDialogs();
        window.reset();
        QLocale::setDefault(QLocale::system());
    }

    frmMain &open()
    {
        window = std::make_unique<frmMain>();
        return *window;
    }

    frmMain &openOnImage(const QString &folder, const char *frames);

    frmMain &openShown()
    {
        open().show();
        window->activateWindow();
        QCoreApplication::processEvents();
        return *window;
    }

    std::unique_ptr<frmMain> window;
};

TEST_F(FrmMainTest, FirstStartWithAnEmptyStore)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    EXPECT_EQ(w.windowTitle(), " Tavrel");
    // The user's music folder, which the start alone does not make.
    EXPECT_EQ(ui.txtOutPath->text(), QDir::homePath() + "/Music");
    EXPECT_TRUE(ui.txtOutPath->text().startsWith(QStringLiteral(TAVREL_TEST_HOME "/")));
    EXPECT_FALSE(QFileInfo::exists(ui.txtOutPath->text()));
    EXPECT_TRUE(ui.optWAV->isChecked());
    EXPECT_FALSE(ui.optMP3->isChecked());
    EXPECT_EQ(ui.cmbBitrate->currentText(), "128");
    EXPECT_EQ(ui.cmbQuality->currentText(), "CD");
    EXPECT_FALSE(ui.cmbQuality->isVisible());
    EXPECT_EQ(ui.picProgress2->barWidth(), 0);
    EXPECT_EQ(w.size(), QSize(twipsToPixelsX(&w, 9405), twipsToPixelsY(&w, 6360)));

    // As many entries as host adapters and one more, which is empty.
    EXPECT_EQ(texts(ui.DriveList), QStringList({"FAKE ALPHA", "FAKE BETA", ""}));
    EXPECT_EQ(ui.DriveList->currentIndex(), 0);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
    for (int i = 0; i < ui.TrackList->count(); ++i) {
        EXPECT_TRUE(ui.TrackList->item(i)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(ui.TrackList->item(i)->checkState(), Qt::Unchecked);
    }
    EXPECT_EQ(ui.TrackList->toolTip(), "Double click or  F2 (Rename)");
    EXPECT_EQ(ui.TrackList->palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(QApplication::focusWidget(), ui.DriveList);
    EXPECT_TRUE(g_boxes.empty());
}

// Every control of the window's table is where the table puts it, in the
// container it names, with its caption and its face.
TEST_F(FrmMainTest, ControlsSitInTheirContainersAtTheirTwips)
{
    frmMain &w = open();
    const FormTable &form = frmMain::form();
    EXPECT_EQ(w.objectName(), form.name);
    EXPECT_EQ(w.windowTitle(), form.caption);
    EXPECT_EQ(w.size(), QSize(twipsToPixelsX(&w, form.width), twipsToPixelsY(&w, form.height)));
    expectBuiltFromTable(&w, form);

    const MainControls ui(&w);
    // The bar fills the inner area of its sunken frame, where it starts.
    EXPECT_EQ(ui.picProgress2->geometry(), ui.picProgress1->contentsRect());
    EXPECT_EQ(ui.picProgress1->contentsRect().width(), twipsToPixelsX(&w, 2595));
    EXPECT_EQ(ui.picProgress1->frameStyle(), QFrame::WinPanel | QFrame::Sunken);
    // Hidden, yet in its place.
    EXPECT_FALSE(ui.cmbQuality->isVisibleTo(&w));
}

TEST_F(FrmMainTest, ChoosingADriveListsItsTracks)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    key(ui.DriveList, Qt::Key_Down);
    EXPECT_EQ(ui.DriveList->currentIndex(), 1);
    EXPECT_EQ(texts(ui.TrackList),
              QStringList({"Track 01", "Track 02", "Track 03", "Track 04", "Track 05"}));
    // The empty entry opens nothing and lists nothing.
    key(ui.DriveList, Qt::Key_Down);
    EXPECT_EQ(ui.DriveList->currentIndex(), 2);
    EXPECT_EQ(ui.TrackList->count(), 0);
    key(ui.DriveList, Qt::Key_Home);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
    EXPECT_TRUE(g_boxes.empty());
}

// Opens the window with a disc image of the given track lengths (in
// frames) made in folder, and chooses that image's drive.
frmMain &FrmMainTest::openOnImage(const QString &folder, const char *frames)
{
    const QString cue = folder + "/album.cue";
    const std::string command = std::string(TAVREL_MKDISC) + " '" + cue.toStdString() + "' "
                                + frames + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    setenv("TAVREL_CD_IMAGES", cue.toLocal8Bit().constData(), 1);
    fakedisc::uninstall();
    frmMain &w = openShown();
    const MainControls ui(&w);
    unsetenv("TAVREL_CD_IMAGES");
    const int image = ui.DriveList->findText("Image album.cue");
    EXPECT_GE(image, 0) << texts(ui.DriveList).join('|').toStdString();
    ui.DriveList->setCurrentIndex(image);
    emit ui.DriveList->activated(image);
    return w;
}

TEST_F(FrmMainTest, StartsOnADiscImage)
{
    frmMain &w = openOnImage(scratch("image"), "300 450 150");
    const MainControls ui(&w);
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
}

// Images that cannot be read: each choice of one, the program's own at
// start-up included, shows one message that names it and says why.
TEST_F(FrmMainTest, AnImageThatCannotBeReadSaysWhyOnceWhenChosen)
{
    const QString folder = scratch("unreadable");
    auto write = [&](const char *name, const QByteArray &bytes) {
        QFile f(folder + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    write("cut.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:0");
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    write("noise.cue", noise);
    const QString images = QStringList{"lost.cue", "cut.cue", "noise.cue", "gone.cue"}
                               .replaceInStrings(QRegularExpression("^"), folder + "/")
                               .join(':');
    setenv("TAVREL_CD_IMAGES", images.toLocal8Bit().constData(), 1);
    fakedisc::uninstall();
    frmMain &w = openShown();
    const MainControls ui(&w);
    unsetenv("TAVREL_CD_IMAGES");

    const QString cannot = "The disc image \"" + folder + "/%1\" cannot be read.\n\n";
    const QString lostText = cannot.arg("lost.cue") + "Its data file \"" + folder + "/lost.bin\" does not exist.";
    // Where this machine has CD drives of its own, they come first.
    if (ui.DriveList->itemText(0) == "Image lost.cue") {
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, lostText);
        EXPECT_EQ(g_boxes[0].title, "Tavrel");
    }
    EXPECT_EQ(ui.TrackList->count(), 0);

    const std::pair<const char *, QString> choices[] = {
        {"cut.cue", cannot.arg("cut.cue") + "Line 3 of the cue sheet is malformed:\n\"INDEX 01 00:0\""},
        {"noise.cue", cannot.arg("noise.cue") + "It is not a cue sheet."},
        {"gone.cue", cannot.arg("gone.cue") + "It does not exist."},
        {"lost.cue", lostText},
    };
    for (const auto &[name, text] : choices) {
        SCOPED_TRACE(name);
        g_boxes.clear();
        const int entry = ui.DriveList->findText(QStringLiteral("Image ") + name);
        ASSERT_GE(entry, 0);
        ui.DriveList->setCurrentIndex(entry);
        emit ui.DriveList->activated(entry);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, text);
        EXPECT_EQ(ui.TrackList->count(), 0);
    }
}

// A drive without a disc lists nothing and says nothing, at start-up and
// when it is chosen again.
TEST_F(FrmMainTest, ADriveWithoutADiscSaysNothing)
{
    fakedisc::Disc empty = disc("FAKE EMPTY", {0, 60}, 200);
    empty.present = false;
    fakedisc::install({empty});
    frmMain &w = openShown();
    const MainControls ui(&w);
    emit ui.DriveList->activated(0);
    EXPECT_EQ(ui.TrackList->count(), 0);
    EXPECT_EQ(fakedisc::counters().tocCalls, 2);
    EXPECT_TRUE(g_boxes.empty());
}

QByteArray readAll(const QString &path)
{
    return testsupport::fileBytes(path);
}

// What a user does: Select All, Start, once as WAV and then as MP3 at every
// bitrate of the list, on a disc image.
TEST_F(FrmMainTest, StartRipsADiscImageToWavAndMp3)
{
    const QString folder = scratch("rip");
    frmMain &w = openOnImage(folder, "30 55 40");
    const MainControls ui(&w);
    ASSERT_EQ(ui.TrackList->count(), 3);

    ui.txtOutPath->setText(folder);
    ui.cmdSelectAll->click();
    ui.cmdRip->click();
    EXPECT_TRUE(g_boxes.empty()) << g_boxes.front().text.toStdString();
    EXPECT_EQ(w.windowTitle(), "Tavrel ( Obrin )");
    const QByteArray disc = readAll(folder + "/album.bin");
    const int starts[] = {0, 30, 85, 125};
    for (int t = 0; t < 3; ++t) {
        const QByteArray wav = readAll(folder + QString("/Track 0%1.wav").arg(t + 1));
        const qsizetype audio = qsizetype(starts[t + 1] - starts[t]) * 2352;
        ASSERT_EQ(wav.size(), 44 + audio) << t;
        EXPECT_TRUE(wav.mid(44) == disc.mid(starts[t] * 2352, audio)) << t;
    }

    // The bitrate index of an MPEG-1 Layer III frame header, in kbit/s.
    const int kbits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    ui.optMP3->click();
    ui.cmdDeselcAll->click();
    ui.TrackList->item(1)->setCheckState(Qt::Checked);
    for (int b = 0; b < ui.cmbBitrate->count(); ++b) {
        ui.cmbBitrate->setCurrentIndex(b);
        ui.cmdRip->click();
        const QByteArray file = readAll(folder + "/Track 02.mp3");
        EXPECT_TRUE(file.startsWith("ID3\x04")) << b;
        const QByteArray mp3 = behindTag(file);
        ASSERT_GT(mp3.size(), 4) << b;
        EXPECT_EQ(uint8_t(mp3[0]), 0xFF);
        EXPECT_EQ(uint8_t(mp3[1]) & 0xFE, 0xFA) << "MPEG-1 Layer III";
        EXPECT_EQ(kbits[uint8_t(mp3[2]) >> 4], ui.cmbBitrate->currentText().toInt());
        EXPECT_EQ((uint8_t(mp3[2]) >> 2) & 3, 0) << "44100 Hz";
    }
    EXPECT_TRUE(g_boxes.empty());
}

// The window installs the fault trap, so a processor fault inside a rip
// travels as an error report: the MP3 ripper shows it and the batch goes on;
// out of the WAV ripper it reaches the batch, which goes on too.
TEST_F(FrmMainTest, AProcessorFaultInARipEndsOnlyThatTrack)
{
    const QString folder = scratch("fault");
    frmMain &w = openShown(); // three tracks: 60, 60 and 80 frames
    const MainControls ui(&w);
    ui.txtOutPath->setText(folder);
    ui.cmdSelectAll->click();

    ui.optMP3->click();
    fakedisc::faults().faultingReads = {2};
    ui.cmdRip->click();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "Dostop Zavrnjen");
    EXPECT_EQ(g_boxes[0].title, QString::fromUtf8("Kritična napaka..."));
    EXPECT_EQ(g_boxes[0].icon, MessageIcon::Critical);
    EXPECT_EQ(w.windowTitle(), "Tavrel ( Obrin )");
    for (const char *name : {"/Track 01.mp3", "/Track 02.mp3", "/Track 03.mp3"})
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name;

    g_boxes.clear();
    ui.optWAV->click();
    fakedisc::counters().readCalls = 0;
    fakedisc::faults().faultingReads = {2};
    ui.cmdRip->click();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(w.windowTitle(), "Tavrel ( Obrin )");
    // The faulted track keeps the one request it got, and says so.
    const QByteArray first = readAll(folder + "/Track 01.wav");
    ASSERT_EQ(first.size(), 44 + 26 * 2352);
    EXPECT_EQ(uint8_t(first[40]) | uint8_t(first[41]) << 8 | uint8_t(first[42]) << 16, 26 * 2352);
    EXPECT_EQ(readAll(folder + "/Track 02.wav").size(), 44 + 60 * 2352);
    EXPECT_EQ(readAll(folder + "/Track 03.wav").size(), 44 + 80 * 2352);
}

TEST_F(FrmMainTest, TabWalksTheFocusOrder)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    ASSERT_EQ(QApplication::focusWidget(), ui.DriveList);
    QStringList visited{QApplication::focusWidget()->objectName()};
    for (int i = 0; i < 13; ++i) {
        key(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(visited, QStringList({"DriveList", "TrackList", "cmdCancel", "cmdRip", "cmdSelect",
                                    "cmdDeselcAll", "cmdSelectAll", "txtOutPath", "cmdSelectPath",
                                    "cmdQuit", "optWAV", "cmbBitrate", "optMP3", "DriveList"}));
}

TEST_F(FrmMainTest, SelectionButtons)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    key(ui.DriveList, Qt::Key_Down); // five tracks
    QListWidget *list = ui.TrackList;

    ui.cmdSelect->click(); // no current entry
    EXPECT_EQ(ticks(list), std::vector<bool>({false, false, false, false, false}));

    list->setCurrentRow(1);
    ui.cmdSelect->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({false, true, false, false, false}));
    ui.cmdSelect->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({false, false, false, false, false}));
    ui.cmdSelect->click();

    ui.cmdSelectAll->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({true, true, true, true, true}));
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    ui.cmdSelect->click(); // nothing is current any more
    EXPECT_EQ(ticks(list), std::vector<bool>({true, true, true, true, true}));

    list->setCurrentRow(2);
    ui.cmdDeselcAll->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({false, false, false, false, false}));
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(list->item(2)->isSelected());

    // On the empty entry's empty list the buttons do nothing at all.
    key(ui.DriveList, Qt::Key_Down);
    ASSERT_EQ(list->count(), 0);
    ui.cmdSelect->click();
    ui.cmdSelectAll->click();
    ui.cmdDeselcAll->click();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(FrmMainTest, FormatOptionsExcludeEachOther)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    const auto state = [&ui] { return std::pair(ui.optWAV->isChecked(), ui.optMP3->isChecked()); };
    struct Step {
        QRadioButton *button;
        std::pair<bool, bool> after; // WAV, MP3
    };
    const Step steps[] = {
        {ui.optWAV, {true, false}}, // already on: stays on
        {ui.optMP3, {false, true}},
        {ui.optMP3, {false, true}},
        {ui.optWAV, {true, false}},
    };
    for (const Step &step : steps) {
        mouseClick(step.button);
        EXPECT_EQ(state(), step.after) << step.button->objectName().toStdString();
    }
    key(ui.optMP3, Qt::Key_Space);
    EXPECT_EQ(state(), std::pair(false, true));
    EXPECT_TRUE(w.mp3Chosen());
}

TEST_F(FrmMainTest, F2InTheTrackListOpensTheRenameDialog)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    const Case cases[] = {
        {Qt::Key_F2, Qt::NoModifier, true},
        {Qt::Key_F2, Qt::ShiftModifier, true},
        {Qt::Key_F2, Qt::ControlModifier, true},
        {Qt::Key_F2, Qt::AltModifier, true},
        {Qt::Key_F3, Qt::NoModifier, false},
        {Qt::Key_Return, Qt::NoModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key + static_cast<int>(c.modifiers));
        key(ui.TrackList, c.key, c.modifiers);
        EXPECT_EQ(openWindows<frmName>().size(), c.opens ? 1u : 0u);
        EXPECT_EQ(w.isEnabled(), !c.opens);
        closeDialogs();
        EXPECT_TRUE(w.isEnabled());
    }

    // After Select All no entry is current; F2 opens the dialog all the same.
    ui.cmdSelectAll->click();
    key(ui.TrackList, Qt::Key_F2);
    EXPECT_EQ(openWindows<frmName>().size(), 1u);
    closeDialogs();

    const QPoint at = ui.TrackList->visualItemRect(ui.TrackList->item(1)).center();
    QTest::mouseDClick(ui.TrackList->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(openWindows<frmName>().size(), 1u);
}

TEST_F(FrmMainTest, AnOpenDialogLocksTheWindow)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    ui.txtOutPath->setText("/music");
    ui.cmdSelectPath->click();
    ASSERT_EQ(openWindows<frmPot>().size(), 1u);
    ASSERT_FALSE(w.isEnabled());

    mouseClick(ui.cmdSelectAll);
    EXPECT_EQ(ticks(ui.TrackList), std::vector<bool>({false, false, false}));
    key(ui.TrackList, Qt::Key_F2);
    EXPECT_TRUE(openWindows<frmName>().empty());
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(GetSetting("txtOutPath.text"), ""); // the refused close stored nothing

    closeDialogs();
    ASSERT_TRUE(w.isEnabled());
    mouseClick(ui.cmdSelectAll); // the same click, now taken
    EXPECT_EQ(ticks(ui.TrackList), std::vector<bool>({true, true, true}));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(GetSetting("txtOutPath.text"), "/music");
}

// What the user does next after a dialog closes lands where they were
// before it opened, however the dialog closed: an arrow key in the track
// list moves to the next track and neither changes the drive nor loses the
// names and ticks.
TEST_F(FrmMainTest, TheFocusComesBackWhenADialogCloses)
{
    enum class Way { Ok, Cancel, CloseBox, Escape };
    struct Case {
        const char *name;
        bool rename; // the rename dialog, else the folder dialog
        Way way;
    };
    const Case cases[] = {
        {"rename, Cancel", true, Way::Cancel},
        {"rename, close box", true, Way::CloseBox},
        {"rename, Esc", true, Way::Escape},
        {"folder, Ok", false, Way::Ok},
        {"folder, Cancel", false, Way::Cancel},
        {"folder, close box", false, Way::CloseBox},
        {"folder, Esc", false, Way::Escape},
    };
    const QString folder = scratch("focus");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installTwoDiscs();
        SaveSetting("frmpot.drive1.drive", "/");
        SaveSetting("frmpot.dir1.path", folder);
        frmMain &w = openShown();
        const MainControls ui(&w);
        key(ui.DriveList, Qt::Key_Down); // the five tracks of the second drive
        ASSERT_EQ(ui.TrackList->count(), 5);
        ui.TrackList->item(1)->setCheckState(Qt::Checked);
        QWidget *before = c.rename ? static_cast<QWidget *>(ui.TrackList) : ui.cmdSelectPath;
        before->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), before);

        QWidget *dialog = nullptr;
        if (c.rename) {
            ui.TrackList->setCurrentRow(0);
            key(ui.TrackList, Qt::Key_F2);
            ASSERT_EQ(openWindows<frmName>().size(), 1u);
            frmName *rename = openWindows<frmName>().front();
            rename->activateWindow();
            QCoreApplication::processEvents();
            QTest::keyClicks(control(rename, "Text1"), "My song");
            key(control(rename, "Text1"), Qt::Key_Return);
            dialog = rename;
            if (c.way == Way::Cancel)
                mouseClick(control(rename, "cmdPreklici"));
        } else {
            key(ui.cmdSelectPath, Qt::Key_Space);
            ASSERT_EQ(openWindows<frmPot>().size(), 1u);
            frmPot *pot = openWindows<frmPot>().front();
            pot->activateWindow();
            QCoreApplication::processEvents();
            dialog = pot;
            if (c.way == Way::Ok)
                mouseClick(control(pot, "cmdOk"));
            else if (c.way == Way::Cancel)
                mouseClick(control(pot, "cmdPreklici"));
        }
        if (c.way == Way::CloseBox)
            dialog->close();
        else if (c.way == Way::Escape)
            key(QApplication::focusWidget(), Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isEnabled());
        EXPECT_EQ(QApplication::activeWindow(), &w);
        EXPECT_EQ(QApplication::focusWidget(), before);

        if (c.rename) {
            key(QApplication::focusWidget(), Qt::Key_Down);
            EXPECT_EQ(ui.DriveList->currentIndex(), 1);
            EXPECT_EQ(texts(ui.TrackList),
                      QStringList({"My song", "Track 02", "Track 03", "Track 04", "Track 05"}));
            EXPECT_EQ(ticks(ui.TrackList), std::vector<bool>({false, true, false, false, false}));
            EXPECT_EQ(ui.TrackList->currentRow(), 2);
        } else if (c.way == Way::Ok) {
            EXPECT_EQ(ui.txtOutPath->text(), folder);
        }
        window.reset();
    }
}

// The wheel over the drive list leaves the drive alone until the user has
// put the focus there, as the desktop's own lists do.
TEST_F(FrmMainTest, TheWheelChangesTheDriveOnlyWithTheFocus)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    ui.TrackList->item(0)->setCheckState(Qt::Checked);
    const auto wheel = [&ui] {
        const QPointF at = QRectF(ui.DriveList->rect()).center();
        QWheelEvent turn(at, ui.DriveList->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(ui.DriveList, &turn);
    };
    ui.TrackList->setFocus(Qt::MouseFocusReason);
    wheel();
    EXPECT_EQ(ui.DriveList->currentIndex(), 0);
    EXPECT_EQ(ticks(ui.TrackList), std::vector<bool>({true, false, false}));
    EXPECT_EQ(QApplication::focusWidget(), ui.TrackList);

    ui.DriveList->setFocus(Qt::TabFocusReason);
    wheel();
    EXPECT_EQ(ui.DriveList->currentIndex(), 1);
    EXPECT_EQ(ui.TrackList->count(), 5);
}

TEST_F(FrmMainTest, ChangeProgressShowsCaptionAndBar)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    const int inner = ui.picProgress1->contentsRect().width();
    struct Case {
        float cur;
        const char *percent;
        int width;
    };
    const Case cases[] = {
        {0, "00.00", 0},
        {5, "00.50", static_cast<int>(std::lround(inner * 0.005))},
        {70, "07.00", static_cast<int>(std::lround(inner * 0.07))},
        {333, "33.30", static_cast<int>(std::lround(inner * 0.333))},
        {1000, "100.00", inner},
    };
    const QString status = "Recording /music/Track 01.wav";
    for (const Case &c : cases) {
        w.ChangeProgress(status, c.cur, 1000);
        EXPECT_EQ(w.windowTitle(), status + "  " + c.percent + " %");
        EXPECT_EQ(ui.picProgress2->barWidth(), c.width) << c.cur;
        EXPECT_EQ(ui.picProgress2->height(), ui.picProgress1->contentsRect().height());
    }

    QLocale::setDefault(QLocale(QLocale::Slovenian, QLocale::Slovenia));
    w.ChangeProgress(status, 5, 1000);
    EXPECT_EQ(w.windowTitle(), status + "  00,50 %");
    w.ChangeProgress(status, 1000, 1000);
    EXPECT_EQ(w.windowTitle(), status + "  100,00 %");
}

TEST_F(FrmMainTest, ChangeProgressWithNoTotalChangesNothing)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    w.ChangeProgress("Recording x", 500, 1000);
    const QString caption = w.windowTitle();
    const int width = ui.picProgress2->barWidth();
    try {
        w.ChangeProgress("Recording y", 5, 0);
        ADD_FAILURE() << "no error report";
    } catch (const ErrorReport &report) {
        EXPECT_EQ(report.number(), ErrorNumber::DivisionByZero);
    }
    EXPECT_EQ(w.windowTitle(), caption);
    EXPECT_EQ(ui.picProgress2->barWidth(), width);
}

TEST_F(FrmMainTest, TheBarFollowsAResizedFrame)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    const int before = ui.picProgress1->contentsRect().width();
    w.resize(w.width() * 3 / 2, w.height() * 3 / 2);
    QCoreApplication::processEvents();
    const int after = ui.picProgress1->contentsRect().width();
    ASSERT_GT(after, before);
    w.ChangeProgress("Recording x", 1000, 1000);
    EXPECT_EQ(ui.picProgress2->barWidth(), after);
}

// What the screen shows of the bar's frame, from the window's backing
// store: the bar is painted a strip at a time, so a fresh rendering of the
// widget would not show a strip that was left out.
QImage shownInner(frmMain &w)
{
    QCoreApplication::processEvents();
    const MainControls ui(&w);
    const QRect inner(ui.picProgress1->mapTo(&w, ui.picProgress1->contentsRect().topLeft()),
                      ui.picProgress1->contentsRect().size());
    return w.screen()->grabWindow(w.winId(), inner.x(), inner.y(), inner.width(), inner.height())
        .toImage();
}

// How many columns from the left are wholly in the bar's colour, when all
// the others are wholly white; -1 when the picture is not of that form.
int blueColumns(const QImage &image)
{
    const auto columnIs = [&](int x, QRgb colour) {
        for (int y = 0; y < image.height(); ++y)
            if ((image.pixel(x, y) | 0xff000000u) != colour)
                return false;
        return true;
    };
    int blue = 0;
    while (blue < image.width() && columnIs(blue, qRgb(0, 0, 192)))
        ++blue;
    for (int x = blue; x < image.width(); ++x)
        if (!columnIs(x, qRgb(255, 255, 255)))
            return -1;
    return blue;
}

TEST_F(FrmMainTest, TheBarShowsItsWidthInBlueOnWhite)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    const int inner = ui.picProgress1->contentsRect().width();
    // Up to the end, then a new track that starts the bar again, then a
    // few small steps as a rip makes them.
    const struct {
        float cur, tot;
        int width;
    } steps[] = {
        {333, 1000, int(std::lround(inner * 0.333))},
        {1000, 1000, inner},
        {70, 1000, int(std::lround(inner * 0.07))},
        {71, 1000, int(std::lround(inner * 0.071))},
        {140, 1000, int(std::lround(inner * 0.14))},
        {0, 1000, 0},
    };
    for (const auto &s : steps) {
        w.ChangeProgress("Recording x", s.cur, s.tot);
        EXPECT_EQ(blueColumns(shownInner(w)), s.width) << s.cur;
    }
}

TEST_F(FrmMainTest, AReportRepaintsOnlyTheStripThatChanged)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    w.ChangeProgress("Recording x", 500, 1000);
    QCoreApplication::processEvents();
    const QRect geometry = ui.picProgress2->geometry();

    struct Recorder : QObject {
        QRegion painted;
        int resizes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent *>(event)->region();
            if (event->type() == QEvent::Resize)
                ++resizes;
            return false;
        }
    } recorder;
    ui.picProgress2->installEventFilter(&recorder);

    const int from = ui.picProgress2->barWidth();
    w.ChangeProgress("Recording x", 600, 1000);
    QCoreApplication::processEvents();
    const int to = ui.picProgress2->barWidth();
    ASSERT_GT(to, from);
    EXPECT_EQ(recorder.painted, QRegion(from, 0, to - from, ui.picProgress2->height()));

    // A report that leaves the bar's pixels as they are paints nothing.
    recorder.painted = QRegion();
    w.ChangeProgress("Recording x", 600.5f, 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.painted.isEmpty());

    EXPECT_EQ(recorder.resizes, 0);
    EXPECT_EQ(ui.picProgress2->geometry(), geometry);
    ui.picProgress2->removeEventFilter(&recorder);
}

TEST_F(FrmMainTest, EnlargingTheWindowScalesTheTrackList)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    // 150 % of the 9405 x 6360 twips client area, in pixels.
    w.resize(twipsToPixelsX(&w, 14108), twipsToPixelsY(&w, 9540));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.TrackList->geometry(), twipsRect(&w, 360, 1980, 6952, 6165));

    w.resize(twipsToPixelsX(&w, 9405), twipsToPixelsY(&w, 6360));
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.TrackList->geometry(), twipsRect(&w, 240, 1320, 4635, 4110));
}

TEST_F(FrmMainTest, TheFolderIsStoredAndReadBackAtTheNextStart)
{
    {
        frmMain &w = openShown();
        const MainControls ui(&w);
        ui.txtOutPath->setText(QString::fromUtf8("/home/ana/Glasba čšž"));
        w.storeOutputFolder();
    }
    window.reset();
    const auto shownFolder = [this] { return MainControls(&open()).txtOutPath->text(); };
    EXPECT_EQ(shownFolder(), QString::fromUtf8("/home/ana/Glasba čšž"));

    // An empty box is stored too, and the next start offers the music folder
    // again.
    MainControls(window.get()).txtOutPath->clear();
    window->storeOutputFolder();
    EXPECT_EQ(GetSetting("txtOutPath.text"), "");
    window.reset();
    EXPECT_EQ(shownFolder(), musicFolder());

    // Closing stores it as well.
    window->show();
    MainControls(window.get()).txtOutPath->setText("/closed");
    ASSERT_TRUE(window->close());
    window.reset();
    EXPECT_EQ(shownFolder(), "/closed");
}

// The music folder that the box offers is made by the first Start that rips
// a track, and only that folder: one the user typed, and one the music
// folder would lie in, must exist already; a stored folder is shown as it is.
TEST_F(FrmMainTest, TheOfferedMusicFolderIsMadeWhenTheFirstRipNeedsIt)
{
    const QString elsewhere = QDir::homePath() + "/Elsewhere";
    QDir(elsewhere).removeRecursively();
    const QString userDirs = qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs";
    struct Case {
        const char *name;
        const char *musicDir; // XDG_MUSIC_DIR, or nullptr
        const char *typed;    // the box's text, or nullptr for what it offers
        bool tick;
        bool made;
    };
    const Case cases[] = {
        {"offered, a track ticked", nullptr, nullptr, true, true},
        {"offered, nothing ticked", nullptr, nullptr, false, false},
        {"typed", nullptr, "/Elsewhere", true, false},
        {"the desktop's music folder", "$HOME/Glasba", nullptr, true, true},
        {"below a missing folder", "$HOME/gone/Music", nullptr, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(userDirs);
        if (c.musicDir) {
            QFile dirs(userDirs);
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(QByteArray("XDG_MUSIC_DIR=\"") + c.musicDir + "\"\n");
        }
        const QString music = musicFolder();
        QDir(music).removeRecursively();
        g_boxes.clear();
        frmMain &w = openShown();
        const MainControls ui(&w);
        ASSERT_EQ(ui.txtOutPath->text(), music);
        if (c.typed)
            ui.txtOutPath->setText(QDir::homePath() + c.typed);
        const QString folder = ui.txtOutPath->text();
        ui.TrackList->item(0)->setCheckState(c.tick ? Qt::Checked : Qt::Unchecked);
        ui.cmdRip->click();
        EXPECT_EQ(QFileInfo(folder).isDir(), c.made);
        EXPECT_EQ(QFileInfo::exists(folder + "/Track 01.wav"), c.made);
        EXPECT_EQ(g_boxes.empty(), c.made || !c.tick);
        if (c.musicDir && !c.made) {
            ASSERT_EQ(g_boxes.size(), 1u);
            EXPECT_EQ(g_boxes[0].text, "The folder \"" + folder
                                           + "\" could not be made: No such file or directory.");
            EXPECT_NE(w.windowTitle(), "Tavrel ( Obrin )") << "nothing was started";
        }
        window.reset();
        QDir(music).removeRecursively();
    }
    QFile::remove(userDirs);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));

    // A stored folder wins, also when it is missing; Start does not make it.
    SaveSetting("txtOutPath.text", elsewhere);
    frmMain &w = openShown();
    const MainControls ui(&w);
    EXPECT_EQ(ui.txtOutPath->text(), elsewhere);
    ui.TrackList->item(0)->setCheckState(Qt::Checked);
    ui.cmdRip->click();
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
}

TEST_F(FrmMainTest, ExitStoresTheFolderAndEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    frmMain &w = openShown();
    const MainControls ui(&w);
    ui.txtOutPath->setText("/exit/here");
    EXPECT_EXIT(ui.cmdQuit->click(), testing::ExitedWithCode(0), "");
    // Only the child pressed Exit; what it stored is what the parent reads.
    EXPECT_EQ(GetSetting("txtOutPath.text"), "/exit/here");
}

// While a batch rips, a choice in the drive list would close the handle that
// the rip reads through: it is refused and the list shows the drive in use.
TEST_F(FrmMainTest, ADriveChoiceDuringARipIsRefused)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    const QString folder = scratch("refused");
    ui.txtOutPath->setText(folder);
    ui.TrackList->item(0)->setCheckState(Qt::Checked);
    bool ranDuringRip = false;
    QTimer::singleShot(0, &w, [&] {
        ranDuringRip = batchRunning();
        key(ui.DriveList, Qt::Key_Down);
        EXPECT_EQ(ui.DriveList->currentIndex(), 0);
        EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
    });
    ui.cmdRip->click();
    ASSERT_TRUE(ranDuringRip);
    EXPECT_EQ(QFileInfo(folder + "/Track 01.wav").size(), 44 + 60 * 2352);
    EXPECT_EQ(w.windowTitle(), "Tavrel ( Obrin )");
    // Afterwards the choice works again.
    key(ui.DriveList, Qt::Key_Down);
    EXPECT_EQ(ui.TrackList->count(), 5);
}

// The WAV file's header as two numbers: the RIFF size and the data length.
std::pair<int32_t, int32_t> wavLengths(const QByteArray &wav)
{
    const auto at = [&wav](int offset) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | uint8_t(wav.at(offset + i));
        return int32_t(v);
    };
    return wav.size() < 44 ? std::pair(-1, -1) : std::pair(at(4), at(40));
}

// What the first track of the first test disc leaves when its rip ends
// after the first of its three requests: 26 frames and a header that says
// so; the second track is never started.
void expectRipEndedAfterOneRequest(const QString &folder)
{
    const QByteArray first = readAll(folder + "/Track 01.wav");
    EXPECT_EQ(first.size(), 44 + 26 * 2352);
    EXPECT_EQ(wavLengths(first), std::pair(26 * 2352 + 36, 26 * 2352));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Track 02.wav"));
}

// Closed during a WAV track, the window ends it at its next request, not at
// its end as Stop would, and the batch with it; nothing it would still say
// is shown, since nobody is there to see it.
TEST_F(FrmMainTest, ClosingDuringARipEndsItAtTheNextRequest)
{
    frmMain &w = openShown();
    const MainControls ui(&w);
    const QString folder = scratch("closed");
    ui.txtOutPath->setText(folder);
    ui.cmdSelectAll->click();
    bool closed = false;
    QTimer::singleShot(0, &w, [&] { closed = w.close(); });
    ui.cmdRip->click();
    ASSERT_TRUE(closed);
    EXPECT_EQ(fakedisc::counters().readCalls, 1);
    expectRipEndedAfterOneRequest(folder);
    EXPECT_EQ(GetSetting("txtOutPath.text"), folder);
    EXPECT_FALSE(CancelRequested) << "Stop's flag is not the close's";

    w.showMessage("too late", QString(), MessageIcon::Critical);
    EXPECT_TRUE(g_boxes.empty());
    // Shown again, it speaks again.
    w.show();
    w.showMessage("again", QString(), MessageIcon::None);
    EXPECT_EQ(g_boxes.size(), 1u);
}

// Both ways out in the middle of a WAV track, in a process of their own as
// the program runs them. Closing: the last window closed ends the event
// loop once the rip's handler returns, right after the close; the child
// exits with the number of reads made. Exit: the program ends at once, in
// the rip's event pump, without reading on.
TEST_F(FrmMainTest, CloseAndExitDuringARipEndTheProgramWithAnHonestFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *name;
        int exitCode;
        void (*run)(frmMain &);
    };
    const Case cases[] = {
        {"closed", 1,
         [](frmMain &w) {
             QApplication::setQuitOnLastWindowClosed(true);
             QTimer::singleShot(0, MainControls(&w).cmdRip, &QPushButton::click);
             // At the first progress report: the rip runs inside the event
             // loop here, where posted events wait for the click's handler.
             QObject::connect(&w, &QWidget::windowTitleChanged, &w, &QWidget::close,
                              Qt::SingleShotConnection);
             QApplication::exec();
             std::_Exit(fakedisc::counters().readCalls);
         }},
        {"exited", 0,
         [](frmMain &w) {
             const MainControls ui(&w);
             QTimer::singleShot(0, ui.cmdQuit, &QPushButton::click);
             ui.cmdRip->click();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch(c.name);
        frmMain &w = openShown();
        const MainControls ui(&w);
        ui.txtOutPath->setText(folder);
        ui.cmdSelectAll->click();
        EXPECT_EXIT(c.run(w), testing::ExitedWithCode(c.exitCode), "");
        expectRipEndedAfterOneRequest(folder);
        EXPECT_EQ(GetSetting("txtOutPath.text"), folder);
    }
}

// Ended from outside in the middle of a WAV track: a signal as a desktop
// that logs out sends it (0: the display going away, after which the
// toolkit calls exit()). The file is fitted to what it holds, the folder
// is stored, and the program ends by that signal or with the toolkit's
// exit code.
class EndedFromOutsideTest : public FrmMainTest, public ::testing::WithParamInterface<int> { };

TEST_P(EndedFromOutsideTest, DuringARipLeavesAnHonestFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int signal = GetParam();
    const QString folder = scratch(signal ? strsignal(signal) : "display lost");
    frmMain &w = openShown();
    MainControls ui(&w);
    ui.txtOutPath->setText(folder);
    ui.cmdSelectAll->click();
    const auto run = [&] {
        // At the first progress report, inside the rip's event pump.
        QObject::connect(&w, &QWidget::windowTitleChanged, &w,
                         [&] { signal ? (void)::raise(signal) : std::exit(1); }, Qt::SingleShotConnection);
        ui.cmdRip->click();
        std::_Exit(99); // the rip ran to its end
    };
    if (signal) {
        EXPECT_EXIT(run(), testing::KilledBySignal(signal), "");
    } else {
        EXPECT_EXIT(run(), testing::ExitedWithCode(1), "");
    }

    const QByteArray first = readAll(folder + "/Track 01.wav");
    ASSERT_GE(first.size(), 44 + 26 * 2352);
    EXPECT_EQ(wavLengths(first), std::pair(int32_t(first.size() - 8), int32_t(first.size() - 44)));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Track 02.wav"));
    if (signal) {
        EXPECT_EQ(GetSetting("txtOutPath.text"), folder);
    }
}

INSTANTIATE_TEST_SUITE_P(SignalsAndDisplay, EndedFromOutsideTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP, 0));

} // namespace
