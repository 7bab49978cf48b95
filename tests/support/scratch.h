// Scratch folders and file contents, as every test folder needs them. Each
// scratch folder lies below the build tree's scratch folder, in an area of
// its own (the test folder's name), and starts empty.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace testsupport {

inline QString scratchFolder(const QString &area, const QString &name)
{
    const QString folder = QStringLiteral(TAVREL_TEST_TMP "/") + area + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// Empty when the file cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace testsupport
