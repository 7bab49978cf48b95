#include "ui/frmmain.h"

#include "application.h"

#include "common/errorreport.h"
#include "engine/modgeneral.h"
#include "support/fakedisc.h"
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
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::vector<MessageBoxRecord> g_boxes;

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

void key(QWidget *to, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, code, modifiers);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, code, modifiers);
    QCoreApplication::sendEvent(to, &release);
}

void mouseClick(QWidget *on)
{
    const QPointF at = QRectF(on->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, on->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, on->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on, &release);
}

template <typename T>
std::vector<T *> openWindows()
{
    std::vector<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found.push_back(t);
    return found;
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

QString scratch(const char *name)
{
    const QString folder = QStringLiteral(TAVREL_TEST_TMP "/frmmain/") + QLatin1String(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

class FrmMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
        // Closing a test's window must not end the test program.
        QApplication::setQuitOnLastWindowClosed(false);
        setMessageBoxRecorder([](const MessageBoxRecord &box) { g_boxes.push_back(box); });
    }

    void SetUp() override
    {
        g_boxes.clear();
        clearStore();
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
    EXPECT_EQ(w.windowTitle(), " Tavrel");
    EXPECT_EQ(w.txtOutPath->text(), "");
    EXPECT_TRUE(w.optWAV->isChecked());
    EXPECT_FALSE(w.optMP3->isChecked());
    EXPECT_EQ(w.cmbBitrate->currentText(), "128");
    EXPECT_EQ(w.cmbQuality->currentText(), "CD");
    EXPECT_FALSE(w.cmbQuality->isVisible());
    EXPECT_EQ(w.picProgress2->barWidth(), 0);
    EXPECT_EQ(w.size(), QSize(twipsToPixelsX(&w, 9405), twipsToPixelsY(&w, 6360)));

    // As many entries as host adapters and one more, which is empty.
    EXPECT_EQ(texts(w.DriveList), QStringList({"FAKE ALPHA", "FAKE BETA", ""}));
    EXPECT_EQ(w.DriveList->currentIndex(), 0);
    EXPECT_EQ(texts(w.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
    for (int i = 0; i < w.TrackList->count(); ++i) {
        EXPECT_TRUE(w.TrackList->item(i)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(w.TrackList->item(i)->checkState(), Qt::Unchecked);
    }
    EXPECT_EQ(w.TrackList->toolTip(), "Double click or  F2 (Rename)");
    EXPECT_EQ(w.TrackList->palette().color(QPalette::Text), QColor(255, 255, 0));
    EXPECT_EQ(QApplication::focusWidget(), w.DriveList);
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(FrmMainTest, ControlsSitInTheirContainersAtTheirTwips)
{
    frmMain &w = open();
    struct Row {
        const char *name;
        int index; // -1: in no control array
        const char *container;
        int left, top, width, height;
    };
    const Row rows[] = {
        {"DriveList", -1, "frmMain", 240, 240, 4635, 360},
        {"TrackList", -1, "frmMain", 240, 1320, 4635, 4110},
        {"Frame1", -1, "frmMain", 5040, 120, 4215, 1305},
        {"Label2", 2, "Frame1", 600, 240, 2955, 315},
        {"Frame9", 0, "Frame1", 120, 600, 3975, 615},
        {"optWAV", -1, "Frame9", 120, 240, 795, 255},
        {"Label2", 0, "Frame9", 960, 240, 2955, 315},
        {"Frame2", -1, "frmMain", 5040, 1440, 4215, 1335},
        {"Label2", 3, "Frame2", 600, 240, 2955, 315},
        {"Frame9", 1, "Frame2", 120, 600, 3975, 635},
        {"optMP3", -1, "Frame9", 120, 240, 675, 255},
        {"Label2", 1, "Frame9", 1080, 240, 795, 315},
        {"cmbBitrate", -1, "Frame9", 1920, 240, 1260, 315},
        {"Label3", -1, "Frame9", 3240, 240, 495, 315},
        {"Frame3", -1, "frmMain", 120, 0, 9225, 6255},
        {"Frame6", -1, "Frame3", 120, 480, 4635, 735},
        {"cmdSelect", -1, "Frame6", 120, 240, 1335, 375},
        {"cmdSelectAll", -1, "Frame6", 1560, 240, 1455, 375},
        {"cmdDeselcAll", -1, "Frame6", 3120, 240, 1335, 375},
        {"Frame7", -1, "Frame3", 120, 5400, 4695, 735},
        {"txtOutPath", -1, "Frame7", 120, 240, 3015, 315},
        {"cmdSelectPath", -1, "Frame7", 3240, 240, 1335, 315},
        {"Frame5", -1, "Frame3", 4920, 4800, 4215, 615},
        {"cmdRip", -1, "Frame5", 720, 200, 1215, 315},
        {"cmdCancel", -1, "Frame5", 2280, 200, 1215, 315},
        {"Frame4", -1, "Frame3", 4920, 5400, 2895, 735},
        {"picProgress1", -1, "Frame4", 120, 240, 2655, 375},
        {"Frame8", -1, "Frame3", 7920, 5400, 1215, 735},
        {"cmdQuit", -1, "Frame8", 120, 240, 975, 315},
        {"cmbQuality", -1, "Frame3", 1800, 5640, 1155, 315},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.index));
        QWidget *found = nullptr;
        for (QWidget *c : w.findChildren<QWidget *>(QString::fromLatin1(row.name)))
            if (row.index < 0 || c->property("index") == QVariant(row.index))
                found = c;
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->parentWidget()->objectName(), row.container);
        EXPECT_EQ(found->geometry(), twipsRect(&w, row.left, row.top, row.width, row.height));
    }
    // The bar fills the inner area of its sunken frame, where it starts.
    EXPECT_EQ(w.picProgress2->parentWidget(), w.picProgress1);
    EXPECT_EQ(w.picProgress2->pos(), w.picProgress1->contentsRect().topLeft());
    EXPECT_EQ(w.picProgress2->height(), w.picProgress1->contentsRect().height());
    EXPECT_EQ(w.picProgress1->contentsRect().width(), twipsToPixelsX(&w, 2595));
    EXPECT_EQ(w.Label2[2]->text(), "Record Audio CD to wav");
    EXPECT_EQ(w.Label2[0]->text(), "CD quality  44.100 16 Bit  Stereo");
    EXPECT_EQ(w.Frame7->title(), "Recording Path");
}

TEST_F(FrmMainTest, ChoosingADriveListsItsTracks)
{
    frmMain &w = openShown();
    key(w.DriveList, Qt::Key_Down);
    EXPECT_EQ(w.DriveList->currentIndex(), 1);
    EXPECT_EQ(texts(w.TrackList),
              QStringList({"Track 01", "Track 02", "Track 03", "Track 04", "Track 05"}));
    // The empty entry opens nothing and lists nothing.
    key(w.DriveList, Qt::Key_Down);
    EXPECT_EQ(w.DriveList->currentIndex(), 2);
    EXPECT_EQ(w.TrackList->count(), 0);
    key(w.DriveList, Qt::Key_Home);
    EXPECT_EQ(texts(w.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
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
    unsetenv("TAVREL_CD_IMAGES");
    const int image = w.DriveList->findText("Image album.cue");
    EXPECT_GE(image, 0) << texts(w.DriveList).join('|').toStdString();
    w.DriveList->setCurrentIndex(image);
    emit w.DriveList->activated(image);
    return w;
}

TEST_F(FrmMainTest, StartsOnADiscImage)
{
    frmMain &w = openOnImage(scratch("image"), "300 450 150");
    EXPECT_EQ(texts(w.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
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
    unsetenv("TAVREL_CD_IMAGES");

    const QString cannot = "The disc image \"" + folder + "/%1\" cannot be read.\n\n";
    const QString lostText = cannot.arg("lost.cue") + "Its data file \"" + folder + "/lost.bin\" does not exist.";
    // Where this machine has CD drives of its own, they come first.
    if (w.DriveList->itemText(0) == "Image lost.cue") {
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, lostText);
        EXPECT_EQ(g_boxes[0].title, "Tavrel");
    }
    EXPECT_EQ(w.TrackList->count(), 0);

    const std::pair<const char *, QString> choices[] = {
        {"cut.cue", cannot.arg("cut.cue") + "Line 3 of the cue sheet is malformed:\n\"INDEX 01 00:0\""},
        {"noise.cue", cannot.arg("noise.cue") + "It is not a cue sheet."},
        {"gone.cue", cannot.arg("gone.cue") + "It does not exist."},
        {"lost.cue", lostText},
    };
    for (const auto &[name, text] : choices) {
        SCOPED_TRACE(name);
        g_boxes.clear();
        const int entry = w.DriveList->findText(QStringLiteral("Image ") + name);
        ASSERT_GE(entry, 0);
        w.DriveList->setCurrentIndex(entry);
        emit w.DriveList->activated(entry);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, text);
        EXPECT_EQ(w.TrackList->count(), 0);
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
    emit w.DriveList->activated(0);
    EXPECT_EQ(w.TrackList->count(), 0);
    EXPECT_EQ(fakedisc::counters().tocCalls, 2);
    EXPECT_TRUE(g_boxes.empty());
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a user does: Select All, Start, once as WAV and then as MP3 at every
// bitrate of the list, on a disc image.
TEST_F(FrmMainTest, StartRipsADiscImageToWavAndMp3)
{
    const QString folder = scratch("rip");
    frmMain &w = openOnImage(folder, "30 55 40");
    ASSERT_EQ(w.TrackList->count(), 3);

    w.txtOutPath->setText(folder);
    w.cmdSelectAll->click();
    w.cmdRip->click();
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
    w.optMP3->click();
    w.cmdDeselcAll->click();
    w.TrackList->item(1)->setCheckState(Qt::Checked);
    for (int b = 0; b < w.cmbBitrate->count(); ++b) {
        w.cmbBitrate->setCurrentIndex(b);
        w.cmdRip->click();
        const QByteArray mp3 = readAll(folder + "/Track 02.mp3");
        ASSERT_GT(mp3.size(), 4) << b;
        EXPECT_EQ(uint8_t(mp3[0]), 0xFF);
        EXPECT_EQ(uint8_t(mp3[1]) & 0xFE, 0xFA) << "MPEG-1 Layer III";
        EXPECT_EQ(kbits[uint8_t(mp3[2]) >> 4], w.cmbBitrate->currentText().toInt());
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
    w.txtOutPath->setText(folder);
    w.cmdSelectAll->click();

    w.optMP3->click();
    fakedisc::faults().faultingReads = {2};
    w.cmdRip->click();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "Dostop Zavrnjen");
    EXPECT_EQ(g_boxes[0].title, QString::fromUtf8("Kritična napaka..."));
    EXPECT_EQ(g_boxes[0].icon, MessageIcon::Critical);
    EXPECT_EQ(w.windowTitle(), "Tavrel ( Obrin )");
    for (const char *name : {"/Track 01.mp3", "/Track 02.mp3", "/Track 03.mp3"})
        EXPECT_TRUE(QFileInfo::exists(folder + name)) << name;

    g_boxes.clear();
    w.optWAV->click();
    fakedisc::counters().readCalls = 0;
    fakedisc::faults().faultingReads = {2};
    w.cmdRip->click();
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
    ASSERT_EQ(QApplication::focusWidget(), w.DriveList);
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
    key(w.DriveList, Qt::Key_Down); // five tracks
    QListWidget *list = w.TrackList;

    w.cmdSelect->click(); // no current entry
    EXPECT_EQ(ticks(list), std::vector<bool>({false, false, false, false, false}));

    list->setCurrentRow(1);
    w.cmdSelect->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({false, true, false, false, false}));
    w.cmdSelect->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({false, false, false, false, false}));
    w.cmdSelect->click();

    w.cmdSelectAll->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({true, true, true, true, true}));
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    w.cmdSelect->click(); // nothing is current any more
    EXPECT_EQ(ticks(list), std::vector<bool>({true, true, true, true, true}));

    list->setCurrentRow(2);
    w.cmdDeselcAll->click();
    EXPECT_EQ(ticks(list), std::vector<bool>({false, false, false, false, false}));
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(list->item(2)->isSelected());

    // On the empty entry's empty list the buttons do nothing at all.
    key(w.DriveList, Qt::Key_Down);
    ASSERT_EQ(list->count(), 0);
    w.cmdSelect->click();
    w.cmdSelectAll->click();
    w.cmdDeselcAll->click();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(FrmMainTest, FormatOptionsExcludeEachOther)
{
    frmMain &w = openShown();
    const auto state = [&w] { return std::pair(w.optWAV->isChecked(), w.optMP3->isChecked()); };
    struct Step {
        QRadioButton *frmMain::*button;
        std::pair<bool, bool> after; // WAV, MP3
    };
    const Step steps[] = {
        {&frmMain::optWAV, {true, false}}, // already on: stays on
        {&frmMain::optMP3, {false, true}},
        {&frmMain::optMP3, {false, true}},
        {&frmMain::optWAV, {true, false}},
    };
    for (const Step &step : steps) {
        mouseClick(w.*step.button);
        EXPECT_EQ(state(), step.after) << (w.*step.button)->objectName().toStdString();
    }
    key(w.optMP3, Qt::Key_Space);
    EXPECT_EQ(state(), std::pair(false, true));
    EXPECT_TRUE(w.mp3Chosen());
}

TEST_F(FrmMainTest, F2InTheTrackListOpensTheRenameDialog)
{
    frmMain &w = openShown();
    struct Case {
        int key;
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
        key(w.TrackList, c.key, c.modifiers);
        EXPECT_EQ(openWindows<frmName>().size(), c.opens ? 1u : 0u);
        EXPECT_EQ(w.isEnabled(), !c.opens);
        closeDialogs();
        EXPECT_TRUE(w.isEnabled());
    }

    // After Select All no entry is current; F2 opens the dialog all the same.
    w.cmdSelectAll->click();
    key(w.TrackList, Qt::Key_F2);
    EXPECT_EQ(openWindows<frmName>().size(), 1u);
    closeDialogs();

    const QPoint at = w.TrackList->visualItemRect(w.TrackList->item(1)).center();
    QMouseEvent twice(QEvent::MouseButtonDblClick, at, w.TrackList->viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.TrackList->viewport(), &twice);
    EXPECT_EQ(openWindows<frmName>().size(), 1u);
}

TEST_F(FrmMainTest, AnOpenDialogLocksTheWindow)
{
    frmMain &w = openShown();
    w.txtOutPath->setText("/music");
    w.cmdSelectPath->click();
    ASSERT_EQ(openWindows<frmPot>().size(), 1u);
    ASSERT_FALSE(w.isEnabled());

    mouseClick(w.cmdSelectAll);
    EXPECT_EQ(ticks(w.TrackList), std::vector<bool>({false, false, false}));
    key(w.TrackList, Qt::Key_F2);
    EXPECT_TRUE(openWindows<frmName>().empty());
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(GetSetting("txtOutPath.text"), ""); // the refused close stored nothing

    closeDialogs();
    ASSERT_TRUE(w.isEnabled());
    mouseClick(w.cmdSelectAll); // the same click, now taken
    EXPECT_EQ(ticks(w.TrackList), std::vector<bool>({true, true, true}));
    EXPECT_TRUE(w.close());
    EXPECT_EQ(GetSetting("txtOutPath.text"), "/music");
}

void typeText(QWidget *to, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(to, &press);
    }
}

// What the user does next after a dialog closes lands where they were
// before it opened, however the dialog closed: an arrow key in the track
// list moves to the next track and neither changes the drive nor loses the
// names and ticks.
TEST_F(FrmMainTest, TheFocusComesBackWhenADialogCloses)
{
    enum class Way { Ok, Cancel, CloseBox };
    struct Case {
        const char *name;
        bool rename; // the rename dialog, else the folder dialog
        Way way;
    };
    const Case cases[] = {
        {"rename, Cancel", true, Way::Cancel},
        {"rename, close box", true, Way::CloseBox},
        {"folder, Ok", false, Way::Ok},
        {"folder, Cancel", false, Way::Cancel},
        {"folder, close box", false, Way::CloseBox},
    };
    const QString folder = scratch("focus");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        installTwoDiscs();
        SaveSetting("frmpot.drive1.drive", "/");
        SaveSetting("frmpot.dir1.path", folder);
        frmMain &w = openShown();
        key(w.DriveList, Qt::Key_Down); // the five tracks of the second drive
        ASSERT_EQ(w.TrackList->count(), 5);
        w.TrackList->item(1)->setCheckState(Qt::Checked);
        QWidget *before = c.rename ? static_cast<QWidget *>(w.TrackList) : w.cmdSelectPath;
        before->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), before);

        QWidget *dialog = nullptr;
        if (c.rename) {
            w.TrackList->setCurrentRow(0);
            key(w.TrackList, Qt::Key_F2);
            ASSERT_EQ(openWindows<frmName>().size(), 1u);
            frmName *rename = openWindows<frmName>().front();
            rename->activateWindow();
            QCoreApplication::processEvents();
            typeText(rename->Text1, "My song");
            key(rename->Text1, Qt::Key_Return);
            dialog = rename;
            if (c.way == Way::Cancel)
                mouseClick(rename->cmdPreklici);
        } else {
            key(w.cmdSelectPath, Qt::Key_Space);
            ASSERT_EQ(openWindows<frmPot>().size(), 1u);
            frmPot *pot = openWindows<frmPot>().front();
            pot->activateWindow();
            QCoreApplication::processEvents();
            dialog = pot;
            if (c.way == Way::Ok)
                mouseClick(pot->cmdOk);
            else if (c.way == Way::Cancel)
                mouseClick(pot->cmdPreklici);
        }
        if (c.way == Way::CloseBox)
            dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.isEnabled());
        EXPECT_EQ(QApplication::activeWindow(), &w);
        EXPECT_EQ(QApplication::focusWidget(), before);

        if (c.rename) {
            key(QApplication::focusWidget(), Qt::Key_Down);
            EXPECT_EQ(w.DriveList->currentIndex(), 1);
            EXPECT_EQ(texts(w.TrackList),
                      QStringList({"My song", "Track 02", "Track 03", "Track 04", "Track 05"}));
            EXPECT_EQ(ticks(w.TrackList), std::vector<bool>({false, true, false, false, false}));
            EXPECT_EQ(w.TrackList->currentRow(), 2);
        } else if (c.way == Way::Ok) {
            EXPECT_EQ(w.txtOutPath->text(), folder);
        }
        window.reset();
    }
}

// The wheel over the drive list leaves the drive alone until the user has
// put the focus there, as the desktop's own lists do.
TEST_F(FrmMainTest, TheWheelChangesTheDriveOnlyWithTheFocus)
{
    frmMain &w = openShown();
    w.TrackList->item(0)->setCheckState(Qt::Checked);
    const auto wheel = [&w] {
        const QPointF at = QRectF(w.DriveList->rect()).center();
        QWheelEvent turn(at, w.DriveList->mapToGlobal(at), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w.DriveList, &turn);
    };
    w.TrackList->setFocus(Qt::MouseFocusReason);
    wheel();
    EXPECT_EQ(w.DriveList->currentIndex(), 0);
    EXPECT_EQ(ticks(w.TrackList), std::vector<bool>({true, false, false}));
    EXPECT_EQ(QApplication::focusWidget(), w.TrackList);

    w.DriveList->setFocus(Qt::TabFocusReason);
    wheel();
    EXPECT_EQ(w.DriveList->currentIndex(), 1);
    EXPECT_EQ(w.TrackList->count(), 5);
}

TEST_F(FrmMainTest, ChangeProgressShowsCaptionAndBar)
{
    frmMain &w = openShown();
    const int inner = w.picProgress1->contentsRect().width();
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
        EXPECT_EQ(w.picProgress2->barWidth(), c.width) << c.cur;
        EXPECT_EQ(w.picProgress2->height(), w.picProgress1->contentsRect().height());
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
    w.ChangeProgress("Recording x", 500, 1000);
    const QString caption = w.windowTitle();
    const int width = w.picProgress2->barWidth();
    try {
        w.ChangeProgress("Recording y", 5, 0);
        ADD_FAILURE() << "no error report";
    } catch (const ErrorReport &report) {
        EXPECT_EQ(report.number(), ErrorNumber::DivisionByZero);
    }
    EXPECT_EQ(w.windowTitle(), caption);
    EXPECT_EQ(w.picProgress2->barWidth(), width);
}

TEST_F(FrmMainTest, TheBarFollowsAResizedFrame)
{
    frmMain &w = openShown();
    const int before = w.picProgress1->contentsRect().width();
    w.resize(w.width() * 3 / 2, w.height() * 3 / 2);
    QCoreApplication::processEvents();
    const int after = w.picProgress1->contentsRect().width();
    ASSERT_GT(after, before);
    w.ChangeProgress("Recording x", 1000, 1000);
    EXPECT_EQ(w.picProgress2->barWidth(), after);
}

// What the screen shows of the bar's frame, from the window's backing
// store: the bar is painted a strip at a time, so a fresh rendering of the
// widget would not show a strip that was left out.
QImage shownInner(frmMain &w)
{
    QCoreApplication::processEvents();
    const QRect inner(w.picProgress1->mapTo(&w, w.picProgress1->contentsRect().topLeft()),
                      w.picProgress1->contentsRect().size());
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
    const int inner = w.picProgress1->contentsRect().width();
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
    w.ChangeProgress("Recording x", 500, 1000);
    QCoreApplication::processEvents();
    const QRect geometry = w.picProgress2->geometry();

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
    w.picProgress2->installEventFilter(&recorder);

    const int from = w.picProgress2->barWidth();
    w.ChangeProgress("Recording x", 600, 1000);
    QCoreApplication::processEvents();
    const int to = w.picProgress2->barWidth();
    ASSERT_GT(to, from);
    EXPECT_EQ(recorder.painted, QRegion(from, 0, to - from, w.picProgress2->height()));

    // A report that leaves the bar's pixels as they are paints nothing.
    recorder.painted = QRegion();
    w.ChangeProgress("Recording x", 600.5f, 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.painted.isEmpty());

    EXPECT_EQ(recorder.resizes, 0);
    EXPECT_EQ(w.picProgress2->geometry(), geometry);
    w.picProgress2->removeEventFilter(&recorder);
}

TEST_F(FrmMainTest, EnlargingTheWindowScalesTheTrackList)
{
    frmMain &w = openShown();
    // 150 % of the 9405 x 6360 twips client area, in pixels.
    w.resize(twipsToPixelsX(&w, 14108), twipsToPixelsY(&w, 9540));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.TrackList->geometry(), twipsRect(&w, 360, 1980, 6952, 6165));

    w.resize(twipsToPixelsX(&w, 9405), twipsToPixelsY(&w, 6360));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.TrackList->geometry(), twipsRect(&w, 240, 1320, 4635, 4110));
}

TEST_F(FrmMainTest, TheFolderIsStoredAndReadBackAtTheNextStart)
{
    {
        frmMain &w = openShown();
        w.txtOutPath->setText(QString::fromUtf8("/home/ana/Glasba čšž"));
        w.storeOutputFolder();
    }
    window.reset();
    EXPECT_EQ(open().txtOutPath->text(), QString::fromUtf8("/home/ana/Glasba čšž"));

    // An empty box is stored too, so the next start shows it empty.
    window->txtOutPath->clear();
    window->storeOutputFolder();
    window.reset();
    EXPECT_EQ(open().txtOutPath->text(), "");

    // Closing stores it as well.
    window->show();
    window->txtOutPath->setText("/closed");
    ASSERT_TRUE(window->close());
    window.reset();
    EXPECT_EQ(open().txtOutPath->text(), "/closed");
}

TEST_F(FrmMainTest, ExitStoresTheFolderAndEndsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    frmMain &w = openShown();
    w.txtOutPath->setText("/exit/here");
    EXPECT_EXIT(w.cmdQuit->click(), testing::ExitedWithCode(0), "");
    // Only the child pressed Exit; what it stored is what the parent reads.
    EXPECT_EQ(GetSetting("txtOutPath.text"), "/exit/here");
}

// While a batch rips, a choice in the drive list would close the handle that
// the rip reads through: it is refused and the list shows the drive in use.
TEST_F(FrmMainTest, ADriveChoiceDuringARipIsRefused)
{
    frmMain &w = openShown();
    const QString folder = scratch("refused");
    w.txtOutPath->setText(folder);
    w.TrackList->item(0)->setCheckState(Qt::Checked);
    bool ranDuringRip = false;
    QTimer::singleShot(0, &w, [&] {
        ranDuringRip = batchRunning();
        key(w.DriveList, Qt::Key_Down);
        EXPECT_EQ(w.DriveList->currentIndex(), 0);
        EXPECT_EQ(texts(w.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
    });
    w.cmdRip->click();
    ASSERT_TRUE(ranDuringRip);
    EXPECT_EQ(QFileInfo(folder + "/Track 01.wav").size(), 44 + 60 * 2352);
    EXPECT_EQ(w.windowTitle(), "Tavrel ( Obrin )");
    // Afterwards the choice works again.
    key(w.DriveList, Qt::Key_Down);
    EXPECT_EQ(w.TrackList->count(), 5);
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
    const QString folder = scratch("closed");
    w.txtOutPath->setText(folder);
    w.cmdSelectAll->click();
    bool closed = false;
    QTimer::singleShot(0, &w, [&] { closed = w.close(); });
    w.cmdRip->click();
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
             QTimer::singleShot(0, w.cmdRip, &QPushButton::click);
             // At the first progress report: the rip runs inside the event
             // loop here, where posted events wait for the click's handler.
             QObject::connect(&w, &QWidget::windowTitleChanged, &w, &QWidget::close,
                              Qt::SingleShotConnection);
             QApplication::exec();
             std::_Exit(fakedisc::counters().readCalls);
         }},
        {"exited", 0,
         [](frmMain &w) {
             QTimer::singleShot(0, w.cmdQuit, &QPushButton::click);
             w.cmdRip->click();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = scratch(c.name);
        frmMain &w = openShown();
        w.txtOutPath->setText(folder);
        w.cmdSelectAll->click();
        EXPECT_EXIT(c.run(w), testing::ExitedWithCode(c.exitCode), "");
        expectRipEndedAfterOneRequest(folder);
        EXPECT_EQ(GetSetting("txtOutPath.text"), folder);
    }
}

} // namespace
