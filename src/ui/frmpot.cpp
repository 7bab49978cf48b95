#include "ui/frmpot.h"

#include "common/carryon.h"
#include "common/errorreport.h"
#include "ui/dirlistbox.h"
#include "ui/drivelistbox.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/settingsstore.h"
#include "ui/placement.h"
#include "ui/twips.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

const QString driveKey = QStringLiteral("frmpot.drive1.drive");
const QString folderKey = QStringLiteral("frmpot.dir1.path");

// Failures of New folder other than the access error 75, which alone has the
// fixed message; these carry a message of their own naming the folder.
constexpr int32_t badFileName = 52;
constexpr int32_t permissionDenied = 70;

ErrorReport refusal(int32_t number, const QString &folder, const QString &why)
{
    return ErrorReport(number, programSource,
                       QStringLiteral("The folder \"%1\" could not be made: %2.")
                           .arg(folder, why)
                           .toStdString());
}

// Raises 75 for an empty name or a name that is taken, as the user can fix
// either by typing a new name; anything else the system refuses gets its
// own report, and nothing is made.
void makeFolder(const QString &path, const QString &name)
{
    if (name.isEmpty())
        throw ErrorReport::pathFileAccess();
    // Taken as typed, a "/" would make a folder somewhere else than asked.
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        throw refusal(badFileName, path, QStringLiteral("a folder name may not hold \"/\""));
    if (::mkdir(QFile::encodeName(path).constData(), 0777) == 0)
        return;
    const int cause = errno;
    if (cause == EEXIST)
        throw ErrorReport::pathFileAccess();
    const QString why = QString::fromLocal8Bit(std::strerror(cause));
    switch (cause) {
    case ENOENT:
    case ENOTDIR:
        throw refusal(ErrorNumber::PathNotFound, path, why);
    case EACCES:
    case EPERM:
    case EROFS:
        throw refusal(permissionDenied, path, why);
    default:
        throw refusal(badFileName, path, why);
    }
}

} // namespace

QString composeNewFolderPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

frmPot::frmPot(QLineEdit *txtOutPath, QWidget *mainWindow)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_txtOutPath(txtOutPath), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmPot"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Change path"));
    applyWindowLook(this);
    setFixedSize(twipsToPixelsX(this, 4320), twipsToPixelsY(this, 5505));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(this, 0, 0, 4215, 5415));

    txtPot = new QLineEdit(Frame1);
    txtPot->setObjectName(QStringLiteral("txtPot"));
    txtPot->setGeometry(twipsRect(this, 120, 240, 2415, 375));
    txtPot->installEventFilter(this);

    cmdNovaMapa = new QPushButton(QStringLiteral("New folder"), Frame1);
    cmdNovaMapa->setObjectName(QStringLiteral("cmdNovaMapa"));
    cmdNovaMapa->setGeometry(twipsRect(this, 2640, 240, 1455, 375));
    cmdNovaMapa->setFont(sansFont975());

    Drive1 = new DriveListBox(Frame1);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Drive1->setGeometry(twipsRect(this, 120, 840, 3975, 315));
    setEnabledColours(Drive1, QPalette::Base, Qt::white, QPalette::Text,
                      palette().color(QPalette::WindowText));
    setEnabledColours(Drive1->view(), QPalette::Window, Qt::white, QPalette::Text,
                      palette().color(QPalette::WindowText));
    wheelOnlyWithFocus(Drive1);

    Dir1 = new DirListBox(Frame1);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setGeometry(twipsRect(this, 120, 1320, 3975, 3240));
    setEnabledColours(Dir1, QPalette::Base, Qt::white, QPalette::Text,
                      palette().color(QPalette::WindowText));
    // The path lines start at the listed drive, so the two lists agree even
    // where a folder lies on a mount that is not offered as a drive.
    Dir1->setRootResolver([this](const QString &folder) { return Drive1->rootFor(folder); });

    Frame2 = new QGroupBox(Frame1);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setGeometry(twipsRect(this, 120, 4560, 3975, 735));

    cmdOk = new QPushButton(QStringLiteral("Ok"), Frame2);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(twipsRect(this, 120, 240, 1815, 375));
    cmdOk->setFont(sansFont975(true));

    cmdPreklici = new QPushButton(QStringLiteral("Cancel"), Frame2);
    cmdPreklici->setObjectName(QStringLiteral("cmdPreklici"));
    cmdPreklici->setGeometry(twipsRect(this, 2040, 240, 1815, 375));
    cmdPreklici->setFont(sansFont975());

    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, txtPot);
    setTabOrder(txtPot, cmdOk);
    setTabOrder(cmdOk, cmdPreklici);
    setTabOrder(cmdPreklici, cmdNovaMapa);

    connect(cmdNovaMapa, &QPushButton::clicked, this, &frmPot::newFolder);
    connect(cmdOk, &QPushButton::clicked, this, &frmPot::ok);
    connect(cmdPreklici, &QPushButton::clicked, this, &QWidget::close);
    connect(Drive1, &QComboBox::activated, this, &frmPot::driveChosen);
    // The drive list always shows the drive of the current folder.
    connect(Dir1, &DirListBox::pathChanged, this, [this](const QString &folder) {
        carryOn([&] { Drive1->setDrive(Drive1->rootFor(folder)); });
    });

    // Something true to show before the stored values are tried.
    if (!carryOn([&] { Dir1->setPath(QDir::homePath()); }))
        Dir1->setPath(QStringLiteral("/"));

    restore();
    Drive1->setFocus();
}

frmPot::~frmPot()
{
    storeAndRelease();
}

void frmPot::restore()
{
    // An empty value names no drive and no folder, so a first opening takes
    // the same way as a stored folder that has gone: to the home folder.
    try {
        setDrive(GetSetting(driveKey));
        Dir1->setPath(GetSetting(folderKey));
    } catch (const ErrorReport &report) {
        if (report.number() != ErrorNumber::PathNotFound)
            return;
        const QString home = QDir::homePath();
        carryOn([&] {
            setDrive(Drive1->rootFor(home));
            Dir1->setPath(home);
        });
    }
}

void frmPot::setDrive(const QString &value)
{
    Drive1->setDrive(value);
    const QString root = Drive1->driveRoot();
    // A drive keeps no current folder of its own here: staying put when the
    // folder is on it already, its root otherwise.
    if (Drive1->rootFor(Dir1->path()) != root)
        Dir1->setPath(root);
}

void frmPot::driveChosen()
{
    const QString root = Drive1->driveRoot();
    if (carryOn([&] { setDrive(root); }))
        return;
    showMessageBox(this, QStringLiteral("The drive \"%1\" cannot be opened.").arg(Drive1->drive()),
                   QString(), MessageIcon::Critical);
    carryOn([&] { Drive1->setDrive(Drive1->rootFor(Dir1->path())); });
}

void frmPot::newFolder()
{
    const QString name = txtPot->text();
    try {
        const QString folder = composeNewFolderPath(Dir1->path(), name);
        makeFolder(folder, name);
        Dir1->refresh();
        Dir1->setPath(composeNewFolderPath(Dir1->path(), name));
    } catch (const ErrorReport &report) {
        if (report.number() == ErrorNumber::PathFileAccess) {
            showMessageBox(this, QStringLiteral("Write name for new folder !"));
            txtPot->clear();
            txtPot->setFocus();
        } else {
            showMessageBox(this, QString::fromStdString(report.description()), QString(),
                           MessageIcon::Critical);
        }
    }
}

void frmPot::ok()
{
    if (m_txtOutPath)
        m_txtOutPath->setText(Dir1->path());
    close();
}

bool frmPot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtPot && event->type() == QEvent::MouseButtonPress)
        txtPot->clear();
    return QWidget::eventFilter(watched, event);
}

void frmPot::closeEvent(QCloseEvent *event)
{
    storeAndRelease();
    event->accept();
}

void frmPot::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this);
    }
    QWidget::showEvent(event);
}

void frmPot::storeAndRelease()
{
    if (m_closed)
        return;
    m_closed = true;
    SaveSetting(driveKey, Drive1->drive());
    SaveSetting(folderKey, Dir1->path());
    if (m_mainWindow)
        m_mainWindow->setEnabled(true);
}
