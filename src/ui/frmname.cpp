#include "ui/frmname.h"

#include "ui/formbuilder.h"
#include "ui/messagebox.h"
#include "ui/placement.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Why name cannot be a file's name in the output folder; empty when it can.
// Taken as typed, a "/" would put the file into another folder, and the
// system ends a name at a NUL.
QString fileNameProblem(const QString &name)
{
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("a file name may not hold \"/\"");
    if (name.contains(QChar(u'\0')))
        return QStringLiteral("a file name may not hold a NUL character");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\".\" and \"..\" are not file names");
    return QString();
}

using Kind = ControlKind;

const ControlRow nameControls[] = {
    {{"Frame1"}, Kind::Frame, {}, {120, 0, 5055, 735}, nullptr, Face::Window},
    {{"Text1"}, Kind::TextBox, {"Frame1"}, {120, 240, 4815, 405}, nullptr, Face::Sans975},
    {{"cmdOk"}, Kind::Button, {}, {1560, 840, 975, 375}, "Ok", Face::Window},
    {{"cmdPreklici"}, Kind::Button, {}, {2640, 840, 1095, 375}, "Cancel", Face::Window},
};

const FormTable nameForm{"frmName", "Rename track", 5235, 1395, false, nameControls};

} // namespace

const FormTable &frmName::form()
{
    return nameForm;
}

frmName::frmName(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const BuiltForm built = buildForm(this, nameForm);
    Text1 = built.control<QLineEdit>("Text1");
    cmdOk = built.control<QPushButton>("cmdOk");
    cmdPreklici = built.control<QPushButton>("cmdPreklici");

    // Enter always means Ok, and only Ok: a button with the focus does not
    // become the default in its place.
    for (QPushButton *button : {cmdOk, cmdPreklici})
        button->setAutoDefault(false);
    cmdOk->setDefault(true);

    setTabOrder(Text1, cmdOk);
    setTabOrder(cmdOk, cmdPreklici);
    Text1->setFocus();

    // Enter reaches the dialog from whichever control has the focus, the
    // buttons included, so that it always means Ok and never Cancel.
    for (QWidget *control : {static_cast<QWidget *>(Text1), static_cast<QWidget *>(cmdOk),
                             static_cast<QWidget *>(cmdPreklici)})
        control->installEventFilter(this);

    connect(cmdOk, &QPushButton::clicked, this, &frmName::renameStep);
    connect(cmdPreklici, &QPushButton::clicked, this, &QDialog::reject);
}

frmName::~frmName()
{
    release();
}

void frmName::renameStep()
{
    const QString name = Text1->text();
    if (name.isEmpty())
        return;
    const QString problem = fileNameProblem(name);
    if (!problem.isEmpty()) {
        // A NUL shows as its visible sign, not as the end of the text.
        QString shown = name;
        shown.replace(QChar(u'\0'), QChar(0x2400));
        showMessageBox(this, QStringLiteral("The track cannot be named \"%1\": %2.").arg(shown, problem),
                       QString(), MessageIcon::Critical);
        // The name stays for the user to mend.
        Text1->setFocus();
        return;
    }
    emit nameChosen(name);
}

void frmName::showCurrentEntry(const QString &text)
{
    setWindowTitle(QStringLiteral(" Rename track ") + QStringLiteral(" - ") + text);
}

void frmName::done(int result)
{
    release();
    QDialog::done(result);
}

void frmName::release()
{
    if (m_released)
        return;
    m_released = true;
    emit closing();
}

bool frmName::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isEnterKey(static_cast<QKeyEvent *>(event))) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmName::keyPressEvent(QKeyEvent *event)
{
    if (isEnterKey(event)) {
        // A held key repeats its press; it is still one press of Enter.
        if (!event->isAutoRepeat())
            cmdOk->click();
        event->accept();
        return;
    }
    // Esc is Cancel, as in every dialog.
    QDialog::keyPressEvent(event);
}

void frmName::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this);
    }
    QDialog::showEvent(event);
}
