/*
 * Defines the comparison and boolean nodes, together with `equal` and `compare`, which hold the
 * comparison rules. Both first pass their operands through `numeric`, so a bool or an empty value
 * counts as a number and a short array as a vector. `equal` then tries text, numbers and vectors
 * before general equality, while `compare` lets the left operand choose the kind of order and
 * returns nothing where there is none. The nodes read and write pins by position, so the order of
 * the pin lists is part of their logic.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Text/UTF8.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using Kind = VisualScriptValue::Kind;

VisualScriptPin logicPin(std::string name, VisualScriptType type) {
    return VisualScriptPin{.name = std::move(name), .type = type};
}

// Both values must be of the same vector kind, as `equal` ensures. Lanes are compared exactly,
// without the tolerance used for plain numbers, and a NaN lane makes the vectors differ.
bool sameLanes(const VisualScriptValue& x, const VisualScriptValue& y) {
    switch (x.kind()) {
    case Kind::vec2: {
        const vec2 p = x.asVec2(), q = y.asVec2();
        return p.x == q.x && p.y == q.y;
    }
    case Kind::vec3: {
        const vec3 p = x.asVec3(), q = y.asVec3();
        return p.x == q.x && p.y == q.y && p.z == q.z;
    }
    default: {
        const vec4 p = x.asVec4(), q = y.asVec4();
        return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
    }
    }
}

/// The right operand of an ordering against a number, as a number.
double orderingNumber(const VisualScriptValue& y) {
    switch (y.kind()) {
    case Kind::int_: return double(*y.ifInt());
    case Kind::float_: return *y.ifFloat();
    // Text that is not a number counts as 0, so 5 compares as greater than `abc`.
    case Kind::string: return parseScriptNumber(*y.ifString()).value_or(0);
    case Kind::vec2: return y.asVec2().x;
    case Kind::vec3: return y.asVec3().x;
    case Kind::vec4: return y.asVec4().x;
    // Arrays of two to four items have already become vectors in `numeric` and count by their
    // first lane. Other arrays count by length: 3 against five items compares 3 with 5.
    case Kind::array: return double(y.ifArray()->size());
    default: return 0;
    }
}

// NaN would fall through to 1, so `compare` filters it out before calling this.
template <class Number> int orderOf(Number p, Number q) { return p < q ? -1 : p == q ? 0 : 1; }

using OrderTest = bool (*)(int);

// `holds` turns an order of -1, 0 or 1 into the answer. Where no order exists the result is false
// for all four nodes, so Less and Greater or Equal can both be false for the same inputs.
VisualScriptDefinitionRef orderingNode(std::string id, std::string title, OrderTest holds) {
    return VSNode::pure(std::move(id), std::move(title), "Logic", "Compares numbers (or text alphabetically).",
                        {logicPin("a", T::any), logicPin("b", T::any)}, {logicPin("result", T::bool_)},
                        [holds](VisualScriptNodeContext& c) {
                            // Held as a value of its own, because pulling the second input may run
                            // nodes that change where the first is stored.
                            VisualScriptValue a = c.inputAt(0);
                            VisualScriptValue b = c.inputAt(1);
                            const std::optional<int> order = VisualScriptCoreNodes::compare(a, b);
                            c.setAt(0, order.has_value() && holds(*order));
                        });
}

} // namespace

// With text on one side the other side is turned into text, after `numeric` has done its work.
// Without text, true equals 1 and an empty value equals 0, since both were promoted to numbers.
bool VisualScriptCoreNodes::equal(const VisualScriptValue& a, const VisualScriptValue& b) {
    const VisualScriptValue x = numeric(a), y = numeric(b);
    const std::string* s = x.ifString();
    const std::string* t = y.ifString();
    if (s && t) return utf8::canonicallyEqual(*s, *t);
    if (s) return utf8::canonicallyEqual(*s, y.asString());
    if (t) return utf8::canonicallyEqual(x.asString(), *t);

    const Kind xk = x.kind(), yk = y.kind();
    // Kept apart from the double comparison below, under which 2^53 and 2^53 + 1 would count as
    // equal.
    if (xk == Kind::int_ && yk == Kind::int_) return *x.ifInt() == *y.ifInt();
    const bool xNumber = xk == Kind::int_ || xk == Kind::float_;
    const bool yNumber = yk == Kind::int_ || yk == Kind::float_;
    // NaN makes the difference NaN, which is below nothing.
    if (xNumber && yNumber) return std::fabs(x.asDouble() - y.asDouble()) < 1e-9;
    const bool xVector = xk == Kind::vec2 || xk == Kind::vec3 || xk == Kind::vec4;
    if (xVector && xk == yk) return sameLanes(x, y);
    // Left for what matched no rule above, such as two arrays that did not become vectors, or a
    // vector against a number.
    return a == b;
}

// The left operand decides, so the result is not symmetric: 5 against the text `10` compares as
// numbers and gives -1, while the text `10` against 5 has no order. A vector or an array on the
// left has none either.
std::optional<int> VisualScriptCoreNodes::compare(const VisualScriptValue& a, const VisualScriptValue& b) {
    const VisualScriptValue x = numeric(a), y = numeric(b);
    switch (x.kind()) {
    case Kind::int_:
        // Two integers exactly: a double holds only 53 bits.
        if (const int64_t* j = y.ifInt()) return orderOf(*x.ifInt(), *j);
        [[fallthrough]];
    case Kind::float_: {
        const double p = x.asDouble(), q = orderingNumber(y);
        // NaN has no place in an order.
        if (std::isnan(p) || std::isnan(q)) return std::nullopt;
        return orderOf(p, q);
    }
    case Kind::string: {
        const std::string* t = y.ifString();
        if (!t) return std::nullopt;
        const std::string* s = x.ifString();
        // Identical bytes need no normalising.
        if (*s == *t) return 0;
        // UTF-8 byte order is code-point order.
        const int order = utf8::nfc(*s).compare(utf8::nfc(*t));
        // `std::string::compare` promises only a sign, while callers expect exactly -1, 0 or 1.
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    default: return std::nullopt;
    }
}

// The shared lists fix the positions the closures rely on: `a` is 0 and `b` is 1, except in
// Select, where the condition is 0 and its value picks input 1 or 2. That way Select reads just
// the side it returns.
std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::logic() {
    const std::vector<VisualScriptPin> pair{logicPin("a", T::any), logicPin("b", T::any)};
    const std::vector<VisualScriptPin> flags{logicPin("a", T::bool_), logicPin("b", T::bool_)};
    const std::vector<VisualScriptPin> result{logicPin("result", T::bool_)};
    return {
        VSNode::pure("compare.equal", "Equal", "Logic", "Whether a equals b (numbers compare by value, text by content).",
                     pair, result,
                     [](VisualScriptNodeContext& c) {
                         VisualScriptValue a = c.inputAt(0);
                         VisualScriptValue b = c.inputAt(1);
                         c.setAt(0, equal(a, b));
                     }),
        VSNode::pure("compare.notEqual", "Not Equal", "Logic", "Whether a differs from b.", pair, result,
                     [](VisualScriptNodeContext& c) {
                         VisualScriptValue a = c.inputAt(0);
                         VisualScriptValue b = c.inputAt(1);
                         // The plain opposite of `equal`, so NaN is not equal to anything, itself
                         // included.
                         c.setAt(0, !equal(a, b));
                     }),
        orderingNode("compare.less", "Less", [](int order) { return order < 0; }),
        orderingNode("compare.lessOrEqual", "Less or Equal", [](int order) { return order <= 0; }),
        orderingNode("compare.greater", "Greater", [](int order) { return order > 0; }),
        orderingNode("compare.greaterOrEqual", "Greater or Equal", [](int order) { return order >= 0; }),
        // The unread side's sources never run.
        VSNode::pure("logic.and", "And", "Logic", "a and b.", flags, result,
                     [](VisualScriptNodeContext& c) {
                         if (!c.inputAt(0).asBool()) return c.setAt(0, false);
                         c.setAt(0, c.inputAt(1).asBool());
                     }),
        VSNode::pure("logic.or", "Or", "Logic", "a or b.", flags, result,
                     [](VisualScriptNodeContext& c) {
                         if (c.inputAt(0).asBool()) return c.setAt(0, true);
                         c.setAt(0, c.inputAt(1).asBool());
                     }),
        VSNode::pure("logic.xor", "Xor", "Logic", "Exactly one of a and b.", flags, result,
                     [](VisualScriptNodeContext& c) {
                         // Unlike And and Or, neither side alone can settle the result, so both
                         // are read.
                         const bool a = c.inputAt(0).asBool();
                         const bool b = c.inputAt(1).asBool();
                         c.setAt(0, a != b);
                     }),
        VSNode::pure("logic.not", "Not", "Logic", "The opposite of `value`.", {logicPin("value", T::bool_)}, result,
                     [](VisualScriptNodeContext& c) { c.setAt(0, !c.inputAt(0).asBool()); }),
        VSNode::pure("logic.select", "Select", "Logic", "`a` when `condition` is true, else `b`.",
                     {logicPin("condition", T::bool_), logicPin("a", T::any), logicPin("b", T::any)},
                     {logicPin("result", T::any)},
                     [](VisualScriptNodeContext& c) { c.setAt(0, c.inputAt(c.inputAt(0).asBool() ? 1 : 2)); }),
    };
}

} // namespace quarn
