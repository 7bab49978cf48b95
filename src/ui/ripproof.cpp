#include "ui/ripproof.h"

#include "checksum/discid.h"
#include "lookup/verdict.h"
#include "riplog/riplog.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// The tracks as the database counts them: their place among the disc's
// audio tracks, and whether every frame of them was read and written.
std::vector<RippedTrack> rippedTracks(const BatchReport &report)
{
    std::vector<RippedTrack> tracks;
    for (const TrackReport &t : report.tracks) {
        RippedTrack r;
        int audio = 0;
        for (int i = 0; i <= t.tocIndex && i < static_cast<int>(report.toc.tracks.size()); ++i)
            audio += report.toc.tracks[static_cast<size_t>(i)].audio ? 1 : 0;
        r.position = audio;
        r.sums = t.sums;
        if (t.offsets.complete)
            r.offsets = &t.offsets;
        // Audio hidden before track 1 is in no pressing of the database.
        r.verified = t.outcome == TrackReport::Outcome::Ripped && t.sums.complete && t.tocIndex >= 0;
        tracks.push_back(r);
    }
    return tracks;
}

RipLogTrack::Outcome logOutcome(TrackReport::Outcome outcome)
{
    switch (outcome) {
    case TrackReport::Outcome::Ripped:
        return RipLogTrack::Outcome::Ripped;
    case TrackReport::Outcome::Stopped:
        return RipLogTrack::Outcome::Stopped;
    case TrackReport::Outcome::Failed:
        break;
    }
    return RipLogTrack::Outcome::Failed;
}

// Right of the main window, else left, below or above it, wherever it fits
// on the screen whole; where none does, on the side with the most room,
// narrowed to it (but not below a readable width). It never covers the
// main window.
void placeBeside(QWidget *window, const QWidget *main)
{
    const QRect frame = main->frameGeometry();
    const QSize size = window->frameGeometry().size();
    constexpr int gap = 8;
    const QPoint places[] = {
        {frame.right() + gap, frame.top()},
        {frame.left() - gap - size.width(), frame.top()},
        {frame.left(), frame.bottom() + gap},
        {frame.left(), frame.top() - gap - size.height()},
    };
    const QScreen *screen = main->screen();
    if (!screen) {
        window->move(places[0]);
        return;
    }
    const QRect room = screen->availableGeometry();
    for (const QPoint &at : places) {
        if (room.contains(QRect(at, size))) {
            window->move(at);
            return;
        }
    }
    constexpr int narrowest = 320;
    const int right = room.right() - frame.right() - gap;
    const int left = frame.left() - gap - room.left();
    const int width = std::max(narrowest, std::max(right, left));
    window->resize(window->width() - (size.width() - width), window->height());
    window->move(right >= left ? places[0] : QPoint(frame.left() - gap - width, frame.top()));
}

RipLogTrack::Reading logReading(TrackReport::Reading reading)
{
    switch (reading) {
    case TrackReport::Reading::Verified:
        break;
    case TrackReport::Reading::Once:
        return RipLogTrack::Reading::Once;
    case TrackReport::Reading::OnceUnchecked:
        return RipLogTrack::Reading::OnceUnchecked;
    case TrackReport::Reading::AgainNoMatch:
        return RipLogTrack::Reading::AgainNoMatch;
    case TrackReport::Reading::AgainReadFailed:
        return RipLogTrack::Reading::AgainReadFailed;
    }
    return RipLogTrack::Reading::Verified;
}

} // namespace

RipProof::RipProof(QWidget *beside, QObject *parent) : QObject(parent), m_beside(beside) { }

RipProof::~RipProof()
{
    // The answer would come too late: the log says so.
    if (m_pending) {
        LookupAnswer gone;
        gone.reason = QStringLiteral("the program ended before the database answered");
        conclude(gone);
    }
    delete m_window;
}

void RipProof::check(const BatchReport &report, const QString &source, bool image)
{
    if (m_pending) {
        LookupAnswer superseded;
        superseded.reason = QStringLiteral("another batch started before the database answered");
        conclude(superseded);
    }
    // The chosen disc's lookup runs on for the disc.
    if (m_lookup != m_discLookup)
        delete m_lookup;
    m_lookup = nullptr;
    if (report.tracks.empty())
        return;
    m_report = report;
    m_source = source;
    m_image = image;
    m_pending = true;
    const LookupSettings settings = lookupSettings();
    if (!settings.enabled) {
        LookupAnswer off;
        off.reason = QStringLiteral("lookups are turned off");
        conclude(off);
        return;
    }
    const DiscIds ids = discIds(m_report.toc);
    if (ids == m_discIds) {
        if (m_discAnswer && (m_discAnswer->status == LookupAnswer::Status::Found
                             || m_discAnswer->status == LookupAnswer::Status::NotInDatabase)) {
            conclude(*m_discAnswer);
            return;
        }
        if (m_discLookup) {
            m_lookup = m_discLookup;
            return;
        }
    }
    auto *lookup = new AccurateRipLookup(settings, this);
    m_lookup = lookup;
    connect(lookup, &AccurateRipLookup::finished, this, [this, lookup](const LookupAnswer &answer) {
        answered(lookup, answer);
    });
    lookup->start(ids);
}

void RipProof::discChosen(const DiscToc &toc, bool realDrive)
{
    if (m_discLookup != m_lookup)
        delete m_discLookup;
    m_discLookup = nullptr;
    m_discAnswer.reset();
    m_discIds = DiscIds{};
    const DiscIds ids = discIds(toc);
    if (!realDrive || ids.audioTracks == 0)
        return;
    const LookupSettings settings = lookupSettings();
    if (!settings.enabled)
        return;
    m_discIds = ids;
    auto *lookup = new AccurateRipLookup(settings, this);
    m_discLookup = lookup;
    connect(lookup, &AccurateRipLookup::finished, this, [this, lookup](const LookupAnswer &answer) {
        answered(lookup, answer);
    });
    lookup->start(ids);
}

void RipProof::answered(AccurateRipLookup *lookup, const LookupAnswer &answer)
{
    if (lookup == m_discLookup) {
        m_discAnswer = answer;
        m_discLookup = nullptr;
    }
    if (lookup == m_lookup) {
        m_lookup = nullptr;
        if (m_pending)
            conclude(answer);
    }
    lookup->deleteLater();
}

std::vector<Pressing> RipProof::knownPressings() const
{
    if (m_discAnswer && m_discAnswer->status == LookupAnswer::Status::Found)
        return m_discAnswer->pressings;
    return {};
}

void RipProof::conclude(const LookupAnswer &answer)
{
    m_pending = false;
    const DiscIds ids = discIds(m_report.toc);
    const std::vector<TrackResult> results = judgeAnswer(answer, ids, rippedTracks(m_report));

    RipLog log;
    log.version = QCoreApplication::applicationVersion();
    log.source = m_source;
    log.image = m_image;
    log.readOffset = m_report.readOffset;
    // An image is read exactly, with nothing to repair.
    log.repairsCounted = m_image;
    log.toc = m_report.toc;
    log.time = m_report.started;
    QStringList lines;
    for (size_t i = 0; i < m_report.tracks.size(); ++i) {
        const TrackReport &t = m_report.tracks[i];
        RipLogTrack l;
        l.number = t.number;
        l.file = t.file;
        l.startBlock = t.startBlock;
        l.endBlock = t.endBlock;
        l.outcome = logOutcome(t.outcome);
        l.problem = t.problem;
        l.sums = t.sums;
        l.result = i < results.size() ? results[i] : TrackResult{};
        l.retries = t.retries;
        l.reading = logReading(t.reading);
        l.onceConfidence = t.onceConfidence;
        log.tracks.push_back(l);
        lines << QStringLiteral("Track %1, %2: %3")
                     .arg(t.number, 2, 10, QLatin1Char('0'))
                     .arg(t.file, trackResultText(l, log.readOffset));
        if (const QString reading = trackReadingText(l); !reading.isEmpty())
            lines << QStringLiteral("    ") + reading;
        if (l.outcome == RipLogTrack::Outcome::Ripped)
            lines << QStringLiteral("    CRC32 %1, AccurateRip v1 %2, v2 %3")
                         .arg(QString::asprintf("%08X", t.sums.crc32), QString::asprintf("%08X", t.sums.v1),
                              QString::asprintf("%08X", t.sums.v2));
    }
    QString problem;
    if (writeRipLog(m_report.folder, log, &problem, &m_logPath)) {
        lines << QStringLiteral("Rip log: %1").arg(m_logPath);
    } else {
        m_logPath.clear();
        lines << problem;
    }

    // Nobody is left to read it once the program ends.
    if (QCoreApplication::closingDown()) {
        emit concluded();
        return;
    }
    if (!m_window) {
        m_window = new QWidget(nullptr, Qt::Window);
        m_window->setObjectName(QStringLiteral("frmResults"));
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(m_window);
        m_text = new QPlainTextEdit(m_window);
        m_text->setObjectName(QStringLiteral("txtResults"));
        m_text->setReadOnly(true);
        m_text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        m_text->setAccessibleName(QStringLiteral("Rip results"));
        layout->addWidget(m_text);
        m_window->resize(560, 320);
    }
    m_window->setWindowTitle(QStringLiteral("Tavrel: rip results"));
    m_text->setPlainText(lines.join(QLatin1Char('\n')));
    if (!m_window->isVisible() && m_beside)
        placeBeside(m_window, m_beside);
    m_window->show();
    emit concluded();
}

void RipProof::showResults()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_text->setFocus(Qt::ShortcutFocusReason);
}

QString RipProof::resultText() const
{
    return m_text ? m_text->toPlainText() : QString();
}

QWidget *RipProof::resultsWindow() const
{
    return m_window;
}
