#pragma once
#include "EngineUI/Controls/ControlSupport.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Stack.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// Two to four numbers edited side by side, one number field per component
/// behind its axis letter. The components' edits are merged into one gesture:
/// began once with the numbers before it, every change with all numbers,
/// ended once with the numbers at the start and now. Numbers pushed by the
/// owner are ignored while any component is being pressed, scrubbed or typed
/// into. Main thread only.
class VectorField : public Stack {
public:
    using Values = std::vector<double>;
    using ValuesCallback = std::function<void(const Values&)>;
    using EndCallback = std::function<void(const Values& start, const Values& now)>;

    /// `count` is held to 2 ... 4; missing numbers show 0.
    VectorField(int64_t count, const Values& values, std::optional<NumberField::Range> range, double step,
                std::string name)
        : Stack(Axis::horizontal, 4, CrossAlignment::center, EdgeInsets::zero, name, {}), step_(step) {
        const int64_t n = std::max<int64_t>(2, std::min<int64_t>(4, count));
        static constexpr const char* axisLetters[] = {"X", "Y", "Z", "W"};
        static constexpr const char* axisSuffixes[] = {".x", ".y", ".z", ".w"};
        for (int64_t i = 0; i < n; ++i) {
            const double v = i < int64_t(values.size()) ? values[std::size_t(i)] : 0;
            auto field = std::make_shared<NumberField>(v, false, range, step,
                                                       name.empty() ? std::string() : name + axisSuffixes[i]);
            field->setPrefix(std::string(axisLetters[i]));
            field->setPrefixAxis(i);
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
    double step() const { return step_; }
    void setStep(double step) {
        step_ = step;
        for (const auto& f : fields_) f->setStep(step);
    }
    std::optional<int64_t> precision() const { return precision_; }
    void setPrecision(std::optional<int64_t> precision) {
        precision_ = precision;
        for (const auto& f : fields_) f->setPrecision(precision);
    }

    void setOnEditBegan(ValuesCallback callback) { onEditBegan_ = std::move(callback); }
    void setOnChange(ValuesCallback callback) { onChange_ = std::move(callback); }
    void setOnEditEnded(EndCallback callback) { onEditEnded_ = std::move(callback); }

    bool isInteracting() const {
        return std::any_of(fields_.begin(), fields_.end(), [](const auto& f) { return f->isInteracting(); });
    }
    /// Pairs the numbers with the components in order; nothing while any
    /// component is in use.
    void setValues(const Values& values) {
        if (isInteracting()) return;
        for (std::size_t i = 0; i < fields_.size() && i < values.size(); ++i) fields_[i]->setValue(values[i]);
    }

private:
    void wire(std::size_t index) {
        // The fields may outlive this widget (a pointer capture holds one), so
        // they reach it through a cell that the destructor empties.
        NumberField& field = *fields_[index];
        auto cell = cell_;
        field.setOnEditBegan([cell](double) {
            if (*cell) (*cell)->componentBegan();
        });
        field.setOnChange([cell, index](double v) {
            if (*cell) (*cell)->componentChanged(index, v);
        });
        field.setOnEditEnded([cell, index](double, double v) {
            if (*cell) (*cell)->componentEnded(index, v);
        });
    }

    void componentBegan() {
        if (start_) return;
        start_ = values();
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        if (onEditBegan_) controls::callOut(onEditBegan_, *start_);
    }
    void componentChanged(std::size_t index, double v) {
        if (!start_) componentBegan();
        Values now = values();
        if (index < now.size()) now[index] = v;
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        if (onChange_) controls::callOut(onChange_, now);
    }
    void componentEnded(std::size_t index, double v) {
        if (!start_) return;
        Values start = std::move(*start_);
        start_.reset();
        Values now = values();
        if (index < now.size()) now[index] = v;
        std::shared_ptr<Widget> keep = weak_from_this().lock();
        if (onEditEnded_) controls::callOut(onEditEnded_, start, now);
    }

    std::shared_ptr<VectorField*> cell_ = std::make_shared<VectorField*>(this);
    std::vector<std::shared_ptr<NumberField>> fields_;
    double step_;
    std::optional<int64_t> precision_;
    std::optional<Values> start_;
    ValuesCallback onEditBegan_, onChange_;
    EndCallback onEditEnded_;
};

} // namespace quarn
