#include "ui/drivelistbox.h"

#include "application.h"

#include "common/errorreport.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

class DriveListBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
    }
};

TEST_F(DriveListBoxTest, OffersTheRootAndNoPseudoFileSystems)
{
    const QList<DriveEntry> drives = DriveListBox::mountedDrives();
    bool hasRoot = false;
    for (const DriveEntry &d : drives) {
        hasRoot = hasRoot || d.root == QLatin1String("/");
        for (const char *pseudo : {"/proc", "/sys", "/dev", "/run"})
            EXPECT_FALSE(d.root == QLatin1String(pseudo)
                         || (d.root.startsWith(QLatin1String(pseudo) + '/')
                             && !d.root.startsWith(QLatin1String("/run/media/"))))
                << d.root.toStdString();
    }
    EXPECT_TRUE(hasRoot);
}

TEST_F(DriveListBoxTest, StoredTextNamesTheDriveByItsRoot)
{
    DriveListBox box;
    box.setDrives({{"/media/usb", "My Stick"}, {"/media/usb2", ""}, {"/home", ""}});
    EXPECT_EQ(box.count(), 4);  // the root is always there
    EXPECT_EQ(box.drive(), QStringLiteral("/"));

    struct Case {
        const char *value, *root;
    };
    for (const Case &c : {Case{"/media/usb [My Stick]", "/media/usb"},
                          Case{"/media/usb [Renamed since]", "/media/usb"},
                          Case{"/media/usb", "/media/usb"}, Case{"/media/usb2", "/media/usb2"},
                          Case{"/", "/"}, Case{"/home", "/home"}}) {
        box.setDrive(QString::fromUtf8(c.value));
        EXPECT_EQ(box.driveRoot(), QString::fromUtf8(c.root)) << c.value;
    }
    box.setDrive(QStringLiteral("/media/usb [My Stick]"));
    EXPECT_EQ(box.drive(), QStringLiteral("/media/usb [My Stick]"));

    for (const char *unknown : {"", "/media", "/media/usb3", "/media/usb2 [x]x", "media/usb"}) {
        try {
            box.setDrive(QString::fromUtf8(unknown));
            ADD_FAILURE() << "accepted " << unknown;
        } catch (const ErrorReport &report) {
            EXPECT_EQ(report.number(), ErrorNumber::PathNotFound) << unknown;
        }
        EXPECT_EQ(box.driveRoot(), QStringLiteral("/media/usb")) << unknown;
    }
}

TEST_F(DriveListBoxTest, FolderBelongsToTheLongestRootHoldingIt)
{
    DriveListBox box;
    box.setDrives({{"/media/usb", ""}, {"/home", ""}});
    struct Case {
        const char *path, *root;
    };
    for (const Case &c : {Case{"/media/usb/Music", "/media/usb"}, Case{"/media/usb", "/media/usb"},
                          Case{"/media/usbx/Music", "/"}, Case{"/home/me", "/home"},
                          Case{"/work/tmp", "/"}, Case{"/", "/"}})
        EXPECT_EQ(box.rootFor(QString::fromUtf8(c.path)), QString::fromUtf8(c.root)) << c.path;
}

} // namespace
