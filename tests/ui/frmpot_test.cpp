#include "ui/frmpot.h"

#include "application.h"

#include "ui/dirlistbox.h"
#include "ui/drivelistbox.h"
#include "ui/messagebox.h"
#include "ui/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "support/ordinaryuser.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const QString driveKey = QStringLiteral("frmpot.drive1.drive");
const QString folderKey = QStringLiteral("frmpot.dir1.path");

class FrmPotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
    }

    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        base = QStringLiteral(TAVREL_TEST_TMP "/frmpot/") + QString::fromLatin1(info->name());
        QDir(base).removeRecursively();
        for (const char *folder : {"home", "Music/Rock", "Music/Jazz", "Music/ambient"})
            ASSERT_TRUE(QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder)));
        base = QDir::cleanPath(QFileInfo(base).absoluteFilePath());
        music = base + QStringLiteral("/Music");
        home = base + QStringLiteral("/home");
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));

        SaveSetting(driveKey, QString());
        SaveSetting(folderKey, QString());
        setMessageBoxRecorder([this](const MessageBoxRecord &box) { boxes.push_back(box); });

        mainWindow = std::make_unique<QWidget>();
        txtOutPath = new QLineEdit(QStringLiteral("/previous/folder"), mainWindow.get());
    }

    void TearDown() override
    {
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setMessageBoxRecorder(nullptr);
        qputenv("HOME", savedHome);
    }

    void store(const QString &drive, const QString &folder)
    {
        SaveSetting(driveKey, drive);
        SaveSetting(folderKey, folder);
    }

    // Opens the dialog the way the main window does.
    void open()
    {
        mainWindow->setEnabled(false);
        dialog = new frmPot(txtOutPath, mainWindow.get());
        dialog->show();
    }

    void openOnMusic()
    {
        store(QStringLiteral("/"), music);
        open();
        ASSERT_EQ(dialog->Dir1->path(), music);
    }

    int lineOf(const QString &folder) const
    {
        for (int row = 0; row < dialog->Dir1->count(); ++row)
            if (dialog->Dir1->linePath(row) == folder)
                return row;
        return -1;
    }

    void clickLine(const QString &folder, bool twice)
    {
        const int row = lineOf(folder);
        ASSERT_GE(row, 0) << folder.toStdString();
        QWidget *viewport = dialog->Dir1->viewport();
        const QPointF at = dialog->Dir1->visualItemRect(dialog->Dir1->item(row)).center();
        const QPointF global = viewport->mapToGlobal(at);
        auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            QMouseEvent event(type, at, global, Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
        };
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        if (twice) {
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        }
    }

    void closeAndDestroy(bool viaCancel)
    {
        if (viaCancel)
            dialog->cmdPreklici->click();
        else
            dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString base, music, home;
    QByteArray savedHome;
    std::vector<MessageBoxRecord> boxes;
    std::unique_ptr<QWidget> mainWindow;
    QLineEdit *txtOutPath = nullptr;
    QPointer<frmPot> dialog;
};

TEST(ComposeNewFolderPath, RootTakesTheNameDirectly)
{
    struct Case {
        const char *folder, *name, *expected;
    };
    for (const Case &c : {Case{"/", "Rips", "/Rips"}, Case{"/home/u/Music", "Rips", "/home/u/Music/Rips"},
                          Case{"/a", "b", "/a/b"}, Case{"/media/usb", " x ", "/media/usb/ x "}})
        EXPECT_EQ(composeNewFolderPath(QString::fromUtf8(c.folder), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.expected))
            << c.folder << " + " << c.name;
}

TEST_F(FrmPotTest, OpensOnTheStoredFolderWithItsControls)
{
    openOnMusic();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Change path"));
    EXPECT_FALSE(dialog->parentWidget());
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    for (const char *name : {"Frame1", "Frame2", "txtPot", "cmdNovaMapa", "Drive1", "Dir1", "cmdOk",
                             "cmdPreklici"})
        EXPECT_TRUE(dialog->findChild<QWidget *>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(dialog->cmdNovaMapa->text(), QStringLiteral("New folder"));
    EXPECT_TRUE(dialog->txtPot->text().isEmpty());
    EXPECT_EQ(dialog->focusWidget(), dialog->Drive1);

    // The path from the volume root down, then the sub-folders by name.
    const int current = dialog->Dir1->currentFolderRow();
    EXPECT_EQ(dialog->Dir1->linePath(current), music);
    EXPECT_EQ(dialog->Dir1->linePath(current - 1), base);
    EXPECT_EQ(dialog->Dir1->linePath(0), dialog->Drive1->driveRoot());
    EXPECT_EQ(dialog->Dir1->count(), current + 4);
    EXPECT_EQ(dialog->Dir1->linePath(current + 1), music + QStringLiteral("/ambient"));
    EXPECT_EQ(dialog->Dir1->linePath(current + 2), music + QStringLiteral("/Jazz"));
    EXPECT_EQ(dialog->Dir1->linePath(current + 3), music + QStringLiteral("/Rock"));
    EXPECT_EQ(dialog->Drive1->driveRoot(), dialog->Drive1->rootFor(music));
}

TEST_F(FrmPotTest, OpensOnTheHomeFolderWhenNothingUsableIsStored)
{
    QDir().mkpath(base + QStringLiteral("/Gone"));
    QDir(base + QStringLiteral("/Gone")).removeRecursively();
    struct Case {
        QString drive, folder, why;
    };
    const std::vector<Case> cases = {
        {QString(), QString(), QStringLiteral("nothing stored")},
        {QStringLiteral("/"), base + QStringLiteral("/Gone"), QStringLiteral("folder deleted")},
        {QStringLiteral("/"), QString(), QStringLiteral("no folder")},
        {QStringLiteral("/no/such/volume [Stick]"), music, QStringLiteral("drive gone")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        store(c.drive, c.folder);
        open();
        EXPECT_EQ(dialog->Dir1->path(), home);
        EXPECT_EQ(dialog->Drive1->driveRoot(), dialog->Drive1->rootFor(home));
        EXPECT_TRUE(boxes.empty());
        closeAndDestroy(true);
    }
}

TEST_F(FrmPotTest, NewFolderMakesItAndOpensIt)
{
    openOnMusic();
    dialog->txtPot->setText(QStringLiteral("Rips"));
    dialog->cmdNovaMapa->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QFileInfo(music + QStringLiteral("/Rips")).isDir());
    EXPECT_EQ(dialog->Dir1->path(), music + QStringLiteral("/Rips"));
    EXPECT_EQ(dialog->Dir1->linePath(dialog->Dir1->currentFolderRow()), music + QStringLiteral("/Rips"));
}

TEST_F(FrmPotTest, EmptyOrTakenNameAsksForANameAndKeepsTheList)
{
    QFile file(music + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    for (const QString &name : {QString(), QStringLiteral("Rock"), QStringLiteral("notes.txt"),
                                QStringLiteral("..")}) {
        SCOPED_TRACE(name.toStdString());
        openOnMusic();
        const int lines = dialog->Dir1->count();
        dialog->cmdOk->setFocus();
        dialog->txtPot->setText(name);
        boxes.clear();
        dialog->cmdNovaMapa->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Write name for new folder !"));
        EXPECT_EQ(boxes[0].title, QStringLiteral("Tavrel"));
        EXPECT_TRUE(dialog->txtPot->text().isEmpty());
        EXPECT_EQ(dialog->focusWidget(), dialog->txtPot);
        EXPECT_EQ(dialog->Dir1->path(), music);
        EXPECT_EQ(dialog->Dir1->count(), lines);
        closeAndDestroy(true);
    }
}

TEST_F(FrmPotTest, NameTheSystemRefusesGetsItsOwnMessageAndNothingIsMade)
{
    const QString tooLong(300, QLatin1Char('x'));
    for (const QString &name : {QStringLiteral("Rock/Live"), QStringLiteral("New/Deep"),
                                QStringLiteral("/abs"), tooLong}) {
        SCOPED_TRACE(name.toStdString());
        openOnMusic();
        dialog->txtPot->setText(name);
        boxes.clear();
        dialog->cmdNovaMapa->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text, QStringLiteral("Write name for new folder !"));
        EXPECT_TRUE(boxes[0].text.contains(composeNewFolderPath(music, name)));
        EXPECT_EQ(dialog->Dir1->path(), music);
        closeAndDestroy(true);
    }
    EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/Rock/Live")));
    EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/New")));
    EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/abs")));
    EXPECT_EQ(QDir(music).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

TEST_F(FrmPotTest, FolderWithoutWritePermissionGetsAClearMessage)
{
    const QString locked = music + QStringLiteral("/Rock");
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                  | QFile::ExeGroup | QFile::ReadOther
                                                  | QFile::ExeOther));
    store(QStringLiteral("/"), locked);
    const QString seen = QString::fromStdString(testsupport::asOrdinaryUser([&] {
        open();
        dialog->txtPot->setText(QStringLiteral("Live"));
        dialog->cmdNovaMapa->click();
        QStringList said{QString::number(boxes.size())};
        if (!boxes.empty())
            said << QString::number(boxes[0].text.contains(locked + QStringLiteral("/Live")));
        said << dialog->txtPot->text() << dialog->Dir1->path();
        return said.join(QLatin1Char('|')).toStdString();
    }));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One message naming the folder; the name stays for the user to fix.
    EXPECT_EQ(seen.toStdString(),
              QStringList({"1", "1", "Live", locked}).join(QLatin1Char('|')).toStdString());
    EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/Live")));
}

TEST_F(FrmPotTest, SingleClickOnlyHighlightsAndOkHandsOverTheCurrentFolder)
{
    openOnMusic();
    clickLine(music + QStringLiteral("/Rock"), false);
    EXPECT_EQ(dialog->Dir1->linePath(dialog->Dir1->currentRow()), music + QStringLiteral("/Rock"));
    EXPECT_EQ(dialog->Dir1->path(), music);
    dialog->cmdOk->click();
    EXPECT_EQ(txtOutPath->text(), music);
    EXPECT_TRUE(mainWindow->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);

    openOnMusic();
    clickLine(music + QStringLiteral("/Jazz"), true);
    EXPECT_EQ(dialog->Dir1->path(), music + QStringLiteral("/Jazz"));
    clickLine(base, true);
    EXPECT_EQ(dialog->Dir1->path(), base);
    dialog->cmdOk->click();
    EXPECT_EQ(txtOutPath->text(), base);
}

// By keyboard as by mouse: Enter opens the highlighted folder. The folder Ok
// would hand over stays marked while another line is highlighted, and each
// line's icon sits one step further in than its folder's, as in a tree.
TEST_F(FrmPotTest, EnterOpensTheHighlightedFolderAndTheCurrentOneStaysMarked)
{
    openOnMusic();
    DirListBox *list = dialog->Dir1;
    for (int enter : {Qt::Key_Return, Qt::Key_Enter}) {
        clickLine(music + QStringLiteral("/Rock"), false);
        ASSERT_EQ(list->path(), music);
        QKeyEvent press(QEvent::KeyPress, enter, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        EXPECT_EQ(list->path(), music + QStringLiteral("/Rock"));
        clickLine(music, true);
    }

    clickLine(music + QStringLiteral("/Jazz"), false);
    ASSERT_EQ(list->path(), music);
    for (int row = 0; row < list->count(); ++row) {
        SCOPED_TRACE(list->linePath(row).toStdString());
        EXPECT_EQ(list->item(row)->font().bold(), list->linePath(row) == music);
    }

    // Where each line's icon starts, read from the drawn list.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    const QColor background = list->palette().color(QPalette::Base);
    const auto iconLeft = [&](int row) {
        list->scrollToItem(list->item(row));
        const QImage drawn = list->viewport()->grab().toImage();
        const QRect line = list->visualItemRect(list->item(row));
        for (int x = line.left(); x <= line.right(); ++x)
            for (int y = line.top(); y <= line.bottom(); ++y)
                if (drawn.pixelColor(x * drawn.devicePixelRatio(), y * drawn.devicePixelRatio())
                    != background)
                    return x;
        return -1;
    };
    const int current = list->currentFolderRow();
    ASSERT_GE(current, 1);
    for (int row = 1; row <= current; ++row)
        EXPECT_GT(iconLeft(row), iconLeft(row - 1)) << row;
    for (int row = current + 1; row < list->count(); ++row)
        EXPECT_GT(iconLeft(row), iconLeft(current)) << row;
    // Open folders (the path) and closed ones (below it) tell apart clearly.
    const QImage open = list->item(current)->icon().pixmap(16).toImage();
    const QImage closed = list->item(current + 1)->icon().pixmap(16).toImage();
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            differing += open.pixelColor(x, y) != closed.pixelColor(x, y);
    EXPECT_GT(differing, 30);
}

TEST_F(FrmPotTest, CancelAndCloseBoxStoreDriveAndFolderButLeaveTheOutputFolder)
{
    for (bool viaCancel : {true, false}) {
        SCOPED_TRACE(viaCancel ? "Cancel" : "close box");
        openOnMusic();
        clickLine(music + QStringLiteral("/Rock"), true);
        const QString shownDrive = dialog->Drive1->drive();
        closeAndDestroy(viaCancel);
        EXPECT_FALSE(dialog);
        EXPECT_TRUE(mainWindow->isEnabled());
        EXPECT_EQ(txtOutPath->text(), QStringLiteral("/previous/folder"));
        EXPECT_EQ(GetSetting(folderKey), music + QStringLiteral("/Rock"));
        EXPECT_EQ(GetSetting(driveKey), shownDrive);

        open();
        EXPECT_EQ(dialog->Dir1->path(), music + QStringLiteral("/Rock"));
        EXPECT_EQ(dialog->Drive1->drive(), shownDrive);
        closeAndDestroy(true);
    }
}

TEST_F(FrmPotTest, EveryClickIntoTheNameBoxEmptiesIt)
{
    openOnMusic();
    for (int click = 0; click < 2; ++click) {
        dialog->txtPot->setText(QStringLiteral("Rips"));
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, dialog->txtPot->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog->txtPot, &press);
        EXPECT_TRUE(dialog->txtPot->text().isEmpty());
        QMouseEvent release(QEvent::MouseButtonRelease, at, dialog->txtPot->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(dialog->txtPot, &release);
    }
}

} // namespace
