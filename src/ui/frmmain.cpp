#include "ui/frmmain.h"

#include "common/errorreport.h"
#include "drive/modakrip32.h"
#include "engine/modgeneral.h"
#include "fault/moderrhandler.h"
#include "lookup/disctoc.h"
#include "lookup/readoffsetstore.h"
#include "ui/discnames.h"
#include "ui/formbuilder.h"
#include "ui/frmname.h"
#include "ui/frmpot.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/outsideending.h"
#include "ui/placement.h"
#include "ui/progressstrip.h"
#include "ui/qtform.h"
#include "ui/ripproof.h"
#include "ui/settingsstore.h"
#include "ui/twips.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringList>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>

#include <sys/stat.h>

namespace {

const QString outPathKey = QStringLiteral("txtOutPath.text");

using Kind = ControlKind;

// In the order of making, which is also the order of drawing: Frame3 comes
// first so that the controls laid over it are drawn on top.
const ControlRow mainControls[] = {
    {{"Frame3"}, Kind::Frame, {}, {120, 0, 9225, 6255}, nullptr, Face::Window},
    {{"Frame6"}, Kind::Frame, {"Frame3"}, {120, 480, 4635, 735}, nullptr, Face::Window},
    {{"cmdSelect"}, Kind::Button, {"Frame6"}, {120, 240, 1335, 375}, "Select", Face::Window},
    {{"cmdSelectAll"}, Kind::Button, {"Frame6"}, {1560, 240, 1455, 375}, "Select All", Face::Window},
    {{"cmdDeselcAll"}, Kind::Button, {"Frame6"}, {3120, 240, 1335, 375}, "Deselect All", Face::Window},
    {{"Frame7"}, Kind::Frame, {"Frame3"}, {120, 5400, 4695, 735}, "Recording Path", Face::Window},
    {{"txtOutPath"}, Kind::TextBox, {"Frame7"}, {120, 240, 3015, 315}, nullptr, Face::Window},
    {{"cmdSelectPath"}, Kind::Button, {"Frame7"}, {3240, 240, 1335, 315}, "Select Path", Face::Window},
    {{"Frame5"}, Kind::Frame, {"Frame3"}, {4920, 4800, 4215, 615}, nullptr, Face::Window},
    {{"cmdRip"}, Kind::Button, {"Frame5"}, {720, 200, 1215, 315}, "Start", Face::Window},
    {{"cmdCancel"}, Kind::Button, {"Frame5"}, {2280, 200, 1215, 315}, "Stop", Face::Window},
    {{"Frame4"}, Kind::Frame, {"Frame3"}, {4920, 5400, 2895, 735}, nullptr, Face::Window},
    {{"picProgress1"}, Kind::Picture, {"Frame4"}, {120, 240, 2655, 375}, nullptr, Face::Window},
    {{"picProgress2"}, Kind::ProgressBar, {"picProgress1"}, {0, 0, 2595, 315}, nullptr, Face::Window},
    {{"Frame8"}, Kind::Frame, {"Frame3"}, {7920, 5400, 1215, 735}, nullptr, Face::Window},
    {{"cmdQuit"}, Kind::Button, {"Frame8"}, {120, 240, 975, 315}, "Exit", Face::Window},
    {{"cmbQuality"}, Kind::DropDown, {"Frame3"}, {1800, 5640, 1155, 315}, nullptr, Face::Window},
    {{"DriveList"}, Kind::DropDown, {}, {240, 240, 4635, 360}, nullptr, Face::Sans975},
    {{"TrackList"}, Kind::CheckList, {}, {240, 1320, 4635, 4110}, nullptr, Face::Window},
    {{"Frame1"}, Kind::Frame, {}, {5040, 120, 4215, 1305}, nullptr, Face::Window},
    {{"Frame2"}, Kind::Frame, {}, {5040, 1440, 4215, 1335}, nullptr, Face::Window},
    {{"Label2", 2}, Kind::Label, {"Frame1"}, {600, 240, 2955, 315}, "Record Audio CD to wav", Face::Sans975},
    {{"Label2", 3}, Kind::Label, {"Frame2"}, {600, 240, 2955, 315}, "Record Audio CD to mp3", Face::Sans975},
    {{"Frame9", 0}, Kind::Frame, {"Frame1"}, {120, 600, 3975, 615}, nullptr, Face::Window},
    {{"optWAV"}, Kind::Option, {"Frame9", 0}, {120, 240, 795, 255}, "WAV", Face::Serif825Bold},
    {{"Label2", 0}, Kind::Label, {"Frame9", 0}, {960, 240, 2955, 315}, "CD quality  44.100 16 Bit  Stereo", Face::Sans975},
    {{"Frame9", 1}, Kind::Frame, {"Frame2"}, {120, 600, 3975, 635}, nullptr, Face::Window},
    {{"optMP3"}, Kind::Option, {"Frame9", 1}, {120, 240, 675, 255}, "MP3", Face::Serif825Bold},
    {{"Label2", 1}, Kind::Label, {"Frame9", 1}, {1080, 240, 795, 315}, "Quality", Face::Sans975},
    {{"cmbBitrate"}, Kind::DropDown, {"Frame9", 1}, {1920, 240, 1260, 315}, nullptr, Face::Window},
    {{"Label3"}, Kind::Label, {"Frame9", 1}, {3240, 240, 495, 315}, "Bit", Face::Sans975},
    // The disc's names, in the room below the format frames that nothing
    // else takes (ui/discnames.h).
    {{"Frame10"}, Kind::Frame, {}, {5040, 2880, 4215, 1800}, "Names", Face::Window},
    {{"Label4"}, Kind::Label, {"Frame10"}, {120, 270, 1260, 255}, "Album:", Face::Window},
    {{"lblAlbum"}, Kind::Label, {"Frame10"}, {1440, 270, 2655, 255}, nullptr, Face::Window},
    {{"Label5"}, Kind::Label, {"Frame10"}, {120, 555, 1260, 255}, "Artist:", Face::Window},
    {{"lblArtist"}, Kind::Label, {"Frame10"}, {1440, 555, 2655, 255}, nullptr, Face::Window},
    {{"Label6"}, Kind::Label, {"Frame10"}, {120, 840, 1260, 255}, "Names from:", Face::Window},
    {{"lblNames"}, Kind::Label, {"Frame10"}, {1440, 840, 2655, 255}, nullptr, Face::Window},
    {{"cmbRelease"}, Kind::DropDown, {"Frame10"}, {120, 1125, 3975, 315}, nullptr, Face::Window},
    {{"lblLookup"}, Kind::Label, {"Frame10"}, {120, 1470, 3975, 255}, nullptr, Face::Window},
};

const FormTable mainForm{"frmMain", " Tavrel", 9405, 6360, true, mainControls};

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
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    buildControls();
    m_proof = new RipProof(this, this);
    connectHandlers();
    startUp();
}

frmMain::~frmMain()
{
    watchOutsideEndings(nullptr);
    setSettingsProblemHandler(nullptr);
}

const FormTable &frmMain::form()
{
    return mainForm;
}

void frmMain::buildControls()
{
    const BuiltForm built = buildForm(this, mainForm);
    DriveList = built.control<QComboBox>("DriveList");
    TrackList = built.control<QListWidget>("TrackList");
    optWAV = built.control<QRadioButton>("optWAV");
    optMP3 = built.control<QRadioButton>("optMP3");
    cmbBitrate = built.control<QComboBox>("cmbBitrate");
    cmbQuality = built.control<QComboBox>("cmbQuality");
    cmdSelect = built.control<QPushButton>("cmdSelect");
    cmdSelectAll = built.control<QPushButton>("cmdSelectAll");
    cmdDeselcAll = built.control<QPushButton>("cmdDeselcAll");
    txtOutPath = built.control<QLineEdit>("txtOutPath");
    cmdSelectPath = built.control<QPushButton>("cmdSelectPath");
    cmdRip = built.control<QPushButton>("cmdRip");
    cmdCancel = built.control<QPushButton>("cmdCancel");
    picProgress1 = built.control<QFrame>("picProgress1");
    picProgress2 = built.control<ProgressStrip>("picProgress2");
    cmdQuit = built.control<QPushButton>("cmdQuit");
    m_names = new DiscNames({.tracks = TrackList,
                             .album = built.control<QLabel>("lblAlbum"),
                             .artist = built.control<QLabel>("lblArtist"),
                             .source = built.control<QLabel>("lblNames"),
                             .releases = built.control<QComboBox>("cmbRelease"),
                             .lookup = built.control<QLabel>("lblLookup")},
                            this);

    setColours(picProgress1, {.background = Qt::white,
                              .text = Qt::black,
                              .backgroundRoles = {QPalette::Window},
                              .textRoles = {QPalette::WindowText}});
    // The bar always covers the inner area of its frame and paints its
    // filled width in it, so that a report repaints a thin strip instead of
    // resizing a box. It keeps its colour in a disabled window, where the
    // frame around it greys.
    picProgress2->setGeometry(picProgress1->contentsRect());
    setColours(picProgress2, {.background = QColor(0, 0, 192),
                              .text = Qt::black,
                              .backgroundRoles = {QPalette::Window},
                              .textRoles = {QPalette::WindowText},
                              .alsoWhenDisabled = true});

    cmbQuality->addItems({QStringLiteral("Low"), QStringLiteral("Normal"), QStringLiteral("High"),
                          QStringLiteral("Voice"), QStringLiteral("Phone"), QStringLiteral("Radio"),
                          QStringLiteral("Tape"), QStringLiteral("Hifi"), QStringLiteral("CD"),
                          QStringLiteral("Studio")});
    cmbQuality->hide();

    // The drop-down draws its entries on Window, the closed list on Button
    // and Base: all of them the list's white.
    setColours(DriveList, {.background = Qt::white,
                           .text = Qt::black,
                           .backgroundRoles = {QPalette::Base, QPalette::Button, QPalette::Window},
                           .textRoles = {QPalette::Text, QPalette::ButtonText, QPalette::WindowText}});
    DriveList->view()->setPalette(DriveList->palette());
    wheelOnlyWithFocus(DriveList);

    setColours(TrackList, {.background = Qt::white, .text = QColor(255, 255, 0)});
    TrackList->setItemDelegate(new PlainTickDelegate(TrackList));
    TrackList->setToolTip(QStringLiteral("Double click or  F2 (Rename)"));
    // F2 and double clicks open the rename dialog, not an editor in place.
    TrackList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TrackList->setSelectionMode(QAbstractItemView::SingleSelection);

    for (int index : {2, 3}) {
        QLabel *banner = built.control<QLabel>("Label2", index);
        // A single border is one plain line on all four sides; a sunken
        // panel's white lower edges would vanish on the white behind them.
        banner->setFrameStyle(QFrame::Box | QFrame::Plain);
        banner->setLineWidth(1);
        banner->setAlignment(Qt::AlignCenter);
        banner->setAutoFillBackground(true);
        setColours(banner, {.background = palette().color(QPalette::Base),
                            .text = palette().color(QPalette::Text),
                            .backgroundRoles = {QPalette::Window},
                            .textRoles = {QPalette::WindowText}});
    }
    built.control<QLabel>("Label3")->setAlignment(Qt::AlignCenter);

    cmbBitrate->addItems({QStringLiteral("32"), QStringLiteral("40"), QStringLiteral("48"),
                          QStringLiteral("56"), QStringLiteral("64"), QStringLiteral("80"),
                          QStringLiteral("96"), QStringLiteral("112"), QStringLiteral("128"),
                          QStringLiteral("160"), QStringLiteral("192"), QStringLiteral("224"),
                          QStringLiteral("256"), QStringLiteral("320")});

    // The two buttons sit in different frames; the click handlers keep them
    // exclusive, and Qt must not also toggle them on its own.
    for (QRadioButton *option : {optWAV, optMP3})
        option->setAutoExclusive(false);
    optWAV->setChecked(true);
    optMP3->setChecked(false);

    QWidget *const focusOrder[] = {DriveList, TrackList, cmdCancel, cmdRip, cmdSelect,
                                   cmdDeselcAll, cmdSelectAll, txtOutPath, cmdSelectPath,
                                   cmdQuit, optWAV, cmbBitrate, optMP3,
                                   built.control<QComboBox>("cmbRelease")};
    for (std::size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);

    TrackList->installEventFilter(this);
    TrackList->viewport()->installEventFilter(this);
}

void frmMain::connectHandlers()
{
    // The results of the last batch, by keyboard.
    auto *results = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(results, &QShortcut::activated, this, [this] { m_proof->showResults(); });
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

    // Until a folder is stored, the user's music folder is offered; it is
    // made when the first rip needs it.
    const QString stored = GetSetting(outPathKey);
    txtOutPath->setText(stored.isEmpty() ? defaultMusicFolder() : stored);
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
    guarded(QStringLiteral("The disc's names could not be read."), [this] { m_names->discChosen(); });
    // The table is the chosen disc's only when it gave names.
    m_proof->discChosen(TrackList->count() > 0 ? discTocOf(TrackTable) : DiscToc{},
                        DriveReadsTakeTime(CurrentDrive));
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
        auto *dialog = new frmName;
        connect(dialog, &frmName::nameChosen, this, [this, dialog](const QString &name) {
            if (const QListWidgetItem *next = renameCurrentEntry(name))
                dialog->showCurrentEntry(next->text());
        });
        connect(dialog, &frmName::closing, this, [this] { setEnabled(true); });
        dialog->show();
        opened = true;
    });
    if (!opened)
        setEnabled(true);
}

const QListWidgetItem *frmMain::renameCurrentEntry(const QString &name)
{
    const int entries = TrackList->count();
    const int current = TrackList->currentRow();
    if (entries == 0 || current < 0 || current >= entries)
        return nullptr;
    TrackList->item(current)->setText(name);
    // At the last entry there is no next one: it stays current, so a second
    // Ok names it again rather than running off the list.
    const int next = current + 1 < entries ? current + 1 : current;
    TrackList->setCurrentRow(next);
    return TrackList->item(next);
}

void frmMain::openFolderDialog()
{
    disableForDialog();
    bool opened = false;
    guarded(QStringLiteral("The folder dialog could not be opened."), [&] {
        auto *dialog = new frmPot;
        connect(dialog, &frmPot::folderChosen, txtOutPath, &QLineEdit::setText);
        connect(dialog, &frmPot::closing, this, [this] { setEnabled(true); });
        dialog->show();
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

QString frmMain::defaultMusicFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
}

bool frmMain::ensureDefaultFolder()
{
    const QString folder = txtOutPath->text();
    if (folder.isEmpty() || folder != defaultMusicFolder() || QFileInfo::exists(folder))
        return true;
    bool wanted = false;
    for (int i = 0; i < TrackList->count() && !wanted; ++i)
        wanted = trackTicked(i);
    if (!wanted)
        return true;
    // Only the folder itself: a folder that it would lie in and that is
    // missing too is not ours to make.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0)
        return true;
    const int cause = errno;
    showMessage(QStringLiteral("The folder \"%1\" could not be made: %2.")
                    .arg(folder, QString::fromLocal8Bit(std::strerror(cause))),
                QString(), MessageIcon::Critical);
    return false;
}

void frmMain::startClicked()
{
    // A Start inside a running batch is ignored there, and makes nothing here.
    if (batchRunning())
        return;
    if (!ensureDefaultFolder())
        return;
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

TrackTags frmMain::trackTags(int position) const
{
    return m_names->trackTags(position);
}

std::vector<Pressing> frmMain::knownPressings() const
{
    return m_proof->knownPressings();
}

int32_t frmMain::readOffset() const
{
    // An image is exact; a drive's correction is the one stored for it.
    const QString source = DriveList->currentText();
    if (source.isEmpty() || source.startsWith(QLatin1String("Image ")))
        return 0;
    return storedReadOffset(source);
}

void frmMain::batchEnded(const BatchReport &report)
{
    QString source = DriveList->currentText();
    const bool image = source.startsWith(QLatin1String("Image "));
    if (image) {
        // The log names the image by its path, which the list shortens to
        // its file name.
        const QString name = source.mid(6);
        const QStringList paths = qEnvironmentVariable("TAVREL_CD_IMAGES").split(QLatin1Char(':'), Qt::SkipEmptyParts);
        for (const QString &path : paths) {
            if (QFileInfo(path).fileName() == name) {
                source = QFileInfo(path).absoluteFilePath();
                break;
            }
        }
    }
    m_proof->check(report, source, image);
}

QString frmMain::programFolder() const
{
    return QCoreApplication::applicationDirPath();
}
