/*
 * Sets the property grid against a real world, so that tests can edit through the controls and
 * check the result in the controls, the component and the reports. GridRig registers the
 * components, puts a grid into the context, lets GridOwner subscribe and spawns a bare entity; a
 * test then adds components and calls show(). An edit goes from a control through the grid into
 * the world, where the component's own decode rebuilds it, and its reports reach GridOwner::take.
 * Undo writes to the world directly, so the controls follow only after refresh().
 */
#pragma once
// Components for the property-grid tests, registered through the component
// registry, a real world holding them, a headless context with the grid laid
// out in it, and an owner with a small undo stack that merges the reports of
// one edit by their old value and writes the world back on undo.
#include "../Controls/ControlRig.h"

#include "EngineCore/Math/Math+Coding.h"
#include "EngineScene/Reflection/Reflection.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineUI/PropertyGrid/PropertyGrid.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarn {

enum class GridGait { walk, run, fly };
template <> struct EnumText<GridGait> {
    // The order counts: the edit tests choose cases by index, where 0 is walk and 2 is fly.
    static constexpr std::array<GridGait, 3> allCases{GridGait::walk, GridGait::run, GridGait::fly};
    // Whatever is neither walk nor run comes out as "fly", so a new case needs its own branch here
    // as well as in fromName.
    static std::string_view name(GridGait g) { return g == GridGait::walk ? "walk" : g == GridGait::run ? "run" : "fly"; }
    static std::optional<GridGait> fromName(std::string_view t) {
        if (t == "walk") return GridGait::walk;
        if (t == "run") return GridGait::run;
        if (t == "fly") return GridGait::fly;
        return std::nullopt;
    }
};

namespace grid_test {

struct GridInner {
    float gain = 1;
    float bias = 0;
    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(gain, "gain");
        c.encode(bias, "bias");
    }
    static GridInner decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        // Fills the aggregate by position, so the values must be read in the order the fields are
        // declared.
        return {c.decode<float>("gain"), c.decode<float>("bias")};
    }
    bool operator==(const GridInner&) const = default;
};

/// Every field kind the grid has an editor for, with hints.
struct GridProbe {
    static constexpr std::string_view componentName = "GridProbe";
    // Keyed by the names passed to encode, not by what is shown: label is displayed as "Caption",
    // yet tests still find its editor as GridProbe.label.
    static FieldHintTable fieldHints() {
        return {{"count", FieldHints{.range = {{0, 10}}, .step = 1}},
                {"speed", FieldHints{.range = {{0, 5}}, .tooltip = "Metres per second"}},
                {"tint", FieldHints{.color = true, .srgb = true}},
                {"glow", FieldHints{.color = true}},
                {"secret", FieldHints{.hidden = true}},
                {"serial", FieldHints{.readOnly = true}},
                {"inner", FieldHints{.tooltip = "Inner parts"}},
                {"label", FieldHints{.displayName = "Caption"}}};
    }

    GridGait gait = GridGait::walk;
    bool enabled = false;
    int32_t count = 1;
    float speed = 2;
    // Starts null while boost below starts with a value, so both states of an optional are
    // covered.
    std::optional<std::string> skin;
    std::string label = "probe";
    vec3 tint{0.5f, 0.25f, 1};
    // The alpha is neither 1 nor the 0.5 that the colour test picks, so an edit that replaced it
    // would show.
    vec4 glow{0.2f, 0.4f, 0.6f, 0.75f};
    vec2 offset{1, 2};
    Quat turn = Quat::identity;
    Entity target = Entity::invalid;
    std::optional<float> boost = 1.0f;
    GridInner inner;
    std::vector<vec3> waypoints = std::vector<vec3>(100);
    float secret = 7;
    int32_t serial = 42;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(gait, "gait");
        c.encode(enabled, "enabled");
        c.encode(count, "count");
        c.encode(speed, "speed");
        c.encodeIfPresent(skin, "skin");
        c.encode(label, "label");
        c.encode(tint, "tint");
        c.encode(glow, "glow");
        c.encode(offset, "offset");
        c.encode(turn, "turn");
        c.encode(target, "target");
        c.encodeIfPresent(boost, "boost");
        c.encode(inner, "inner");
        c.encode(waypoints, "waypoints");
        c.encode(secret, "secret");
        c.encode(serial, "serial");
    }
    static GridProbe decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        // Starts from the defaults and replaces all of them. A field left out here would fall back
        // to its default on decoding, even when the write was meant for another field.
        GridProbe p;
        p.gait = c.decode<GridGait>("gait");
        p.enabled = c.decode<bool>("enabled");
        p.count = c.decode<int32_t>("count");
        p.speed = c.decode<float>("speed");
        p.skin = c.decodeIfPresent<std::string>("skin");
        p.label = c.decode<std::string>("label");
        p.tint = c.decode<vec3>("tint");
        p.glow = c.decode<vec4>("glow");
        p.offset = c.decode<vec2>("offset");
        p.turn = c.decode<Quat>("turn");
        p.target = c.decode<Entity>("target");
        p.boost = c.decodeIfPresent<float>("boost");
        p.inner = c.decode<GridInner>("inner");
        p.waypoints = c.decode<std::vector<vec3>>("waypoints");
        p.secret = c.decode<float>("secret");
        p.serial = c.decode<int32_t>("serial");
        return p;
    }
};

/// Kept only while running: not serialized.
struct GridDerived {
    static constexpr std::string_view componentName = "GridDerived";
    static constexpr bool isSerialized = false;
    float heat = 3;
    void encode(Encoder& encoder) const { encoder.container().encode(heat, "heat"); }
    static GridDerived decode(Decoder& decoder) { return {decoder.container().decode<float>("heat")}; }
};

/// Refuses every write: its decoding always throws.
struct GridStubborn {
    static constexpr std::string_view componentName = "GridStubborn";
    bool locked = false;
    void encode(Encoder& encoder) const { encoder.container().encode(locked, "locked"); }
    // The exception derives from std::exception, so GridOwner can turn it into text. Only decoding
    // fails: a test can still add a ready-made value to the world and get an editor for it.
    static GridStubborn decode(Decoder&) { throw std::runtime_error("stubborn"); }
};

/// A bad-hint component: NaN, infinite and inverted ranges, negative steps.
struct GridOdd {
    static constexpr std::string_view componentName = "GridOdd";
    static FieldHintTable fieldHints() {
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        // The fields themselves start with ordinary finite values, so a NaN or infinity after an
        // edit can only have come in through these hints.
        return {{"a", FieldHints{.range = {{nan, 1}}, .step = -1}},
                {"b", FieldHints{.range = {{-inf, inf}}, .step = nan}},
                {"c", FieldHints{.range = {{5, 1}}, .step = -0.5}},
                {"d", FieldHints{.range = {{nan, nan}}}}};
    }
    float a = 0.5f;
    int32_t b = 3;
    float c = 2;
    vec3 d{1, 1, 1};
    void encode(Encoder& encoder) const {
        // Named k because a local c would hide the field c, and the container would be passed to
        // encode in its place.
        KeyedEncodingContainer k = encoder.container();
        k.encode(a, "a");
        k.encode(b, "b");
        k.encode(c, "c");
        k.encode(d, "d");
    }
    static GridOdd decode(Decoder& decoder) {
        KeyedDecodingContainer k = decoder.container();
        return {k.decode<float>("a"), k.decode<int32_t>("b"), k.decode<float>("c"), k.decode<vec3>("d")};
    }
};

// Runs for each GridRig, so a process with several tests registers the same types repeatedly.
inline void registerGridComponents() {
    ComponentRegistry::registerTypes<Transform, Name, GridProbe, GridDerived, GridStubborn, GridOdd>();
}

/// The reports of one grid as text lines, and an undo stack that merges the
/// reports of one edit by their old value.
struct GridOwner {
    // One undoable edit: oldValue is the value from before it and stays fixed, while newValue
    // moves along with each merged report.
    struct Step {
        Entity entity;
        std::string component, path;
        FieldValue oldValue, newValue;
    };
    std::vector<PropertyEdit> edits;
    std::vector<Step> undo;
    std::vector<std::string> errors;
    // Not owned. Null until watch() has run, which undoLast() relies on.
    World* world = nullptr;

    // Both callbacks hold this, so the owner must stay at its address while the grid can report.
    // Each callback is a single slot: a test that assigns its own replaces the recording done
    // here.
    void watch(PropertyGrid& grid) {
        world = &grid.world();
        grid.onFieldEdit = [this](const PropertyEdit& edit) { take(edit); };
        grid.onEditError = [this](const PropertyEdit& edit, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                errors.push_back(edit.path + ": " + e.what());
            }
        };
    }
    void take(const PropertyEdit& edit) {
        edits.push_back(edit);
        if (edit.phase == PropertyEditPhase::began) return;
        // Only the newest step can take a merge. A drag reported as 1 to 2, 1 to 3 and ended at 3
        // pushes {1, 2}, then turns it into {1, 3}, so a single undo returns to 1. The next edit
        // starts from 3, differs in its old value and gets a step of its own.
        if (!undo.empty()) {
            Step& last = undo.back();
            if (last.entity == edit.entity && last.component == edit.componentName && last.path == edit.path &&
                last.oldValue == edit.oldValue) {
                last.newValue = edit.newValue;
                return;
            }
        }
        undo.push_back({edit.entity, edit.componentName, edit.path, edit.oldValue, edit.newValue});
    }
    // Needs at least one step, as back() on an empty vector is undefined. The step is copied
    // because pop_back() destroys the original.
    void undoLast() {
        Step step = undo.back();
        undo.pop_back();
        world->setField(step.path, step.component, step.entity, step.oldValue);
    }
    /// "began old new" with the values in a short text form.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const PropertyEdit& e : edits) {
            const char* phase = e.phase == PropertyEditPhase::began     ? "began"
                                : e.phase == PropertyEditPhase::changed ? "changed"
                                                                        : "ended";
            out.push_back(std::string(phase) + " " + e.path + " " + text(e.oldValue) + " " + text(e.newValue));
        }
        return out;
    }
    // Quotes mark strings and a leading dot marks enumeration cases, so "walk" and .walk stay
    // distinct in expected lines. Kinds without a branch become "?".
    static std::string text(const FieldValue& v) {
        // %g prints at most 13 characters per number, so four of them with brackets and separators
        // take 60 and fit.
        char buffer[96];
        if (const bool* b = v.asBool()) return *b ? "true" : "false";
        if (const int64_t* i = v.asInt()) return std::to_string(*i);
        if (const double* d = v.asFloat()) {
            std::snprintf(buffer, sizeof buffer, "%g", *d);
            return buffer;
        }
        if (const std::string* s = v.asString()) return "\"" + *s + "\"";
        if (const std::string* c = v.asEnumCase()) return "." + *c;
        if (v.isNull()) return "null";
        if (const vec2* p = v.asVec2()) {
            std::snprintf(buffer, sizeof buffer, "(%g, %g)", p->x, p->y);
            return buffer;
        }
        if (const vec3* p = v.asVec3()) {
            std::snprintf(buffer, sizeof buffer, "(%g, %g, %g)", p->x, p->y, p->z);
            return buffer;
        }
        if (const vec4* p = v.asVec4()) {
            std::snprintf(buffer, sizeof buffer, "(%g, %g, %g, %g)", p->x, p->y, p->z, p->w);
            return buffer;
        }
        return "?";
    }
};

/// A world with one inspected entity, a grid filling a headless context,
/// and the owner watching it.
struct GridRig {
    GridRig() {
        registerGridComponents();
        grid = std::make_shared<PropertyGrid>(world, "inspector");
        rig.context->root()->addChild(grid);
        owner.watch(*grid);
        // Has no components yet: tests add them before show(), or add them later and call
        // refresh().
        entity = world.spawn();
    }
    /// Lays the grid out across the viewport.
    void layout() {
        // The same size as the context's viewport below, so the centres that click() aims at lie
        // within it.
        grid->layout({0, 0, 600, 4000});
    }
    void show() {
        grid->setEntity(entity);
        layout();
    }
    // Null both when no widget has the name and when it is of another type, which lets tests check
    // what kind of editor a field got.
    template <class W = Widget> std::shared_ptr<W> find(const std::string& name) {
        return std::dynamic_pointer_cast<W>(grid->descendant(name));
    }
    // Returns a copy, so changes to it must go back through world.add(). The entity must be alive
    // and hold a T.
    template <class T> T component() { return *world.get<T>(entity); }
    // The move comes first because the button calls carry no position. The frame must be up to
    // date, so lay out before clicking; dx shifts the point from the widget's centre.
    void click(const std::shared_ptr<Widget>& widget, float dx = 0) {
        const UIRect f = widget->frame();
        rig.context->pointerMoved({f.x + f.width / 2 + dx, f.y + f.height / 2});
        rig.context->pointerButton(MouseButton::left, true);
        rig.context->pointerButton(MouseButton::left, false);
    }

    test::ControlRig rig{UITheme::dark(), {600, 4000}};
    World world;
    std::shared_ptr<PropertyGrid> grid;
    GridOwner owner;
    Entity entity;
};

} // namespace grid_test
} // namespace quarn
