// A window's controls as data. Each window describes its controls in one
// table, a row per control: its name and control-array index, its kind, its
// container, its place and size in twips relative to that container, its
// caption and its face. buildForm makes a table's widgets under the window,
// in the table's order, and names, places, captions and fonts them; what a
// window needs beyond that (colours, list entries, delegates, the focus
// order) its own code sets afterwards. The table is the one description of
// a window's geometry: the window is built from it and its tests read it.
//
// A widget gets the row's name as its objectName and, in a control array,
// its index as the int property "index", which is how the proportional
// layout and the tests tell the members apart. Later rows are drawn over
// earlier ones of the same container. Inside a picture box a control is
// placed relative to the box's inner area, inside its border.
#pragma once

#include <QFont>
#include <QWidget>

#include <span>
#include <vector>

enum class ControlKind {
    Frame,       // QGroupBox; the caption is its title
    Label,       // QLabel
    Button,      // QPushButton
    Option,      // QRadioButton
    DropDown,    // QComboBox, not editable
    CheckList,   // QListWidget
    TextBox,     // QLineEdit
    Picture,     // QFrame with the standard sunken border, its background filled
    ProgressBar, // ProgressStrip
    DriveList,   // DriveListBox
    FolderList,  // DirListBox
};

enum class Face {
    Window,       // the window's default font
    Sans975,      // "MS Sans Serif" 9.75 pt
    Sans975Bold,  // the same, bold
    Serif825Bold, // "MS Serif" 8.25 pt bold
};

// A control, or a container; no name means the window itself.
struct ControlName {
    const char *name = nullptr;
    int index = -1; // -1: in no control array
};

struct TwipsPlace {
    int left, top, width, height;
};

struct ControlRow {
    ControlName control;
    ControlKind kind;
    ControlName in;
    TwipsPlace place;
    const char *caption; // nullptr: none
    Face face;
};

struct FormTable {
    const char *name;
    const char *caption;
    int width, height; // the client area, in twips
    bool sizable;      // otherwise the window keeps its size
    std::span<const ControlRow> controls;
};

// The widgets that buildForm made, found by their row's name and index.
class BuiltForm {
public:
    // The control of that name and index; a name or a type that the table
    // does not have is a fault of the program and ends it.
    template <typename W>
    W *control(const char *name, int index = -1) const
    {
        return checkedCast<W>(find(name, index), name, index);
    }

private:
    friend BuiltForm buildForm(QWidget *window, const FormTable &table);

    struct Entry {
        ControlName name;
        ControlKind kind;
        QWidget *widget;
    };
    const Entry &entry(const char *name, int index) const;
    QWidget *find(const char *name, int index) const { return entry(name, index).widget; }
    template <typename W>
    static W *checkedCast(QWidget *widget, const char *name, int index);
    [[noreturn]] static void wrongType(const char *name, int index);

    std::vector<Entry> m_controls;
};

// Names, captions, sizes and gives the shared look to window, then makes the
// table's controls in it.
BuiltForm buildForm(QWidget *window, const FormTable &table);

// The font that a face stands for; the window's own for Face::Window.
QFont faceFont(Face face, const QWidget *window);

template <typename W>
W *BuiltForm::checkedCast(QWidget *widget, const char *name, int index)
{
    W *typed = qobject_cast<W *>(widget);
    if (!typed)
        wrongType(name, index);
    return typed;
}
