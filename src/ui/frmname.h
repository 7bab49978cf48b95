// The track rename dialog. It names the entries of the main window's track
// list one after another: Ok (or Enter anywhere in the dialog) hands the
// typed name to the main window, which gives it to its current entry, moves
// on to the next one and tells the dialog which entry that is. An empty name
// hands nothing over; a name that cannot be a file name in the output folder
// ("/" or NUL in it, "." or "..") is refused with a message that says why,
// and stays in the box. Esc is Cancel. A parentless, non-modal top-level
// window that deletes itself on closing.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
struct FormTable;

class frmName : public QDialog {
    Q_OBJECT
public:
    explicit frmName(QWidget *parent = nullptr);
    ~frmName() override;

    // The entry that is current after a rename; its text goes into the
    // caption.
    void showCurrentEntry(const QString &text);

    // The dialog's controls, from which it is built.
    static const FormTable &form();

    // Closes the dialog, whichever way: Cancel, the close box.
    void done(int result) override;

signals:
    // Ok with a name in the box, once per press.
    void nameChosen(const QString &name);
    // Once, whichever way the dialog closes (or is destroyed unclosed),
    // before it hides.
    void closing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void renameStep();
    void release();

    QLineEdit *Text1 = nullptr;
    QPushButton *cmdOk = nullptr;
    QPushButton *cmdPreklici = nullptr;
    bool m_released = false;
    bool m_centred = false;
};
