#include "ui/resize_forms.h"

#include "common/errorreport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Resize_forms;

namespace {

// A control whose properties are plain optionals; a missing one reads as
// missing and cannot be set. Move succeeds only for the argument counts in
// acceptedMoves.
struct FakeControl : LayoutControl {
    ControlKind kindValue = ControlKind::Ordinary;
    std::optional<std::string> nameValue;
    std::optional<int32_t> indexValue;
    std::optional<double> l, t, w, h, lx1, ly1, lx2, ly2;
    bool acceptedMoves[5] = {false, false, true, true, true};
    int moves = 0;

    ControlKind kind() const override { return kindValue; }
    std::optional<std::string> name() const override { return nameValue; }
    std::optional<int32_t> index() const override { return indexValue; }
    std::optional<double> left() const override { return l; }
    std::optional<double> top() const override { return t; }
    std::optional<double> width() const override { return w; }
    std::optional<double> height() const override { return h; }
    std::optional<double> x1() const override { return lx1; }
    std::optional<double> y1() const override { return ly1; }
    std::optional<double> x2() const override { return lx2; }
    std::optional<double> y2() const override { return ly2; }
    static bool set(std::optional<double> &p, int32_t v)
    {
        if (!p)
            return false;
        p = v;
        return true;
    }
    bool setX1(int32_t v) override { return set(lx1, v); }
    bool setY1(int32_t v) override { return set(ly1, v); }
    bool setX2(int32_t v) override { return set(lx2, v); }
    bool setY2(int32_t v) override { return set(ly2, v); }
    bool move(int32_t left, int32_t top, std::optional<int32_t> width,
              std::optional<int32_t> height) override
    {
        ++moves;
        if (!acceptedMoves[2 + (width ? 1 : 0) + (height ? 1 : 0)])
            return false;
        l = left;
        t = top;
        if (width)
            w = *width;
        if (height)
            h = *height;
        return true;
    }
};

struct FakeForm : LayoutForm {
    std::string nameValue = "frmMain";
    double topValue = 0;
    double innerW = 9405;
    double innerH = 6360;
    bool shown = true;
    bool shownDuringPass = true;
    std::vector<std::unique_ptr<FakeControl>> owned;

    FakeControl &add(const std::string &name, double left, double top, double width,
                     double height)
    {
        auto c = std::make_unique<FakeControl>();
        c->nameValue = name;
        c->l = left;
        c->t = top;
        c->w = width;
        c->h = height;
        owned.push_back(std::move(c));
        return *owned.back();
    }

    std::string name() const override { return nameValue; }
    double top() const override { return topValue; }
    double left() const override { return 0; }
    double height() const override { return innerH + 400; }
    double width() const override { return innerW + 100; }
    double innerHeight() const override { return innerH; }
    double innerWidth() const override { return innerW; }
    bool visible() const override { return shown; }
    void setVisible(bool v) override { shown = v; }
    std::vector<LayoutControl *> controls() override
    {
        std::vector<LayoutControl *> list;
        for (auto &c : owned)
            list.push_back(c.get());
        return list;
    }
};

class ResizeFormsTest : public ::testing::Test {
protected:
    void SetUp() override { resetTablesForTests(); }
    void TearDown() override { resetTablesForTests(); }

    // Records the form at its design size, then passes at the new size.
    void passAt(FakeForm &form, double innerWidth, double innerHeight)
    {
        ResizeForm(form);
        form.innerW = innerWidth;
        form.innerH = innerHeight;
        ResizeForm(form);
    }
};

void expectPlaced(const FakeControl &c, double left, double top, double width, double height)
{
    EXPECT_EQ(c.l, left);
    EXPECT_EQ(c.t, top);
    EXPECT_EQ(c.w, width);
    EXPECT_EQ(c.h, height);
}

} // namespace

TEST_F(ResizeFormsTest, PercentagesAreTruncatedWholeNumbers)
{
    struct Case {
        double innerWidth, innerHeight;
        int32_t w;
        float h;
    } cases[] = {
        {9405, 6360, 100, 100},
        {14108, 9540, 150, 150},
        {14100, 9535, 149, 149},
        {4703, 3180, 50, 50},
        {9405.4, 6359.6, 100, 99}, // a fraction of a twip counts before the division
    };
    for (const Case &c : cases) {
        resetTablesForTests();
        FakeForm form;
        EXPECT_EQ(HeightPercent(form), 100.0f);
        form.innerW = c.innerWidth;
        form.innerH = c.innerHeight;
        EXPECT_EQ(WidthPercent(form), c.w) << c.innerWidth;
        EXPECT_EQ(HeightPercent(form), c.h) << c.innerHeight;
    }
}

TEST_F(ResizeFormsTest, TrackListScalesFromItsFirstSeenPlace)
{
    FakeForm form;
    FakeControl &list = form.add("TrackList", 240, 1320, 4635, 4110);

    ResizeForm(form);
    expectPlaced(list, 240, 1320, 4635, 4110);

    form.innerW = 14108;
    form.innerH = 9540;
    ResizeForm(form);
    expectPlaced(list, 360, 1980, 6952, 6165);

    // Scaled from the record each time, never from the last placement.
    form.innerW = 9405;
    form.innerH = 6360;
    list.w = 10; // as other code might set, like the progress bar
    ResizeForm(form);
    expectPlaced(list, 240, 1320, 4635, 4110);
    EXPECT_EQ(FormCount(), 1);
    EXPECT_EQ(ControlCount(), 1);
}

TEST_F(ResizeFormsTest, RecordsAreRoundedHalfToEven)
{
    FakeForm form;
    form.add("a", 0.5, 1.5, 2.5, -2.5);
    AddFormRecord(form);
    const LayoutRecord &r = ControlTable().at(0);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Top, 2);
    EXPECT_EQ(r.Width, 2);
    EXPECT_EQ(r.Height, -2);
    EXPECT_EQ(r.FormName, "frmMain");
}

TEST_F(ResizeFormsTest, NegativeLeftsAreShiftedOffscreen)
{
    EXPECT_EQ(OffscreenShift(-74880), 120);
    EXPECT_EQ(OffscreenShift(-1), 74999);
    EXPECT_EQ(OffscreenShift(0), 0);
    EXPECT_EQ(OffscreenShift(120), 120);
    EXPECT_EQ(OffscreenShift(INT32_MIN), INT32_MIN + 75000);

    FakeForm form;
    FakeControl &hidden = form.add("hidden", -74880, 0, 100, 100);
    FakeControl &shown = form.add("shown", 120, 0, 100, 100);
    FakeControl &returned = form.add("returned", -74880, 0, 100, 100);
    ResizeForm(form);
    EXPECT_EQ(ControlTable().at(0).Left, 120);
    EXPECT_EQ(ControlTable().at(0).Width, 100); // widths are never shifted
    EXPECT_EQ(hidden.l, -74880);

    returned.l = 0; // brought back by other code
    form.innerW = 14108;
    form.innerH = 9540;
    ResizeForm(form);
    EXPECT_EQ(hidden.l, -74820);
    EXPECT_EQ(shown.l, 180);
    EXPECT_EQ(returned.l, 180);
}

TEST_F(ResizeFormsTest, NegativeTopTruncatesTowardZeroUnshifted)
{
    FakeForm form;
    FakeControl &c = form.add("c", 0, -101, 100, 100);
    passAt(form, 14108, 9540);
    EXPECT_EQ(c.t, -151);
}

TEST_F(ResizeFormsTest, ParkedFormIsLeftAlone)
{
    FakeForm form;
    form.topValue = 30000;
    form.shown = false;
    FakeControl &c = form.add("c", 240, 240, 100, 100);
    ResizeForm(form);
    EXPECT_EQ(FormCount(), 0);
    EXPECT_EQ(ControlCount(), 0);
    EXPECT_EQ(c.moves, 0);
    EXPECT_FALSE(form.shown);

    form.topValue = 29999.5;
    ResizeForm(form);
    EXPECT_EQ(FormCount(), 1);
}

TEST_F(ResizeFormsTest, ArrayMembersKeepSeparateRecords)
{
    FakeForm form;
    FakeControl &first = form.add("Frame9", 120, 600, 3975, 615);
    first.indexValue = 0;
    FakeControl &second = form.add("Frame9", 120, 600, 3975, 635);
    second.indexValue = 1;
    FakeControl &plain = form.add("Frame9x", 10, 10, 10, 10);

    passAt(form, 14108, 9540);
    ASSERT_EQ(ControlCount(), 3);
    EXPECT_EQ(ControlTable()[1].Index, 1);
    EXPECT_EQ(ControlTable()[2].Index, 0); // no index: field left 0
    EXPECT_EQ(first.h, 922);
    EXPECT_EQ(second.h, 952);
    EXPECT_EQ(plain.l, 15);
}

TEST_F(ResizeFormsTest, ControlWithoutIndexMatchesByNameAlone)
{
    FakeForm form;
    FakeControl &c = form.add("Label2", 600, 240, 2955, 315);
    c.indexValue = 3;
    AddFormRecord(form);
    c.indexValue.reset();
    EXPECT_EQ(FindControlRecord(c, "frmMain"), 0);
    EXPECT_EQ(FindControlRecord(c, "frmmain"), -1); // names compare exactly
    c.indexValue = 2;
    EXPECT_EQ(FindControlRecord(c, "frmMain"), -1);
}

TEST_F(ResizeFormsTest, LineScalesByEndPointsAndTimerStays)
{
    FakeForm form;
    auto line = std::make_unique<FakeControl>();
    line->kindValue = ControlKind::Line;
    line->nameValue = "Line1";
    line->lx1 = -74880;
    line->ly1 = 100;
    line->lx2 = 400;
    line->ly2 = -101;
    FakeControl &l = *line;
    form.owned.push_back(std::move(line));
    FakeControl &timer = form.add("Timer1", 100, 100, 100, 100);
    timer.kindValue = ControlKind::Timer;

    passAt(form, 14108, 9540);
    EXPECT_EQ(ControlTable()[0].Left, 120);
    EXPECT_EQ(ControlTable()[0].Width, 400);
    EXPECT_EQ(l.lx1, -74820);
    EXPECT_EQ(l.ly1, 150);
    EXPECT_EQ(l.lx2, 600);
    EXPECT_EQ(l.ly2, -151);
    EXPECT_EQ(l.moves, 0);
    expectPlaced(timer, 100, 100, 100, 100);
    EXPECT_EQ(timer.moves, 0);
}

TEST_F(ResizeFormsTest, MoveFallsBackToFewerValues)
{
    FakeForm form;
    FakeControl &three = form.add("three", 240, 1320, 4635, 4110);
    three.acceptedMoves[4] = false;
    FakeControl &two = form.add("two", 240, 1320, 4635, 4110);
    two.acceptedMoves[4] = two.acceptedMoves[3] = false;
    FakeControl &none = form.add("none", 240, 1320, 4635, 4110);
    none.acceptedMoves[4] = none.acceptedMoves[3] = none.acceptedMoves[2] = false;
    FakeControl &after = form.add("after", 0, 0, 100, 100);

    passAt(form, 14108, 9540);
    expectPlaced(three, 360, 1980, 6952, 4110);
    expectPlaced(two, 360, 1980, 4635, 4110);
    expectPlaced(none, 240, 1320, 4635, 4110);
    EXPECT_EQ(none.moves, 6);
    expectPlaced(after, 0, 0, 150, 150); // the pass goes on
}

TEST_F(ResizeFormsTest, OverflowEndsTheComputeStepAndMovesWithWhatWasComputed)
{
    FakeForm form;
    FakeControl &wide = form.add("wide", 100, 100, 2000000000, 100);
    FakeControl &high = form.add("high", 100, 100, 100, 2000000000);
    FakeControl &far = form.add("far", 2000000000, 100, 100, 100);
    passAt(form, 14108, 9540);
    expectPlaced(wide, 150, 150, 2000000000, 100);
    expectPlaced(high, 150, 150, 150, 2000000000);
    expectPlaced(far, 2000000000, 100, 100, 100);
    EXPECT_EQ(far.moves, 0);
}

TEST_F(ResizeFormsTest, MissingPropertiesLeaveFieldsZeroAndFillingGoesOn)
{
    FakeForm form;
    FakeControl &c = form.add("c", 300, 200, 100, 50);
    c.t.reset();
    c.w = 1e12; // does not fit 32 bits
    AddFormRecord(form);
    const LayoutRecord &r = ControlTable().at(0);
    EXPECT_EQ(r.Name, "c");
    EXPECT_EQ(r.Top, 0);
    EXPECT_EQ(r.Left, 300);
    EXPECT_EQ(r.Height, 50);
    EXPECT_EQ(r.Width, 0);

    // No left: the compute step ends at once and the control stays.
    FakeControl &noLeft = form.add("noLeft", 0, 0, 10, 10);
    noLeft.l.reset();
    resetTablesForTests();
    passAt(form, 14108, 9540);
    EXPECT_EQ(noLeft.moves, 0);
    EXPECT_EQ(noLeft.w, 10);
}

TEST_F(ResizeFormsTest, VisibilityIsHiddenDuringThePassAndGivenBack)
{
    struct WatchingControl : FakeControl {
        FakeForm *form = nullptr;
        std::vector<bool> seen;
        bool move(int32_t left, int32_t top, std::optional<int32_t> width,
                  std::optional<int32_t> height) override
        {
            seen.push_back(form->shown);
            return FakeControl::move(left, top, width, height);
        }
    };
    for (bool initially : {true, false}) {
        resetTablesForTests();
        FakeForm form;
        auto c = std::make_unique<WatchingControl>();
        c->nameValue = "c";
        c->l = c->t = c->w = c->h = 100;
        c->form = &form;
        WatchingControl &watch = *c;
        form.owned.push_back(std::move(c));
        form.shown = initially;
        ResizeForm(form);
        EXPECT_EQ(watch.seen, std::vector<bool>{false});
        EXPECT_EQ(form.shown, initially);
    }
}

TEST_F(ResizeFormsTest, FormFirstSeenAtNoSizeWaitsForARealSize)
{
    for (auto [w, h] : {std::pair{0.0, 6360.0}, {9405.0, 0.0}, {0.2, 0.2}}) {
        resetTablesForTests();
        FakeForm form;
        form.innerW = w;
        form.innerH = h;
        form.shown = false;
        FakeControl &c = form.add("c", 240, 240, 100, 100);
        ResizeForm(form);
        EXPECT_EQ(FormCount(), 0);
        EXPECT_EQ(ControlCount(), 0);
        EXPECT_EQ(c.moves, 0);
        EXPECT_FALSE(form.shown);
        EXPECT_THROW(AddFormRecord(form), ErrorReport);
        EXPECT_EQ(FormCount(), 0);

        // Called on its own, a control of such a form stays too.
        ResizeControl(c, form);
        EXPECT_EQ(c.moves, 0);

        form.innerW = 9405;
        form.innerH = 6360;
        ResizeForm(form);
        ASSERT_EQ(FormCount(), 1);
        EXPECT_EQ(FormTable()[0].InnerWidth, 9405);
        form.innerW = 14108;
        form.innerH = 9540;
        ResizeForm(form);
        expectPlaced(c, 360, 360, 150, 150);
    }
}

TEST_F(ResizeFormsTest, ControlThatJoinedLaterKeepsItsPlace)
{
    FakeForm form;
    FakeControl &old = form.add("old", 100, 100, 100, 100);
    ResizeForm(form);
    FakeControl &late = form.add("late", 200, 200, 100, 100);
    form.innerW = 14108;
    form.innerH = 9540;
    ResizeForm(form);
    expectPlaced(old, 150, 150, 150, 150);
    expectPlaced(late, 200, 200, 100, 100);
    EXPECT_EQ(late.moves, 0);
    EXPECT_EQ(ControlCount(), 1);
}

TEST_F(ResizeFormsTest, FormsAreToldApartByName)
{
    FakeForm main;
    FakeControl &a = main.add("cmdQuit", 100, 100, 100, 100);
    FakeForm other;
    other.nameValue = "frmPot";
    other.innerW = 1000;
    other.innerH = 1000;
    FakeControl &b = other.add("cmdQuit", 100, 100, 100, 100);
    ResizeForm(main);
    ResizeForm(other);
    main.innerW = 14108;
    main.innerH = 9540;
    other.innerW = 500;
    other.innerH = 500;
    ResizeForm(main);
    ResizeForm(other);
    expectPlaced(a, 150, 150, 150, 150);
    expectPlaced(b, 50, 50, 50, 50);
    EXPECT_EQ(FormCount(), 2);
}
