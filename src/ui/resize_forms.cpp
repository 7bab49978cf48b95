#include "ui/resize_forms.h"

#include "common/carryon.h"
#include "common/checked.h"
#include "common/errorreport.h"

#include <cmath>

namespace Resize_forms {

namespace {

std::vector<LayoutRecord> g_formTable;
std::vector<LayoutRecord> g_controlTable;

// A form at this top or lower is parked out of sight; scaling it would only
// record a meaningless reference size.
constexpr double ParkedTop = 30000;

// Nearest whole number, a half to the even neighbour (the default rounding
// mode); a value outside 32 bits, or not a number, is an overflow.
int32_t roundToInt32(double value)
{
    const double r = std::nearbyint(value);
    if (!(r >= INT32_MIN && r <= INT32_MAX))
        throw ErrorReport::overflow();
    return static_cast<int32_t>(r);
}

// The multiplication comes first and must fit, so no precision is lost to
// an early division; C++ division truncates toward zero as required.
int32_t scaled(int32_t percent, int32_t recorded)
{
    return checkedMul(percent, recorded) / 100;
}

// Takes the offset off again while the control still sits at a negative
// coordinate; one that other code has brought back keeps the plain value.
int32_t unshift(int32_t value, std::optional<double> present)
{
    if (!present)
        // It never leaves this module; it only ends the step that needed
        // the property.
        throw ErrorReport::noSuchProperty();
    return *present < 0 ? checkedSub(value, OffscreenOffset) : value;
}

int32_t percentOf(double present, int32_t reference)
{
    if (reference == 0)
        throw ErrorReport::divisionByZero();
    return roundToInt32(present * 100.0) / reference;
}

int32_t recordIndexFor(LayoutForm &form)
{
    const int32_t i = FindFormRecord(form);
    return i >= 0 ? i : AddFormRecord(form);
}

bool placeLine(LayoutControl &control, const LayoutRecord &r, int32_t w, int32_t h)
{
    try {
        if (!control.setX1(unshift(scaled(w, r.Left), control.x1())))
            return false;
        if (!control.setY1(scaled(h, r.Top)))
            return false;
        if (!control.setX2(unshift(scaled(w, r.Width), control.x2())))
            return false;
        return control.setY2(scaled(h, r.Height));
    } catch (const ErrorReport &) {
        return false;
    }
}

} // namespace

const std::vector<LayoutRecord> &FormTable() { return g_formTable; }
const std::vector<LayoutRecord> &ControlTable() { return g_controlTable; }
int32_t FormCount() { return static_cast<int32_t>(g_formTable.size()); }
int32_t ControlCount() { return static_cast<int32_t>(g_controlTable.size()); }

void resetTablesForTests()
{
    g_formTable.clear();
    g_controlTable.clear();
}

int32_t OffscreenShift(int32_t value)
{
    return value < 0 ? value + OffscreenOffset : value;
}

int32_t FindFormRecord(const LayoutForm &form)
{
    const std::string name = form.name();
    for (int32_t i = 0; i < FormCount(); ++i) {
        if (g_formTable[i].Name == name)
            return i;
    }
    return -1;
}

int32_t AddFormRecord(LayoutForm &form)
{
    LayoutRecord record;
    record.Name = form.name();
    record.InnerHeight = roundToInt32(form.innerHeight());
    record.InnerWidth = roundToInt32(form.innerWidth());
    // A reference of 0 would make every later percentage a division by 0;
    // waiting for a real size lets the next pass record the form instead.
    if (record.InnerHeight <= 0 || record.InnerWidth <= 0)
        throw ErrorReport::divisionByZero();

    const int32_t index = FormCount();
    g_formTable.push_back(std::move(record));
    const std::string &formName = g_formTable[index].Name;
    for (LayoutControl *control : form.controls()) {
        if (FindControlRecord(*control, formName) == -1)
            AddControlRecord(*control, formName);
    }
    return index;
}

int32_t FindControlRecord(const LayoutControl &control, const std::string &formName)
{
    // A control without a name can never be told apart from another.
    const std::optional<std::string> name = control.name();
    if (!name)
        return -1;
    const std::optional<int32_t> index = control.index();
    for (int32_t i = 0; i < ControlCount(); ++i) {
        const LayoutRecord &r = g_controlTable[i];
        if (r.FormName == formName && r.Name == *name && (!index || *index == r.Index))
            return i;
    }
    return -1;
}

int32_t AddControlRecord(const LayoutControl &control, const std::string &formName)
{
    LayoutRecord r;
    // Each field is one carry-on step: a missing property leaves its field 0.
    auto need = [](const auto &value) {
        if (!value)
            throw ErrorReport::noSuchProperty();
        return *value;
    };
    carryOn([&] { r.Name = need(control.name()); });
    carryOn([&] { r.Index = need(control.index()); });
    r.FormName = formName;
    if (control.kind() == ControlKind::Line) {
        carryOn([&] { r.Top = roundToInt32(need(control.y1())); });
        carryOn([&] { r.Left = OffscreenShift(roundToInt32(need(control.x1()))); });
        carryOn([&] { r.Height = roundToInt32(need(control.y2())); });
        carryOn([&] { r.Width = OffscreenShift(roundToInt32(need(control.x2()))); });
    } else {
        carryOn([&] { r.Top = roundToInt32(need(control.top())); });
        carryOn([&] { r.Left = OffscreenShift(roundToInt32(need(control.left()))); });
        carryOn([&] { r.Height = roundToInt32(need(control.height())); });
        carryOn([&] { r.Width = roundToInt32(need(control.width())); });
    }
    const int32_t index = ControlCount();
    g_controlTable.push_back(std::move(r));
    return index;
}

int32_t WidthPercent(LayoutForm &form)
{
    const int32_t i = recordIndexFor(form);
    return percentOf(form.innerWidth(), g_formTable[i].InnerWidth);
}

float HeightPercent(LayoutForm &form)
{
    const int32_t i = recordIndexFor(form);
    return static_cast<float>(percentOf(form.innerHeight(), g_formTable[i].InnerHeight));
}

void ResizeControl(LayoutControl &control, LayoutForm &form)
{
    int32_t h = 0;
    int32_t w = 0;
    try {
        h = static_cast<int32_t>(HeightPercent(form));
        w = WidthPercent(form);
    } catch (const ErrorReport &) {
        return;
    }
    const int32_t i = FindControlRecord(control, form.name());
    if (i < 0)
        return;
    // A copy: the table may grow while this control is placed.
    const LayoutRecord r = g_controlTable[i];

    // The values in the order of Move's arguments; the compute step stops at
    // the first one it cannot form, so the computed ones are always a prefix
    // and the shorter Move forms keep whatever was not computed.
    int32_t values[4] = {};
    int computed = 0;
    try {
        values[0] = unshift(scaled(w, r.Left), control.left());
        computed = 1;
        values[1] = scaled(h, r.Top);
        computed = 2;
        values[2] = scaled(w, r.Width);
        computed = 3;
        values[3] = scaled(h, r.Height);
        computed = 4;
    } catch (const ErrorReport &) {
    }

    switch (control.kind()) {
    case ControlKind::Timer:
        return;
    case ControlKind::Line:
        if (placeLine(control, r, w, h))
            return;
        break;
    case ControlKind::Ordinary:
        break;
    }

    // Four values, then three, then two; with fewer than two computed there
    // is nothing to move by and the control stays where it is.
    if (computed >= 4 && control.move(values[0], values[1], values[2], values[3]))
        return;
    if (computed >= 3 && control.move(values[0], values[1], values[2], std::nullopt))
        return;
    if (computed >= 2)
        control.move(values[0], values[1], std::nullopt, std::nullopt);
}

void ResizeForm(LayoutForm &form)
{
    if (form.top() >= ParkedTop)
        return;
    // A form seen first at no size at all is not recorded, and its pass
    // leaves everything, visibility included, as it is.
    if (FindFormRecord(form) == -1) {
        bool recordable = false;
        carryOn([&] {
            recordable = roundToInt32(form.innerWidth()) > 0
                         && roundToInt32(form.innerHeight()) > 0;
        });
        if (!recordable)
            return;
    }

    // The visibility comes back however the pass ends.
    struct VisibilityGuard {
        LayoutForm &form;
        bool wasVisible;
        ~VisibilityGuard() { form.setVisible(wasVisible); }
    } guard{form, form.visible()};
    form.setVisible(false);

    for (LayoutControl *control : form.controls())
        ResizeControl(*control, form);
}

} // namespace Resize_forms
