// The main window: the drives, the tracks of the disc in the chosen drive
// with a tick mark each, the output format and folder, the rip's progress,
// and the buttons that run everything else. Constructing it runs the
// start-up sequence (the window's Load), so the caller only shows it.
// It is the RipHost of the ripping engine: the rippers report progress
// through ChangeProgress and read the controls through the host's readers.
// While a dialog is open the window is disabled: it takes no input and its
// close box does nothing. When the window is enabled again the control that
// had the focus before the dialog opened has it again. Closed during a rip,
// it ends the rip at the next request and shows no message after; Exit ends
// the program at once, with the running track's file closed and fitted to
// what it holds.
#pragma once

#include "engine/riphost.h"

#include <QPointer>
#include <QWidget>

struct FormTable;

class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class DiscNames;
class ProgressStrip;
class QPushButton;
class QRadioButton;

class RipProof;

class frmMain : public QWidget, public RipHost {
    Q_OBJECT
public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // RipHost. ChangeProgress raises the division report for totVal 0
    // before the caption or the bar changes.
    void ChangeProgress(const QString &status, float curVal, float totVal) override;
    void pumpEvents() override;
    void showMessage(const QString &text, const QString &title, MessageIcon icon) override;
    QString outPath() const override;
    bool mp3Chosen() const override;
    QString bitrateText() const override;
    int qualityIndex() const override;
    int trackCount() const override;
    bool trackTicked(int position) const override;
    QString trackText(int position) const override;
    void setTitle(const QString &title) override;
    QString programFolder() const override;
    int32_t readOffset() const override;
    std::vector<Pressing> knownPressings() const override;
    void batchEnded(const BatchReport &report) override;
    TrackTags trackTags(int position) const override;

    // The first half of Exit, apart so that it can be run without ending
    // the process.
    void storeOutputFolder();

    // The event handlers of the controls, public so that a benchmark can run
    // them exactly as a click would.
    void driveChosen(int index);
    void selectClicked();
    void selectAllClicked();
    void deselectAllClicked();
    void wavClicked();
    void mp3Clicked();
    void openRenameDialog();
    void openFolderDialog();
    void startClicked();
    void stopClicked();
    [[noreturn]] void exitClicked();

    // The window's controls, from which it is built.
    static const FormTable &form();

    // The proof of the last batch: its results window and rip log.
    RipProof *ripProof() const { return m_proof; }

    // The folder box's text while the settings store holds no folder: the
    // user's music folder. Start makes it when a ticked track needs it and
    // the box still holds exactly it; any other folder must exist already.
    static QString defaultMusicFolder();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The table's controls, then what the table cannot say.
    void buildControls();
    void connectHandlers();
    void startUp();
    // Disables the window for a dialog, remembering where the focus was.
    void disableForDialog();
    // Makes the default music folder when the box holds it, it is missing
    // and a track is ticked; false, with a message, when it cannot be made.
    bool ensureDefaultFolder();
    // The rename step: name goes to the current entry and the next entry
    // becomes current. The entry now current; none when nothing was current.
    const QListWidgetItem *renameCurrentEntry(const QString &name);
    // Runs one step of a handler; an error report that escapes it is shown
    // instead of travelling into the event loop, which cannot carry it.
    template <typename Step>
    void guarded(const QString &what, Step &&step);

    int m_driveIndex = -1; // the entry whose drive SelectDrive opened last
    // The caption's text before the percentage, for the status it was made
    // from: a track's reports share one status.
    QString m_progressStatus;
    QString m_captionPrefix;
    bool m_shown = false;
    QPointer<QWidget> m_focusBeforeDialog; // the focus to give back when a dialog closes
    bool m_gone = false; // closed: messages are no longer shown
    RipProof *m_proof = nullptr;

    // The controls that the handlers use.
    QComboBox *DriveList = nullptr;
    QListWidget *TrackList = nullptr;
    QRadioButton *optWAV = nullptr;
    QRadioButton *optMP3 = nullptr;
    QComboBox *cmbBitrate = nullptr;
    QComboBox *cmbQuality = nullptr;
    QPushButton *cmdSelect = nullptr;
    QPushButton *cmdSelectAll = nullptr;
    QPushButton *cmdDeselcAll = nullptr;
    QLineEdit *txtOutPath = nullptr;
    QPushButton *cmdSelectPath = nullptr;
    QPushButton *cmdRip = nullptr;
    QPushButton *cmdCancel = nullptr;
    QFrame *picProgress1 = nullptr;
    ProgressStrip *picProgress2 = nullptr;
    QPushButton *cmdQuit = nullptr;
    DiscNames *m_names = nullptr;
};
