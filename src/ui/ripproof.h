// The proof of a batch, after its closing title: the disc's entry is asked
// of the AccurateRip database (unless lookups are off), each ripped track's
// result is shown in the results window, and the rip log is written beside
// the track files. The window never waits: the answer comes through the
// event loop, within the lookup's time limit. The results window opens
// beside the main window without taking the focus and never covers it; its
// text is read-only, reachable by keyboard (Ctrl+R in the main window) and
// named for screen readers.
#pragma once

#include "engine/batchreport.h"
#include "lookup/accuraterip.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QPlainTextEdit;
class QWidget;

class RipProof : public QObject {
    Q_OBJECT
public:
    // beside: the main window, which the results window opens next to.
    explicit RipProof(QWidget *beside, QObject *parent = nullptr);
    ~RipProof() override;

    // source: the drive's or the image's name as the drive list shows it.
    // A batch that ripped no track shows and writes nothing. A lookup still
    // running for an earlier batch is given up, and that batch's log is
    // written with the database not reached.
    void check(const BatchReport &report, const QString &source, bool image);
    // Brings the results window up and gives it the focus, if there is one.
    void showResults();

    QString resultText() const;
    QWidget *resultsWindow() const;
    // The rip log written last, or empty.
    QString logPath() const { return m_logPath; }

signals:
    // The results are shown and the log written (or its failure shown).
    void concluded();

private:
    void conclude(const LookupAnswer &answer);

    QWidget *m_beside;
    BatchReport m_report;
    QString m_source;
    bool m_image = false;
    bool m_pending = false;
    QPointer<AccurateRipLookup> m_lookup;
    QPointer<QWidget> m_window;
    QPlainTextEdit *m_text = nullptr;
    QString m_logPath;
};
