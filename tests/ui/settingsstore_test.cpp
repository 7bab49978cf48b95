#include "ui/settingsstore.h"

#include "support/ordinaryuser.h"
#include "support/scratch.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString scratch(const char *name)
{
    return testsupport::scratchFolder(QStringLiteral("settingsstore"), QString::fromUtf8(name));
}

const passwd &nobody()
{
    static const passwd pw = *::getpwnam("nobody");
    return pw;
}

// Stores twice and reads once with the store's folder at configFolder, in a
// child process as an ordinary user or as ourselves; gives back every
// problem told, one per line, then what was read.
std::string storeAndRead(const QString &configFolder, bool ordinaryUser)
{
    const auto work = [&] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configFolder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configFolder);
        forgetToldSettingsProblems();
        QStringList told;
        setSettingsProblemHandler([&](const QString &text) { told.append(text); });
        SaveSetting(QStringLiteral("txtOutPath.text"), QStringLiteral("/music"));
        SaveSetting(QStringLiteral("txtOutPath.text"), QStringLiteral("/music again"));
        const QString read = GetSetting(QStringLiteral("txtOutPath.text"));
        setSettingsProblemHandler(nullptr);
        return (told.join(QLatin1Char('\n')) + QStringLiteral("\nread: ") + read).toStdString();
    };
    return ordinaryUser ? testsupport::asOrdinaryUser(work) : testsupport::asSelfInChild(work);
}

// A store that cannot be written is told once per run, naming the file and
// the reason, and the program goes on; nothing is kept.
TEST(SettingsStore, StoreThatCannotBeWrittenIsToldOnce)
{
    const QString root = scratch("unwritable");
    const QString aFile = root + QStringLiteral("/not a folder");
    QFile(aFile).open(QIODevice::WriteOnly);
    const QString closed = root + QStringLiteral("/closed");
    QDir().mkpath(closed);
    ::chmod(QFile::encodeName(closed).constData(), 0555);
    struct Case {
        const char *name;
        QString folder;
        bool ordinaryUser;
        QString reason;
    };
    const Case cases[] = {
        // XDG_CONFIG_HOME naming a file: for every user.
        {"a file for the folder", aFile, false, QStringLiteral("is a file, where a folder should be")},
        {"a file for the folder", aFile, true, QStringLiteral("is a file, where a folder should be")},
        {"a folder that may not be written", closed, true, QStringLiteral("may not be written")},
        // HOME unset: the store's folder comes to lie at the top.
        {"no home", QStringLiteral("/.config"), true, QStringLiteral("may not be written")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.ordinaryUser ? "as an ordinary user" : "as ourselves");
        const QString said = QString::fromStdString(storeAndRead(c.folder, c.ordinaryUser));
        const QStringList lines = said.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << said.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("The settings cannot be stored in \"%1/").arg(c.folder)))
            << said.toStdString();
        EXPECT_TRUE(lines[0].contains(c.reason)) << said.toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("read: "));
    }
}

// A settings file that the user may not read: the program starts with the
// defaults and says so once.
TEST(SettingsStore, StoreThatCannotBeReadStartsWithTheDefaultsAndSaysSo)
{
    const QString folder = scratch("unreadable");
    // The ordinary user's own folder; the tests of a user who is not root
    // run as that user, who owns it already.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobody().pw_uid, nobody().pw_gid), 0);
    }
    const QString file = folder + QStringLiteral("/My own Program.conf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Startup%20options]\ntxtOutPath.text=/kept\n");
    }
    ::chmod(QFile::encodeName(file).constData(), 0);

    const QString said = QString::fromStdString(storeAndRead(folder, true));
    EXPECT_TRUE(said.contains(QStringLiteral("The settings in \"%1\" cannot be read: Permission denied. "
                                             "Tavrel starts with its defaults.")
                                  .arg(file)))
        << said.toStdString();
    EXPECT_EQ(said.count(QStringLiteral("cannot be read")), 1) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QStringLiteral("read: "))) << said.toStdString();

    // Readable again, it was left as it was.
    ::chmod(QFile::encodeName(file).constData(), 0644);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("/kept"));
}

// A store that works says nothing.
TEST(SettingsStore, WorkingStoreTellsNothing)
{
    const QString folder = scratch("working");
    EXPECT_EQ(storeAndRead(folder, false), "\nread: /music again");
}

} // namespace
