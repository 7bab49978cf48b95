#include "ui/frmname.h"

#include "ui/look.h"
#include "ui/placement.h"
#include "ui/twips.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

bool isEnterKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

frmName::frmName(QListWidget *trackList, QWidget *mainWindow)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_trackList(trackList), m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmName"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Rename track"));
    applyWindowLook(this);
    setFixedSize(twipsToPixelsX(this, 5235), twipsToPixelsY(this, 1395));

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(this, 120, 0, 5055, 735));

    Text1 = new QLineEdit(Frame1);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(this, 120, 240, 4815, 405));
    Text1->setFont(sansFont975());

    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(twipsRect(this, 1560, 840, 975, 375));
    cmdOk->setDefault(true);

    cmdPreklici = new QPushButton(QStringLiteral("Cancel"), this);
    cmdPreklici->setObjectName(QStringLiteral("cmdPreklici"));
    cmdPreklici->setGeometry(twipsRect(this, 2640, 840, 1095, 375));

    setTabOrder(Text1, cmdOk);
    setTabOrder(cmdOk, cmdPreklici);
    Text1->setFocus();

    // Enter reaches the dialog from whichever control has the focus, the
    // buttons included, so that it always means Ok and never Cancel.
    for (QWidget *control : {static_cast<QWidget *>(Text1), static_cast<QWidget *>(cmdOk),
                             static_cast<QWidget *>(cmdPreklici)})
        control->installEventFilter(this);

    connect(cmdOk, &QPushButton::clicked, this, &frmName::renameStep);
    connect(cmdPreklici, &QPushButton::clicked, this, &QWidget::close);
}

frmName::~frmName()
{
    enableMainWindow();
}

void frmName::renameStep()
{
    const QString name = Text1->text();
    if (name.isEmpty() || !m_trackList)
        return;
    const int entries = m_trackList->count();
    const int current = m_trackList->currentRow();
    if (entries == 0 || current < 0 || current >= entries)
        return;
    m_trackList->item(current)->setText(name);
    // At the last entry there is no next one: it stays current, so a second
    // Ok names it again rather than running off the list.
    const int next = current + 1 < entries ? current + 1 : current;
    m_trackList->setCurrentRow(next);
    setWindowTitle(QStringLiteral(" Rename track ") + QStringLiteral(" - ")
                   + m_trackList->item(next)->text());
}

bool frmName::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isEnterKey(static_cast<QKeyEvent *>(event))) {
        keyPressEvent(static_cast<QKeyEvent *>(event));
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
    QWidget::keyPressEvent(event);
}

void frmName::closeEvent(QCloseEvent *event)
{
    enableMainWindow();
    event->accept();
}

void frmName::showEvent(QShowEvent *event)
{
    if (!m_centred) {
        m_centred = true;
        centreOnScreen(this);
    }
    QWidget::showEvent(event);
}

void frmName::enableMainWindow()
{
    if (m_mainWindow)
        m_mainWindow->setEnabled(true);
}
