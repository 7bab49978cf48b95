// The main window on a real CD drive, the fake SCSI drive at /dev/sr0
// (support/fakedrive.h): what the user sees of it, and a rip through Start.
#include "ui/frmmain.h"

#include "application.h"
#include "controls.h"

#include "cdaudio/cddrive.h"
#include "support/fakedrive.h"
#include "support/ordinaryuser.h"
#include "ui/messagebox.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <unistd.h>

namespace {

const struct Preload {
    Preload() { fakedrive::preloadSelf(); }
} preload;

std::vector<MessageBoxRecord> &g_boxes = recordedBoxes();

class RealDriveWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        windowTestApplication();
    }

    void SetUp() override
    {
        ASSERT_TRUE(fakedrive::loaded()) << "the fake drive library is not loaded";
        ::alarm(180);
        g_boxes.clear();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program")).clear();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = QStringLiteral(TAVREL_TEST_TMP "/realdrive/") + QLatin1String(info->name());
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/disc"));
    }

    void TearDown() override
    {
        window.reset();
        fakedrive::removeDrive();
        cdaudio::forgetDrives();
        ::alarm(0);
    }

    void insert(const fakedrive::Disc &d)
    {
        fakedrive::insert(d, (folder + QStringLiteral("/disc")).toStdString());
        cdaudio::forgetDrives();
    }

    frmMain &open()
    {
        window = std::make_unique<frmMain>();
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    QString folder;
    std::unique_ptr<frmMain> window;
};

QStringList texts(const QListWidget *list)
{
    QStringList all;
    for (int i = 0; i < list->count(); ++i)
        all << list->item(i)->text();
    return all;
}

TEST_F(RealDriveWindow, ListsTheDriveFirstAndRipsItsTracksBitExact)
{
    insert(fakedrive::Disc::audio({120, 75, 200}));
    frmMain &w = open();
    const MainControls ui(&w);
    EXPECT_EQ(ui.DriveList->itemText(0), QStringLiteral("TAVREL FAKE CD-RW 1.0"));
    EXPECT_EQ(texts(ui.TrackList), QStringList({"Track 01", "Track 02", "Track 03"}));
    EXPECT_TRUE(g_boxes.empty());

    ui.txtOutPath->setText(folder);
    ui.cmdSelectAll->click();
    ui.cmdRip->click();
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tavrel ( Obrin )"));
    const int32_t starts[] = {0, 120, 195, 395};
    for (int t = 0; t < 3; ++t) {
        QFile f(folder + QStringLiteral("/Track 0%1.wav").arg(t + 1));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << t;
        const QByteArray wav = f.readAll();
        const auto want = fakedrive::audioBytes(starts[t], starts[t + 1]);
        ASSERT_EQ(wav.size(), 44 + static_cast<qsizetype>(want.size())) << t;
        EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t *>(wav.constData()) + 44))
            << "track " << t + 1;
    }
}

TEST_F(RealDriveWindow, ADriveWithoutADiscShowsNoTracksAndNoMessage)
{
    fakedrive::Disc d = fakedrive::Disc::audio({120});
    d.presence = "absent";
    insert(d);
    frmMain &w = open();
    const MainControls ui(&w);
    EXPECT_EQ(ui.DriveList->itemText(0), QStringLiteral("TAVREL FAKE CD-RW 1.0"));
    emit ui.DriveList->activated(0);
    EXPECT_EQ(ui.TrackList->count(), 0);
    EXPECT_TRUE(g_boxes.empty());
}

// A drive of the group cdrom, for a user outside it: the message says how to
// get to it, and no track is listed.
TEST_F(RealDriveWindow, ADriveTheUserMayNotOpenSaysWhoMay)
{
    const std::string said = "/dev/sr0|0|The CD drive /dev/sr0 cannot be opened.\n\nPermission denied. To use the "
                             "drive, join the group \"cdrom\" that owns it, then log in again.";
    auto seen = [this] {
        g_boxes.clear();
        frmMain &w = open();
        const MainControls ui(&w);
        std::string text = ui.DriveList->itemText(0).toStdString() + "|" + std::to_string(ui.TrackList->count());
        for (const MessageBoxRecord &b : g_boxes)
            text += "|" + b.text.toStdString();
        window.reset();
        return text;
    };
    fakedrive::Disc d = fakedrive::Disc::audio({120});
    d.access = "denied";
    insert(d);
    EXPECT_EQ(seen(), said);
    d.access = "group";
    insert(d);
    EXPECT_EQ(testsupport::asOrdinaryUser(seen), said);
}

// A drive that takes 0.1 s to give up on each read of a damaged frame: the
// window's events run while it retries, so Stop and a close are taken at
// once: a close ends the read at the drive's next answer rather than after
// its retries; Stop lets the track run to its end (here its read failure),
// and no later track is ripped.
TEST_F(RealDriveWindow, StopAndCloseActWhileTheDriveRetries)
{
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "Stop");
        fakedrive::Disc d = fakedrive::Disc::audio({200, 200});
        d.scratches.push_back({3, 12, false, -1});
        d.delayFailUs = 100000;
        insert(d);
        frmMain &w = open();
        const MainControls ui(&w);
        ui.txtOutPath->setText(folder);
        ui.cmdSelectAll->click();
        g_boxes.clear();
        // At the first event the window gets to run, which is during the read.
        QTimer::singleShot(0, &w, [&] {
            if (close)
                w.close();
            else
                ui.cmdCancel->click();
        });
        ui.cmdRip->click();
        if (close) {
            EXPECT_LT(fakedrive::counters().failedReads, 10);
            EXPECT_TRUE(g_boxes.empty());
        } else {
            EXPECT_EQ(g_boxes.size(), 1u);
        }
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Track 02.wav")));
        window.reset();
        QFile::remove(folder + QStringLiteral("/Track 01.wav"));
    }
}

} // namespace
