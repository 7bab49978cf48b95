#include "ui/drivelistbox.h"

#include "common/errorreport.h"
#include "common/paths.h"

#include <QDir>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>

namespace {

// File systems that hold no user's files; seen under /media they would
// still be nothing to write audio into.
const QSet<QByteArray> &pseudoFileSystems()
{
    static const QSet<QByteArray> types = {
        "proc",      "sysfs",     "tmpfs",      "devtmpfs",  "devpts",      "cgroup",
        "cgroup2",   "securityfs", "pstore",    "debugfs",   "tracefs",     "configfs",
        "fusectl",   "mqueue",    "hugetlbfs",  "bpf",       "autofs",      "binfmt_misc",
        "ramfs",     "efivarfs",  "nsfs",       "rpc_pipefs", "squashfs",   "overlay",
        "fuse.gvfsd-fuse", "fuse.portal", "selinuxfs", "nfsd"};
    return types;
}

QString cleanRoot(const QString &root)
{
    return QDir::cleanPath(root);
}

} // namespace

DriveListBox::DriveListBox(QWidget *parent) : QComboBox(parent)
{
    setDrives(mountedDrives());
}

QList<DriveEntry> DriveListBox::mountedDrives()
{
    QList<DriveEntry> drives;
    const QString homeRoot = cleanRoot(QStorageInfo(QDir::homePath()).rootPath());
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = cleanRoot(volume.rootPath());
        // The root stays even on an overlay (containers): every path lies on it.
        if (root != QLatin1String("/")) {
            if (pseudoFileSystems().contains(volume.fileSystemType()))
                continue;
            const bool removable = root.startsWith(QLatin1String("/media/"))
                                   || root.startsWith(QLatin1String("/run/media/"));
            if (!removable && root != homeRoot)
                continue;
        }
        bool known = false;
        for (const DriveEntry &d : drives)
            known = known || d.root == root;
        if (!known)
            drives.append({root, volume.name()});
    }
    // Inside a chroot the mount table names the host's mounts, not ours;
    // every path still lies under the root.
    const bool hasRoot = std::any_of(drives.cbegin(), drives.cend(),
                                     [](const DriveEntry &d) { return d.root == QLatin1String("/"); });
    if (!hasRoot)
        drives.prepend({QStringLiteral("/"), QString()});
    return drives;
}

void DriveListBox::setDrives(QList<DriveEntry> drives)
{
    bool hasRoot = false;
    for (DriveEntry &d : drives) {
        d.root = cleanRoot(d.root);
        hasRoot = hasRoot || d.root == QLatin1String("/");
    }
    if (!hasRoot)
        drives.prepend({QStringLiteral("/"), QString()});
    std::stable_sort(drives.begin(), drives.end(),
                     [](const DriveEntry &a, const DriveEntry &b) { return a.root < b.root; });
    m_drives = drives;
    const QSignalBlocker quiet(this);
    clear();
    for (const DriveEntry &d : m_drives)
        addItem(entryText(d), d.root);
    setCurrentIndex(0);
}

QString DriveListBox::entryText(const DriveEntry &entry)
{
    if (entry.label.isEmpty())
        return entry.root;
    return entry.root + QStringLiteral(" [") + entry.label + QLatin1Char(']');
}

QString DriveListBox::drive() const
{
    return currentText();
}

QString DriveListBox::driveRoot() const
{
    const int i = currentIndex();
    return i >= 0 && i < m_drives.size() ? m_drives[i].root : QStringLiteral("/");
}

void DriveListBox::setDrive(const QString &value)
{
    int best = -1;
    for (int i = 0; i < m_drives.size(); ++i) {
        const QString &root = m_drives[i].root;
        const bool names = value == root
                           || (value.startsWith(root + QStringLiteral(" ["))
                               && value.endsWith(QLatin1Char(']')));
        if (names && (best < 0 || root.size() > m_drives[best].root.size()))
            best = i;
    }
    if (best < 0)
        throw ErrorReport::pathNotFound();
    setCurrentIndex(best);
}

QString DriveListBox::rootFor(const QString &path) const
{
    QString best = QStringLiteral("/");
    for (const DriveEntry &d : m_drives) {
        if (isUnder(path, d.root) && d.root.size() > best.size())
            best = d.root;
    }
    return best;
}
