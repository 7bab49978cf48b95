#include "ui/frmmain.h"

#include "common/errorreport.h"
#include "drive/modakrip32.h"
#include "engine/modgeneral.h"
#include "fault/moderrhandler.h"
#include "ui/frmname.h"
#include "ui/frmpot.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/outsideending.h"
#include "ui/placement.h"
#include "ui/progressstrip.h"
#include "ui/qtform.h"
#include "ui/settingsstore.h"
#include "ui/twips.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

namespace {

const QString outPathKey = QStringLiteral("txtOutPath.text");

// Geometry is designed in twips relative to the container.
template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twipsRect(widget, left, top, width, height));
    return widget;
}

QGroupBox *frame(QWidget *in, const char *name, int left, int top, int width, int height,
                 const QString &caption = QString())
{
    return place(new QGroupBox(caption, in), name, left, top, width, height);
}

void setColours(QWidget *widget, QPalette::ColorRole backgroundRole, const QColor &background,
                QPalette::ColorRole textRole, const QColor &text)
{
    QPalette palette = widget->palette();
    palette.setColor(backgroundRole, background);
    palette.setColor(textRole, text);
    widget->setPalette(palette);
}

// "00.00": at least two digits before the separator, exactly two after it.
// The digits are always ASCII; only the separator follows the locale.
QString formatPercent(float percent)
{
    QString text = QString::number(static_cast<double>(percent), 'f', 2);
    if (!std::isfinite(percent))
        return text;
    QString sign;
    if (text.startsWith(QLatin1Char('-'))) {
        sign = QStringLiteral("-");
        text.remove(0, 1);
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 2)
        text.prepend(QString(2 - point, QLatin1Char('0')));
    text.replace(text.indexOf(QLatin1Char('.')), 1, QLocale().decimalPoint());
    return sign + text;
}

} // namespace

frmMain::frmMain(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral(" Tavrel"));
    resize(twipsToPixelsX(this, 9405), twipsToPixelsY(this, 6360));
    applyWindowLook(this);
    buildControls();
    connectHandlers();
    startUp();
}

frmMain::~frmMain()
{
    watchOutsideEndings(nullptr);
    setSettingsProblemHandler(nullptr);
}

void frmMain::buildControls()
{
    // Frame3 comes first so that the controls laid over it are drawn on top.
    Frame3 = frame(this, "Frame3", 120, 0, 9225, 6255);

    Frame6 = frame(Frame3, "Frame6", 120, 480, 4635, 735);
    cmdSelect = place(new QPushButton(QStringLiteral("Select"), Frame6), "cmdSelect", 120, 240,
                      1335, 375);
    cmdSelectAll = place(new QPushButton(QStringLiteral("Select All"), Frame6), "cmdSelectAll",
                         1560, 240, 1455, 375);
    cmdDeselcAll = place(new QPushButton(QStringLiteral("Deselect All"), Frame6), "cmdDeselcAll",
                         3120, 240, 1335, 375);

    Frame7 = frame(Frame3, "Frame7", 120, 5400, 4695, 735, QStringLiteral("Recording Path"));
    txtOutPath = place(new QLineEdit(Frame7), "txtOutPath", 120, 240, 3015, 315);
    cmdSelectPath = place(new QPushButton(QStringLiteral("Select Path"), Frame7), "cmdSelectPath",
                          3240, 240, 1335, 315);

    Frame5 = frame(Frame3, "Frame5", 4920, 4800, 4215, 615);
    cmdRip = place(new QPushButton(QStringLiteral("Start"), Frame5), "cmdRip", 720, 200, 1215, 315);
    cmdCancel = place(new QPushButton(QStringLiteral("Stop"), Frame5), "cmdCancel", 2280, 200,
                      1215, 315);

    Frame4 = frame(Frame3, "Frame4", 4920, 5400, 2895, 735);
    picProgress1 = place(new QFrame(Frame4), "picProgress1", 120, 240, 2655, 375);
    picProgress1->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    picProgress1->setAutoFillBackground(true);
    setEnabledColours(picProgress1, QPalette::Window, Qt::white, QPalette::WindowText, Qt::black);
    // A picture box places its children in its inner area, inside the border.
    // The bar always covers that area and paints its filled width in it,
    // so that a report repaints a thin strip instead of resizing a box.
    picProgress2 = place(new ProgressStrip(picProgress1), "picProgress2", 0, 0, 2595, 315);
    picProgress2->setGeometry(picProgress1->contentsRect());
    setColours(picProgress2, QPalette::Window, QColor(0, 0, 192), QPalette::WindowText, Qt::black);

    Frame8 = frame(Frame3, "Frame8", 7920, 5400, 1215, 735);
    cmdQuit = place(new QPushButton(QStringLiteral("Exit"), Frame8), "cmdQuit", 120, 240, 975, 315);

    cmbQuality = place(new QComboBox(Frame3), "cmbQuality", 1800, 5640, 1155, 315);
    cmbQuality->addItems({QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"),
                          QStringLiteral("Voice"), QStringLiteral("Phone"), QStringLiteral("Radio"),
                          QStringLiteral("Tape"), QStringLiteral("Hifi"), QStringLiteral("CD"),
                          QStringLiteral("Studio")});
    cmbQuality->hide();

    DriveList = place(new QComboBox(this), "DriveList", 240, 240, 4635, 360);
    DriveList->setFont(sansFont975());
    {
        // The drop-down draws its entries on Window, the closed list on
        // Button and Base: all of them the list's white. The disabled colours
        // stay the style's.
        QPalette palette = DriveList->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window})
                palette.setColor(group, role, Qt::white);
            for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                palette.setColor(group, role, Qt::black);
        }
        DriveList->setPalette(palette);
        DriveList->view()->setPalette(palette);
    }
    wheelOnlyWithFocus(DriveList);

    TrackList = place(new QListWidget(this), "TrackList", 240, 1320, 4635, 4110);
    setEnabledColours(TrackList, QPalette::Base, Qt::white, QPalette::Text, QColor(255, 255, 0));
    TrackList->setItemDelegate(new PlainTickDelegate(TrackList));
    TrackList->setToolTip(QStringLiteral("Double click or  F2 (Rename)"));
    // F2 and double clicks open the rename dialog, not an editor in place.
    TrackList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TrackList->setSelectionMode(QAbstractItemView::SingleSelection);

    Frame1 = frame(this, "Frame1", 5040, 120, 4215, 1305);
    Frame2 = frame(this, "Frame2", 5040, 1440, 4215, 1335);

    const auto banner = [this](QWidget *in, int index, const QString &text) {
        auto *label = place(new QLabel(text, in), "Label2", 600, 240, 2955, 315);
        label->setProperty("index", index);
        // A single border is one plain line on all four sides; a sunken
        // panel's white lower edges would vanish on the white behind them.
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setLineWidth(1);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(sansFont975());
        label->setAutoFillBackground(true);
        setEnabledColours(label, QPalette::Window, palette().color(QPalette::Base),
                          QPalette::WindowText, palette().color(QPalette::Text));
        return label;
    };
    Label2[2] = banner(Frame1, 2, QStringLiteral("Record Audio CD to wav"));
    Label2[3] = banner(Frame2, 3, QStringLiteral("Record Audio CD to mp3"));

    Frame9[0] = frame(Frame1, "Frame9", 120, 600, 3975, 615);
    Frame9[0]->setProperty("index", 0);
    optWAV = place(new QRadioButton(QStringLiteral("WAV"), Frame9[0]), "optWAV", 120, 240, 795, 255);
    optWAV->setFont(serifFont825Bold());
    Label2[0] = place(new QLabel(QStringLiteral("CD quality  44.100 16 Bit  Stereo"), Frame9[0]),
                      "Label2", 960, 240, 2955, 315);
    Label2[0]->setProperty("index", 0);
    Label2[0]->setFont(sansFont975());

    Frame9[1] = frame(Frame2, "Frame9", 120, 600, 3975, 635);
    Frame9[1]->setProperty("index", 1);
    optMP3 = place(new QRadioButton(QStringLiteral("MP3"), Frame9[1]), "optMP3", 120, 240, 675, 255);
    optMP3->setFont(serifFont825Bold());
    Label2[1] = place(new QLabel(QStringLiteral("Quality"), Frame9[1]), "Label2", 1080, 240, 795,
                      315);
    Label2[1]->setProperty("index", 1);
    Label2[1]->setFont(sansFont975());
    cmbBitrate = place(new QComboBox(Frame9[1]), "cmbBitrate", 1920, 240, 1260, 315);
    cmbBitrate->addItems({QStringLiteral("32"), QStringLiteral("40"), QStringLiteral("48"),
                          QStringLiteral("56"), QStringLiteral("64"), QStringLiteral("80"),
                          QStringLiteral("96"), QStringLiteral("112"), QStringLiteral("128"),
                          QStringLiteral("160"), QStringLiteral("192"), QStringLiteral("224"),
                          QStringLiteral("256"), QStringLiteral("320")});
    Label3 = place(new QLabel(QStringLiteral("Bit"), Frame9[1]), "Label3", 3240, 240, 495, 315);
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setFont(sansFont975());

    // The two buttons sit in different frames; the click handlers keep them
    // exclusive, and Qt must not also toggle them on its own.
    for (QRadioButton *option : {optWAV, optMP3})
        option->setAutoExclusive(false);
    optWAV->setChecked(true);
    optMP3->setChecked(false);

    QWidget *const focusOrder[] = {DriveList, TrackList, cmdCancel, cmdRip, cmdSelect,
                                   cmdDeselcAll, cmdSelectAll, txtOutPath, cmdSelectPath,
                                   cmdQuit, optWAV, cmbBitrate, optMP3};
    for (std::size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);

    TrackList->installEventFilter(this);
    TrackList->viewport()->installEventFilter(this);
}

void frmMain::connectHandlers()
{
    // activated, not currentIndexChanged: choosing the entry already shown
    // opens its drive again, and the program's own choices are explicit.
    connect(DriveList, &QComboBox::activated, this, &frmMain::driveChosen);
    connect(cmdSelect, &QPushButton::clicked, this, &frmMain::selectClicked);
    connect(cmdSelectAll, &QPushButton::clicked, this, &frmMain::selectAllClicked);
    connect(cmdDeselcAll, &QPushButton::clicked, this, &frmMain::deselectAllClicked);
    connect(optWAV, &QRadioButton::clicked, this, &frmMain::wavClicked);
    connect(optMP3, &QRadioButton::clicked, this, &frmMain::mp3Clicked);
    connect(cmdSelectPath, &QPushButton::clicked, this, &frmMain::openFolderDialog);
    connect(cmdRip, &QPushButton::clicked, this, &frmMain::startClicked);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::stopClicked);
    connect(cmdQuit, &QPushButton::clicked, this, &frmMain::exitClicked);
}

template <typename Step>
void frmMain::guarded(const QString &what, Step &&step)
{
    QString description;
    try {
        step();
        return;
    } catch (const ErrorReport &report) {
        description = QString::fromStdString(report.description());
    } catch (const std::exception &error) {
        description = QString::fromLocal8Bit(error.what());
    }
    showMessage(what + QStringLiteral("\n\n") + description, QString(), MessageIcon::Critical);
}

void frmMain::startUp()
{
    picProgress2->setBarWidth(0);
    installFaultTrap();
    // Logging out ends the program as Exit does, with an honest file.
    watchOutsideEndings([this](int) { storeOutputFolder(); });
    setSettingsProblemHandler(
        [this](const QString &text) { showMessage(text, QString(), MessageIcon::Critical); });
    cmbQuality->setCurrentIndex(8);
    cmbBitrate->setCurrentIndex(8);

    // The encoder stand-in and relative paths of the rippers count on it.
    const QString folder = programFolder();
    if (!QDir::setCurrent(folder))
        showMessage(QStringLiteral("The program's folder \"%1\" could not be made the current "
                                   "folder.").arg(QDir::toNativeSeparators(folder)),
                    QString(), MessageIcon::Critical);

    guarded(QStringLiteral("The CD drives could not be listed."), [this] {
        const QStringList drives = ListDrives();
        // An empty combo box makes its first entry current as it fills;
        // that is not yet the program's choice of step 7.
        const QSignalBlocker blocker(DriveList);
        DriveList->addItems(drives);
    });
    const QString problem = QString::fromUtf8(CdAudioStartupProblem());
    if (!problem.isEmpty())
        showMessage(problem, QString(), MessageIcon::Critical);

    if (DriveList->count() > 0) {
        {
            const QSignalBlocker blocker(DriveList);
            DriveList->setCurrentIndex(0);
        }
        driveChosen(0);
    }

    txtOutPath->setText(GetSetting(outPathKey));
}

void frmMain::driveChosen(int index)
{
    // The running rip reads through the open drive's handle, which
    // SelectDrive would close; the list goes back to that drive.
    if (batchRunning()) {
        const QSignalBlocker blocker(DriveList);
        DriveList->setCurrentIndex(m_driveIndex);
        return;
    }
    TrackList->clear();
    m_driveIndex = index;
    QString problem;
    guarded(QStringLiteral("The drive could not be opened."), [this, index, &problem] {
        for (const QString &name : SelectDrive(index, &problem)) {
            auto *entry = new QListWidgetItem(name, TrackList);
            entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            entry->setCheckState(Qt::Unchecked);
        }
    });
    // A drive without a disc says nothing; an image or drive that cannot
    // be read at all says why.
    if (!problem.isEmpty())
        showMessage(problem, QString(), MessageIcon::Critical);
}

void frmMain::selectClicked()
{
    QListWidgetItem *entry = TrackList->currentItem();
    if (!entry)
        return;
    entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void frmMain::selectAllClicked()
{
    for (int i = 0; i < TrackList->count(); ++i)
        TrackList->item(i)->setCheckState(Qt::Checked);
    TrackList->setCurrentItem(nullptr);
    TrackList->clearSelection();
}

void frmMain::deselectAllClicked()
{
    for (int i = 0; i < TrackList->count(); ++i)
        TrackList->item(i)->setCheckState(Qt::Unchecked);
}

void frmMain::wavClicked()
{
    optWAV->setChecked(true);
    optMP3->setChecked(false);
}

void frmMain::mp3Clicked()
{
    optMP3->setChecked(true);
    optWAV->setChecked(false);
}

void frmMain::openRenameDialog()
{
    disableForDialog();
    bool opened = false;
    guarded(QStringLiteral("The rename dialog could not be opened."), [&] {
        (new frmName(TrackList, this))->show();
        opened = true;
    });
    if (!opened)
        setEnabled(true);
}

void frmMain::openFolderDialog()
{
    disableForDialog();
    bool opened = false;
    guarded(QStringLiteral("The folder dialog could not be opened."), [&] {
        (new frmPot(txtOutPath, this))->show();
        opened = true;
    });
    if (!opened)
        setEnabled(true);
}

void frmMain::disableForDialog()
{
    // Disabling drops the focus; it comes back when the dialog closes.
    m_focusBeforeDialog = focusWidget();
    setEnabled(false);
}

void frmMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || !isEnabled() || !m_focusBeforeDialog)
        return;
    // Whichever way the dialog closed, the user goes on where they were; the
    // toolkit alone would hand the focus to the first control, the drive
    // list, where the next arrow key would change the drive.
    QWidget *const control = m_focusBeforeDialog;
    m_focusBeforeDialog = nullptr;
    if (control->isEnabled() && control->isVisible())
        control->setFocus(Qt::OtherFocusReason);
    activateWindow();
}

void frmMain::startClicked()
{
    guarded(QStringLiteral("The recording stopped."), [this] { StartBatch(*this); });
}

void frmMain::stopClicked()
{
    StopBatch();
}

void frmMain::storeOutputFolder()
{
    SaveSetting(outPathKey, txtOutPath->text());
}

void frmMain::exitClicked()
{
    storeOutputFolder();
    // A WAV file cut off here would keep a header for the whole track.
    CloseRunningTrackFile();
    // Ends at once, even from inside a rip's event pump: no close handler,
    // no destructors of objects that the interrupted rip still uses.
    std::fflush(nullptr);
    std::_Exit(0);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    // Filters see events before the disabled list would drop them.
    if (!isEnabled())
        return QWidget::eventFilter(watched, event);
    if (watched == TrackList && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F2) {
        openRenameDialog();
        return true;
    }
    if (watched == TrackList->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        openRenameDialog();
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_gone = false;
    if (m_shown)
        return;
    m_shown = true;
    centreOnScreen(this);
    DriveList->setFocus(Qt::OtherFocusReason);
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guarded(QStringLiteral("The window's controls could not be arranged."),
            [this] { resizeQtForm(this); });
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // A dialog is open: the close box does nothing until it closes.
    if (!isEnabled()) {
        event->ignore();
        return;
    }
    storeOutputFolder();
    removeFaultTrap();
    // Left alone, the batch would go on ripping with no window to show it:
    // its track ends at its next request, WAV too, and the batch with it,
    // so the program ends as soon as the rip's handler returns.
    AbandonBatch();
    m_gone = true;
    event->accept();
}

void frmMain::ChangeProgress(const QString &status, float curVal, float totVal)
{
    if (totVal == 0.0f)
        throw ErrorReport::divisionByZero();
    const double ratio = static_cast<double>(curVal) / static_cast<double>(totVal);
    const float percent = static_cast<float>(ratio * 100.0);

    // The proportional layout scales the bar apart from its frame; after the
    // window was resized the bar takes the frame's inner area again, and
    // otherwise keeps its size.
    const QRect inner = picProgress1->contentsRect();
    if (picProgress2->geometry() != inner)
        picProgress2->setGeometry(inner);
    // A bar wider than its frame would be clipped anyway; the bound keeps
    // the conversion to pixels inside int.
    double bar = ratio * inner.width();
    if (!(bar > 0.0))
        bar = 0.0;
    else if (bar > inner.width())
        bar = inner.width();
    picProgress2->setBarWidth(static_cast<int>(std::lround(bar)));

    if (status != m_progressStatus) {
        m_progressStatus = status;
        m_captionPrefix = status + QStringLiteral("  ");
    }
    QString caption = m_captionPrefix;
    caption += formatPercent(percent);
    caption += QStringLiteral(" %");
    setWindowTitle(caption);
}

void frmMain::pumpEvents()
{
    QCoreApplication::processEvents();
}

void frmMain::showMessage(const QString &text, const QString &title, MessageIcon icon)
{
    // Once the window is closed nobody would see a box, and the ending
    // program would dismiss it at once; the text goes where a terminal
    // still shows it.
    if (m_gone) {
        std::fprintf(stderr, "Tavrel: %s\n", text.toLocal8Bit().constData());
        return;
    }
    showMessageBox(this, text, title, icon);
}

QString frmMain::outPath() const
{
    return txtOutPath->text();
}

bool frmMain::mp3Chosen() const
{
    return optMP3->isChecked();
}

QString frmMain::bitrateText() const
{
    return cmbBitrate->currentText();
}

int frmMain::qualityIndex() const
{
    return cmbQuality->currentIndex();
}

int frmMain::trackCount() const
{
    return TrackList->count();
}

bool frmMain::trackTicked(int position) const
{
    const QListWidgetItem *entry = TrackList->item(position);
    return entry && entry->checkState() == Qt::Checked;
}

QString frmMain::trackText(int position) const
{
    const QListWidgetItem *entry = TrackList->item(position);
    return entry ? entry->text() : QString();
}

void frmMain::setTitle(const QString &title)
{
    setWindowTitle(title);
}

QString frmMain::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}
