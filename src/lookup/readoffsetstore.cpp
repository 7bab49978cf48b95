#include "lookup/readoffsetstore.h"

#include <QSettings>
#include <QUrl>

namespace {

constexpr int32_t largestOffset = 99999;

QString keyOf(const QString &idText)
{
    return QStringLiteral("readoffset.") + QString::fromLatin1(QUrl::toPercentEncoding(idText));
}

} // namespace

int32_t storedReadOffset(const QString &idText)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    bool ok = false;
    const int value = store.value(keyOf(idText)).toString().trimmed().toInt(&ok);
    return ok && value >= -largestOffset && value <= largestOffset ? value : 0;
}

void storeReadOffset(const QString &idText, int32_t offset)
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("My own Program"));
    store.beginGroup(QStringLiteral("Startup options"));
    store.setValue(keyOf(idText), QString::number(offset));
}
