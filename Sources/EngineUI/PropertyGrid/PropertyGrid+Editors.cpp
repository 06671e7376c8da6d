/*
 * Builds the editor widget for a reflected field and carries its edits to the world and to the
 * owner's callbacks. makeEditor picks a widget by field kind, wires its callbacks to the edit
 * protocol, and stores in the binding an update function that pushes a fresh descriptor back into
 * the widget. The binding is the shared state: current is the latest value, and start is set only
 * while an edit is open. Gestures run beginEdit, changeEdit and endEdit in that order, while
 * single choices go through applyOneStep. Widget callbacks hold weak links, so a widget that
 * outlives its grid or binding does nothing.
 */
#include "EngineUI/PropertyGrid/PropertyGrid.h"

#include "EngineScene/World/World.h"
#include "EngineUI/Controls/Checkbox.h"
#include "EngineUI/Controls/ColorSwatch.h"
#include "EngineUI/Controls/Dropdown.h"
#include "EngineUI/Controls/Label.h"
#include "EngineUI/Controls/Slider.h"
#include "EngineUI/Fields/NumberField.h"
#include "EngineUI/Fields/TextEditor.h"
#include "EngineUI/Fields/VectorField.h"

#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Shown in place of an editor for null values and for kinds that makeEditor has no case for.
constexpr const char* gridPlaceholderText = "\xE2\x80\x94";

/// Whether every number a value carries is finite; a value that is not
/// never reaches the world.
bool gridValueIsFinite(const FieldValue& value) {
    auto finite = [](std::initializer_list<float> lanes) {
        for (float f : lanes)
            if (!std::isfinite(f)) return false;
        return true;
    };
    if (const double* f = value.asFloat()) return std::isfinite(*f);
    if (const vec2* v = value.asVec2()) return finite({v->x, v->y});
    if (const vec3* v = value.asVec3()) return finite({v->x, v->y, v->z});
    if (const vec4* v = value.asVec4()) return finite({v->x, v->y, v->z, v->w});
    if (const Quat* q = value.asQuat()) return finite({q->x(), q->y(), q->z(), q->w()});
    // Kinds without floating-point lanes, such as integers and strings, have nothing to check and
    // pass.
    return true;
}

/// An alpha held to 0 ... 1 by comparisons, so NaN passes on to the swatch,
/// which stores it as 0.
float gridUnitAlpha(float a) { return a < 0 ? 0 : a > 1 ? 1 : a; }

} // namespace

// Converts an editor's number to the field's type, or to nothing for NaN and infinity. Integers
// round half away from zero, so 2.5 gives 3 and -2.5 gives -3, and numbers too large for 64 bits
// clamp to the nearest limit.
std::optional<FieldValue> PropertyGrid::numberValue(double number, bool isInteger) {
    if (!std::isfinite(number)) return std::nullopt;
    if (!isInteger) return FieldValue(number);
    // 2^63 is exact as a double; anything at or beyond it does not fit.
    constexpr double top = 9223372036854775808.0;
    // The limits are tested before the cast because converting a double outside the int64_t range
    // is undefined behaviour. Below 2^63 the doubles are spaced so that rounding cannot carry one
    // up to the limit.
    if (number >= top) return FieldValue(std::numeric_limits<int64_t>::max());
    if (number <= -top) return FieldValue(std::numeric_limits<int64_t>::min());
    return FieldValue(int64_t(std::round(number)));
}

// Splits a value into the lanes a VectorField edits. A quaternion becomes three Euler angles in
// degrees, not four raw lanes; vectorValue is the way back and must keep the same order.
std::optional<std::vector<double>> PropertyGrid::components(const FieldValue& value) {
    if (const vec2* v = value.asVec2()) return std::vector<double>{v->x, v->y};
    if (const vec3* v = value.asVec3()) return std::vector<double>{v->x, v->y, v->z};
    if (const vec4* v = value.asVec4()) return std::vector<double>{v->x, v->y, v->z, v->w};
    if (const Quat* q = value.asQuat()) {
        const vec3 e = q->eulerDegrees();
        return std::vector<double>{e.x, e.y, e.z};
    }
    return std::nullopt;
}

// Lanes that are absent count as 0, so {1, 2} as a vec3 gives (1, 2, 0). The default branch builds
// a quaternion from Euler degrees, so a new vector kind needs its own case here.
FieldValue PropertyGrid::vectorValue(const std::vector<double>& numbers, FieldKind::Case kind) {
    auto at = [&](std::size_t i) { return i < numbers.size() ? float(numbers[i]) : 0.0f; };
    switch (kind) {
    case FieldKind::Case::vec4: return FieldValue(vec4(at(0), at(1), at(2), at(3)));
    case FieldKind::Case::vec3: return FieldValue(vec3(at(0), at(1), at(2)));
    case FieldKind::Case::vec2: return FieldValue(vec2(at(0), at(1)));
    default: return FieldValue(Quat::fromEulerDegrees(vec3(at(0), at(1), at(2))));
    }
}

std::string PropertyGrid::entityText(Entity entity) const {
    if (entity == Entity::invalid) return "None";
    if (world_->isAlive(entity)) {
        // An entityName callback that returns nothing falls through to the index text, such as
        // "Entity 7"; a dead entity with the same index reads "Missing (7)" and is never passed to
        // entityName.
        if (entityName)
            if (std::optional<std::string> name = entityName(entity)) return *name;
        return "Entity " + std::to_string(entity.index);
    }
    return "Missing (" + std::to_string(entity.index) + ")";
}

// ---- The edit protocol ----------------------------------------------------

void PropertyGrid::beginEdit(Binding& binding) {
    // An edit already open keeps its first start value, so a second begin neither moves it nor
    // reports again. A binding without a value has nothing to start from and stays closed.
    if (binding.start || !binding.current) return;
    binding.start = binding.current;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    // Calling a local copy lets the handler replace or clear onFieldEdit while it runs. The began
    // report carries the same value as old and new.
    if (EditCallback callback = onFieldEdit)
        callback({binding.entity, binding.component, binding.path, *binding.current, *binding.current,
                  PropertyEditPhase::began});
}

// The one step that writes to the world. Each report pairs the value from the start of the gesture
// with the newest one: dragging from 1 through 2 to 3 reports 1 to 2, then 1 to 3, which lets an
// owner fold them into one undo entry.
void PropertyGrid::changeEdit(Binding& binding, const FieldValue& value) {
    if (!gridValueIsFinite(value)) return;
    if (!binding.start) {
        if (!binding.current) return;
        // A change that arrives with no edit open takes the held value as its start, without a
        // began report. The report built below reads start, so it must be set by then.
        binding.start = binding.current;
    }
    binding.current = value;
    const PropertyEdit edit{binding.entity, binding.component, binding.path, *binding.start, value,
                            PropertyEditPhase::changed};
    // Holds the grid through the world write and both callbacks: a handler may release it, and
    // onFieldEdit is still read from it afterwards.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (appliesEditsToWorld) {
        // An exception from the world goes to onEditError together with the edit and does not
        // unwind into the widget whose callback is running. The changed report below is sent in
        // either case.
        try {
            world_->setField(binding.path, binding.component, binding.entity, value);
        } catch (...) {
            if (EditErrorCallback callback = onEditError) callback(edit, std::current_exception());
        }
    }
    if (EditCallback callback = onFieldEdit) callback(edit);
}

// Closes the edit and reports it, without writing to the world; that was the work of the
// changeEdit calls before it. With no edit open it does nothing, so a stray end leaves the binding
// untouched.
void PropertyGrid::endEdit(Binding& binding, const FieldValue& value) {
    if (!binding.start) return;
    const FieldValue start = std::move(*binding.start);
    // Moving out of an optional leaves it engaged, so it is reset explicitly. This happens before
    // the callback, so a handler that begins a new edit on the same binding finds it closed.
    binding.start.reset();
    binding.current = value;
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    if (EditCallback callback = onFieldEdit)
        callback({binding.entity, binding.component, binding.path, start, value, PropertyEditPhase::ended});
}

// Runs a whole edit at once for widgets without a gesture, such as dropdowns and checkboxes.
// Choosing the value already held reports nothing. It also ends an edit that was open, so callers
// inside a gesture must use changeEdit.
void PropertyGrid::applyOneStep(Binding& binding, const FieldValue& value) {
    if (!binding.current || *binding.current == value || !gridValueIsFinite(value)) return;
    // A handler may release the grid during the first report, and two more member calls follow.
    std::shared_ptr<Widget> keep = weak_from_this().lock();
    beginEdit(binding);
    changeEdit(binding, value);
    endEdit(binding, value);
}

// ---- Editors ----------------------------------------------------------------

namespace {

/// The grid and binding of an editor callback, both alive for the call, or
/// neither.
struct GridCall {
    std::shared_ptr<PropertyGrid> grid;
    std::shared_ptr<PropertyGrid::Binding> binding;
    explicit operator bool() const { return grid && binding; }
};

// Captured by widget callbacks in place of strong pointers, so a widget does not keep the grid or
// the binding alive. Each callback locks it anew and holds both only for that call.
struct GridLink {
    std::weak_ptr<PropertyGrid> grid;
    std::weak_ptr<PropertyGrid::Binding> binding;
    GridCall lock() const {
        GridCall call{grid.lock(), binding.lock()};
        // With just one of the two alive the whole call is empty, so a single test covers both.
        if (!call) return {};
        return call;
    }
};

/// The number as the field's value, or the binding's value for a number
/// that has none, so an open edit still ends.
FieldValue gridEndNumber(const PropertyGrid::Binding& binding, double number, bool isInteger) {
    if (std::optional<FieldValue> value = PropertyGrid::numberValue(number, isInteger)) return *value;
    return binding.current.value_or(FieldValue());
}

double gridStartNumber(const std::optional<FieldValue>& value) {
    if (!value) return 0;
    if (const double* f = value->asFloat()) return *f;
    if (const int64_t* i = value->asInt()) return double(*i);
    return 0;
}

} // namespace

// Builds a number field, with a slider beside it when the field has a usable range. The two
// widgets mirror each other, and both edit the same binding.
std::shared_ptr<Widget> PropertyGrid::numberEditor(const FieldDescriptor& field,
                                                   const std::shared_ptr<Binding>& binding, const std::string& name) {
    const bool isInteger = field.kind.kind() == FieldKind::Case::int_;
    const double startValue = gridStartNumber(field.value);
    const double step = field.hints.step.value_or(0);
    auto number = std::make_shared<NumberField>(startValue, isInteger, field.hints.range, step, name);
    const GridLink link{weakGrid(), binding};
    const std::weak_ptr<NumberField> weakNumber = number;

    number->setOnEditBegan([link](double) {
        if (GridCall c = link.lock()) c.grid->beginEdit(*c.binding);
    });
    number->setOnEditEnded([link, isInteger](double, double v) {
        if (GridCall c = link.lock()) c.grid->endEdit(*c.binding, gridEndNumber(*c.binding, v, isInteger));
    });
    auto updateNumber = [weakNumber](const FieldDescriptor& fresh) {
        auto field = weakNumber.lock();
        if (!field || !fresh.value) return;
        const FieldValue& v = *fresh.value;
        // gridStartNumber turns other kinds into 0, so without this test a null value would show
        // as 0.
        if (!v.asFloat() && !v.asInt()) return;
        // A refresh must not replace the number while the user is typing or dragging it.
        if (field->isInteracting()) return;
        field->setValue(gridStartNumber(fresh.value));
    };

    const auto& range = field.hints.range;
    // A slider needs two finite ends in rising order. A range of 0 to 1 gets one; 0 to infinity,
    // or 5 to 5, gets the number field alone.
    const bool withSlider = usesSlidersForRanges && range && std::isfinite(range->first) &&
                            std::isfinite(range->second) && range->first < range->second;
    if (!withSlider) {
        number->setOnChange([link, isInteger](double v) {
            if (GridCall c = link.lock())
                if (std::optional<FieldValue> value = numberValue(v, isInteger)) c.grid->changeEdit(*c.binding, *value);
        });
        binding->update = updateNumber;
        return number;
    }

    // Integer sliders move by whole numbers, whatever step the field hints at.
    const float sliderStep = isInteger ? 1.0f : float(step);
    auto slider = std::make_shared<Slider>(0.0f, FloatRange(float(range->first), float(range->second)), sliderStep,
                                           name + ".slider");
    // quantize belongs to the slider, so the slider is built at 0 first and then given the start
    // value. Its callbacks are not set yet, so this cannot be taken for an edit.
    slider->setValue(slider->quantize(float(startValue)));
    // From zero width the slider grows into the space left by the number field, which keeps a
    // fixed 56 points.
    slider->modifyStyle([](LayoutStyle& s) {
        s.width = 0;
        s.grow = 1;
    });
    number->modifyStyle([](LayoutStyle& s) { s.width = 56; });
    number->setPreferredWidth(56);
    // Each widget's callback refers to the other, so strong captures would form a cycle and
    // neither would be freed.
    const std::weak_ptr<Slider> weakSlider = slider;

    slider->setOnEditBegan([link] {
        if (GridCall c = link.lock()) c.grid->beginEdit(*c.binding);
    });
    slider->setOnEditEnded([link, weakSlider, isInteger] {
        GridCall c = link.lock();
        auto s = weakSlider.lock();
        if (c && s) c.grid->endEdit(*c.binding, gridEndNumber(*c.binding, s->value(), isInteger));
    });
    // Mirrors the slider into the number field, unless the user is busy there, then passes the
    // value to the binding.
    slider->setOnChange([link, weakNumber, isInteger](float x) {
        if (auto field = weakNumber.lock())
            if (!field->isInteracting() && field->value() != double(x)) field->setValue(x);
        GridCall c = link.lock();
        if (!c) return;
        std::optional<FieldValue> value = numberValue(x, isInteger);
        if (!value) return;
        // Inside a drag, each move is one change of the open edit. A move with no edit open
        // becomes a complete edit of its own; using applyOneStep during a drag would end the edit
        // at the first move.
        if (c.binding->start)
            c.grid->changeEdit(*c.binding, *value);
        else
            c.grid->applyOneStep(*c.binding, *value);
    });
    // The slider shows the quantized number, while the binding receives the number as entered, so
    // the slider's step does not limit what can be typed.
    number->setOnChange([link, weakSlider, isInteger](double x) {
        if (auto s = weakSlider.lock()) {
            const float q = s->quantize(float(x));
            if (q != s->value()) s->setValue(q);
        }
        if (GridCall c = link.lock())
            if (std::optional<FieldValue> value = numberValue(x, isInteger)) c.grid->changeEdit(*c.binding, *value);
    });
    // The update function is stored in the binding itself, so a strong capture would keep the
    // binding alive forever.
    const std::weak_ptr<Binding> weakBinding = binding;
    binding->update = [updateNumber, weakSlider, weakBinding](const FieldDescriptor& fresh) {
        updateNumber(fresh);
        auto s = weakSlider.lock();
        auto b = weakBinding.lock();
        // An open edit owns the slider, so a refresh leaves it where it is until the edit ends.
        // The number field has its own test in updateNumber.
        if (!s || !b || b->start || !fresh.value) return;
        if (!fresh.value->asFloat() && !fresh.value->asInt()) return;
        s->setValue(s->quantize(float(gridStartNumber(fresh.value))));
    };

    auto row = std::make_shared<Stack>(Axis::horizontal, 6, CrossAlignment::center, EdgeInsets::zero,
                                       name + ".slider.row", std::vector<std::shared_ptr<Widget>>{slider, number});
    return row;
}

std::shared_ptr<Widget> PropertyGrid::colorEditor(const FieldDescriptor& field, const std::shared_ptr<Binding>& binding,
                                                  const std::string& name) {
    const bool srgb = field.hints.srgb;
    // With the srgb hint the stored lanes are used as they are; otherwise they are linear and get
    // converted for display. valueOf applies the opposite conversion, and both must follow the
    // same flag or a colour would shift each time it is edited. A value that is no vector shows as
    // white.
    auto colorOf = [srgb](const std::optional<FieldValue>& value) -> UIColor {
        if (!value) return UIColor::white;
        std::array<float, 3> rgb;
        float alpha = 1;
        if (const vec4* v = value->asVec4()) {
            rgb = {v->x, v->y, v->z};
            alpha = gridUnitAlpha(v->w);
        } else if (const vec3* v3 = value->asVec3()) {
            rgb = {v3->x, v3->y, v3->z};
        } else {
            return UIColor::white;
        }
        return srgb ? UIColor(rgb[0], rgb[1], rgb[2], alpha) : UIColor::fromLinearRGB(rgb, alpha);
    };
    auto swatch = std::make_shared<ColorSwatch>(colorOf(field.value), name);
    const GridLink link{weakGrid(), binding};
    // Back from a colour; a vec4 keeps the alpha it holds.
    auto valueOf = [srgb](const UIColor& color, const Binding& b) -> FieldValue {
        const std::array<float, 3> rgb = srgb ? std::array<float, 3>{color.r, color.g, color.b} : color.linearRGB();
        // The held value, not the picked colour, decides the shape and the alpha: picking blue
        // over (1, 0, 0, 0.5) gives (0, 0, 1, 0.5) when stored linear or as sRGB.
        if (b.current)
            if (const vec4* v = b.current->asVec4()) return FieldValue(vec4(rgb[0], rgb[1], rgb[2], v->w));
        return FieldValue(vec3(rgb[0], rgb[1], rgb[2]));
    };
    swatch->setOnEditBegan([link](const UIColor&) {
        if (GridCall c = link.lock()) c.grid->beginEdit(*c.binding);
    });
    swatch->setOnChange([link, valueOf](const UIColor& color) {
        if (GridCall c = link.lock()) c.grid->changeEdit(*c.binding, valueOf(color, *c.binding));
    });
    swatch->setOnEditEnded([link, valueOf](const UIColor&, const UIColor& final) {
        if (GridCall c = link.lock()) c.grid->endEdit(*c.binding, valueOf(final, *c.binding));
    });
    const std::weak_ptr<ColorSwatch> weakSwatch = swatch;
    binding->update = [weakSwatch, colorOf](const FieldDescriptor& fresh) {
        auto s = weakSwatch.lock();
        // An open swatch is being edited, and a refresh would move the colour under the user's
        // hand.
        if (!s || s->isOpen()) return;
        s->setColor(colorOf(fresh.value));
    };
    return swatch;
}

// Chooses the editor by field kind and fills in binding->update. The second part of the result is
// true for every editor except the checkbox.
std::pair<std::shared_ptr<Widget>, bool> PropertyGrid::makeEditor(const FieldDescriptor& field,
                                                                  const std::shared_ptr<Binding>& binding,
                                                                  const std::string& name, bool) {
    using K = FieldKind::Case;
    const K kind = field.kind.kind();
    const GridLink link{weakGrid(), binding};
    std::optional<std::vector<std::string>> choices;
    if (kind == K::string && stringChoices_) choices = stringChoices_(binding->component, field.path);

    // A read-only label. Its update rewrites the text only for entity values, so a renamed or
    // removed target shows up on the next refresh.
    auto placeholder = [&](std::string text) {
        auto label = std::make_shared<Label>(std::move(text), LabelRole::secondary, name);
        const std::weak_ptr<Label> weakLabel = label;
        const std::weak_ptr<PropertyGrid> weakSelf = weakGrid();
        binding->update = [weakLabel, weakSelf](const FieldDescriptor& fresh) {
            auto l = weakLabel.lock();
            auto grid = weakSelf.lock();
            if (!l || !grid || !fresh.value) return;
            if (const Entity* e = fresh.value->asEntity()) l->setText(grid->entityText(*e));
        };
        return std::pair<std::shared_ptr<Widget>, bool>{label, true};
    };

    const bool isNull = field.value && field.value->isNull();
    // A null value gets the label, with one exception: an optional string with choices keeps its
    // dropdown, because there null is represented by the empty text.
    if (isNull && !(kind == K::string && field.isOptional && choices)) return placeholder(gridPlaceholderText);

    switch (kind) {
    case K::enumeration: {
        const std::vector<std::string> cases = field.kind.cases();
        int64_t selected = 0;
        if (field.value)
            if (const std::string* c = field.value->asEnumCase()) {
                auto it = std::find(cases.begin(), cases.end(), *c);
                if (it != cases.end()) selected = int64_t(it - cases.begin());
            }
        auto dropdown = std::make_shared<Dropdown>(cases, selected, name);
        // The callback owns a copy of the case names, since the local list is gone by the time the
        // user picks. Index and name correspond by position.
        dropdown->setOnChange([link, cases](int64_t i) {
            if (i < 0 || i >= int64_t(cases.size())) return;
            if (GridCall c = link.lock()) c.grid->applyOneStep(*c.binding, FieldValue::enumCase(cases[std::size_t(i)]));
        });
        const std::weak_ptr<Dropdown> weakDropdown = dropdown;
        binding->update = [weakDropdown, cases](const FieldDescriptor& fresh) {
            auto d = weakDropdown.lock();
            if (!d || !fresh.value) return;
            if (const std::string* c = fresh.value->asEnumCase()) {
                auto it = std::find(cases.begin(), cases.end(), *c);
                if (it != cases.end()) d->select(int64_t(it - cases.begin()));
            }
        };
        return {dropdown, true};
    }
    case K::bool_: {
        const bool on = field.value && field.value->asBool() && *field.value->asBool();
        auto box = std::make_shared<Checkbox>("", on, Checkbox::Kind::checkbox, name);
        box->setOnChange([link](bool state) {
            if (GridCall c = link.lock()) c.grid->applyOneStep(*c.binding, FieldValue(state));
        });
        const std::weak_ptr<Checkbox> weakBox = box;
        binding->update = [weakBox](const FieldDescriptor& fresh) {
            auto b = weakBox.lock();
            if (!b || !fresh.value) return;
            if (const bool* v = fresh.value->asBool())
                if (*v != b->isOn()) b->setOn(*v);
        };
        return {box, false};
    }
    case K::int_:
    case K::float_: return {numberEditor(field, binding, name), true};
    case K::string: {
        const std::string* stored = field.value ? field.value->asString() : nullptr;
        const std::string text = stored ? *stored : std::string();
        if (choices) {
            // Shared by the change and update callbacks, because update may append to it later.
            // Entry i must stay the value behind dropdown option i.
            auto values = std::make_shared<ChoiceValues>();
            values->values = *choices;
            // A stored text outside the choices is appended so the dropdown can show it: choices a
            // and b with c stored give three entries with index 2 selected. It also guarantees
            // that the search for the selected index below succeeds.
            if (std::find(values->values.begin(), values->values.end(), text) == values->values.end())
                values->values.push_back(text);
            const std::weak_ptr<PropertyGrid> weakSelf = weakGrid();
            const std::string component = binding->component, path = field.path;
            // Gives the text shown for a value, falling back to the value itself when there is no
            // title callback or the grid is gone. Edits use the raw value, never this title.
            auto titleOf = [weakSelf, component, path](const std::string& value) {
                auto grid = weakSelf.lock();
                if (grid && grid->stringChoiceTitle_) return grid->stringChoiceTitle_(component, path, value);
                return value;
            };
            std::vector<std::string> options;
            for (const std::string& v : values->values) options.push_back(titleOf(v));
            const int64_t selected =
                int64_t(std::find(values->values.begin(), values->values.end(), text) - values->values.begin());
            auto dropdown = std::make_shared<Dropdown>(options, selected, name);
            const bool isOptional = field.isOptional;
            dropdown->setOnChange([link, values, isOptional](int64_t i) {
                if (i < 0 || i >= int64_t(values->values.size())) return;
                GridCall c = link.lock();
                if (!c) return;
                const std::string& v = values->values[std::size_t(i)];
                // On an optional field the empty choice writes null; on a required one it writes
                // an empty string. The update function below maps null back to the empty text.
                c.grid->applyOneStep(*c.binding, v.empty() && isOptional ? FieldValue::null() : FieldValue(v));
            });
            const std::weak_ptr<Dropdown> weakDropdown = dropdown;
            binding->update = [weakDropdown, values, titleOf, isOptional](const FieldDescriptor& fresh) {
                auto d = weakDropdown.lock();
                if (!d || !fresh.value) return;
                std::string now;
                if (const std::string* s = fresh.value->asString())
                    now = *s;
                else if (!(isOptional && fresh.value->isNull()))
                    return;
                auto it = std::find(values->values.begin(), values->values.end(), now);
                if (it == values->values.end()) {
                    // Value and title are appended together so both lists keep the same order and
                    // length. The iterator is taken again afterwards because push_back may have
                    // moved the storage.
                    values->values.push_back(now);
                    std::vector<std::string> options = d->options();
                    options.push_back(titleOf(now));
                    d->setOptions(std::move(options));
                    it = values->values.end() - 1;
                }
                d->select(int64_t(it - values->values.begin()));
            };
            return {dropdown, true};
        }
        auto editor = std::make_shared<TextEditor>(text, name);
        // The text reaches the binding when the editor commits it, as one complete edit and not
        // one per keystroke.
        editor->setOnCommit([link](const std::string& committed) {
            if (GridCall c = link.lock()) c.grid->applyOneStep(*c.binding, FieldValue(committed));
        });
        const std::weak_ptr<TextEditor> weakEditor = editor;
        binding->update = [weakEditor](const FieldDescriptor& fresh) {
            auto e = weakEditor.lock();
            if (!e || !fresh.value) return;
            if (const std::string* s = fresh.value->asString()) e->setText(*s);
        };
        return {editor, true};
    }
    case K::vec3:
    case K::vec4:
        // Vectors marked as colours get a swatch; the others fall through to the lane editor.
        if (field.hints.color) return {colorEditor(field, binding, name), true};
        [[fallthrough]];
    case K::vec2:
    case K::quat: {
        // A quaternion is edited as three Euler angles, so it has three lanes, not four.
        const int64_t count = kind == K::vec2 ? 2 : kind == K::vec4 ? 4 : 3;
        std::vector<double> values;
        if (field.value)
            if (auto numbers = components(*field.value)) values = *numbers;
        auto vector = std::make_shared<VectorField>(count, values, field.hints.range, field.hints.step.value_or(0), name);
        // Angles step by one degree and show two decimals; this replaces any step hint passed to
        // the constructor.
        if (kind == K::quat) {
            vector->setStep(1);
            vector->setPrecision(2);
        }
        vector->setOnEditBegan([link](const std::vector<double>&) {
            if (GridCall c = link.lock()) c.grid->beginEdit(*c.binding);
        });
        vector->setOnChange([link, kind](const std::vector<double>& numbers) {
            if (GridCall c = link.lock()) c.grid->changeEdit(*c.binding, vectorValue(numbers, kind));
        });
        vector->setOnEditEnded([link, kind](const std::vector<double>&, const std::vector<double>& now) {
            GridCall c = link.lock();
            if (!c) return;
            const FieldValue value = vectorValue(now, kind);
            // A value that could not be written ends the edit on what the binding holds.
            c.grid->endEdit(*c.binding, gridValueIsFinite(value) ? value : c.binding->current.value_or(value));
        });
        const std::weak_ptr<VectorField> weakVector = vector;
        binding->update = [weakVector](const FieldDescriptor& fresh) {
            auto v = weakVector.lock();
            if (!v || !fresh.value) return;
            if (auto numbers = components(*fresh.value)) v->setValues(*numbers);
        };
        return {vector, true};
    }
    // Entity references are shown as text and cannot be edited here.
    case K::entity: {
        const Entity* target = field.value ? field.value->asEntity() : nullptr;
        return placeholder(target ? entityText(*target) : "None");
    }
    default: return placeholder(gridPlaceholderText);
    }
}

} // namespace quarn
