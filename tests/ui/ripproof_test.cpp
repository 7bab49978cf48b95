#include "ui/frmmain.h"
#include "ui/ripproof.h"

#include "application.h"
#include "controls.h"
#include "lookup/localserver.h"

#include "checksum/discid.h"
#include "riplog/riplog.h"
#include "support/fakedisc.h"
#include "support/scratch.h"
#include "ui/messagebox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

std::vector<MessageBoxRecord> &g_boxes = recordedBoxes();

// What a rip of the fake disc's blocks [start, end) adds up to, as a
// track of the given place.
TrackSums sumsOf(int32_t start, int32_t end, bool first, bool last)
{
    QByteArray audio;
    for (int32_t lba = start; lba < end; ++lba)
        for (int i = 0; i < 2352; ++i)
            audio.append(static_cast<char>(fakedisc::frameByte(lba, i)));
    TrackChecksums sums({int64_t{end - start} * 588, first, last});
    sums.add(audio.constData(), static_cast<size_t>(audio.size()));
    return sums.sums();
}

// The same, of the disc's audio as a drive corrected by that many sample
// pairs more gives it.
uint32_t v1Shifted(int32_t start, int32_t end, int32_t shift, int32_t discEnd, bool first, bool last)
{
    QByteArray audio;
    for (int64_t pair = int64_t{start} * 588 + shift; pair < int64_t{end} * 588 + shift; ++pair)
        for (int b = 0; b < 4; ++b) {
            const int64_t at = pair * 4 + b;
            const bool inside = pair >= 0 && pair < int64_t{discEnd} * 588;
            audio.append(inside ? static_cast<char>(fakedisc::frameByte(static_cast<int32_t>(at / 2352),
                                                                        static_cast<int>(at % 2352)))
                                : '\0');
        }
    TrackChecksums sums({int64_t{end - start} * 588, first, last});
    sums.add(audio.constData(), static_cast<size_t>(audio.size()));
    return sums.sums().v1;
}

class RipProofTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        windowTestApplication();
        QCoreApplication::setApplicationVersion(QStringLiteral("9.9"));
    }

    void SetUp() override
    {
        g_boxes.clear();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program")).clear();
        fakedisc::Disc disc;
        disc.idText = "FAKE ALPHA";
        disc.trackStarts = {0, 60, 120};
        disc.leadOut = 200;
        disc.realDrive = true; // a drive, whose offset the database may find
        fakedisc::install({disc});
        folder = testsupport::scratchFolder(
            QStringLiteral("ripproof"),
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    void TearDown() override
    {
        window.reset();
        fakedisc::uninstall();
        ::setenv("TAVREL_LOOKUPS", "off", 1);
    }

    // Rips every track of the disc through the window and waits for its
    // proof.
    RipProof &ripAll()
    {
        window = std::make_unique<frmMain>();
        window->show();
        QCoreApplication::processEvents();
        const MainControls ui(window.get());
        ui.txtOutPath->setText(folder);
        ui.cmdSelectAll->click();
        QSignalSpy concluded(window->ripProof(), &RipProof::concluded);
        ui.cmdRip->click();
        if (concluded.isEmpty())
            concluded.wait(15000);
        EXPECT_EQ(concluded.size(), 1);
        return *window->ripProof();
    }

    QString folder;
    std::unique_ptr<frmMain> window;
};

// With lookups off nothing leaves the machine, and every track says so; the
// log stands beside the files, intact, and the results window has not taken
// the focus from the main window.
TEST_F(RipProofTest, WithLookupsOffEachTrackSaysSoAndTheLogIsWritten)
{
    RipProof &proof = ripAll();
    const QString text = proof.resultText();
    EXPECT_EQ(text.count(QStringLiteral("database not reached: lookups are turned off")), 3) << text.toStdString();
    const TrackSums first = sumsOf(0, 60, true, false);
    EXPECT_TRUE(text.contains(QString::asprintf("CRC32 %08X", first.crc32))) << text.toStdString();

    ASSERT_FALSE(proof.logPath().isEmpty());
    EXPECT_TRUE(proof.logPath().startsWith(folder + QLatin1Char('/')));
    QFile log(proof.logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    EXPECT_TRUE(ripLogIntact(bytes));
    EXPECT_TRUE(bytes.startsWith("Tavrel " + QCoreApplication::applicationVersion().toUtf8() + " rip log\n"))
        << bytes.left(40).toStdString();
    EXPECT_TRUE(bytes.contains(QString::asprintf("%08X", first.crc32).toLatin1()));
    EXPECT_TRUE(g_boxes.empty());

    QWidget *results = proof.resultsWindow();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_TRUE(results->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(results->frameGeometry().intersects(window->frameGeometry()));
    EXPECT_NE(QApplication::activeWindow(), results);
    // Ctrl+R in the main window hands the results to the keyboard.
    window->activateWindow();
    QCoreApplication::processEvents();
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const QWidget *focus = QApplication::focusWidget();
    EXPECT_EQ(focus, results->findChild<QPlainTextEdit *>(QStringLiteral("txtResults")))
        << (focus ? focus->objectName().toStdString() : "no focus");
}

// With the database answering from a local server: tracks whose sums it
// holds are accurate with their confidence, the one it holds another sum
// for is not, and an unknown disc says so.
TEST_F(RipProofTest, DatabaseAnswerJudgesEachTrack)
{
    LocalServer server;
    ::unsetenv("TAVREL_LOOKUPS");
    ::setenv("TAVREL_ACCURATERIP_URL", server.address().toUtf8().constData(), 1);

    // The ids and url, from the table of contents the window will rip.
    DiscToc toc;
    toc.tracks = {{0, true}, {60, true}, {120, true}};
    toc.leadOut = 200;
    const DiscIds ids = discIds(toc);
    const QString path = accurateRipUrl(server.address(), ids).path();
    const TrackSums t1 = sumsOf(0, 60, true, false);
    const TrackSums t2 = sumsOf(60, 120, false, false);
    server.serve(path, answerBytes({pressingOf(ids, {{7, t1.v2, 0}, {3, t2.v1, 0}, {5, 0x12345678, 0}})}));

    const QString text = ripAll().resultText();
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Track 01, %1/Track 01.wav: accurate (confidence 7 of 7, v2)").arg(folder)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Track 02, %1/Track 02.wav: accurate (confidence 3 of 3, v1)").arg(folder)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Track 03, %1/Track 03.wav: not accurate").arg(folder)))
        << text.toStdString();
    EXPECT_EQ(server.requests().size(), 1);

    // The database's rips came from drives that read 6 sample pairs later:
    // each track matches there, and says so.
    server.serve(path, answerBytes({pressingOf(ids, {{4, v1Shifted(0, 60, 6, 200, true, false), 0},
                                                     {4, v1Shifted(60, 120, 6, 200, false, false), 0},
                                                     {4, v1Shifted(120, 200, 6, 200, false, true), 0}})}));
    const QString shifted = ripAll().resultText();
    EXPECT_EQ(shifted.count(QStringLiteral("accurate only at read offset +6")), 3) << shifted.toStdString();

    // Another disc the database does not know.
    server.serve(path, QByteArray(), 404);
    const QString unknown = ripAll().resultText();
    EXPECT_EQ(unknown.count(QStringLiteral("disc not in the database")), 3) << unknown.toStdString();
}

} // namespace
