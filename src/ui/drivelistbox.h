// Drive1's widget: a drop-down list of the mounted volumes that a user can
// write to or browse. An entry reads as the volume's root path, followed by
// " [label]" where the volume has a label; the root path identifies the
// drive when such a text is handed back. The root "/" is always listed.
#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

struct DriveEntry {
    QString root;   // absolute, clean, no trailing "/" except for "/" itself
    QString label;  // may be empty
};

class DriveListBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveListBox(QWidget *parent = nullptr);

    // The volumes worth offering: "/", the home folder's volume and removable
    // media under /media and /run/media; never pseudo file systems.
    static QList<DriveEntry> mountedDrives();

    // Replaces the entries (the root "/" is added when missing); the first
    // entry becomes the chosen one.
    void setDrives(QList<DriveEntry> drives);

    // The chosen entry's text, as the user sees it.
    QString drive() const;
    QString driveRoot() const;

    // Chooses the entry that value names: the entry whose root equals value
    // or leads it followed by " [label]". Raises the path-not-found report when no
    // entry matches, the empty value included; the choice is then unchanged.
    // Emits no activated(): only the user's choices do.
    void setDrive(const QString &value);

    // The listed volume that holds path: the longest root that is path or
    // one of its ancestors; "/" when no other fits.
    QString rootFor(const QString &path) const;

    static QString entryText(const DriveEntry &entry);

private:
    QList<DriveEntry> m_drives;
};
