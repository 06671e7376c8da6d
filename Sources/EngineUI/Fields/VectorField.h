#pragma once
#include "EngineCore/Math/Vector.h"
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Stack.h"
#include "EngineUI/UIValues.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Two to four numbers edited side by side, one number field per component
/// behind its axis letter, all drawn with the decimals the narrowest allows.
/// The components' edits are merged into one gesture: began once with the
/// numbers before it, every change with all numbers, ended once with the
/// numbers at the start and now. Numbers pushed by the owner are ignored
/// while any component is being pressed, scrubbed or typed into. Main thread
/// only.
class VectorField : public Stack {
public:
    using Values = std::vector<double>;
    using ValuesCallback = std::function<void(const Values&)>;
    using EndCallback = std::function<void(const Values& start, const Values& now)>;

    static constexpr std::array<std::string_view, 4> axisNames{"X", "Y", "Z", "W"};
    /// The markers draw with the theme's colours; these are the defaults.
    static constexpr std::array<UIColor, 4> axisColors{UIColor::hex(0xE5484D), UIColor::hex(0x46B86A),
                                                       UIColor::hex(0x4F8CFF), UIColor::hex(0x9AA1B2)};

    /// `count` is held to 2 ... 4; missing numbers show 0, extra ones are
    /// dropped.
    VectorField(int64_t count, const Values& values, std::optional<NumberField::Range> range, double step,
                std::string name)
        : Stack(Axis::horizontal, 4, CrossAlignment::stretch, EdgeInsets::zero, name, {}), range_(range),
          step_(step) {
        const int64_t n = std::max<int64_t>(2, std::min<int64_t>(4, count));
        static constexpr const char* axisSuffixes[] = {".x", ".y", ".z", ".w"};
        for (int64_t i = 0; i < n; ++i) {
            const auto at = std::size_t(i);
            const double v = at < values.size() ? values[at] : 0;
            auto field = std::make_shared<NumberField>(v, false, range, step,
                                                       name.empty() ? std::string() : name + axisSuffixes[at]);
            field->setPrefix(std::string(axisNames[at]));
            field->setPrefixAxis(i);
            // Equal shares of the row, whatever each text would ask for.
            LayoutStyle style = field->style();
            style.grow = 1;
            style.width = 0;
            field->setStyle(style);
            field->setPreferredWidth(40);
            fields_.push_back(field);
            addChild(field);
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) wire(i);
    }
    ~VectorField() override { *cell_ = nullptr; }
    std::string_view className() const override { return NumberField::vectorFieldClassName; }

    const std::vector<std::shared_ptr<NumberField>>& fields() const { return fields_; }
    Values values() const {
        Values out;
        out.reserve(fields_.size());
        for (const auto& f : fields_) out.push_back(f->value());
        return out;
    }

    const std::optional<NumberField::Range>& range() const { return range_; }
    void setRange(std::optional<NumberField::Range> range) {
        range_ = range;
        for (const auto& f : fields_) f->setRange(range);
        setNeedsDisplay();
    }
    double step() const { return step_; }
    void setStep(double step) {
        step_ = step;
        for (const auto& f : fields_) f->setStep(step);
        setNeedsDisplay();
    }
    std::optional<int64_t> precision() const { return precision_; }
    void setPrecision(std::optional<int64_t> precision) {
        if (precision == precision_) return;
        precision_ = precision;
        for (const auto& f : fields_) f->setPrecision(precision);
    }

    void setOnEditBegan(ValuesCallback callback) { onEditBegan_ = std::move(callback); }
    void setOnChange(ValuesCallback callback) { onChange_ = std::move(callback); }
    void setOnEditEnded(EndCallback callback) { onEditEnded_ = std::move(callback); }

    bool isInteracting() const {
        return std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->isInteracting(); });
    }
    /// Pairs the numbers with the components in order, calling back nothing;
    /// nothing at all while any component is in use.
    void setValues(const Values& values) {
        if (isInteracting()) return;
        for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i) fields_[i]->setValue(values[i]);
    }

    /// The fewest decimals any non-integer component fits; none without one.
    std::optional<int64_t> sharedDecimals() const {
        std::optional<int64_t> out;
        for (const auto& f : fields_) {
            if (f->isInteger()) continue;
            const int64_t d = f->decimalsThatFit();
            if (!out || d < *out) out = d;
        }
        return out;
    }

    /// Missing components read 0.
    quarn::vec2 vec2() const { return {lane(0), lane(1)}; }
    quarn::vec3 vec3() const { return {lane(0), lane(1), lane(2)}; }
    quarn::vec4 vec4() const { return {lane(0), lane(1), lane(2), lane(3)}; }
    /// Through `setValues`: lanes past the count are dropped.
    void setVec2(const quarn::vec2& v) { setValues({v.x, v.y}); }
    void setVec3(const quarn::vec3& v) { setValues({v.x, v.y, v.z}); }
    void setVec4(const quarn::vec4& v) { setValues({v.x, v.y, v.z, v.w}); }

private:
    float lane(std::size_t i) const { return i < fields_.size() ? float(fields_[i]->value()) : 0.0f; }

    void wire(std::size_t index) {
        // The fields may outlive this widget (a pointer capture holds one), so
        // they reach it through a cell that the destructor empties.
        NumberField& field = *fields_[index];
        auto cell = cell_;
        field.setDecimalsLimit([cell]() -> std::optional<int64_t> {
            if (!*cell) return std::nullopt;
            return (*cell)->sharedDecimals();
        });
        field.setOnEditBegan([cell](double) {
            if (*cell) (*cell)->gestureStart();
        });
        field.setOnChange([cell](double) {
            if (*cell) (*cell)->componentChanged();
        });
        field.setOnEditEnded([cell](double, double) {
            if (*cell) (*cell)->componentEnded();
        });
    }

    void gestureStart() {
        if (start_) return;
        // The component has not moved yet when it reports the start.
        start_ = values();
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        if (onEditBegan_) controls::callOut(onEditBegan_, *start_);
    }
    void componentChanged() {
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        if (onChange_) controls::callOut(onChange_, values());
    }
    void componentEnded() {
        if (!start_) return;
        Values start = std::move(*start_);
        start_.reset();
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        if (onEditEnded_) controls::callOut(onEditEnded_, start, values());
    }

    std::shared_ptr<VectorField*> cell_ = std::make_shared<VectorField*>(this);
    std::vector<std::shared_ptr<NumberField>> fields_;
    std::optional<NumberField::Range> range_;
    double step_;
    std::optional<int64_t> precision_;
    std::optional<Values> start_;
    ValuesCallback onEditBegan_, onChange_;
    EndCallback onEditEnded_;
};

} // namespace quarn
