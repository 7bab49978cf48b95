// The look that the three windows share: the faces standing in for the two
// narrow bitmap faces they were drawn for, one style sheet (square 1-px frame
// lines at the frames' own edges), colours that still grey out while a window
// is disabled, drop-down lists that change only under the user's focus, and
// tick boxes drawn in the style's own colours whatever colour the text has.
#pragma once

#include <QColor>
#include <QList>
#include <QFont>
#include <QPalette>
#include <QStyledItemDelegate>

class QComboBox;
class QWidget;

// "MS Sans Serif" 9.75 pt, the face of most captions.
QFont sansFont975(bool bold = false);
// "MS Serif" 8.25 pt bold, the face of the two format buttons.
QFont serifFont825Bold();

// Gives window the shared look; every window calls it before it builds its
// controls, so that fonts and frames resolve the same way in all of them.
void applyWindowLook(QWidget *window);

// A control's own colours: its background in one or more palette roles and
// its text in others.
struct ControlColours {
    QColor background;
    QColor text;
    QList<QPalette::ColorRole> backgroundRoles{QPalette::Base};
    QList<QPalette::ColorRole> textRoles{QPalette::Text};
    // Otherwise a disabled control keeps the style's disabled colours and so
    // looks disabled.
    bool alsoWhenDisabled = false;
};

// The one way the windows colour a control.
void setColours(QWidget *widget, const ControlColours &colours);

// The mouse wheel changes box's entry only while box has the keyboard focus,
// and no longer gives it the focus on its own.
void wheelOnlyWithFocus(QComboBox *box);

// Draws an item view's entries with their own text colour but each tick box
// in the colours of the application's palette, so that a tick reads at a
// glance also on light text.
class PlainTickDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
