#include "ui/dirlistbox.h"

#include "common/carryon.h"
#include "common/errorreport.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStyle>

namespace {

constexpr int pathRole = Qt::UserRole;
const QString indentStep = QStringLiteral("  ");

bool isUnder(const QString &path, const QString &root)
{
    if (root == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

DirListBox::DirListBox(QWidget *parent) : QListWidget(parent)
{
    m_rootFor = [](const QString &folder) { return QStorageInfo(folder).rootPath(); };
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemDoubleClicked, this, &DirListBox::openLine);
}

void DirListBox::setRootResolver(std::function<QString(const QString &)> resolver)
{
    m_rootFor = std::move(resolver);
    if (!m_path.isEmpty())
        rebuild();
}

void DirListBox::setPath(const QString &folder)
{
    if (folder.isEmpty())
        throw ErrorReport::pathNotFound();
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!QFileInfo(clean).isDir())
        throw ErrorReport::pathNotFound();
    m_path = clean;
    rebuild();
    emit pathChanged(m_path);
}

void DirListBox::refresh()
{
    rebuild();
}

QString DirListBox::linePath(int row) const
{
    const QListWidgetItem *line = item(row);
    return line ? line->data(pathRole).toString() : QString();
}

void DirListBox::rebuild()
{
    clear();
    QString root = m_rootFor ? QDir::cleanPath(m_rootFor(m_path)) : QStringLiteral("/");
    if (root.isEmpty() || !isUnder(m_path, root))
        root = QStringLiteral("/");

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);

    QStringList ancestors{root};
    const QString below = m_path.mid(root.size());
    QString walked = root;
    for (const QString &name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked = joinPath(walked, name);
        ancestors.append(walked);
    }
    QString indent;
    for (int i = 0; i < ancestors.size(); ++i) {
        const QString &folder = ancestors[i];
        const QString shown = i == 0 ? folder : QFileInfo(folder).fileName();
        auto *line = new QListWidgetItem(openIcon, indent + shown, this);
        line->setData(pathRole, folder);
        indent += indentStep;
    }
    m_currentRow = count() - 1;

    // Hidden folders stay out, as a file manager keeps them out by default.
    const QStringList subs = QDir(m_path).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString &name : subs) {
        auto *line = new QListWidgetItem(closedIcon, indent + name, this);
        line->setData(pathRole, joinPath(m_path, name));
    }
    setCurrentRow(m_currentRow);
}

void DirListBox::openLine(QListWidgetItem *line)
{
    if (!line)
        return;
    const QString folder = line->data(pathRole).toString();
    // A folder removed since the list was read just drops out of the list.
    if (!carryOn([&] { setPath(folder); }))
        rebuild();
}
