/*
 * Checks playtest assertions against a world and words the results. `evaluate` picks the subject,
 * which is a count, an entity, a script variable, a component or a world placement, and turns what
 * it examines into JSON. `lookup` then follows a dotted field path into that JSON where one is
 * given, and `compare` tests the value against the expectations, gathering the failures into one
 * message. Absent things never reach `compare`: they are settled in `evaluate`, where `exists`
 * decides whether absence passes. `describe` works from the assertion alone and needs no world.
 */
#include "Engine/Playtest/PlaytestDriver.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/EntityID.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace playtesteval {

/// The parts of `text` between separators, empty ones dropped.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The parts are views into `text`, so they are valid only as long as the caller's characters
    // are. For example, `a..b` split at dots gives `a` and `b`.
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        // After the last part `end` equals the size, so this steps one past it and ends the loop.
        start = end + 1;
    }
    return parts;
}

std::optional<uint32_t> readUnsigned32(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: `12a` stops early and 4294967296 is out of range, and both
    // give nothing. A sign is refused too, as `from_chars` takes none for unsigned types.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// An array position: a decimal integer with an optional sign, or one of
/// the letters naming positions 0 to 3.
std::optional<int64_t> arrayIndex(std::string_view part) {
    // A single digit falls through the switch and is parsed below like any longer number.
    if (part.size() == 1) {
        switch (part[0]) {
        case 'x': case 'r': return 0;
        case 'y': case 'g': return 1;
        case 'z': case 'b': return 2;
        case 'w': case 'a': return 3;
        default: break;
        }
    }
    bool negative = false;
    if (!part.empty() && (part[0] == '+' || part[0] == '-')) {
        negative = part[0] == '-';
        part.remove_prefix(1);
    }
    // `from_chars` accepts a minus sign itself, so without this check `+-1` would pass as a number
    // with two signs.
    if (part.empty() || part[0] == '+' || part[0] == '-') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    // The digits were parsed without a sign, so `value` is not negative and negating it can't
    // overflow. Negative positions are returned as such, and `lookup` turns them down.
    return negative ? -value : value;
}

/// The shortest text that reads back as the same double, keeping ".0" on
/// whole values; whole values below 1e15 in plain digits (100000.0, never
/// the shorter 1e+05).
std::string floatText(double value) {
    // The bound keeps the cast to `int64_t` well within range. The integer has no negative zero,
    // so the sign is put back by hand and -0.0 prints as `-0.0`.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return (std::signbit(value) && value == 0 ? "-" : "") + std::to_string(int64_t(value)) + ".0";
    char buffer[40];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // Whole values from 1e15 on may come out as bare digits, as 1234567890123456 does, and get
    // their `.0` here. Text holding a point, an exponent, `inf` or `nan` contains other characters
    // and stays unchanged.
    if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
    return text;
}

bool isNumber(const JSON& value) { return value.kind() == JSON::Kind::integer || value.kind() == JSON::Kind::real; }

std::string joinedNumbers(const std::vector<double>& values) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += PlaytestDriver::number(values[i]);
    }
    return out;
}

// Returns null for an entity without a `Name`. The pointer refers to the component's own string,
// so use it before the world changes.
const std::string* nameOf(Entity entity, const World& world) {
    const Name* name = world.find<Name>(entity);
    return name ? &name->value : nullptr;
}

bool hasComponent(const World& world, std::string_view name, Entity entity) {
    for (const ComponentType* type : world.registeredComponentTypes())
        if (type->name == name) {
            // A registered type may have no store in this world, which counts as no entity having
            // the component.
            const AnyComponentStore* store = world.existingStore(*type);
            return store && store->contains(entity);
        }
    return false;
}

} // namespace playtesteval

std::string PlaytestDriver::number(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(int64_t(value));
    return playtesteval::floatText(value);
}

JSON PlaytestDriver::vector(std::span<const float> values) {
    JSON::Array array;
    array.reserve(values.size());
    for (float v : values) array.emplace_back(double(v));
    return JSON(std::move(array));
}

// Tries the readings of `text` from the most exact to the loosest: an entity ID, an index and
// generation such as `12v3`, a path of names, then a name anywhere in the tree. A reading that
// finds nothing falls through to the next, so an entity actually named `12v3` can still be found
// by name.
std::optional<Entity> PlaytestDriver::findEntity(std::string_view text, const World& world) {
    using namespace playtesteval;
    if (std::optional<EntityID> id = EntityID::parse(text))
        if (std::optional<Entity> e = world.entity(*id)) return e;

    std::vector<std::string_view> slot = split(text, 'v');
    if (slot.size() == 2) {
        std::optional<uint32_t> index = readUnsigned32(slot[0]), generation = readUnsigned32(slot[1]);
        // The liveness test keeps a handle whose generation is out of date from being returned.
        if (index && generation && world.isAlive(Entity(*index, *generation))) return Entity(*index, *generation);
    }

    if (text.find('/') != std::string_view::npos) {
        // Empty parts are dropped, so `/A/B` means the same as `A/B`.
        std::vector<std::string_view> names = split(text, '/');
        std::vector<Entity> level = world.roots();
        std::optional<Entity> found;
        for (std::string_view part : names) {
            found.reset();
            for (Entity e : level) {
                const std::string* name = nameOf(e, world);
                if (name && *name == part) {
                    // The first match at a level is final. If two roots are named `A` and only the
                    // second has a child `B`, the path `A/B` fails here and the search goes on
                    // with the whole text as a name.
                    found = e;
                    break;
                }
            }
            if (!found) break;
            level = world.children(*found);
        }
        if (found) return found;
    }

    // Depth first from the roots, each entity before its children.
    std::string lowered = utf8::lowercased(text);
    std::optional<Entity> ignoringCase;
    std::vector<Entity> stack = world.roots();
    // The stack is popped from its back, so roots are reversed here and children pushed in reverse
    // below to visit both in their own order.
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        Entity e = stack.back();
        stack.pop_back();
        if (const std::string* name = nameOf(e, world)) {
            // An exact name wins at once, even when a match that ignores case came earlier.
            // Searching for `Player` where `player` is visited first remembers `player` but
            // returns `Player` once it is reached.
            if (*name == text) return e;
            if (!ignoringCase && utf8::lowercased(*name) == lowered) ignoringCase = e;
        }
        const std::vector<Entity>& children = world.children(e);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return ignoringCase;
}

// Arrays take positions and objects take keys, so `position.y` finds the member `position` and, if
// that is an array, its element 1. An empty path yields the whole value; a step into a plain value
// or past the end yields nothing.
std::optional<JSON> PlaytestDriver::lookup(std::string_view path, const JSON& value) {
    const JSON* current = &value;
    for (std::string_view part : playtesteval::split(path, '.')) {
        if (const JSON::Array* array = current->arrayValue()) {
            std::optional<int64_t> index = playtesteval::arrayIndex(part);
            // The sign is tested before the cast to `size_t`, which would turn -1 into a huge
            // position.
            if (!index || *index < 0 || *index >= int64_t(array->size())) return std::nullopt;
            current = &(*array)[size_t(*index)];
        } else if (current->isObject()) {
            current = current->find(part);
            if (!current) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return *current;
}

// The tolerance applies to each number on its own, at any depth, and the bound is inclusive. With
// 0.0001, 1 equals 1.00005 whether it is stored as an integer or a real.
bool PlaytestDriver::equal(const JSON& actual, const JSON& expected, double tolerance) {
    using playtesteval::isNumber;
    if (isNumber(actual) && isNumber(expected))
        return std::fabs(*actual.doubleValue() - *expected.doubleValue()) <= tolerance;
    if (actual.isArray() && expected.isArray()) {
        const JSON::Array &a = *actual.arrayValue(), &b = *expected.arrayValue();
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!equal(a[i], b[i], tolerance)) return false;
        return true;
    }
    if (actual.isObject() && expected.isObject()) {
        const JSON::Object &a = *actual.objectValue(), &b = *expected.objectValue();
        if (a.size() != b.size()) return false;
        // Both objects are walked in step, which relies on their members being held in the same
        // key order. Equal sizes, checked above, keep `j` from running past its end.
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i->first != j->first || !equal(i->second, j->second, tolerance)) return false;
        return true;
    }
    // Strings, booleans, nulls and values of different kinds have no tolerance and must match
    // exactly.
    return actual == expected;
}

// Expects a value that was found. Each expectation is tested independently, so one message can
// report several failures; with no expectations set, the outcome passes.
PlaytestOutcome PlaytestDriver::compare(const JSON& actual, const PlaytestAssertion& a, const std::string& what) {
    using namespace playtesteval;
    std::vector<std::string> failures;
    // True only when `exists` was set to false; an unset optional doesn't equal false. The subject
    // is known to be there, so that expectation has failed.
    if (a.exists == false) failures.push_back(what + " exists");
    if (a.equals && !equal(actual, *a.equals, a.tolerance.value_or(0.0001)))
        failures.push_back(what + " is " + actual.text() + ", expected " + a.equals->text());
    if (a.min || a.max) {
        if (!isNumber(actual)) {
            failures.push_back(what + " is " + actual.text() + ", not a number");
        } else {
            double x = *actual.doubleValue();
            // Written so that a bound that is not a number fails too.
            if (a.min && !(x >= *a.min)) failures.push_back(what + " is " + floatText(x) + ", below " + number(*a.min));
            if (a.max && !(x <= *a.max)) failures.push_back(what + " is " + floatText(x) + ", above " + number(*a.max));
        }
    }
    if (a.near) {
        std::vector<double> numbers;
        if (const JSON::Array* array = actual.arrayValue()) {
            // Elements that are not numbers are skipped and only the rest are counted, so `["a",
            // 1, 2]` can match a `near` of two numbers.
            for (const JSON& element : *array)
                if (isNumber(element)) numbers.push_back(*element.doubleValue());
        } else if (isNumber(actual)) {
            numbers.push_back(*actual.doubleValue());
        }
        // A plain number counts as a list of one and matches a `near` of one number. Other
        // differences in count are reported below rather than compared.
        if (numbers.size() == a.near->size()) {
            double sum = 0;
            for (size_t i = 0; i < numbers.size(); ++i) sum += (numbers[i] - (*a.near)[i]) * (numbers[i] - (*a.near)[i]);
            // The tolerance bounds the straight-line distance, not each element: offsets of 0.003
            // and 0.004 make 0.005, within the default 0.01. That default is looser than the
            // 0.0001 used for `equals`.
            double distance = std::sqrt(sum), tolerance = a.tolerance.value_or(0.01);
            // Negated so that a NaN distance, for which every ordering test is false, fails
            // instead of passing.
            if (!(distance <= tolerance)) {
                char text[64];
                std::snprintf(text, sizeof text, "%.4g", distance);
                failures.push_back(what + " is " + actual.text() + ", " + text + " from [" + joinedNumbers(*a.near) +
                                   "] (tolerance " + number(tolerance) + ")");
            }
        } else {
            failures.push_back(what + " is " + actual.text() + ", not " +
                               (a.near->size() == 1 ? std::string("a number")
                                                    : std::to_string(a.near->size()) + " numbers"));
        }
    }
    if (failures.empty()) return {true, what + " is " + actual.text(), actual};
    std::string message;
    for (size_t i = 0; i < failures.size(); ++i) message += (i ? "; " : "") + failures[i];
    return {false, std::move(message), actual};
}

PlaytestOutcome PlaytestDriver::evaluate(const PlaytestAssertion& a, const World& world) {
    using namespace playtesteval;
    // A count takes precedence: when it is present, the entity, component, field and variable of
    // the assertion itself are not looked at.
    if (a.count) {
        int64_t count = 0;
        for (Entity e : world.entities()) {
            if (a.count->name) {
                // Names must match exactly here, case included, unlike in `findEntity`. With both
                // a name and a component given an entity must satisfy both, and with neither all
                // entities are counted.
                const std::string* name = nameOf(e, world);
                if (!name || *name != *a.count->name) continue;
            }
            if (a.count->component && !hasComponent(world, *a.count->component, e)) continue;
            ++count;
        }
        return compare(JSON(count), a, "count");
    }
    if (!a.entity) return {false, "give `entity` or `count`", std::nullopt};

    const std::string& text = *a.entity;
    std::optional<Entity> entity = findEntity(text, world);
    bool asked = a.component || a.field || a.variable;
    // A missing entity passes only if the assertion expects it not to exist and asks for nothing
    // on it. With a component, field or variable named, it fails even when `exists` is false.
    if (!entity) return {!asked && a.exists == false, "no entity '" + text + "'", std::nullopt};
    if (!asked) return {a.exists.value_or(true), "'" + text + "' exists", std::nullopt};

    // Settles an absent variable, component or field. An unset `exists` counts as true, so absence
    // fails unless the assertion expects it, and then the other expectations are not tested.
    auto missing = [&](const std::string& what) -> PlaytestOutcome {
        if (a.exists.value_or(true)) return {false, "'" + text + "' has no " + what, std::nullopt};
        return {true, "no " + what, std::nullopt};
    };

    // A variable is examined before any component or field, and those play no part once it is set.
    if (a.variable) {
        std::string what = "variable " + *a.variable;
        std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(world);
        // Without a script runtime for this world, the variable is treated as absent.
        std::optional<VisualScriptValue> value = runtime ? runtime->variable(*a.variable, *entity) : std::nullopt;
        if (!value) return missing(what);
        JSON json;
        try {
            json = jsonEncoding(value->json());
        } catch (const std::exception&) {
            // A value that can't be encoded as JSON counts as absent, whereas a component in that
            // state is examined as null.
            return missing(what);
        }
        return compare(json, a, what);
    }

    if (a.component) {
        std::optional<AnyComponent> component = world.component(*a.component, *entity);
        if (!component) return missing(*a.component);
        JSON json;
        try {
            json = jsonEncoding(*component);
        } catch (const std::exception&) {
            json = JSON(); // a component JSON cannot hold is examined as null
        }
        if (!a.field) return compare(json, a, *a.component);
        std::string what = *a.component + "." + *a.field;
        // If the component became null above, a non-empty field path finds nothing in it and is
        // reported as missing.
        std::optional<JSON> value = lookup(*a.field, json);
        if (!value) return missing(what);
        return compare(*value, a, what);
    }

    // Only a field can remain here: something was asked, and it was neither a variable nor a
    // component. That makes the dereferences of `a.field` below valid. The placement comes from
    // the world matrix, so it is in world space rather than relative to a parent.
    Transform place(world.worldMatrix(*entity));
    const float position[] = {place.position.x, place.position.y, place.position.z};
    const float rotation[] = {place.rotation.vector.x, place.rotation.vector.y, place.rotation.vector.z,
                              place.rotation.vector.w};
    const float scale[] = {place.scale.x, place.scale.y, place.scale.z};
    // The parts are stored as arrays, so `lookup` accepts letters as well as numbers: `rotation.w`
    // and `rotation.3` both give the fourth element.
    JSON placement = JSON::object({{"position", vector(position)}, {"rotation", vector(rotation)}, {"scale", vector(scale)}});
    std::string what = "world " + *a.field;
    std::optional<JSON> value = lookup(*a.field, placement);
    if (!value) return missing(what);
    return compare(*value, a, what);
}

// Builds a label such as `'Door' world position.y >= 2, <= 5`. As in `evaluate`, a count takes the
// place of the entity.
std::string PlaytestDriver::describe(const PlaytestAssertion& a) {
    std::string subject;
    if (a.count) {
        subject = "count of ";
        const PlaytestCountQuery& q = *a.count;
        if (q.name && q.component) subject += "'" + *q.name + "' with " + *q.component;
        else if (q.name) subject += "'" + *q.name + "'";
        else if (q.component) subject += *q.component;
        else subject += "entities";
    } else {
        subject = a.entity ? "'" + *a.entity + "'" : "?";
        if (a.variable) subject += " variable " + *a.variable;
        if (a.component) subject += " " + *a.component;
        // A field follows its component after a dot, and without a component it is labelled as
        // part of the world placement.
        if (a.field) subject += (a.component ? "." : " world ") + *a.field;
    }
    std::vector<std::string> expectations;
    if (a.exists) expectations.push_back(*a.exists ? "exists" : "doesn't exist");
    if (a.equals) expectations.push_back("== " + a.equals->text());
    if (a.min) expectations.push_back(">= " + number(*a.min));
    if (a.max) expectations.push_back("<= " + number(*a.max));
    if (a.near)
        expectations.push_back("near [" + playtesteval::joinedNumbers(*a.near) + "] \u00b1 " +
                               number(a.tolerance.value_or(0.01)));
    // With nothing expected, the label states what `evaluate` assumes when `exists` is unset.
    if (expectations.empty()) return subject + " exists";
    std::string label = subject;
    // A space sets the first expectation off from the subject, and commas separate the rest.
    for (size_t i = 0; i < expectations.size(); ++i) label += (i ? ", " : " ") + expectations[i];
    return label;
}

} // namespace quarn
