#include "ui/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

std::function<void(const QString &)> s_handler;
bool s_toldUnreadable = false;
bool s_toldUnwritable = false;

// Why the system keeps the store's file from being read or written, in
// words the user can act on.
QString reasonFor(const QString &file, int mode)
{
    const QFileInfo info(file);
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    const QByteArray name = QFile::encodeName(file);
    if (info.exists()) {
        if (::access(name.constData(), mode) != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
        return QStringLiteral("the system refused it");
    }
    // The file is not there yet: the first folder above it that is.
    QString folder = info.absolutePath();
    while (!QFileInfo::exists(folder) && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    const QFileInfo above(folder);
    if (!above.isDir())
        return QStringLiteral("\"%1\" is a file, where a folder should be").arg(folder);
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder \"%1\" may not be written (%2)")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    return QStringLiteral("the system refused it");
}

void tell(bool &told, const QString &text)
{
    if (told)
        return;
    told = true;
    if (s_handler)
        s_handler(text);
    else
        std::fprintf(stderr, "Tavrel: %s\n", text.toLocal8Bit().constData());
}

} // namespace

QString GetSetting(const QString &key)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    if (s.status() == QSettings::AccessError || s.status() == QSettings::FormatError) {
        const QString why = s.status() == QSettings::FormatError ? QStringLiteral("it is not a settings file")
                                                                  : reasonFor(s.fileName(), R_OK);
        tell(s_toldUnreadable, QStringLiteral("The settings in \"%1\" cannot be read: %2. Tavrel starts "
                                              "with its defaults.")
                                   .arg(s.fileName(), why));
        return QString();
    }
    s.beginGroup(QStringLiteral("Startup options"));
    return s.value(key, QString()).toString();
}

void SaveSetting(const QString &key, const QString &value)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    s.beginGroup(QStringLiteral("Startup options"));
    s.setValue(key, value);
    s.sync();
    if (s.status() != QSettings::NoError)
        tell(s_toldUnwritable, QStringLiteral("The settings cannot be stored in \"%1\": %2. The output "
                                              "folder and the folder dialog's last place will not be "
                                              "remembered the next time Tavrel starts.")
                                   .arg(s.fileName(), reasonFor(s.fileName(), R_OK | W_OK)));
}

void setSettingsProblemHandler(std::function<void(const QString &text)> handler)
{
    s_handler = std::move(handler);
}

void forgetToldSettingsProblems()
{
    s_toldUnreadable = false;
    s_toldUnwritable = false;
}
