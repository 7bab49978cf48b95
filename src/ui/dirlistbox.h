// Dir1's widget: the folder list. Its lines are the current folder's path
// from the volume's root down, one indented line per folder, then the current
// folder's sub-folders, sorted by name, one step further in. A double click
// or Enter makes the highlighted folder the current one; a single click only
// highlights it. The current folder's line stays marked in bold; the path's
// folders show open, the sub-folders closed. path() is always the current
// folder, never the highlighted one.
#pragma once

#include <QListWidget>
#include <QString>

#include <functional>

class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget *parent = nullptr);

    QString path() const { return m_path; }

    // Makes folder (taken as an absolute or relative path) the current one.
    // Raises the path-not-found report when it is not an existing folder,
    // the empty text included; the list then stays as it was.
    void setPath(const QString &folder);

    // Reads the current folder's sub-folders again.
    void refresh();

    // The folder a line stands for.
    QString linePath(int row) const;
    // The line of the current folder.
    int currentFolderRow() const { return m_currentRow; }

    // Tells the volume root that the path lines start from; by default the
    // mount point that holds the folder.
    void setRootResolver(std::function<QString(const QString &)> resolver);

signals:
    void pathChanged(const QString &path);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    void openLine(QListWidgetItem *item);

    QString m_path;
    int m_currentRow = -1;
    std::function<QString(const QString &)> m_rootFor;
};
