// The proof of a batch, after its closing title: the disc's entry is asked
// of the AccurateRip database (unless lookups are off), each ripped track's
// result is shown in the results window, and the rip log is written beside
// the track files. The window never waits: the answer comes through the
// event loop, within the lookup's time limit.
// The entry of a real drive's disc is asked for as soon as the disc is
// chosen, and kept for that disc: a batch started once it is in reads the
// tracks of a disc the database knows once, at full speed, and the proof
// of a batch of that disc takes the same answer (or waits for the same
// lookup) instead of asking again. An answer that did not come (the
// database not reached, or malformed) is asked for again after the batch. The results window opens
// beside the main window without taking the focus and never covers it; its
// text is read-only, reachable by keyboard (Ctrl+R in the main window) and
// named for screen readers.
#pragma once

#include "engine/batchreport.h"
#include "lookup/accuraterip.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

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
    // After a drive was chosen and its table read, with the disc's table of
    // contents: the answer for the disc before is forgotten, and for a real
    // drive's disc the database is asked now, unless lookups are off. A
    // disc image asks nothing: it is read exactly already.
    void discChosen(const DiscToc &toc, bool realDrive);
    // Every pressing the database holds of the chosen disc, once its answer
    // is in; empty until then, when the database does not know the disc,
    // and for a disc image.
    std::vector<Pressing> knownPressings() const;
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
    // A lookup's answer: the chosen disc's is kept, and the pending proof
    // takes the one it waits for.
    void answered(AccurateRipLookup *lookup, const LookupAnswer &answer);

    QWidget *m_beside;
    BatchReport m_report;
    QString m_source;
    bool m_image = false;
    bool m_pending = false;
    // The lookup that the pending proof waits for; it may be the chosen
    // disc's.
    QPointer<AccurateRipLookup> m_lookup;
    // The chosen disc's lookup while it runs, its identifiers and its
    // answer once in.
    QPointer<AccurateRipLookup> m_discLookup;
    DiscIds m_discIds;
    std::optional<LookupAnswer> m_discAnswer;
    QPointer<QWidget> m_window;
    QPlainTextEdit *m_text = nullptr;
    QString m_logPath;
};
