// The output folder dialog. The user picks a folder from the mounted volumes
// (Drive1) and their folders (Dir1), may make new folders on the way, and Ok
// hands the folder list's current folder to the main window through
// folderChosen. The drive and the folder shown are restored from the
// settings store when the dialog opens and stored whenever it closes. Esc is
// Cancel; Enter is bound to no button. A parentless, non-modal top-level
// window that deletes itself on closing.
#pragma once

#include <QDialog>
#include <QString>

class DirListBox;
class DriveListBox;
class QLineEdit;
class QPushButton;
struct FormTable;

// The path of a new folder called name inside folder, the name taken as
// typed; a folder path ending in "/" (the root) takes the name directly.
QString composeNewFolderPath(const QString &folder, const QString &name);

class frmPot : public QDialog {
    Q_OBJECT
public:
    explicit frmPot(QWidget *parent = nullptr);
    ~frmPot() override;

    // The dialog's controls, from which it is built.
    static const FormTable &form();

    // Closes the dialog, whichever way: Ok, Cancel, the close box. The drive
    // and the folder shown are stored first.
    void done(int result) override;

signals:
    // Ok: the folder list's current folder.
    void folderChosen(const QString &folder);
    // Once, whichever way the dialog closes (or is destroyed unclosed),
    // after the drive and folder are stored and before it hides.
    void closing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void newFolder();
    void ok();
    void restore();
    // Sets the drive list to value and moves the folder list to that drive.
    void setDrive(const QString &value);
    void driveChosen();
    void storeAndRelease();

    DriveListBox *Drive1 = nullptr;
    DirListBox *Dir1 = nullptr;
    QLineEdit *txtPot = nullptr;
    QPushButton *cmdNovaMapa = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdPreklici = nullptr;
    bool m_closed = false;
    bool m_centred = false;
};
