// The proportional layout over a real window: resizeQtForm runs one layout
// pass over a top-level widget. Its controls are the descendant widgets that
// carry an objectName (Qt's own "qt_..." internals and other windows are
// not), placed relative to their parent widget; a dynamic int property
// "index" is a widget's control-array index. The form's name is its
// objectName. Painting is suspended for the pass instead of hiding the
// window, which would flicker and unmap it.
#pragma once

class QWidget;

void resizeQtForm(QWidget *form);
