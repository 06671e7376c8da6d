/*
 * Defines the math nodes and the value rules beneath them: `numeric` promotes an operand,
 * `arithmetic` and `unary` apply an operation to numbers or lane by lane to vectors. An operation
 * is a function on doubles, often paired with one on integers that returns nothing when it has no
 * exact int64 answer; the work is then done again in doubles. Binary nodes handle two plain
 * numbers inline and leave the rest to `binaryMathRest`, which ends in `arithmetic`, so all these
 * paths must keep the same rules. Pulling one input may recompute another's source, so values
 * already read are copied first.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptRandom.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using Kind = VisualScriptValue::Kind;

// Converts between the degrees that the nodes take or return and the radians of the standard
// functions.
constexpr double scriptPi = 3.141592653589793;

VisualScriptPin mathPin(std::string name, VisualScriptType type, std::optional<VisualScriptValue> defaultValue = {}) {
    return VisualScriptPin{.name = std::move(name), .type = type, .defaultValue = std::move(defaultValue)};
}

/// The lane count of a vector value, else 0.
int vectorWidth(const VisualScriptValue& value) {
    switch (value.kind()) {
    case Kind::vec2: return 2;
    case Kind::vec3: return 3;
    case Kind::vec4: return 4;
    default: return 0;
    }
}

/// An operand as four single-precision lanes: a vector's lanes padded with
/// zeros, anything else its number in every lane.
vec4 laneValues(const VisualScriptValue& value) {
    switch (value.kind()) {
    case Kind::vec2: {
        vec2 v = value.asVec2();
        return {v.x, v.y, 0, 0};
    }
    case Kind::vec3: {
        vec3 v = value.asVec3();
        return {v.x, v.y, v.z, 0};
    }
    case Kind::vec4: return value.asVec4();
    default: {
        const float number = value.asFloat();
        return {number, number, number, number};
    }
    }
}

// Drops the padding lanes that `laneValues` added: width 2 turns (11, 12, 10, 10) into (11, 12).
// Widths other than 2 and 3 give all four lanes, so a width of 0 must be ruled out by the caller.
VisualScriptValue ofWidth(int width, vec4 v) {
    switch (width) {
    case 2: return vec2(v.x, v.y);
    case 3: return vec3(v.x, v.y, v.z);
    default: return v;
    }
}

// Returns a view into the caller's text, which must outlive it. Spaces and tabs go, line breaks
// stay, and text made only of blanks becomes empty.
std::string_view blankTrimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The operations of the math nodes.

double addF(double a, double b) { return a + b; }
double subtractF(double a, double b) { return a - b; }
double multiplyF(double a, double b) { return a * b; }
// A zero divisor gives 0 instead of infinity or NaN, so a lane that is zero on both sides stays 0
// as well.
double divideF(double a, double b) { return b == 0 ? 0 : a / b; }
// Rounding the quotient down gives the result the sign of `b`: for -7 and 3 the floor is -3, so
// the result is -7 + 9 = 2; for 7 and -3 it is 7 - 9 = -2.
double moduloF(double a, double b) { return b == 0 ? 0 : a - b * std::floor(a / b); }
// A comparison with NaN is false, so a NaN in `b` is ignored and one in `a` is returned. `maxF`
// behaves the same way.
double minF(double a, double b) { return b < a ? b : a; }
double maxF(double a, double b) { return b >= a ? b : a; }
double powerF(double a, double b) { return std::pow(a, b); }
// `a` is the vertical part and `b` the horizontal one: 1 and 0 give 90.
double atan2F(double a, double b) { return std::atan2(a, b) * 180 / scriptPi; }

// On overflow the result is empty rather than wrapped, and the caller turns to `addF`: the largest
// int64 plus 1 becomes a float near 9.22e18. Subtraction and multiplication follow the same
// pattern.
std::optional<int64_t> addI(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
std::optional<int64_t> subtractI(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}
std::optional<int64_t> multiplyI(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}
// Answers only when the quotient is whole: 6 and 3 give the integer 2, while 7 and 2 give nothing,
// so that `divideF` returns 3.5. A zero divisor gives 0, as in `divideF`.
std::optional<int64_t> divideI(int64_t a, int64_t b) {
    if (b == 0) return 0;
    // The one quotient past the range.
    if (a == INT64_MIN && b == -1) return std::nullopt;
    if (a % b != 0) return std::nullopt;
    return a / b;
}
// Must agree with `moduloF`, so that a whole number gives the same remainder whether it is stored
// as an integer or a float.
std::optional<int64_t> moduloI(int64_t a, int64_t b) {
    // b = -1 always leaves 0, and INT64_MIN % -1 would trap.
    if (b == 0 || b == -1) return 0;
    int64_t r = a % b;
    // `%` takes the sign of `a`, so a remainder whose sign differs from that of `b` is moved by
    // one `b`: -7 % 3 is -1 and becomes 2, 7 % -3 is 1 and becomes -2.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}
// This and `maxI` have an answer for every pair; the optional is there to fit the `IntOperation`
// type.
std::optional<int64_t> minI(int64_t a, int64_t b) { return b < a ? b : a; }
std::optional<int64_t> maxI(int64_t a, int64_t b) { return b >= a ? b : a; }

double absF(double x) { return std::fabs(x); }
double negateF(double x) { return -x; }
// Negative input gives 0 instead of NaN. NaN itself is not below 0 and passes through.
double sqrtF(double x) { return x < 0 ? 0 : std::sqrt(x); }
double floorF(double x) { return std::floor(x); }
double ceilF(double x) { return std::ceil(x); }
// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundF(double x) { return std::round(x); }
double sinF(double x) { return std::sin(x * scriptPi / 180); }
double cosF(double x) { return std::cos(x * scriptPi / 180); }
double tanF(double x) { return std::tan(x * scriptPi / 180); }

// Exact on integers; the magnitude of the most negative one does not fit.
std::optional<int64_t> absI(int64_t x) {
    if (x == INT64_MIN) return std::nullopt;
    return x < 0 ? -x : x;
}
// The most negative value has no positive counterpart in int64, so the caller falls back to
// `negateF` and gets 2^63 as a double.
std::optional<int64_t> negateI(int64_t x) {
    if (x == INT64_MIN) return std::nullopt;
    return -x;
}
// Serves floor, ceiling and round, which leave an integer as it is.
std::optional<int64_t> identityI(int64_t x) { return x; }

/// A pure math node whose run is the closure itself: one call fewer than a
/// compute wrapped by `VSNode::pure`, on the hottest nodes.
VisualScriptDefinitionRef mathNode(std::string id, std::string title, std::string doc,
                                   std::vector<VisualScriptPin> inputs, VisualScriptNodeDefinition::RunFunction run) {
    // `result` is typed `any` because the operands decide whether a number or a vector comes out.
    // The run passed in has to store the output and return `stopped` itself.
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), "Math", std::move(doc)},
        VisualScriptNodeKind::pure, std::vector<VisualScriptConfigKey>{}, std::nullopt, std::move(inputs),
        std::vector<VisualScriptPin>{mathPin("result", T::any)}, std::move(run));
}

/// `VisualScriptCoreNodes::arithmetic` stored into `result`, with the
/// operations known here, so that two plain numbers, the common case, are
/// worked out inline and stored in place. Both inputs are read before the
/// result is written: either may be the result itself.
template <VisualScriptCoreNodes::FloatOperation floatOperation, VisualScriptCoreNodes::IntOperation intOperation>
void storeArithmetic(VisualScriptValue& result, const VisualScriptValue& a, const VisualScriptValue& b) {
    // Only ints and floats take the inline path. A bool or an empty value goes to `arithmetic`,
    // which promotes it first.
    const Kind ka = a.kind(), kb = b.kind();
    if ((ka == Kind::int_ || ka == Kind::float_) && (kb == Kind::int_ || kb == Kind::float_)) {
        // Power and Atan2 pass no integer operation, and for them this block is not compiled in.
        // When the operation returns nothing, control drops to the double version below.
        if constexpr (intOperation != nullptr)
            if (ka == Kind::int_ && kb == Kind::int_)
                if (std::optional<int64_t> sum = intOperation(*a.ifInt(), *b.ifInt())) {
                    result.setInt(*sum);
                    return;
                }
        // Both operands are copied into locals before `setFloat`, which may overwrite one of them.
        const double x = ka == Kind::int_ ? double(*a.ifInt()) : *a.ifFloat();
        const double y = kb == Kind::int_ ? double(*b.ifInt()) : *b.ifFloat();
        result.setFloat(floatOperation(x, y));
        return;
    }
    // `arithmetic` returns a separate value, so the operands are fully read before the assignment
    // replaces `result`.
    result = VisualScriptCoreNodes::arithmetic(a, b, floatOperation, intOperation);
}

/// A plain number read off a value, kept apart from where it is stored.
struct PlainNumber {
    bool isInt = false;
    int64_t i = 0;
    double f = 0;

    // Returns false for a value that is neither int nor float and leaves `number` as it was.
    static bool of(const VisualScriptValue& value, PlainNumber& number) {
        if (const int64_t* i = value.ifInt()) number = {true, *i, 0};
        else if (const double* f = value.ifFloat()) number = {false, 0, *f};
        else return false;
        return true;
    }
    // Integers beyond 2^53 may be rounded here, which is why integer operations are tried first.
    double asDouble() const { return isInt ? double(i) : f; }
    VisualScriptValue value() const { return isInt ? VisualScriptValue(i) : VisualScriptValue(f); }
};

/// The rest of a binary math run once the inputs are not both stored plain
/// numbers: `a` and `b` are the stored inputs already pulled (null when not
/// pulled), `x` is `a` when it was a plain number.
template <VisualScriptCoreNodes::FloatOperation floatOperation, VisualScriptCoreNodes::IntOperation intOperation>
[[gnu::noinline]] void binaryMathRest(VisualScriptNodeContext& c, const VisualScriptValue* a, const PlainNumber* x,
                                      const VisualScriptValue* b) {
    // Storage for copied operands. `first` and `second` may point into it, so it has to live until
    // the result is stored.
    VisualScriptValue keptA, keptB;
    const VisualScriptValue* first = a;
    // Rebuilds `a` from the saved number, because pulling `b` may have overwritten the stored one.
    // Without `x`, an `a` that was not pulled yet is pulled here and kept.
    if (x) first = &(keptA = x->value());
    else if (!a) first = &c.inputKept(0, keptA);
    // A wired input is copied, so that pulling `b` leaves it as read.
    else if (c.compiled().dataSource[0]) first = &(keptA = *a);
    // Pulled only if the caller has not done so, and after `a` is settled, so inputs are read in
    // the same order as on the fast path.
    const VisualScriptValue& second = b ? *b : c.inputRef(1, keptB);
    // Without a place for the result the operation is skipped, though both inputs have been pulled
    // by then.
    if (VisualScriptValue* result = c.outputAt(0)) storeArithmetic<floatOperation, intOperation>(*result, *first, second);
}

// The operations are template parameters, so every node gets a run with its own calls fixed at
// compile time. Both pins default to 0.0, a float, so an integer added to an unwired input comes
// out as a float.
template <VisualScriptCoreNodes::FloatOperation floatOperation, VisualScriptCoreNodes::IntOperation intOperation>
VisualScriptDefinitionRef binaryMath(std::string id, std::string title, std::string doc) {
    return mathNode(std::move(id), std::move(title), std::move(doc),
                    {mathPin("a", T::any, VisualScriptValue(0.0)), mathPin("b", T::any, VisualScriptValue(0.0))},
                    [](VisualScriptNodeContext& c) {
                        // By position: the pins are fixed. Two stored plain
                        // numbers, the common case, make no value on the way.
                        const VisualScriptValue* a = c.inputStored(0);
                        PlainNumber x, y;
                        // `b` has not been pulled at this point, which the null passed for it
                        // says; `binaryMathRest` then pulls it.
                        if (!a || !PlainNumber::of(*a, x)) {
                            binaryMathRest<floatOperation, intOperation>(c, a, nullptr, nullptr);
                            return VisualScriptFlow::stopped();
                        }
                        // `x` holds `a` as read: pulling `b` may compute a's source again.
                        const VisualScriptValue* b = c.inputStored(1);
                        // Here `a` was a plain number and `b` is not, as with 2 times a vector.
                        // `b` may also be null, and is then pulled in the rest.
                        if (!b || !PlainNumber::of(*b, y)) {
                            binaryMathRest<floatOperation, intOperation>(c, a, &x, b);
                            return VisualScriptFlow::stopped();
                        }
                        // Both operands are held in `x` and `y` by now, so writing the result
                        // cannot disturb them.
                        VisualScriptValue* result = c.outputAt(0);
                        if (!result) return VisualScriptFlow::stopped();
                        // The same order as in `arithmetic`: integers first, doubles when that
                        // gives no answer. 6 divided by 3 stores the integer 2, and 7 divided by 2
                        // goes on to store 3.5.
                        if constexpr (intOperation != nullptr)
                            if (x.isInt && y.isInt)
                                if (std::optional<int64_t> whole = intOperation(x.i, y.i)) {
                                    result->setInt(*whole);
                                    return VisualScriptFlow::stopped();
                                }
                        result->setFloat(floatOperation(x.asDouble(), y.asDouble()));
                        return VisualScriptFlow::stopped();
                    });
}

// `keepsInt` false makes an integer input give a float, as for the square root and the sine. With
// it true, `intOperation` supplies the exact integer answer where there is one.
VisualScriptDefinitionRef singleMath(std::string id, std::string title, VisualScriptCoreNodes::UnaryOperation operation,
                                 bool keepsInt, VisualScriptCoreNodes::UnaryIntOperation intOperation = nullptr) {
    // Has to be built before `title` is moved into the node below.
    std::string doc = title + " of `value` (per component for vectors).";
    return mathNode(std::move(id), std::move(title), std::move(doc),
                    {mathPin("value", T::any, VisualScriptValue(0.0))},
                    [operation, keepsInt, intOperation](VisualScriptNodeContext& c) {
                        // Handed to `inputRef` as storage for the input, so it is declared outside
                        // the call and lives until `unary` has returned.
                        VisualScriptValue scratch;
                        c.setAt(0, VisualScriptCoreNodes::unary(c.inputRef(0, scratch), operation, keepsInt,
                                                                intOperation));
                        return VisualScriptFlow::stopped();
                    });
}

} // namespace

// Wraps a compute that only sets outputs into a run function. The closure owns the compute and
// returns `stopped`, because a pure node has no exec output to follow.
VisualScriptDefinitionRef VSNode::pure(std::string id, std::string title, std::string category, std::string doc,
                                       std::vector<VisualScriptConfigKey> config,
                                       std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                                       Compute compute) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), std::move(category), std::move(doc)},
        VisualScriptNodeKind::pure, std::move(config), std::nullopt, std::move(inputs), std::move(outputs),
        [compute = std::move(compute)](VisualScriptNodeContext& context) {
            compute(context);
            return VisualScriptFlow::stopped();
        });
}

// Accepts a list written as comma-separated text or as a JSON array. The text ` a, ,b` gives `a`
// and `b`, since pieces are trimmed and empty ones dropped. Null or another kind of value gives an
// empty list.
std::vector<std::string> VSNode::strings(const JSONValue* value) {
    std::vector<std::string> list;
    if (!value) return list;
    if (const std::string* text = value->asString()) {
        std::string_view rest = *text;
        for (;;) {
            const std::size_t comma = rest.find(',');
            // When no comma is left, `comma` is `npos` and `substr` takes all of the remaining
            // text, so the last piece goes through the same steps before the loop breaks.
            std::string_view piece = blankTrimmed(rest.substr(0, comma));
            if (!piece.empty()) list.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            // The comma is inside `rest`, so at most the whole text is removed. After a trailing
            // comma the next pass finds an empty piece and ends.
            rest.remove_prefix(comma + 1);
        }
    } else if (const JSONArray* items = value->asArray()) {
        for (const JSONValue& item : *items) {
            // Array items keep their text untrimmed, even when it is empty. Whole numbers become
            // decimal text, so 3 gives `3`, and other kinds of item are skipped.
            if (const std::string* text = item.asString()) list.push_back(*text);
            else if (const int64_t* number = item.asInt()) list.push_back(std::to_string(*number));
        }
    }
    return list;
}

// The promotion shared by arithmetic and comparison. Text passes through unchanged and is read as
// a number later, where a number is needed.
VisualScriptValue VisualScriptCoreNodes::numeric(const VisualScriptValue& value) {
    switch (value.kind()) {
    // The result is a float, so true + 1 gives the float 2 rather than an integer.
    case Kind::bool_: return *value.ifBool() ? 1.0 : 0.0;
    case Kind::none: return 0.0;
    case Kind::array:
        switch (value.ifArray()->size()) {
        case 2: return value.asVec2();
        case 3: return value.asVec3();
        case 4: return value.asVec4();
        // Arrays of other sizes have no vector form and stay arrays.
        default: return value;
        }
    default: return value;
    }
}

// Works in order of likelihood: two plain numbers, then vectors lane by lane, then whatever is
// left read as doubles. An integer result needs two integer operands and an integer operation that
// has an answer for them.
VisualScriptValue VisualScriptCoreNodes::arithmetic(const VisualScriptValue& a, const VisualScriptValue& b,
                                                    FloatOperation floatOperation, IntOperation intOperation) {
    // Two plain numbers, the common case, go straight to the operation.
    const Kind ka = a.kind(), kb = b.kind();
    if ((ka == Kind::int_ || ka == Kind::float_) && (kb == Kind::int_ || kb == Kind::float_)) {
        if (intOperation && ka == Kind::int_ && kb == Kind::int_)
            if (std::optional<int64_t> result = intOperation(*a.ifInt(), *b.ifInt())) return *result;
        return floatOperation(a.asDouble(), b.asDouble());
    }
    // Plain numbers skip the promotion copies: the common case of a wire.
    const VisualScriptValue* x = &a;
    const VisualScriptValue* y = &b;
    VisualScriptValue promotedA, promotedB;
    if (a.kind() != Kind::int_ && a.kind() != Kind::float_) x = &(promotedA = numeric(a));
    if (b.kind() != Kind::int_ && b.kind() != Kind::float_) y = &(promotedB = numeric(b));

    // The wider operand sets the width. (1, 2) + (1, 1, 1) pads the first to (1, 2, 0) and gives
    // (2, 3, 1), while a plain number fills every lane, so (1, 2) + 10 gives (11, 12).
    const int width = std::max(vectorWidth(*x), vectorWidth(*y));
    if (width > 0) {
        const vec4 l = laneValues(*x), r = laneValues(*y);
        // All four lanes are computed in double and narrowed to float, whatever the width;
        // `ofWidth` then drops the extra ones. An operation must therefore accept zeros in the
        // padding lanes.
        const vec4 out{float(floatOperation(double(l.x), double(r.x))), float(floatOperation(double(l.y), double(r.y))),
                       float(floatOperation(double(l.z), double(r.z))), float(floatOperation(double(l.w), double(r.w)))};
        return ofWidth(width, out);
    }
    if (intOperation) {
        const int64_t* i = x->ifInt();
        const int64_t* j = y->ifInt();
        if (i && j)
            if (std::optional<int64_t> result = intOperation(*i, *j)) return *result;
    }
    // Handles operands such as text or a promoted bool, read as doubles.
    return floatOperation(x->asDouble(), y->asDouble());
}

// The result follows the promoted kind: vectors stay vectors of the same width, floats stay
// floats, and an integer stays one only if `keepsInt` is true and the answer fits.
VisualScriptValue VisualScriptCoreNodes::unary(const VisualScriptValue& value, UnaryOperation operation, bool keepsInt,
                                               UnaryIntOperation intOperation) {
    const VisualScriptValue promoted = numeric(value);
    switch (promoted.kind()) {
    case Kind::int_: {
        const int64_t i = *promoted.ifInt();
        // The square root of the integer 9 is thus the float 3.
        if (!keepsInt) return operation(double(i));
        if (intOperation) {
            if (std::optional<int64_t> result = intOperation(i)) return *result;
            // The integer answer did not fit: the absolute value of the most negative int64 comes
            // out as the float 2^63.
            return operation(double(i));
        }
        const double result = operation(double(i));
        // Goes back to an integer only if nothing is lost. `floorToInt64` alone would turn 2.5
        // into 2, so the result is compared with the original.
        if (std::optional<int64_t> whole = floorToInt64(result); whole && double(*whole) == result) return *whole;
        return result;
    }
    case Kind::vec2:
    case Kind::vec3:
    case Kind::vec4: {
        const vec4 l = laneValues(promoted);
        const vec4 out{float(operation(double(l.x))), float(operation(double(l.y))), float(operation(double(l.z))),
                       float(operation(double(l.w)))};
        // The padding lanes went through the operation too and are cut off here; the cosine of a
        // padding zero, for example, is 1.
        return ofWidth(vectorWidth(promoted), out);
    }
    // A float stays a float even when it is whole: the floor of 2.7 is the float 2.
    default: return operation(promoted.asDouble());
    }
}

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::math() {
    // Power and Atan2 have no integer version, so 2 to the power 3 gives the float 8.
    std::vector<VisualScriptDefinitionRef> list{
        binaryMath<addF, addI>("math.add", "Add", "a + b. Works on numbers and vectors."),
        binaryMath<subtractF, subtractI>("math.subtract", "Subtract", "a - b. Works on numbers and vectors."),
        binaryMath<multiplyF, multiplyI>("math.multiply", "Multiply", "a × b. Works on numbers and vectors."),
        binaryMath<divideF, divideI>("math.divide", "Divide", "a ÷ b (0 when b is 0). Works on numbers and vectors."),
        binaryMath<moduloF, moduloI>("math.modulo", "Modulo",
                                     "Remainder of a ÷ b (same sign as b). Works on numbers and vectors."),
        binaryMath<minF, minI>("math.min", "Min", "The smaller of a and b. Works on numbers and vectors."),
        binaryMath<maxF, maxI>("math.max", "Max", "The larger of a and b. Works on numbers and vectors."),
        binaryMath<powerF, nullptr>("math.power", "Power", "a to the power b. Works on numbers and vectors."),
        binaryMath<atan2F, nullptr>(
            "math.atan2", "Atan2",
            "The angle in degrees of the direction (b, a): atan2(a, b). Works on numbers and vectors."),
        singleMath("math.abs", "Absolute", absF, true, absI),
        singleMath("math.negate", "Negate", negateF, true, negateI),
        singleMath("math.sqrt", "Square Root", sqrtF, false),
        // Whole numbers stay as they are: going through a double would lose
        // digits above 2^53.
        singleMath("math.floor", "Floor", floorF, true, identityI),
        singleMath("math.ceil", "Ceiling", ceilF, true, identityI),
        singleMath("math.round", "Round", roundF, true, identityI),
        singleMath("math.sin", "Sine (degrees)", sinF, false),
        singleMath("math.cos", "Cosine (degrees)", cosF, false),
        singleMath("math.tan", "Tangent (degrees)", tanF, false),
    };
    list.push_back(VSNode::pure(
        "math.clamp", "Clamp", "Math", "`value` limited to `min`...`max` (per component for vectors).",
        {mathPin("value", T::any), mathPin("min", T::any, VisualScriptValue(0.0)), mathPin("max", T::any, VisualScriptValue(1.0))},
        {mathPin("result", T::any)}, [](VisualScriptNodeContext& c) {
            // Works on values and vectors alike by chaining two `arithmetic` calls. For value 2,
            // min 5 and max 3, the first step raises 2 to 5 and the second lowers it to 3.
            VisualScriptValue value = c.input("value");
            VisualScriptValue low = c.input("min");
            // The lower bound first, so with min above max the result is max.
            VisualScriptValue raised = arithmetic(value, low, maxF, maxI);
            VisualScriptValue high = c.input("max");
            // The result is an integer only if the value and both bounds are. The default bounds
            // are floats, so an integer with unwired bounds comes out as a float.
            c.set("result", arithmetic(raised, high, minF, minI));
        }));
    list.push_back(VSNode::pure("math.lerp", "Lerp", "Math", "a + (b - a) × t (vectors too).",
                                {mathPin("a", T::any), mathPin("b", T::any, VisualScriptValue(1.0)),
                                 mathPin("t", T::float_, VisualScriptValue(0.5))},
                                {mathPin("result", T::any)}, [](VisualScriptNodeContext& c) {
                                    VisualScriptValue a = c.input("a");
                                    VisualScriptValue b = c.input("b");
                                    const double t = c.doubleInput("t");
                                    // No integer operation is passed in these three steps, so the
                                    // work is done in doubles. With 0, 10 and 0.5 the difference
                                    // is 10, the scaled part 5 and the result 5.
                                    VisualScriptValue d = arithmetic(b, a, subtractF);
                                    // `t` is a single number that applies to every lane of a
                                    // vector. It is not limited to 0...1: from 0 to 10, a `t` of 2
                                    // gives 20.
                                    VisualScriptValue e = arithmetic(d, VisualScriptValue(t), multiplyF);
                                    c.set("result", arithmetic(a, e, addF));
                                }));
    list.push_back(VSNode::pure("math.randomFloat", "Random Float", "Math",
                                "A random number in `min`...`max`, new each time it is read.",
                                {mathPin("min", T::float_), mathPin("max", T::float_, VisualScriptValue(1.0))},
                                {mathPin("value", T::float_)}, [](VisualScriptNodeContext& c) {
                                    const double low = c.doubleInput("min");
                                    const double high = c.doubleInput("max");
                                    c.set("value", ScriptRandom::closed(low, high));
                                }));
    list.push_back(VSNode::pure("math.randomInt", "Random Integer", "Math",
                                "A random whole number in `min`...`max` (inclusive).",
                                {mathPin("min", T::int_), mathPin("max", T::int_, VisualScriptValue(10))},
                                {mathPin("value", T::int_)}, [](VisualScriptNodeContext& c) {
                                    const int64_t low = c.intInput("min");
                                    const int64_t high = c.intInput("max");
                                    c.set("value", ScriptRandom::range(low, high));
                                }));
    list.push_back(VSNode::pure("math.randomBool", "Random Bool", "Math", "True with probability `chance` (0...1).",
                                {mathPin("chance", T::float_, VisualScriptValue(0.5))}, {mathPin("value", T::bool_)},
                                [](VisualScriptNodeContext& c) {
                                    const double draw = ScriptRandom::unit();
                                    // The comparison is strict, so a chance of 0 is false even for
                                    // a draw of exactly 0, and a NaN chance is false too.
                                    c.set("value", draw < c.doubleInput("chance"));
                                }));
    return list;
}

} // namespace quarn
