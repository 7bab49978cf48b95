#include "ui/qtform.h"

#include "ui/resize_forms.h"
#include "ui/twips.h"

#include <QVariant>
#include <QWidget>

#include <memory>

namespace {

using Resize_forms::ControlKind;
using Resize_forms::LayoutControl;
using Resize_forms::LayoutForm;

class QtControl final : public LayoutControl {
public:
    explicit QtControl(QWidget *widget) : m_widget(widget) {}

    // Qt has no line or timer widgets; everything with a name is a box.
    ControlKind kind() const override { return ControlKind::Ordinary; }
    std::optional<std::string> name() const override
    {
        return m_widget->objectName().toStdString();
    }
    std::optional<int32_t> index() const override
    {
        const QVariant value = m_widget->property("index");
        bool ok = false;
        const int index = value.toInt(&ok);
        if (!value.isValid() || !ok)
            return std::nullopt;
        return index;
    }
    std::optional<double> left() const override { return pixelsToTwipsX(m_widget, m_widget->x()); }
    std::optional<double> top() const override { return pixelsToTwipsY(m_widget, m_widget->y()); }
    std::optional<double> width() const override
    {
        return pixelsToTwipsX(m_widget, m_widget->width());
    }
    std::optional<double> height() const override
    {
        return pixelsToTwipsY(m_widget, m_widget->height());
    }
    std::optional<double> x1() const override { return std::nullopt; }
    std::optional<double> y1() const override { return std::nullopt; }
    std::optional<double> x2() const override { return std::nullopt; }
    std::optional<double> y2() const override { return std::nullopt; }
    bool setX1(int32_t) override { return false; }
    bool setY1(int32_t) override { return false; }
    bool setX2(int32_t) override { return false; }
    bool setY2(int32_t) override { return false; }

    bool move(int32_t left, int32_t top, std::optional<int32_t> width,
              std::optional<int32_t> height) override
    {
        // A negative size is refused, as the fall-back to fewer values then
        // still places the control.
        if ((width && *width < 0) || (height && *height < 0))
            return false;
        const int x = twipsToPixelsX(m_widget, left);
        const int y = twipsToPixelsY(m_widget, top);
        const int w = width ? twipsToPixelsX(m_widget, *width) : m_widget->width();
        const int h = height ? twipsToPixelsY(m_widget, *height) : m_widget->height();
        m_widget->setGeometry(x, y, w, h);
        return true;
    }

private:
    QWidget *m_widget;
};

class QtForm final : public LayoutForm {
public:
    explicit QtForm(QWidget *form) : m_form(form)
    {
        collect(form);
        for (auto &control : m_owned)
            m_controls.push_back(control.get());
    }

    std::string name() const override { return m_form->objectName().toStdString(); }
    double top() const override { return pixelsToTwipsY(m_form, m_form->y()); }
    double left() const override { return pixelsToTwipsX(m_form, m_form->x()); }
    double height() const override
    {
        return pixelsToTwipsY(m_form, m_form->frameGeometry().height());
    }
    double width() const override
    {
        return pixelsToTwipsX(m_form, m_form->frameGeometry().width());
    }
    double innerHeight() const override { return pixelsToTwipsY(m_form, m_form->height()); }
    double innerWidth() const override { return pixelsToTwipsX(m_form, m_form->width()); }
    bool visible() const override { return m_form->updatesEnabled(); }
    void setVisible(bool visible) override { m_form->setUpdatesEnabled(visible); }
    std::vector<LayoutControl *> controls() override { return m_controls; }

private:
    // Depth first, parents before their children, as the controls nest.
    void collect(QWidget *parent)
    {
        for (QObject *child : parent->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            // Another window (a dialog owned by this one) has a layout of
            // its own; Qt's named internals are placed by their owners.
            if (!widget || widget->isWindow())
                continue;
            const QString name = widget->objectName();
            if (name.startsWith(QLatin1String("qt_")))
                continue;
            if (!name.isEmpty())
                m_owned.push_back(std::make_unique<QtControl>(widget));
            collect(widget);
        }
    }

    QWidget *m_form;
    std::vector<std::unique_ptr<QtControl>> m_owned;
    std::vector<LayoutControl *> m_controls;
};

} // namespace

void resizeQtForm(QWidget *form)
{
    if (!form)
        return;
    QtForm adapter(form);
    Resize_forms::ResizeForm(adapter);
}
