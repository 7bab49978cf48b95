// Reaching the windows' controls from a test as the user knows them: by
// their names, and in a control array by their index. The windows keep
// their widgets to themselves.
#pragma once

#include "ui/formbuilder.h"
#include "ui/progressstrip.h"
#include "ui/twips.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QAbstractButton>
#include <QGroupBox>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

// The control of that name (and index, -1 for none) in window, or nullptr.
template <typename W = QWidget>
W *findControl(const QWidget *window, const char *name, int index = -1)
{
    for (W *c : window->findChildren<W *>(QString::fromLatin1(name)))
        if (index < 0 || c->property("index") == QVariant(index))
            return c;
    return nullptr;
}

// As findControl, for a control that must be there: its absence fails the
// test at once, with the name.
template <typename W = QWidget>
W *control(const QWidget *window, const char *name, int index = -1)
{
    W *found = findControl<W>(window, name, index);
    if (!found)
        throw std::runtime_error(std::string("no control ") + name + "(" + std::to_string(index) + ")");
    return found;
}

// The visible top-level windows of type T.
template <typename T>
std::vector<T *> openWindows()
{
    std::vector<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found.push_back(t);
    return found;
}

// The one open window of type T, or nullptr.
template <typename T>
T *openWindow()
{
    const std::vector<T *> found = openWindows<T>();
    return found.size() == 1 ? found.front() : nullptr;
}

// Closes a dialog with its Cancel button or with its close box, and lets
// the deletion it asks for on closing happen.
inline void closeDialog(QWidget *dialog, bool viaCancel)
{
    if (viaCancel)
        control<QPushButton>(dialog, "cmdPreklici")->click();
    else
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window's controls that its tests use.
struct MainControls {
    explicit MainControls(const QWidget *w)
        : DriveList(control<QComboBox>(w, "DriveList")),
          TrackList(control<QListWidget>(w, "TrackList")),
          optWAV(control<QRadioButton>(w, "optWAV")),
          optMP3(control<QRadioButton>(w, "optMP3")),
          cmbBitrate(control<QComboBox>(w, "cmbBitrate")),
          cmbQuality(control<QComboBox>(w, "cmbQuality")),
          cmdSelect(control<QPushButton>(w, "cmdSelect")),
          cmdSelectAll(control<QPushButton>(w, "cmdSelectAll")),
          cmdDeselcAll(control<QPushButton>(w, "cmdDeselcAll")),
          txtOutPath(control<QLineEdit>(w, "txtOutPath")),
          cmdSelectPath(control<QPushButton>(w, "cmdSelectPath")),
          cmdRip(control<QPushButton>(w, "cmdRip")),
          cmdCancel(control<QPushButton>(w, "cmdCancel")),
          cmdQuit(control<QPushButton>(w, "cmdQuit")),
          picProgress1(control<QFrame>(w, "picProgress1")),
          picProgress2(control<ProgressStrip>(w, "picProgress2")),
          Label2{control<QLabel>(w, "Label2", 0), control<QLabel>(w, "Label2", 1),
                 control<QLabel>(w, "Label2", 2), control<QLabel>(w, "Label2", 3)}
    {
    }

    QComboBox *DriveList;
    QListWidget *TrackList;
    QRadioButton *optWAV;
    QRadioButton *optMP3;
    QComboBox *cmbBitrate;
    QComboBox *cmbQuality;
    QPushButton *cmdSelect;
    QPushButton *cmdSelectAll;
    QPushButton *cmdDeselcAll;
    QLineEdit *txtOutPath;
    QPushButton *cmdSelectPath;
    QPushButton *cmdRip;
    QPushButton *cmdCancel;
    QPushButton *cmdQuit;
    QFrame *picProgress1;
    ProgressStrip *picProgress2;
    QLabel *Label2[4];
};

// Every row of table stands in window as a control of its kind in the
// container it names, at its twips, with its caption and its face; and the
// window has no named control that the table lacks.
inline void expectBuiltFromTable(const QWidget *window, const FormTable &table)
{
    int rows = 0;
    for (const ControlRow &row : table.controls) {
        ++rows;
        SCOPED_TRACE(std::string(row.control.name) + "(" + std::to_string(row.control.index) + ")");
        QWidget *found = findControl(window, row.control.name, row.control.index);
        ASSERT_NE(found, nullptr);
        const QWidget *in = row.in.name ? findControl(window, row.in.name, row.in.index) : window;
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(found->parentWidget(), in);
        QRect place = twipsRect(found, row.place.left, row.place.top, row.place.width,
                                row.place.height);
        // A picture box places its children inside its border.
        if (auto *box = qobject_cast<const QFrame *>(in); box && row.in.name
                                                          && box->frameStyle() != QFrame::NoFrame)
            place.translate(box->contentsRect().topLeft());
        EXPECT_EQ(found->geometry(), place);
        EXPECT_EQ(found->font(), faceFont(row.face, window));

        const QString caption = row.caption ? QString::fromUtf8(row.caption) : QString();
        switch (row.kind) {
        case ControlKind::Frame:
            EXPECT_EQ(qobject_cast<QGroupBox *>(found)->title(), caption);
            break;
        case ControlKind::Label:
            EXPECT_EQ(qobject_cast<QLabel *>(found)->text(), caption);
            break;
        case ControlKind::Button:
            EXPECT_NE(qobject_cast<QPushButton *>(found), nullptr);
            EXPECT_EQ(qobject_cast<QAbstractButton *>(found)->text(), caption);
            break;
        case ControlKind::Option:
            EXPECT_NE(qobject_cast<QRadioButton *>(found), nullptr);
            EXPECT_EQ(qobject_cast<QAbstractButton *>(found)->text(), caption);
            break;
        case ControlKind::TextBox:
            EXPECT_NE(qobject_cast<QLineEdit *>(found), nullptr);
            break;
        case ControlKind::DropDown:
            EXPECT_NE(qobject_cast<QComboBox *>(found), nullptr);
            break;
        case ControlKind::CheckList:
            EXPECT_NE(qobject_cast<QListWidget *>(found), nullptr);
            break;
        default:
            break;
        }
    }
    int named = 0;
    for (const QWidget *w : window->findChildren<QWidget *>())
        if (!w->isWindow() && !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            ++named;
    EXPECT_EQ(named, rows);
}
