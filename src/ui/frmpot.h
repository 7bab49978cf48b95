// The output folder dialog. The user picks a folder from the mounted volumes
// (Drive1) and their folders (Dir1), may make new folders on the way, and Ok
// hands the folder list's current folder to the main window's txtOutPath.
// The drive and the folder shown are restored from the settings store when
// the dialog opens and stored whenever it closes. A parentless, non-modal
// top-level window that deletes itself on closing and, whichever way it
// closes, enables the main window again.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class DirListBox;
class DriveListBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The path of a new folder called name inside folder, the name taken as
// typed; a folder path ending in "/" (the root) takes the name directly.
QString composeNewFolderPath(const QString &folder, const QString &name);

class frmPot : public QWidget {
    Q_OBJECT
public:
    // The caller has disabled mainWindow; txtOutPath receives the folder on Ok.
    frmPot(QLineEdit *txtOutPath, QWidget *mainWindow);
    ~frmPot() override;

    DriveListBox *Drive1 = nullptr;
    DirListBox *Dir1 = nullptr;
    QLineEdit *txtPot = nullptr;
    QPushButton *cmdNovaMapa = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdPreklici = nullptr;

    // Button handlers, public so that the main window's tests can drive them.
    void newFolder();
    void ok();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void restore();
    // Sets the drive list to value and moves the folder list to that drive.
    void setDrive(const QString &value);
    void driveChosen();
    void storeAndRelease();

    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QPointer<QLineEdit> m_txtOutPath;
    QPointer<QWidget> m_mainWindow;
    bool m_closed = false;
    bool m_centred = false;
};
