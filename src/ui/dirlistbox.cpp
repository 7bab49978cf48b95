#include "ui/dirlistbox.h"

#include "common/carryon.h"
#include "common/errorreport.h"
#include "common/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QStorageInfo>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

constexpr int pathRole = Qt::UserRole;
constexpr int depthRole = Qt::UserRole + 1;

// Each line is drawn, icon and text together, one step further in than the
// folder it lies in, so that the lines read as a tree.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem line = option;
        line.rect.setLeft(line.rect.left() + indent(option, index));
        QStyledItemDelegate::paint(painter, line, index);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(option, index);
        return size;
    }

private:
    static int indent(const QStyleOptionViewItem &option, const QModelIndex &index)
    {
        return index.data(depthRole).toInt() * option.fontMetrics.height();
    }
};

// Drawn here rather than taken from the style, whose open and closed folders
// differ by a faint band: an open folder has its front flap folded down.
QIcon folderIcon(bool open, int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 16.0, size / 16.0);
    const QColor outline(120, 90, 20);
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(QColor(222, 178, 70));
    // The tab and the back of the folder.
    painter.drawPolygon(QPolygonF({{1.5, 3.5}, {6.0, 3.5}, {7.5, 5.0}, {14.5, 5.0}, {14.5, 13.5},
                                   {1.5, 13.5}}));
    if (open) {
        painter.setBrush(QColor(252, 228, 150));
        painter.drawPolygon(QPolygonF({{4.0, 8.0}, {15.5, 8.0}, {13.0, 13.5}, {1.5, 13.5}}));
    } else {
        painter.drawLine(QPointF(1.5, 6.5), QPointF(14.5, 6.5));
    }
    painter.end();
    return QIcon(picture);
}

} // namespace

DirListBox::DirListBox(QWidget *parent) : QListWidget(parent)
{
    m_rootFor = [](const QString &folder) { return QStorageInfo(folder).rootPath(); };
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new IndentDelegate(this));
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

    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const QIcon openIcon = folderIcon(true, iconSize);
    const QIcon closedIcon = folderIcon(false, iconSize);

    QStringList ancestors{root};
    const QString below = m_path.mid(root.size());
    QString walked = root;
    for (const QString &name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked = joinPath(walked, name);
        ancestors.append(walked);
    }
    for (int i = 0; i < ancestors.size(); ++i) {
        const QString &folder = ancestors[i];
        const QString shown = i == 0 ? folder : QFileInfo(folder).fileName();
        auto *line = new QListWidgetItem(openIcon, shown, this);
        line->setData(pathRole, folder);
        line->setData(depthRole, i);
    }
    m_currentRow = count() - 1;
    // The folder that Ok hands over stays marked while another line is
    // highlighted.
    QListWidgetItem *current = item(m_currentRow);
    QFont bold = font();
    bold.setBold(true);
    current->setFont(bold);

    // Hidden folders stay out, as a file manager keeps them out by default.
    const QStringList subs = QDir(m_path).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString &name : subs) {
        auto *line = new QListWidgetItem(closedIcon, name, this);
        line->setData(pathRole, joinPath(m_path, name));
        line->setData(depthRole, ancestors.size());
    }
    setCurrentRow(m_currentRow);
}

void DirListBox::keyPressEvent(QKeyEvent *event)
{
    // Enter opens the highlighted folder, as a double click does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        openLine(currentItem());
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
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
