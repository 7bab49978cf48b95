#include "ui/qtform.h"

#include "ui/resize_forms.h"
#include "ui/twips.h"

#include <QApplication>
#include <QFrame>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>

#include <gtest/gtest.h>

namespace {

// A window laid out like the main one: it runs the layout on each resize.
class Window : public QWidget {
public:
    Window()
    {
        setObjectName("frmMain");
        resize(twipsToPixelsX(this, 9405), twipsToPixelsY(this, 6360));
        list = new QListWidget(this);
        list->setObjectName("TrackList");
        list->setGeometry(twipsRect(this, 240, 1320, 4635, 4110));
        frame = new QFrame(this);
        frame->setObjectName("Frame9");
        frame->setProperty("index", 1);
        frame->setGeometry(twipsRect(this, 5040, 120, 4215, 1305));
        button = new QPushButton(frame);
        button->setObjectName("cmdQuit");
        button->setGeometry(twipsRect(this, 120, 240, 975, 315));
        unnamed = new QWidget(this);
        unnamed->setGeometry(10, 10, 20, 20);
    }

    QListWidget *list;
    QFrame *frame;
    QPushButton *button;
    QWidget *unnamed;

protected:
    void resizeEvent(QResizeEvent *) override { resizeQtForm(this); }
};

// The pixel place of a control recorded at whole pixels and scaled by a
// percentage, the way the layout rounds at each step.
QRect scaledRect(const QWidget *w, QRect px, int percent)
{
    auto sx = [&](int v) { return twipsToPixelsX(w, percent * int(std::nearbyint(pixelsToTwipsX(w, v))) / 100); };
    auto sy = [&](int v) { return twipsToPixelsY(w, percent * int(std::nearbyint(pixelsToTwipsY(w, v))) / 100); };
    return {sx(px.x()), sy(px.y()), sx(px.width()), sy(px.height())};
}

} // namespace

TEST(QtFormTest, EnlargingTheWindowScalesNamedControls)
{
    int argc = 1;
    char name[] = "qtform_test";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    Resize_forms::resetTablesForTests();

    Window window;
    window.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(Resize_forms::FormCount(), 1);
    ASSERT_EQ(Resize_forms::ControlCount(), 3); // the unnamed widget is no control
    EXPECT_EQ(Resize_forms::ControlTable()[1].Index, 1);
    const QRect list = window.list->geometry();
    const QRect button = window.button->geometry();
    EXPECT_EQ(list, twipsRect(&window, 240, 1320, 4635, 4110));

    window.resize(twipsToPixelsX(&window, 14108), twipsToPixelsY(&window, 9540));
    QCoreApplication::processEvents();

    EXPECT_EQ(window.list->geometry(), scaledRect(&window, list, 150));
    if (window.logicalDpiX() == 96 && window.logicalDpiY() == 96) {
        EXPECT_EQ(window.list->geometry(), QRect(24, 132, 463, 411));
    }
    // Nested controls are placed relative to their own container.
    EXPECT_EQ(window.button->geometry(), scaledRect(&window, button, 150));
    EXPECT_EQ(window.unnamed->geometry(), QRect(10, 10, 20, 20));
    EXPECT_TRUE(window.updatesEnabled());

    Resize_forms::resetTablesForTests();
}
