#include "ui/frmpot.h"

#include "application.h"
#include "support/scratch.h"
#include "controls.h"

#include "ui/dirlistbox.h"
#include "ui/drivelistbox.h"
#include "ui/messagebox.h"
#include "ui/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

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
        base = testsupport::scratchFolder(QStringLiteral("frmpot"), QString::fromLatin1(info->name()));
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

    // Opens the dialog the way the main window does: disabled while it is
    // open, and the folder handed over goes into the folder box.
    void open()
    {
        mainWindow->setEnabled(false);
        dialog = new frmPot;
        QObject::connect(dialog, &frmPot::folderChosen, txtOutPath, &QLineEdit::setText);
        QObject::connect(dialog, &frmPot::closing, mainWindow.get(),
                         [this] { mainWindow->setEnabled(true); });
        dialog->show();
        Drive1 = control<DriveListBox>(dialog, "Drive1");
        Dir1 = control<DirListBox>(dialog, "Dir1");
        txtPot = control<QLineEdit>(dialog, "txtPot");
        cmdNovaMapa = control<QPushButton>(dialog, "cmdNovaMapa");
        cmdOk = control<QPushButton>(dialog, "cmdOk");
        cmdPreklici = control<QPushButton>(dialog, "cmdPreklici");
    }

    void openOnMusic()
    {
        store(QStringLiteral("/"), music);
        open();
        ASSERT_EQ(Dir1->path(), music);
    }

    int lineOf(const QString &folder) const
    {
        for (int row = 0; row < Dir1->count(); ++row)
            if (Dir1->linePath(row) == folder)
                return row;
        return -1;
    }

    void clickLine(const QString &folder, bool twice)
    {
        const int row = lineOf(folder);
        ASSERT_GE(row, 0) << folder.toStdString();
        QWidget *viewport = Dir1->viewport();
        const QPoint at = Dir1->visualItemRect(Dir1->item(row)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        if (twice)
            QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    }

    void closeAndDestroy(bool viaCancel) { closeDialog(dialog, viaCancel); }

    QString base, music, home;
    QByteArray savedHome;
    std::vector<MessageBoxRecord> boxes;
    std::unique_ptr<QWidget> mainWindow;
    QLineEdit *txtOutPath = nullptr;
    QPointer<frmPot> dialog;
    DriveListBox *Drive1 = nullptr;
    DirListBox *Dir1 = nullptr;
    QLineEdit *txtPot = nullptr;
    QPushButton *cmdNovaMapa = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdPreklici = nullptr;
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
    const FormTable &form = frmPot::form();
    expectBuiltFromTable(dialog, form);
    EXPECT_EQ(dialog->objectName(), form.name);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Change path"));
    EXPECT_EQ(dialog->size(),
              QSize(twipsToPixelsX(dialog, form.width), twipsToPixelsY(dialog, form.height)));
    EXPECT_FALSE(dialog->parentWidget());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    // No button is bound to Enter.
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();
    EXPECT_TRUE(txtPot->text().isEmpty());
    EXPECT_EQ(dialog->focusWidget(), Drive1);

    // The path from the volume root down, then the sub-folders by name.
    const int current = Dir1->currentFolderRow();
    EXPECT_EQ(Dir1->linePath(current), music);
    EXPECT_EQ(Dir1->linePath(current - 1), base);
    EXPECT_EQ(Dir1->linePath(0), Drive1->driveRoot());
    EXPECT_EQ(Dir1->count(), current + 4);
    EXPECT_EQ(Dir1->linePath(current + 1), music + QStringLiteral("/ambient"));
    EXPECT_EQ(Dir1->linePath(current + 2), music + QStringLiteral("/Jazz"));
    EXPECT_EQ(Dir1->linePath(current + 3), music + QStringLiteral("/Rock"));
    EXPECT_EQ(Drive1->driveRoot(), Drive1->rootFor(music));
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
        EXPECT_EQ(Dir1->path(), home);
        EXPECT_EQ(Drive1->driveRoot(), Drive1->rootFor(home));
        EXPECT_TRUE(boxes.empty());
        closeAndDestroy(true);
    }
}

TEST_F(FrmPotTest, NewFolderMakesItAndOpensIt)
{
    openOnMusic();
    txtPot->setText(QStringLiteral("Rips"));
    cmdNovaMapa->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QFileInfo(music + QStringLiteral("/Rips")).isDir());
    EXPECT_EQ(Dir1->path(), music + QStringLiteral("/Rips"));
    EXPECT_EQ(Dir1->linePath(Dir1->currentFolderRow()), music + QStringLiteral("/Rips"));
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
        const int lines = Dir1->count();
        cmdOk->setFocus();
        txtPot->setText(name);
        boxes.clear();
        cmdNovaMapa->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Write name for new folder !"));
        EXPECT_EQ(boxes[0].title, QStringLiteral("Tavrel"));
        EXPECT_TRUE(txtPot->text().isEmpty());
        EXPECT_EQ(dialog->focusWidget(), txtPot);
        EXPECT_EQ(Dir1->path(), music);
        EXPECT_EQ(Dir1->count(), lines);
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
        txtPot->setText(name);
        boxes.clear();
        cmdNovaMapa->click();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text, QStringLiteral("Write name for new folder !"));
        EXPECT_TRUE(boxes[0].text.contains(composeNewFolderPath(music, name)));
        EXPECT_EQ(Dir1->path(), music);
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
        txtPot->setText(QStringLiteral("Live"));
        cmdNovaMapa->click();
        QStringList said{QString::number(boxes.size())};
        if (!boxes.empty())
            said << QString::number(boxes[0].text.contains(locked + QStringLiteral("/Live")));
        said << txtPot->text() << Dir1->path();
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
    EXPECT_EQ(Dir1->linePath(Dir1->currentRow()), music + QStringLiteral("/Rock"));
    EXPECT_EQ(Dir1->path(), music);
    cmdOk->click();
    EXPECT_EQ(txtOutPath->text(), music);
    EXPECT_TRUE(mainWindow->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);

    openOnMusic();
    clickLine(music + QStringLiteral("/Jazz"), true);
    EXPECT_EQ(Dir1->path(), music + QStringLiteral("/Jazz"));
    clickLine(base, true);
    EXPECT_EQ(Dir1->path(), base);
    cmdOk->click();
    EXPECT_EQ(txtOutPath->text(), base);
}

// By keyboard as by mouse: Enter opens the highlighted folder. The folder Ok
// would hand over stays marked while another line is highlighted, and each
// line's icon sits one step further in than its folder's, as in a tree.
TEST_F(FrmPotTest, EnterOpensTheHighlightedFolderAndTheCurrentOneStaysMarked)
{
    openOnMusic();
    DirListBox *list = Dir1;
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        clickLine(music + QStringLiteral("/Rock"), false);
        ASSERT_EQ(list->path(), music);
        QTest::keyClick(list, enter);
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
        const QString shownDrive = Drive1->drive();
        closeAndDestroy(viaCancel);
        EXPECT_FALSE(dialog);
        EXPECT_TRUE(mainWindow->isEnabled());
        EXPECT_EQ(txtOutPath->text(), QStringLiteral("/previous/folder"));
        EXPECT_EQ(GetSetting(folderKey), music + QStringLiteral("/Rock"));
        EXPECT_EQ(GetSetting(driveKey), shownDrive);

        open();
        EXPECT_EQ(Dir1->path(), music + QStringLiteral("/Rock"));
        EXPECT_EQ(Drive1->drive(), shownDrive);
        closeAndDestroy(true);
    }
}

// Esc is Cancel wherever the focus is: the drive and folder shown are
// stored, no folder is handed over, and the main window takes input again.
TEST_F(FrmPotTest, EscCancelsFromEveryControl)
{
    for (const char *name : {"Drive1", "Dir1", "txtPot", "cmdOk", "cmdPreklici", "cmdNovaMapa"}) {
        SCOPED_TRACE(name);
        openOnMusic();
        clickLine(music + QStringLiteral("/Jazz"), true);
        txtPot->setText(QStringLiteral("Rips"));
        QWidget *at = control(dialog, name);
        at->setFocus();
        QTest::keyClick(at, Qt::Key_Escape);
        EXPECT_TRUE(mainWindow->isEnabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog);
        EXPECT_EQ(txtOutPath->text(), QStringLiteral("/previous/folder"));
        EXPECT_EQ(GetSetting(folderKey), music + QStringLiteral("/Jazz"));
        EXPECT_FALSE(QFileInfo::exists(music + QStringLiteral("/Jazz/Rips")));
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(FrmPotTest, EveryClickIntoTheNameBoxEmptiesIt)
{
    openOnMusic();
    for (int click = 0; click < 2; ++click) {
        txtPot->setText(QStringLiteral("Rips"));
        const QPoint at(5, 5);
        QTest::mousePress(txtPot, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(txtPot->text().isEmpty());
        QTest::mouseRelease(txtPot, Qt::LeftButton, Qt::NoModifier, at);
    }
}

} // namespace
