// Proportional layout: keeps every control of a form in proportion to the
// form's inner area. The first pass over a form records the form's inner size
// and every control's placement; each later pass places every control afresh
// from those first-seen values, scaled by whole percentages, so rounding
// never adds up over many resizes. Nothing here shows a message or lets an
// error report out: a failure only changes which values a control gets.
//
// Forms and controls are reached through LayoutForm and LayoutControl, in
// twips, so the module runs over the real window (qtform.h) and over fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Resize_forms {

enum class ControlKind {
    Ordinary, // placed with Move
    Line,     // placed by its end points X1, Y1, X2, Y2
    Timer,    // never placed
};

// A control reached by name. Each property may be missing (an empty
// optional) and each setter may fail (false), as a given control lacks some
// of them; coordinates are twips relative to the control's container.
class LayoutControl {
public:
    virtual ~LayoutControl() = default;

    virtual ControlKind kind() const = 0;
    virtual std::optional<std::string> name() const = 0;
    // The index in its control array; empty for a control in no array.
    virtual std::optional<int32_t> index() const = 0;
    virtual std::optional<double> left() const = 0;
    virtual std::optional<double> top() const = 0;
    virtual std::optional<double> width() const = 0;
    virtual std::optional<double> height() const = 0;
    virtual std::optional<double> x1() const = 0;
    virtual std::optional<double> y1() const = 0;
    virtual std::optional<double> x2() const = 0;
    virtual std::optional<double> y2() const = 0;
    virtual bool setX1(int32_t value) = 0;
    virtual bool setY1(int32_t value) = 0;
    virtual bool setX2(int32_t value) = 0;
    virtual bool setY2(int32_t value) = 0;
    // Move with four, three or two values: a missing width or height keeps
    // the present one. Only the trailing values may be missing.
    virtual bool move(int32_t left, int32_t top, std::optional<int32_t> width,
                      std::optional<int32_t> height) = 0;
};

// A form: its geometry in twips (top and left on the screen, inner size of
// its client area), its visibility, and every control at every depth of
// nesting. The pointers of controls() stay valid while the form lives.
class LayoutForm {
public:
    virtual ~LayoutForm() = default;

    virtual std::string name() const = 0;
    virtual double top() const = 0;
    virtual double left() const = 0;
    virtual double height() const = 0;
    virtual double width() const = 0;
    virtual double innerHeight() const = 0;
    virtual double innerWidth() const = 0;
    virtual bool visible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual std::vector<LayoutControl *> controls() = 0;
};

// One record of either table. A form record uses Name, InnerHeight and
// InnerWidth; a control record the first seven fields. For a line Top, Left,
// Height and Width hold Y1, X1, Y2 and X2.
struct LayoutRecord {
    std::string Name;
    int32_t Index = 0;
    std::string FormName;
    int32_t Top = 0;
    int32_t Left = 0;   // after OffscreenShift
    int32_t Height = 0;
    int32_t Width = 0;  // a line's X2 after OffscreenShift; a width unshifted
    int32_t InnerHeight = 0;
    int32_t InnerWidth = 0;
};

// Added to a negative left (or a line's negative X1 or X2) when recorded,
// taken off again when the control is still at a negative coordinate.
inline constexpr int32_t OffscreenOffset = 75000;

// The tables live for the whole run, records are only ever appended.
const std::vector<LayoutRecord> &FormTable();
const std::vector<LayoutRecord> &ControlTable();
int32_t FormCount();
int32_t ControlCount();

// One layout pass over all the form's controls; a form whose top is 30000
// or more is left alone entirely, and so is a form that was never recorded
// while its inner width or height is 0.
void ResizeForm(LayoutForm &form);
// Places one control of the form from its record; a control without a
// record (it joined the form after the form was recorded) keeps its place.
void ResizeControl(LayoutControl &control, LayoutForm &form);

// Present inner size in whole percent of the first-seen one, truncated. The
// first call for a form records it; a form with an inner width or height of
// 0 cannot be recorded and raises error 11 instead.
int32_t WidthPercent(LayoutForm &form);
float HeightPercent(LayoutForm &form);

int32_t FindFormRecord(const LayoutForm &form);
// Records the form and each of its controls that has no record yet. Raises
// error 11 and records nothing when the inner width or height rounds to 0 or
// less, since no percentage could be formed against it.
int32_t AddFormRecord(LayoutForm &form);
int32_t FindControlRecord(const LayoutControl &control, const std::string &formName);
// A property the control lacks, or one that does not fit 32 bits, leaves its
// field 0; the remaining fields are still filled.
int32_t AddControlRecord(const LayoutControl &control, const std::string &formName);

int32_t OffscreenShift(int32_t value);

// Empties both tables, so that each test starts as the program does.
void resetTablesForTests();

} // namespace Resize_forms
