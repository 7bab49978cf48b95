// The main window on a real CD drive, the fake SCSI drive at /dev/sr0
// (support/fakedrive.h): what the user sees of it, and a rip through Start.
#include "ui/frmmain.h"

#include "application.h"
#include "controls.h"

#include "cdaudio/cddrive.h"
#include "lookup/localserver.h"
#include "riplog/riplog.h"
#include "support/fakedrive.h"
#include "support/ordinaryuser.h"
#include "ui/messagebox.h"
#include "ui/ripproof.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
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

// The window asks the database for a real drive's disc as soon as it is
// chosen. Once the answer is in, Start reads each track of a disc it knows
// once, each frame once, and one whose sum the database holds otherwise
// again with verification; a disc it does not know, and any disc with
// lookups off, are read with verification throughout, as ever. The results
// window and the rip log say how each track was read, and the database is
// asked only the once.
TEST_F(RealDriveWindow, ADiscTheDatabaseKnowsIsReadOnceOnceItsAnswerIsIn)
{
    const fakedrive::Disc disc = fakedrive::Disc::audio({120, 75, 200});
    const QString once = QStringLiteral("read once at full speed, without verification: it matches the database");
    const QString again = QStringLiteral("read again with verification: read once at full speed, it did not match");
    const struct {
        const char *what;
        bool lookups;
        int status; // of the database's answer
        std::set<int> wrong;
        QStringList words; // for each track, what the results window says of it
    } cases[] = {
        {"known", true, 200, {}, {once, once, once}},
        {"track 2 known otherwise", true, 200, {2}, {once, again, once}},
        {"not in the database", true, 404, {}, QStringList(3, QStringLiteral("disc not in the database"))},
        {"lookups off", false, 200, {}, QStringList(3, QStringLiteral("database not reached: lookups are turned off"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LocalServer server;
        const DiscIds ids = discIds(tocOf(disc));
        server.serve(accurateRipUrl(server.address(), ids).path(), answerBytes({pressingOf(disc, c.wrong)}), c.status);
        if (c.lookups)
            ::unsetenv("TAVREL_LOOKUPS");
        ::setenv("TAVREL_ACCURATERIP_URL", server.address().toUtf8().constData(), 1);
        insert(disc);
        frmMain &w = open();
        const MainControls ui(&w);
        // The answer, when one comes, is in before Start.
        QElapsedTimer waited;
        waited.start();
        while (c.lookups && (server.requests().isEmpty() || (c.status == 200 && w.knownPressings().empty()))
               && waited.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ui.txtOutPath->setText(folder);
        ui.cmdSelectAll->click();
        fakedrive::reset();
        QSignalSpy concluded(w.ripProof(), &RipProof::concluded);
        ui.cmdRip->click();
        if (concluded.isEmpty())
            concluded.wait(15000);
        ::setenv("TAVREL_LOOKUPS", "off", 1);
        ::setenv("TAVREL_ACCURATERIP_URL", "http://127.0.0.1:9/accuraterip", 1);
        ASSERT_EQ(concluded.size(), 1);
        EXPECT_TRUE(g_boxes.empty());
        EXPECT_EQ(server.requests().size(), c.lookups ? 1 : 0);

        const QStringList lines = w.ripProof()->resultText().split(QLatin1Char('\n'));
        QFile log(w.ripProof()->logPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        for (int t = 0; t < 3; ++t) {
            const QString wav = folder + QStringLiteral("/Track 0%1.wav").arg(t + 1);
            const auto at = lines.indexOf(QRegularExpression(QStringLiteral("Track 0%1, .*").arg(t + 1)));
            ASSERT_GE(at, 0) << t;
            const QString said = lines.value(at) + QLatin1Char('\n') + lines.value(at + 1);
            EXPECT_TRUE(said.contains(c.words[t])) << said.toStdString();
            if (!c.words[t].startsWith(QLatin1String("read"))) {
                EXPECT_FALSE(said.contains(QLatin1String("read once")) || said.contains(QLatin1String("read again")))
                    << said.toStdString();
            }
            QFile f(wav);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << t;
            const int32_t starts[] = {0, 120, 195, 395};
            const auto want = fakedrive::audioBytes(starts[t], starts[t + 1]);
            EXPECT_TRUE(f.readAll().mid(44) == QByteArray(reinterpret_cast<const char *>(want.data()),
                                                          static_cast<qsizetype>(want.size())))
                << "track " << t + 1;
        }
        EXPECT_EQ(logText.count(QStringLiteral("  Reading: ") + once), c.words.count(once));
        EXPECT_EQ(logText.count(QStringLiteral("  Reading: ") + again), c.words.count(again));
        // Each frame once, or paranoia's reads over and over.
        if (c.words == QStringList({once, once, once})) {
            EXPECT_EQ(fakedrive::counters().framesRead, 395);
            EXPECT_EQ(fakedrive::counters().rereads, 0);
        } else {
            EXPECT_GT(fakedrive::counters().rereads, 0);
        }
        window.reset();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/disc"));
    }
}

} // namespace
