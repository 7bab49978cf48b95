#include "ui/frmname.h"

#include "application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FrmNameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
    }

    void SetUp() override
    {
        mainWindow = std::make_unique<QWidget>();
        trackList = new QListWidget(mainWindow.get());
        for (int i = 1; i <= 12; ++i) {
            auto *entry = new QListWidgetItem(QStringLiteral("Track %1").arg(i, 2, 10, QChar('0')),
                                              trackList);
            entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
        }
        open();
    }

    void TearDown() override
    {
        delete dialog.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens the dialog the way the main window does.
    void open()
    {
        mainWindow->setEnabled(false);
        dialog = new frmName(trackList, mainWindow.get());
        dialog->show();
    }

    QStringList texts() const
    {
        QStringList all;
        for (int i = 0; i < trackList->count(); ++i)
            all << trackList->item(i)->text();
        return all;
    }

    static void press(QWidget *target, int key, bool autoRepeat = false)
    {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(target, &up);
    }

    static QString caption(const QString &entry)
    {
        return QStringLiteral(" Rename track  - ") + entry;
    }

    std::unique_ptr<QWidget> mainWindow;
    QListWidget *trackList = nullptr;
    QPointer<frmName> dialog;
};

TEST_F(FrmNameTest, OpensEmptyWithItsControlsAndFocusOrder)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
    EXPECT_TRUE(dialog->Text1->text().isEmpty());
    EXPECT_FALSE(dialog->parentWidget());
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    for (const char *name : {"Frame1", "Text1", "cmdOk", "cmdPreklici"})
        EXPECT_TRUE(dialog->findChild<QWidget *>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(dialog->cmdOk->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dialog->cmdPreklici->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog->cmdOk->isDefault());
    EXPECT_EQ(dialog->focusWidget(), dialog->Text1);
    EXPECT_EQ(dialog->Text1->nextInFocusChain(), dialog->cmdOk);
    EXPECT_EQ(dialog->cmdOk->nextInFocusChain(), dialog->cmdPreklici);
}

TEST_F(FrmNameTest, NamesThirdOfTwelveAndMovesOnKeepingTheText)
{
    trackList->setCurrentRow(2);
    dialog->Text1->setText(QStringLiteral("Intro"));
    dialog->cmdOk->click();
    EXPECT_EQ(trackList->item(2)->text(), QStringLiteral("Intro"));
    EXPECT_EQ(trackList->currentRow(), 3);
    EXPECT_EQ(dialog->windowTitle(), caption(QStringLiteral("Track 04")));
    EXPECT_EQ(dialog->Text1->text(), QStringLiteral("Intro"));

    dialog->cmdOk->click();
    EXPECT_EQ(trackList->item(3)->text(), QStringLiteral("Intro"));
    EXPECT_EQ(trackList->currentRow(), 4);
    EXPECT_EQ(trackList->item(4)->text(), QStringLiteral("Track 05"));
    EXPECT_EQ(trackList->item(2)->checkState(), Qt::Unchecked);
}

TEST_F(FrmNameTest, EmptyTextChangesNothingButBlanksAreAName)
{
    trackList->setCurrentRow(2);
    const QStringList before = texts();
    dialog->cmdOk->click();
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(trackList->currentRow(), 2);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));

    dialog->Text1->setText(QStringLiteral("   "));
    dialog->cmdOk->click();
    EXPECT_EQ(trackList->item(2)->text(), QStringLiteral("   "));
    EXPECT_EQ(trackList->currentRow(), 3);
}

TEST_F(FrmNameTest, EnterRenamesOneEntryPerPressWhereverTheFocusIs)
{
    trackList->setCurrentRow(0);
    dialog->Text1->setText(QStringLiteral("Song"));

    press(dialog->Text1, Qt::Key_Return);
    EXPECT_EQ(trackList->currentRow(), 1);
    press(dialog->Text1, Qt::Key_Enter);
    EXPECT_EQ(trackList->currentRow(), 2);
    // Holding the key is still the one press.
    press(dialog->Text1, Qt::Key_Return, true);
    EXPECT_EQ(trackList->currentRow(), 2);
    press(dialog->cmdOk, Qt::Key_Return);
    EXPECT_EQ(trackList->currentRow(), 3);
    // On Cancel, Enter still means Ok and the dialog stays.
    press(dialog->cmdPreklici, Qt::Key_Return);
    EXPECT_EQ(trackList->currentRow(), 4);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());

    EXPECT_EQ(texts().mid(0, 5),
              (QStringList{"Song", "Song", "Song", "Song", "Track 05"}));
}

TEST_F(FrmNameTest, EscDoesNothing)
{
    trackList->setCurrentRow(0);
    dialog->Text1->setText(QStringLiteral("Song"));
    press(dialog->Text1, Qt::Key_Escape);
    press(dialog, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(mainWindow->isEnabled());
    EXPECT_EQ(trackList->item(0)->text(), QStringLiteral("Track 01"));
}

TEST_F(FrmNameTest, CancelAndCloseBoxEnableMainWindowAndDestroyTheDialog)
{
    for (bool viaCancel : {true, false}) {
        SCOPED_TRACE(viaCancel ? "Cancel" : "close box");
        if (!dialog)
            open();
        trackList->setCurrentRow(5);
        dialog->Text1->setText(QStringLiteral("Kept"));
        dialog->cmdOk->click();
        const QStringList named = texts();
        if (viaCancel)
            dialog->cmdPreklici->click();
        else
            dialog->close();
        EXPECT_TRUE(mainWindow->isEnabled());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(dialog);
        EXPECT_EQ(texts(), named);
    }
    // Every opening starts afresh.
    open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
    EXPECT_TRUE(dialog->Text1->text().isEmpty());
}

TEST_F(FrmNameTest, LastEntryStaysCurrent)
{
    trackList->setCurrentRow(11);
    dialog->Text1->setText(QStringLiteral("Outro"));
    dialog->cmdOk->click();
    EXPECT_EQ(trackList->item(11)->text(), QStringLiteral("Outro"));
    EXPECT_EQ(trackList->currentRow(), 11);
    EXPECT_EQ(dialog->windowTitle(), caption(QStringLiteral("Outro")));
}

TEST_F(FrmNameTest, NoCurrentEntryOrEmptyListChangesNothing)
{
    trackList->setCurrentRow(-1);
    const QStringList before = texts();
    dialog->Text1->setText(QStringLiteral("Nowhere"));
    dialog->cmdOk->click();
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(trackList->currentRow(), -1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));

    trackList->clear();
    dialog->cmdOk->click();
    EXPECT_EQ(trackList->count(), 0);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Rename track"));
}

TEST_F(FrmNameTest, MainWindowGoneBeforeClosingIsNoFault)
{
    trackList->setCurrentRow(0);
    mainWindow.reset();
    dialog->Text1->setText(QStringLiteral("Orphan"));
    dialog->cmdOk->click();
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
    mainWindow = std::make_unique<QWidget>();
}

} // namespace
