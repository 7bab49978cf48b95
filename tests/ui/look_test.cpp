// How the three windows look with the fonts and the style of the machine the
// tests run on: captions that fit, ticks that read, closed borders, square
// frame lines, white lists, and a disabled window greyed throughout.
#include "ui/frmmain.h"

#include "application.h"
#include "controls.h"

#include "support/fakedisc.h"
#include "ui/frmname.h"
#include "ui/frmpot.h"
#include "ui/messagebox.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QTest>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

double luminance(const QColor &c)
{
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// The contrast ratio of two colours, from 1 (none) to 21 (black on white).
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour in area of image that stands out most from background.
QColor strongest(const QImage &image, const QRect &area, const QColor &background)
{
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && contrast(image.pixelColor(x, y), background)
                                         > contrast(best, background))
                best = image.pixelColor(x, y);
    return best;
}

QImage picture(QWidget *widget)
{
    QImage image = widget->grab().toImage();
    image.setDevicePixelRatio(1.0);
    return image.scaled(widget->size());
}

std::string describe(const QWidget *w, const QString &text)
{
    const QFontInfo face(w->font());
    return (w->window()->objectName() + "." + w->objectName() + " \"" + text + "\" in "
            + face.family() + " " + QString::number(face.pointSizeF()) + " pt")
        .toStdString();
}

class LookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ensureApplication();
        QApplication::setQuitOnLastWindowClosed(false);
        setMessageBoxRecorder([](const MessageBoxRecord &) {});
    }

    void SetUp() override
    {
        fakedisc::Disc disc;
        disc.idText = "FAKE ALPHA";
        disc.trackStarts = {0, 60, 120};
        disc.leadOut = 200;
        fakedisc::install({disc});
        window = std::make_unique<frmMain>();
        window->show();
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<frmName *>(w) || qobject_cast<frmPot *>(w))
                w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
    }

    template <typename Dialog>
    Dialog *dialog() const
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<Dialog *>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

    frmName *openRename()
    {
        QTest::keyClick(ui().TrackList, Qt::Key_F2);
        return dialog<frmName>();
    }

    frmPot *openFolder()
    {
        ui().cmdSelectPath->click();
        return dialog<frmPot>();
    }

    MainControls ui() const { return MainControls(window.get()); }

    std::unique_ptr<frmMain> window;
};

// Every caption of the three windows, measured in the face that the window
// really gets on this machine, fits the room its control gives the text.
TEST_F(LookTest, EveryCaptionFitsItsControl)
{
    QList<QWidget *> windows{window.get()};
    windows << openFolder();
    window->setEnabled(true);
    windows << openRename();
    ASSERT_EQ(windows.size(), 3);
    ASSERT_NE(windows[1], nullptr);
    ASSERT_NE(windows[2], nullptr);

    int measured = 0;
    for (QWidget *in : windows) {
        for (QWidget *w : in->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(in))
                continue;
            const QFontMetrics metrics(w->font());
            QStyle *style = w->style();
            const auto fits = [&](const QString &text, int room) {
                ++measured;
                EXPECT_LE(metrics.horizontalAdvance(text), room) << describe(w, text);
            };
            if (auto *button = qobject_cast<QAbstractButton *>(w)) {
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const auto room = qobject_cast<QRadioButton *>(w) ? QStyle::SE_RadioButtonContents
                                                                   : QStyle::SE_PushButtonContents;
                fits(button->text(), style->subElementRect(room, &option, button).width());
            } else if (auto *label = qobject_cast<QLabel *>(w)) {
                fits(label->text(), label->contentsRect().width() - 2 * label->margin());
            } else if (auto *box = qobject_cast<QGroupBox *>(w); box && !box->title().isEmpty()) {
                // The title sits in the top line, 6 px in, with 2 px either side.
                fits(box->title(), box->width() - 2 * (6 + 2));
            } else if (auto *list = qobject_cast<QComboBox *>(w)) {
                QStyleOptionComboBox o;
                o.initFrom(list);
                const int room =
                    style->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, list)
                        .width();
                // The drive list of the folder dialog holds paths, not captions.
                if (list->objectName() == QLatin1String("Drive1"))
                    continue;
                for (int i = 0; i < list->count(); ++i)
                    fits(list->itemText(i), room);
            }
        }
    }
    EXPECT_GT(measured, 20);
}

// The track text is yellow on white, but a tick is drawn in the style's dark
// colours and reads at a glance.
TEST_F(LookTest, TicksStandOutFromTheYellowTrackText)
{
    QListWidget *list = ui().TrackList;
    list->item(0)->setCheckState(Qt::Checked);
    list->setCurrentItem(nullptr);
    list->clearSelection();
    const QImage image = picture(list->viewport());
    const QColor white(255, 255, 255);

    QStyleOptionViewItem option;
    option.initFrom(list);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.rect = list->visualItemRect(list->item(0));
    const QRect tick =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    const QColor mark = strongest(image, tick.adjusted(2, 2, -2, -2), white);
    EXPECT_GE(contrast(mark, white), 4.5) << mark.name().toStdString();

    QRect text = option.rect;
    text.setLeft(tick.right() + 4);
    const QColor letters = strongest(image, text, white);
    EXPECT_EQ(letters, QColor(255, 255, 0)) << letters.name().toStdString();
}

// A single border is closed on all four sides.
TEST_F(LookTest, BannersHaveABorderOnEverySide)
{
    for (QLabel *banner : {ui().Label2[2], ui().Label2[3]}) {
        SCOPED_TRACE(banner->text().toStdString());
        const QImage image = picture(banner);
        const QColor inside = image.pixelColor(2, image.height() / 2);
        const int w = image.width(), h = image.height();
        const QPoint edges[] = {{w / 4, 0}, {0, h / 2}, {w / 4, h - 1}, {w - 1, h / 2}};
        for (const QPoint &at : edges)
            EXPECT_GE(contrast(image.pixelColor(at), inside), 3.0) << at.x() << "," << at.y();
    }
}

// The dialogs' frames are the main window's: a square line along each edge
// of the frame, where the layout puts it, not a rounded one drawn lower.
TEST_F(LookTest, FramesAreSquareLinesAtTheirEdgesInEveryWindow)
{
    frmPot *pot = openFolder();
    ASSERT_NE(pot, nullptr);
    window->setEnabled(true);
    frmName *rename = openRename();
    ASSERT_NE(rename, nullptr);
    for (QWidget *in : {static_cast<QWidget *>(window.get()), static_cast<QWidget *>(pot),
                        static_cast<QWidget *>(rename)}) {
        for (QGroupBox *frame : in->findChildren<QGroupBox *>()) {
            if (!frame->title().isEmpty())
                continue;
            SCOPED_TRACE((in->objectName() + "." + frame->objectName()).toStdString());
            const QImage image = picture(frame);
            const QColor inside = image.pixelColor(image.width() / 2, image.height() / 2);
            const int w = image.width(), h = image.height();
            // Near the corners too: a rounded frame leaves them open.
            const QPoint edges[] = {{1, 0}, {w / 2, 0}, {0, 1}, {0, h / 2}, {1, h - 1},
                                    {w - 1, h - 2}};
            for (const QPoint &at : edges)
                EXPECT_GT(contrast(image.pixelColor(at), inside), 1.15) << at.x() << "," << at.y();
        }
    }
}

// The drive list opens on the white of the closed list.
TEST_F(LookTest, TheDriveListOpensWhite)
{
    QComboBox *drives = ui().DriveList;
    drives->showPopup();
    QCoreApplication::processEvents();
    QAbstractItemView *view = drives->view();
    ASSERT_TRUE(view->isVisible());
    // Away from the highlighted first entry, at the right end of the last.
    const QImage image = picture(view->viewport());
    const QRect last = view->visualRect(drives->model()->index(drives->count() - 1, 0));
    const QPoint at(image.width() - 4, last.center().y());
    EXPECT_EQ(image.pixelColor(at), QColor(Qt::white)) << image.pixelColor(at).name().toStdString();
    drives->hidePopup();
}

// While a dialog is open the whole main window greys out: the drive list,
// the banners and the track names too, like every other control.
TEST_F(LookTest, ADisabledWindowIsGreyThroughout)
{
    ASSERT_NE(openRename(), nullptr);
    ASSERT_FALSE(window->isEnabled());
    const QPalette standard = QApplication::palette();
    const auto greyed = [&](QWidget *w, QPalette::ColorRole role) {
        EXPECT_EQ(w->palette().color(QPalette::Disabled, role),
                  standard.color(QPalette::Disabled, role))
            << w->objectName().toStdString();
    };
    greyed(ui().DriveList, QPalette::Text);
    greyed(ui().DriveList, QPalette::ButtonText);
    greyed(ui().Label2[2], QPalette::WindowText);
    greyed(ui().Label2[3], QPalette::WindowText);
    greyed(ui().TrackList, QPalette::Text);
    greyed(ui().picProgress1, QPalette::Window);

    const QImage image = picture(ui().TrackList->viewport());
    const QRect line = ui().TrackList->visualItemRect(ui().TrackList->item(0));
    const QColor letters = strongest(image, line, image.pixelColor(line.right() - 1, line.center().y()));
    EXPECT_NE(letters, QColor(255, 255, 0));
    EXPECT_LT(std::abs(letters.red() - letters.blue()), 40) << letters.name().toStdString();
}

} // namespace
