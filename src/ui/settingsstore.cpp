#include "ui/settingsstore.h"

#include <QSettings>

QString GetSetting(const QString &key)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    s.beginGroup(QStringLiteral("Startup options"));
    return s.value(key, QString()).toString();
}

void SaveSetting(const QString &key, const QString &value)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    s.beginGroup(QStringLiteral("Startup options"));
    s.setValue(key, value);
    s.sync();
}
