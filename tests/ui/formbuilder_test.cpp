#include "ui/formbuilder.h"

#include "application.h"
#include "controls.h"

#include "ui/look.h"
#include "ui/progressstrip.h"
#include "ui/twips.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Kind = ControlKind;

// A frame holding two members of one control array and a picture box with
// a bar inside its border.
const ControlRow rows[] = {
    {{"Frame1"}, Kind::Frame, {}, {120, 0, 4000, 3000}, "Titled", Face::Window},
    {{"Label2", 0}, Kind::Label, {"Frame1"}, {120, 240, 900, 315}, "First", Face::Sans975},
    {{"Label2", 1}, Kind::Label, {"Frame1"}, {1200, 240, 900, 315}, "Second", Face::Sans975Bold},
    {{"cmdGo"}, Kind::Button, {"Frame1"}, {120, 720, 975, 375}, "Go", Face::Serif825Bold},
    {{"picBox"}, Kind::Picture, {"Frame1"}, {120, 1200, 1500, 375}, nullptr, Face::Window},
    {{"picBar"}, Kind::ProgressBar, {"picBox"}, {0, 0, 600, 300}, nullptr, Face::Window},
};

const FormTable table{"frmToy", " Toy", 5000, 4000, false, rows};

class FormBuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }
};

TEST_F(FormBuilderTest, BuildsWhatTheTableSays)
{
    QWidget window;
    const BuiltForm built = buildForm(&window, table);
    EXPECT_EQ(window.objectName(), "frmToy");
    EXPECT_EQ(window.windowTitle(), " Toy");
    EXPECT_EQ(window.size(), QSize(twipsToPixelsX(&window, 5000), twipsToPixelsY(&window, 4000)));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    expectBuiltFromTable(&window, table);

    // The members of an array are told apart by their index.
    EXPECT_EQ(built.control<QLabel>("Label2", 0)->text(), "First");
    EXPECT_EQ(built.control<QLabel>("Label2", 1)->text(), "Second");
    EXPECT_TRUE(built.control<QLabel>("Label2", 1)->font().bold());
    EXPECT_EQ(built.control<QLabel>("Label2", 1)->property("index"), QVariant(1));
    EXPECT_FALSE(built.control<QPushButton>("cmdGo")->property("index").isValid());
    EXPECT_EQ(built.control<QPushButton>("cmdGo")->font(), serifFont825Bold());

    // Inside the picture box's sunken border.
    auto *box = built.control<QFrame>("picBox");
    auto *bar = built.control<ProgressStrip>("picBar");
    ASSERT_GT(box->frameWidth(), 0);
    EXPECT_EQ(bar->pos(), box->contentsRect().topLeft());
}

TEST_F(FormBuilderTest, AskingForAControlTheTableLacksEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QWidget window;
    const BuiltForm built = buildForm(&window, table);
    EXPECT_DEATH(built.control<QWidget>("cmdStop"), "no control cmdStop");
    EXPECT_DEATH(built.control<QPushButton>("Label2", 0), "not of the kind");
    EXPECT_DEATH(built.control<QLabel>("Label2", 2), "no control Label2\\(2\\)");
}

} // namespace
