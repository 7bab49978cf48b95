// The rename dialog as the user meets it: opened with F2 from the main
// window's track list of twelve tracks, which it names one after another.
#include "ui/frmname.h"

#include "application.h"
#include "controls.h"

#include "support/fakedisc.h"
#include "ui/frmmain.h"
#include "ui/messagebox.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class FrmNameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void SetUp() override
    {
        setMessageBoxRecorder([this](const MessageBoxRecord &box) { boxes.push_back(box); });
        fakedisc::Disc disc;
        disc.idText = "FAKE TWELVE";
        disc.trackStarts.clear();
        for (int i = 0; i < 12; ++i)
            disc.trackStarts.push_back(i * 10);
        disc.leadOut = 120;
        fakedisc::install({disc});
        mainWindow = std::make_unique<frmMain>();
        mainWindow->show();
        QCoreApplication::processEvents();
        trackList = control<QListWidget>(mainWindow.get(), "TrackList");
        ASSERT_EQ(trackList->count(), 12);
        open();
    }

    void TearDown() override
    {
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainWindow.reset();
        setMessageBoxRecorder(nullptr);
    }

    // F2 in the track list, with the entry at row current.
    void open(int current = 0)
    {
        trackList->setCurrentRow(current);
        QTest::keyClick(trackList, Qt::Key_F2);
        dialog = openWindow<frmName>();
        ASSERT_TRUE(dialog);
        Text1 = control<QLineEdit>(dialog, "Text1");
        cmdOk = control<QPushButton>(dialog, "cmdOk");
        cmdPreklici = control<QPushButton>(dialog, "cmdPreklici");
    }

    void closeAndDestroy(bool viaCancel) { closeDialog(dialog, viaCancel); }

    QStringList texts() const
    {
        QStringList all;
        for (int i = 0; i < trackList->count(); ++i)
            all << trackList->item(i)->text();
        return all;
    }

    static QString caption(const QString &entry)
    {
        return QStringLiteral(" Rename track  - ") + entry;
    }

    std::vector<MessageBoxRecord> boxes;
    std::unique_ptr<frmMain> mainWindow;
    QListWidget *trackList = nullptr;
    QPointer<frmName> dialog;
    QLineEdit *Text1 = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdPreklici = nullptr;
};

TEST_F(FrmNameTest, OpensEmptyWithItsControlsAndFocusOrder)
{
    const FormTable &form = frmName::form();
    expectBuiltFromTable(dialog, form);
    EXPECT_EQ(dialog->objectName(), form.name);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
    EXPECT_EQ(dialog->size(),
              QSize(twipsToPixelsX(dialog, form.width), twipsToPixelsY(dialog, form.height)));
    EXPECT_TRUE(Text1->text().isEmpty());
    EXPECT_FALSE(dialog->parentWidget());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_FALSE(mainWindow->isEnabled());
    EXPECT_TRUE(cmdOk->isDefault());
    EXPECT_FALSE(cmdPreklici->isDefault());
    EXPECT_EQ(dialog->focusWidget(), Text1);
    EXPECT_EQ(Text1->nextInFocusChain(), cmdOk);
    EXPECT_EQ(cmdOk->nextInFocusChain(), cmdPreklici);
}

TEST_F(FrmNameTest, NamesThirdOfTwelveAndMovesOnKeepingTheText)
{
    trackList->setCurrentRow(2);
    Text1->setText(QStringLiteral("Intro"));
    cmdOk->click();
    EXPECT_EQ(trackList->item(2)->text(), QStringLiteral("Intro"));
    EXPECT_EQ(trackList->currentRow(), 3);
    EXPECT_EQ(dialog->windowTitle(), caption(QStringLiteral("Track 04")));
    EXPECT_EQ(Text1->text(), QStringLiteral("Intro"));

    cmdOk->click();
    EXPECT_EQ(trackList->item(3)->text(), QStringLiteral("Intro"));
    EXPECT_EQ(trackList->currentRow(), 4);
    EXPECT_EQ(trackList->item(4)->text(), QStringLiteral("Track 05"));
    EXPECT_EQ(trackList->item(2)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FrmNameTest, EmptyTextChangesNothingButBlanksAreAName)
{
    trackList->setCurrentRow(2);
    const QStringList before = texts();
    cmdOk->click();
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(trackList->currentRow(), 2);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));

    Text1->setText(QStringLiteral("   "));
    cmdOk->click();
    EXPECT_EQ(trackList->item(2)->text(), QStringLiteral("   "));
    EXPECT_EQ(trackList->currentRow(), 3);
}

// A name that would not be a file directly in the output folder is refused
// with a message that says why; nothing is renamed and the name stays in
// the box to be mended. Names that merely look like these are names.
TEST_F(FrmNameTest, ANameThatIsNoFileNameIsRefusedAndSaysWhy)
{
    const QString slash = QStringLiteral("a file name may not hold \"/\"");
    const QString nul = QStringLiteral("a file name may not hold a NUL character");
    const QString dots = QStringLiteral("\".\" and \"..\" are not file names");
    struct Case {
        QString name;
        QString why; // empty: accepted
        QString shown;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("../escaped"), slash, QStringLiteral("../escaped")},
        {QStringLiteral("Rock/Live"), slash, QStringLiteral("Rock/Live")},
        {QStringLiteral("/abs"), slash, QStringLiteral("/abs")},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), nul,
         QStringLiteral("a") + QChar(0x2400) + QStringLiteral("b")},
        {QStringLiteral("."), dots, QStringLiteral(".")},
        {QStringLiteral(".."), dots, QStringLiteral("..")},
        {QStringLiteral("..."), QString(), QString()},
        {QStringLiteral(".. "), QString(), QString()},
        {QStringLiteral(".hidden"), QString(), QString()},
        {QStringLiteral("a\\b"), QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        trackList->setCurrentRow(2);
        trackList->item(2)->setText(QStringLiteral("Track 03"));
        dialog->setWindowTitle(QStringLiteral("Rename track"));
        const QStringList before = texts();
        boxes.clear();
        cmdOk->setFocus();
        Text1->setText(c.name);
        QTest::mouseClick(cmdOk, Qt::LeftButton);
        if (c.why.isEmpty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(trackList->item(2)->text(), c.name);
            EXPECT_EQ(trackList->currentRow(), 3);
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("The track cannot be named \"") + c.shown
                                     + QStringLiteral("\": ") + c.why + QStringLiteral("."));
        EXPECT_EQ(boxes[0].title, QStringLiteral("Tavrel"));
        EXPECT_EQ(boxes[0].icon, MessageIcon::Critical);
        EXPECT_EQ(texts(), before);
        EXPECT_EQ(trackList->currentRow(), 2);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
        EXPECT_EQ(Text1->text(), c.name);
        EXPECT_EQ(dialog->focusWidget(), Text1);
        EXPECT_TRUE(dialog->isVisible());
    }
    // Enter takes the same way as Ok.
    boxes.clear();
    trackList->setCurrentRow(2);
    Text1->setText(QStringLiteral(".."));
    QTest::keyClick(Text1, Qt::Key_Return);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(trackList->currentRow(), 2);
}

TEST_F(FrmNameTest, EnterRenamesOneEntryPerPressWhereverTheFocusIs)
{
    trackList->setCurrentRow(0);
    QTest::keyClicks(Text1, QStringLiteral("Song"));

    QTest::keyClick(Text1, Qt::Key_Return);
    EXPECT_EQ(trackList->currentRow(), 1);
    QTest::keyClick(Text1, Qt::Key_Enter);
    EXPECT_EQ(trackList->currentRow(), 2);
    // Holding the key is still the one press.
    QTest::simulateEvent(Text1, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    QTest::simulateEvent(Text1, false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
    EXPECT_EQ(trackList->currentRow(), 2);
    QTest::keyClick(cmdOk, Qt::Key_Return);
    EXPECT_EQ(trackList->currentRow(), 3);
    // On Cancel, Enter still means Ok and the dialog stays.
    QTest::keyClick(cmdPreklici, Qt::Key_Return);
    EXPECT_EQ(trackList->currentRow(), 4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());

    EXPECT_EQ(texts().mid(0, 5), (QStringList{"Song", "Song", "Song", "Song", "Track 05"}));
}

// Esc is Cancel wherever the focus is: the dialog closes, the main window
// takes input again, and the name typed but not given stays ungiven.
TEST_F(FrmNameTest, EscCancelsFromEveryControl)
{
    for (const char *name : {"Text1", "cmdOk", "cmdPreklici"}) {
        SCOPED_TRACE(name);
        if (!dialog)
            open();
        trackList->setCurrentRow(0);
        Text1->setText(QStringLiteral("Song"));
        QWidget *at = control(dialog, name);
        at->setFocus();
        QTest::keyClick(at, Qt::Key_Escape);
        EXPECT_TRUE(mainWindow->isEnabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog);
        EXPECT_EQ(trackList->item(0)->text(), QStringLiteral("Track 01"));
        EXPECT_TRUE(boxes.empty());
    }
}

TEST_F(FrmNameTest, CancelAndCloseBoxEnableMainWindowAndDestroyTheDialog)
{
    for (bool viaCancel : {true, false}) {
        SCOPED_TRACE(viaCancel ? "Cancel" : "close box");
        if (!dialog)
            open();
        trackList->setCurrentRow(5);
        Text1->setText(QStringLiteral("Kept"));
        cmdOk->click();
        const QStringList named = texts();
        closeAndDestroy(viaCancel);
        EXPECT_TRUE(mainWindow->isEnabled());
        EXPECT_FALSE(dialog);
        EXPECT_EQ(texts(), named);
    }
    // Every opening starts afresh.
    open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
    EXPECT_TRUE(Text1->text().isEmpty());
}

TEST_F(FrmNameTest, LastEntryStaysCurrent)
{
    trackList->setCurrentRow(11);
    Text1->setText(QStringLiteral("Outro"));
    cmdOk->click();
    EXPECT_EQ(trackList->item(11)->text(), QStringLiteral("Outro"));
    EXPECT_EQ(trackList->currentRow(), 11);
    EXPECT_EQ(dialog->windowTitle(), caption(QStringLiteral("Outro")));
}

TEST_F(FrmNameTest, NoCurrentEntryOrEmptyListChangesNothing)
{
    trackList->setCurrentRow(-1);
    const QStringList before = texts();
    Text1->setText(QStringLiteral("Nowhere"));
    cmdOk->click();
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(trackList->currentRow(), -1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));

    trackList->clear();
    cmdOk->click();
    EXPECT_EQ(trackList->count(), 0);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
}

TEST_F(FrmNameTest, MainWindowGoneBeforeClosingIsNoFault)
{
    trackList->setCurrentRow(0);
    mainWindow.reset();
    Text1->setText(QStringLiteral("Orphan"));
    cmdOk->click();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

// Destroyed without being closed, it still gives the main window back.
TEST_F(FrmNameTest, DestroyedUnclosedItEnablesTheMainWindow)
{
    delete dialog.data();
    EXPECT_TRUE(mainWindow->isEnabled());
}

} // namespace
