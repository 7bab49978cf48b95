#include "ui/look.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QWidget>

namespace {

// The windows were drawn for two narrow bitmap faces that Linux seldom has.
// Faces of about their width come before the wide default, so that captions
// fit their controls; the condensed DejaVu faces are the ones the install
// scripts bring, the others are taken where a machine has them.
void substituteFaces()
{
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                                    QStringLiteral("Helvetica"),
                                    QStringLiteral("DejaVu Sans Condensed")});
        QFont::insertSubstitutions(QStringLiteral("MS Serif"),
                                   {QStringLiteral("Times New Roman"),
                                    QStringLiteral("Liberation Serif"), QStringLiteral("Nimbus Roman"),
                                    QStringLiteral("Times"), QStringLiteral("DejaVu Serif Condensed")});
        return true;
    }();
    (void)done;
}

// Frames are thin square lines along their own edges, so that children
// placed near a frame's top clear it; the one caption sits in the top line.
const char *const windowStyleSheet =
    "QGroupBox { border: 1px solid palette(mid); border-radius: 0px; margin: 0px; }"
    "QGroupBox#Frame7 { margin-top: 7px; }"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
    " left: 6px; padding: 0px 2px; }";

class WheelGate : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto *box = qobject_cast<QWidget *>(watched);
            if (box && !box->hasFocus()) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace {

QFont face(const char *family, QFont::StyleHint hint, double points, bool bold)
{
    substituteFaces();
    QFont font(QString::fromLatin1(family));
    font.setStyleHint(hint);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

} // namespace

QFont sansFont975(bool bold)
{
    return face("MS Sans Serif", QFont::SansSerif, 9.75, bold);
}

QFont serifFont825Bold()
{
    return face("MS Serif", QFont::Serif, 8.25, true);
}

void applyWindowLook(QWidget *window)
{
    substituteFaces();
    window->setStyleSheet(QString::fromLatin1(windowStyleSheet));
}

void setColours(QWidget *widget, const ControlColours &colours)
{
    QPalette palette = widget->palette();
    QList<QPalette::ColorGroup> groups{QPalette::Active, QPalette::Inactive};
    if (colours.alsoWhenDisabled)
        groups << QPalette::Disabled;
    for (auto group : groups) {
        for (auto role : colours.backgroundRoles)
            palette.setColor(group, role, colours.background);
        for (auto role : colours.textRoles)
            palette.setColor(group, role, colours.text);
    }
    widget->setPalette(palette);
}

void wheelOnlyWithFocus(QComboBox *box)
{
    static WheelGate *const gate = new WheelGate(qApp);
    // The default wheel focus would hand the list the focus first and so
    // let every wheel turn through.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(gate);
}

void PlainTickDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem entry = option;
    initStyleOption(&entry, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (!(entry.features & QStyleOptionViewItem::HasCheckIndicator)) {
        style->drawControl(QStyle::CE_ItemViewItem, &entry, painter, widget);
        return;
    }

    // The entry first with an empty box, in its own colours; then the box
    // again on top, with the mark in the palette's text colours.
    const Qt::CheckState checkState = entry.checkState;
    entry.checkState = Qt::Unchecked;
    style->drawControl(QStyle::CE_ItemViewItem, &entry, painter, widget);

    QStyleOptionViewItem tick = entry;
    tick.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &entry, widget);
    tick.state &= ~QStyle::State_HasFocus;
    switch (checkState) {
    case Qt::Unchecked:
        tick.state |= QStyle::State_Off;
        break;
    case Qt::PartiallyChecked:
        tick.state |= QStyle::State_NoChange;
        break;
    case Qt::Checked:
        tick.state |= QStyle::State_On;
        break;
    }
    const QPalette normal = QApplication::palette(widget);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (auto role : {QPalette::Text, QPalette::WindowText})
            tick.palette.setBrush(group, role, normal.brush(group, role));
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &tick, painter, widget);
}
