// The track rename dialog. It names the entries of the main window's track
// list one after another: Ok (or Enter anywhere in the dialog) gives the
// typed name to the current entry and moves on to the next one. A
// parentless, non-modal top-level window that deletes itself on closing and,
// whichever way it closes, enables the main window again.
#pragma once

#include <QPointer>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

class frmName : public QWidget {
    Q_OBJECT
public:
    // The caller has disabled mainWindow; trackList is the list to rename.
    frmName(QListWidget *trackList, QWidget *mainWindow);
    ~frmName() override;

    // The rename step, exactly once per call.
    void renameStep();

    QLineEdit *Text1 = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdPreklici = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void enableMainWindow();

    QGroupBox *Frame1 = nullptr;
    QPointer<QListWidget> m_trackList;
    QPointer<QWidget> m_mainWindow;
    bool m_centred = false;
};
