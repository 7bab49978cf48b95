#include "ui/formbuilder.h"

#include "ui/dirlistbox.h"
#include "ui/drivelistbox.h"
#include "ui/look.h"
#include "ui/progressstrip.h"
#include "ui/twips.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>

namespace {

bool same(const ControlName &a, const char *name, int index)
{
    return std::strcmp(a.name, name) == 0 && a.index == index;
}

QWidget *make(ControlKind kind, const QString &caption, QWidget *in)
{
    switch (kind) {
    case ControlKind::Frame:
        return new QGroupBox(caption, in);
    case ControlKind::Label:
        return new QLabel(caption, in);
    case ControlKind::Button:
        return new QPushButton(caption, in);
    case ControlKind::Option:
        return new QRadioButton(caption, in);
    case ControlKind::DropDown:
        return new QComboBox(in);
    case ControlKind::CheckList:
        return new QListWidget(in);
    case ControlKind::TextBox:
        return new QLineEdit(caption, in);
    case ControlKind::Picture: {
        auto *box = new QFrame(in);
        box->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
        box->setAutoFillBackground(true);
        return box;
    }
    case ControlKind::ProgressBar:
        return new ProgressStrip(in);
    case ControlKind::DriveList:
        return new DriveListBox(in);
    case ControlKind::FolderList:
        return new DirListBox(in);
    }
    return nullptr;
}

} // namespace

QFont faceFont(Face face, const QWidget *window)
{
    switch (face) {
    case Face::Window:
        break;
    case Face::Sans975:
        return sansFont975();
    case Face::Sans975Bold:
        return sansFont975(true);
    case Face::Serif825Bold:
        return serifFont825Bold();
    }
    return window->font();
}

BuiltForm buildForm(QWidget *window, const FormTable &table)
{
    window->setObjectName(QString::fromLatin1(table.name));
    window->setWindowTitle(QString::fromUtf8(table.caption));
    applyWindowLook(window);
    const QSize size(twipsToPixelsX(window, table.width), twipsToPixelsY(window, table.height));
    if (table.sizable)
        window->resize(size);
    else
        window->setFixedSize(size);

    BuiltForm built;
    for (const ControlRow &row : table.controls) {
        const BuiltForm::Entry *container = row.in.name ? &built.entry(row.in.name, row.in.index) : nullptr;
        QWidget *in = container ? container->widget : window;
        const QString caption = row.caption ? QString::fromUtf8(row.caption) : QString();
        QWidget *widget = make(row.kind, caption, in);
        widget->setObjectName(QString::fromLatin1(row.control.name));
        if (row.control.index >= 0)
            widget->setProperty("index", row.control.index);
        QRect place = twipsRect(widget, row.place.left, row.place.top, row.place.width,
                                row.place.height);
        // A picture box places its children in its inner area, inside the border.
        if (container && container->kind == ControlKind::Picture)
            place.translate(in->contentsRect().topLeft());
        widget->setGeometry(place);
        if (row.face != Face::Window)
            widget->setFont(faceFont(row.face, window));
        built.m_controls.push_back({row.control, row.kind, widget});
    }
    return built;
}

const BuiltForm::Entry &BuiltForm::entry(const char *name, int index) const
{
    for (const Entry &e : m_controls)
        if (same(e.name, name, index))
            return e;
    qFatal("The window has no control %s(%d)", name, index);
}

void BuiltForm::wrongType(const char *name, int index)
{
    qFatal("The control %s(%d) is not of the kind asked for", name, index);
}
