#include "ui/frmpot.h"

#include "common/carryon.h"
#include "common/errorreport.h"
#include "common/paths.h"
#include "ui/dirlistbox.h"
#include "ui/drivelistbox.h"
#include "ui/formbuilder.h"
#include "ui/look.h"
#include "ui/messagebox.h"
#include "ui/settingsstore.h"
#include "ui/placement.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

const QString driveKey = QStringLiteral("frmpot.drive1.drive");
const QString folderKey = QStringLiteral("frmpot.dir1.path");

// Failures of New folder other than the access error 75, which alone has the
// fixed message, carry a message of their own naming the folder.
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
        throw refusal(ErrorNumber::BadFileName, path, QStringLiteral("a folder name may not hold \"/\""));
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
        throw refusal(ErrorNumber::PermissionDenied, path, why);
    default:
        throw refusal(ErrorNumber::BadFileName, path, why);
    }
}

using Kind = ControlKind;

const ControlRow potControls[] = {
    {{"Frame1"}, Kind::Frame, {}, {0, 0, 4215, 5415}, nullptr, Face::Window},
    {{"txtPot"}, Kind::TextBox, {"Frame1"}, {120, 240, 2415, 375}, nullptr, Face::Window},
    {{"cmdNovaMapa"}, Kind::Button, {"Frame1"}, {2640, 240, 1455, 375}, "New folder", Face::Sans975},
    {{"Drive1"}, Kind::DriveList, {"Frame1"}, {120, 840, 3975, 315}, nullptr, Face::Window},
    {{"Dir1"}, Kind::FolderList, {"Frame1"}, {120, 1320, 3975, 3240}, nullptr, Face::Window},
    {{"Frame2"}, Kind::Frame, {"Frame1"}, {120, 4560, 3975, 735}, nullptr, Face::Window},
    {{"cmdOk"}, Kind::Button, {"Frame2"}, {120, 240, 1815, 375}, "Ok", Face::Sans975Bold},
    {{"cmdPreklici"}, Kind::Button, {"Frame2"}, {2040, 240, 1815, 375}, "Cancel", Face::Sans975},
};

const FormTable potForm{"frmPot", "Change path", 4320, 5505, false, potControls};

} // namespace

QString composeNewFolderPath(const QString &folder, const QString &name)
{
    return joinPath(folder, name);
}

const FormTable &frmPot::form()
{
    return potForm;
}

frmPot::frmPot(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const BuiltForm built = buildForm(this, potForm);
    txtPot = built.control<QLineEdit>("txtPot");
    cmdNovaMapa = built.control<QPushButton>("cmdNovaMapa");
    Drive1 = built.control<DriveListBox>("Drive1");
    Dir1 = built.control<DirListBox>("Dir1");
    cmdOk = built.control<QPushButton>("cmdOk");
    cmdPreklici = built.control<QPushButton>("cmdPreklici");

    txtPot->installEventFilter(this);
    // No button is bound to Enter, also not the one with the focus.
    for (QPushButton *button : {cmdNovaMapa, cmdOk, cmdPreklici})
        button->setAutoDefault(false);

    const QColor text = palette().color(QPalette::WindowText);
    setColours(Drive1, {.background = Qt::white, .text = text});
    setColours(Drive1->view(), {.background = Qt::white,
                                .text = text,
                                .backgroundRoles = {QPalette::Window}});
    wheelOnlyWithFocus(Drive1);
    setColours(Dir1, {.background = Qt::white, .text = text});
    // The path lines start at the listed drive, so the two lists agree even
    // where a folder lies on a mount that is not offered as a drive.
    Dir1->setRootResolver([this](const QString &folder) { return Drive1->rootFor(folder); });

    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, txtPot);
    setTabOrder(txtPot, cmdOk);
    setTabOrder(cmdOk, cmdPreklici);
    setTabOrder(cmdPreklici, cmdNovaMapa);

    connect(cmdNovaMapa, &QPushButton::clicked, this, &frmPot::newFolder);
    connect(cmdOk, &QPushButton::clicked, this, &frmPot::ok);
    connect(cmdPreklici, &QPushButton::clicked, this, &QDialog::reject);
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
    emit folderChosen(Dir1->path());
    accept();
}

bool frmPot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == txtPot && event->type() == QEvent::MouseButtonPress)
        txtPot->clear();
    return QDialog::eventFilter(watched, event);
}

void frmPot::done(int result)
{
    storeAndRelease();
    QDialog::done(result);
}

void frmPot::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this);
    }
    QDialog::showEvent(event);
}

void frmPot::storeAndRelease()
{
    if (m_closed)
        return;
    m_closed = true;
    SaveSetting(driveKey, Drive1->drive());
    SaveSetting(folderKey, Dir1->path());
    emit closing();
}
