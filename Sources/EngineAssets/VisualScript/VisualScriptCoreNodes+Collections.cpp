/*
 * Defines the array, map and variable nodes: their pins, config keys and run functions. Inputs are
 * read by position, except in array.make, which finds its pins by name, so reordering a pin list
 * means changing the indices in that node's run function too. The array and map nodes leave their
 * input as it was: a changed collection goes out as a new value, and a graph has to store it in a
 * variable to keep it. The variable nodes take their pin types from the graph's declarations, and
 * a check function reports names that are not declared. array.length and var.get also set a
 * flatRun beside their closure.
 */
#include "EngineAssets/VisualScript/VisualScriptCoreNodes.h"

#include "EngineAssets/VisualScript/VisualScriptFlatRuns.h"
#include "EngineAssets/VisualScript/VisualScriptRandom.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineCore/Math/FloatToInteger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace quarn {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;

// Keeps a config value from growing the node without limit: a count of 100 gives 32 inputs, item0
// to item31.
constexpr int64_t maxArrayMakeCount = 32;

VisualScriptPin collectionPin(std::string name, VisualScriptType type) { return VisualScriptPin{.name = std::move(name), .type = type}; }

// A value that isn't a map reads as an empty map instead of failing. map.get then answers found =
// false, and map.set starts a new map with one entry.
VisualScriptMap mapOf(const VisualScriptValue& value) {
    if (const VisualScriptMap* map = value.ifMap()) return *map;
    return {};
}

/// The position an index names in a list of the count, or none; negative
/// indices count from the end when `fromEnd`.
std::optional<std::size_t> itemPosition(int64_t index, std::size_t count, bool fromEnd) {
    // With 5 items, -1 becomes 4 and names the last one, while -6 becomes -1 and is turned away by
    // the next test.
    if (index < 0 && fromEnd) index += int64_t(count);
    // An index equal to the count is already outside: of 3 items the last position is 2, and an
    // empty list has no position at all. The negative test goes first, so the cast to unsigned
    // sees no negative number.
    if (index < 0 || uint64_t(index) >= count) return std::nullopt;
    return std::size_t(index);
}

/// "array.make"'s item count: 3 unless a number, held to 0...32.
int64_t arrayMakeCount(const JSONValue* value) { return VSNode::count(value, 3, 0, maxArrayMakeCount); }

// Null means the key is not set. The pointer goes into the node's own config, so it must not be
// kept past a change to that config.
const JSONValue* collectionConfig(const VisualScriptNode& node, std::string_view key) {
    auto found = node.config.find(key);
    return found == node.config.end() ? nullptr : &found->second;
}

// The signature and the run function of array.make both build their pin names here, which keeps
// the two in step.
std::string itemPinName(int64_t i) { return "item" + std::to_string(i); }

VisualScriptDefinitionRef arrayMake() {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"array.make", "Make Array", "Array",
                                          "An array of the `count` items (config, default 3)."},
        K::pure, std::vector<VisualScriptConfigKey>{VisualScriptConfigKey{.name = "count", .type = T::int_}},
        std::nullopt,
        [](const VisualScriptSignatureContext& context) {
            // The pins are worked out per node rather than given as a fixed list, since the number
            // of inputs depends on the node's config.
            VisualScriptSignature signature{{}, {collectionPin("array", T::array)}};
            // Read through the same helper as in the run function, so both agree on the number. A
            // count of 2 gives the inputs item0 and item1, and a count of 0 leaves the node
            // without inputs.
            const int64_t count = arrayMakeCount(collectionConfig(context.node, "count"));
            for (int64_t i = 0; i < count; ++i) signature.inputs.push_back(collectionPin(itemPinName(i), T::any));
            return signature;
        },
        VisualScriptNodeDefinition::CheckFunction{},
        [](VisualScriptNodeContext& c) {
            const int64_t count = arrayMakeCount(c.config("count"));
            VisualScriptArray::Items items;
            items.reserve(std::size_t(count));
            for (int64_t i = 0; i < count; ++i) {
                // An item whose pin isn't found in the compiled node becomes an empty value
                // instead of being skipped, so the array keeps its configured length and later
                // items keep their positions.
                std::optional<uint32_t> pin = c.compiled().inputIndex(itemPinName(i));
                items.push_back(pin ? c.runtime.pull(c.instance, c.frame, c.node, *pin) : VisualScriptValue());
            }
            c.set("array", VisualScriptArray(std::move(items)));
            // A pure node has no exec pin to go on through, so its run ends with stopped. An
            // action such as var.set answers next instead.
            return VisualScriptFlow::stopped();
        });
}

using VSFlatRuns::itemCount;
using VSFlatRuns::readVariable;

VisualScriptDefinitionRef arrayLength() {
    // Its run is the closure itself, one call fewer than `VSNode::pure`: it
    // is read wherever a loop counts.
    auto definition = std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"array.length", "Length", "Array", "Items in the array."}, K::pure,
        std::vector<VisualScriptConfigKey>{}, std::nullopt, std::vector<VisualScriptPin>{collectionPin("array", T::array)},
        std::vector<VisualScriptPin>{collectionPin("length", T::int_)}, [](VisualScriptNodeContext& c) {
            // Declared outside the call because the result of inputRef may refer to it, so it has
            // to live until the count has been taken.
            std::optional<VisualScriptValue> scratch;
            const int64_t count = itemCount(c.inputRef(0, scratch));
            // There may be no output slot to write to, hence the null test. The number is set in
            // place, without building a value first.
            if (VisualScriptValue* output = c.outputAt(0)) output->setInt(count);
            return VisualScriptFlow::stopped();
        });
    // flatRun is not among the constructor's arguments, so it is set before the definition is
    // handed out.
    definition->flatRun = VSFlatRuns::arrayLength;
    return definition;
}

} // namespace

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::collections() {
    return {
        arrayMake(),
        VSNode::pure("array.get", "Get Item", "Array", "The item at `index` (from 0; negative counts from the end).",
                     {collectionPin("array", T::array), collectionPin("index", T::int_)},
                     {collectionPin("item", T::any), collectionPin("valid", T::bool_)},
                     [](VisualScriptNodeContext& c) {
                         const VisualScriptArray items = c.inputAt(0).asArray();
                         // `true` lets negative indices count from the end. array.set and
                         // array.removeAt pass false, so -1 reads the last item here but changes
                         // nothing there.
                         const std::optional<std::size_t> at = itemPosition(c.inputAt(1).asInt(), items.size(), true);
                         c.setAt(0, at ? items[*at] : VisualScriptValue());
                         // Tells an index outside the array from an item that is itself an empty
                         // value, since `item` is empty in both cases.
                         c.setAt(1, at.has_value());
                     }),
        arrayLength(),
        VSNode::pure("array.append", "Append", "Array",
                     "The array with `item` added at the end (store it with a variable).",
                     {collectionPin("array", T::array), collectionPin("item", T::any)}, {collectionPin("result", T::array)},
                     [](VisualScriptNodeContext& c) {
                         // The input's items are shared with their source, so
                         // they are copied once into room for one more.
                         const VisualScriptArray items = c.inputAt(0).asArray();
                         VisualScriptValue item = c.inputAt(1);
                         VisualScriptArray::Items appended;
                         // assign keeps the reserved room, so for 3 items there is space for 4 and
                         // push_back doesn't have to move them again.
                         appended.reserve(items.size() + 1);
                         appended.assign(items.begin(), items.end());
                         appended.push_back(std::move(item));
                         c.setAt(0, VisualScriptArray(std::move(appended)));
                     }),
        VSNode::pure("array.set", "Set Item", "Array", "The array with the item at `index` replaced.",
                     {collectionPin("array", T::array), collectionPin("index", T::int_), collectionPin("item", T::any)},
                     {collectionPin("result", T::array)},
                     [](VisualScriptNodeContext& c) {
                         VisualScriptArray items = c.inputAt(0).asArray();
                         // Negative indices leave the array as it is, and the item unread.
                         if (std::optional<std::size_t> at = itemPosition(c.inputAt(1).asInt(), items.size(), false)) {
                             VisualScriptValue item = c.inputAt(2);
                             // edit() gives this handle items of its own before the write, so the
                             // array it was read from keeps its old item.
                             items.edit()[*at] = std::move(item);
                         }
                         c.setAt(0, std::move(items));
                     }),
        VSNode::pure("array.removeAt", "Remove Item", "Array", "The array without the item at `index`.",
                     {collectionPin("array", T::array), collectionPin("index", T::int_)}, {collectionPin("result", T::array)},
                     [](VisualScriptNodeContext& c) {
                         VisualScriptArray items = c.inputAt(0).asArray();
                         // Outside the array the edit is skipped, and the input goes out
                         // unchanged.
                         if (std::optional<std::size_t> at = itemPosition(c.inputAt(1).asInt(), items.size(), false)) {
                             VisualScriptArray::Items& edited = items.edit();
                             // The later items move down by one: taking index 1 out of [a, b, c]
                             // leaves [a, c].
                             edited.erase(edited.begin() + std::ptrdiff_t(*at));
                         }
                         c.setAt(0, std::move(items));
                     }),
        VSNode::pure("array.contains", "Contains", "Array", "Whether the array holds `item`.",
                     {collectionPin("array", T::array), collectionPin("item", T::any)},
                     {collectionPin("result", T::bool_), collectionPin("index", T::int_)},
                     [](VisualScriptNodeContext& c) {
                         const VisualScriptValue item = c.inputAt(1);
                         const VisualScriptArray items = c.inputAt(0).asArray();
                         int64_t found = -1;
                         // The loop ends once `found` is no longer negative, so the index is that
                         // of the first match: looking for 7 in [4, 7, 7] gives 1. Without a match
                         // it stays -1 and `result` is false.
                         for (std::size_t i = 0; i < items.size() && found < 0; ++i)
                             if (equal(items[i], item)) found = int64_t(i);
                         c.setAt(0, found >= 0);
                         c.setAt(1, found);
                     }),
        VSNode::pure("array.random", "Random Item", "Array", "A random item (none for an empty array).",
                     {collectionPin("array", T::array)}, {collectionPin("item", T::any)},
                     [](VisualScriptNodeContext& c) {
                         const VisualScriptArray items = c.inputAt(0).asArray();
                         // Must come before the draw: with no items the upper bound would be -1,
                         // and there would be nothing to index. setAt returns nothing, so this
                         // return just ends the run.
                         if (items.empty()) return c.setAt(0, VisualScriptValue());
                         // The bounds are the first and last positions, 0 and 2 for three items.
                         c.setAt(0, items[std::size_t(ScriptRandom::range(0, int64_t(items.size()) - 1))]);
                     }),
        VSNode::pure("map.get", "Get Value", "Map", "The value under `key`.",
                     {collectionPin("map", T::map), collectionPin("key", T::string)},
                     {collectionPin("value", T::any), collectionPin("found", T::bool_)},
                     [](VisualScriptNodeContext& c) {
                         // Held in a local because find answers a pointer into it, which is still
                         // read after the lookup.
                         const VisualScriptMap map = mapOf(c.inputAt(0));
                         const VisualScriptValue* value = map.find(c.inputAt(1).asString());
                         c.setAt(0, value ? *value : VisualScriptValue());
                         // Tells a missing key from one that holds an empty value.
                         c.setAt(1, value != nullptr);
                     }),
        VSNode::pure("map.set", "Set Value", "Map", "The map with `key` set to `value` (store it with a variable).",
                     {collectionPin("map", T::map), collectionPin("key", T::string), collectionPin("value", T::any)},
                     {collectionPin("result", T::map)},
                     [](VisualScriptNodeContext& c) {
                         VisualScriptMap map = mapOf(c.inputAt(0));
                         std::string key = c.inputAt(1).asString();
                         VisualScriptValue value = c.inputAt(2);
                         // A key that is already there gets the new value, and a missing one is
                         // added. edit() works on this handle's own entries, so the source map
                         // stays as it was.
                         map.edit().insert_or_assign(std::move(key), std::move(value));
                         c.setAt(0, std::move(map));
                     }),
        VSNode::pure("map.remove", "Remove Key", "Map", "The map without `key`.",
                     {collectionPin("map", T::map), collectionPin("key", T::string)}, {collectionPin("result", T::map)},
                     [](VisualScriptNodeContext& c) {
                         VisualScriptMap map = mapOf(c.inputAt(0));
                         // Kept in a local because it is used twice, for the lookup and for the
                         // erase.
                         const std::string key = c.inputAt(1).asString();
                         // Only a present key costs a copy.
                         if (map.find(key)) map.edit().erase(key);
                         c.setAt(0, std::move(map));
                     }),
        VSNode::pure("map.has", "Has Key", "Map", "Whether the map has `key`.",
                     {collectionPin("map", T::map), collectionPin("key", T::string)}, {collectionPin("result", T::bool_)},
                     [](VisualScriptNodeContext& c) {
                         const VisualScriptMap map = mapOf(c.inputAt(0));
                         c.setAt(0, map.find(c.inputAt(1).asString()) != nullptr);
                     }),
        VSNode::pure("map.keys", "Keys", "Map", "The map's keys, sorted.", {collectionPin("map", T::map)},
                     {collectionPin("keys", T::array)},
                     [](VisualScriptNodeContext& c) {
                         const VisualScriptMap map = mapOf(c.inputAt(0));
                         VisualScriptArray::Items keys;
                         keys.reserve(map.size());
                         // The entries are kept in byte order, which is code-point order.
                         for (const auto& entry : map.entries()) keys.emplace_back(entry.first);
                         c.setAt(0, VisualScriptArray(std::move(keys)));
                     }),
    };
}

// Falls back to `any` when the name is missing, isn't a string or isn't declared. The node then
// still has a value pin, while checkVariable reports the problem.
VisualScriptType VisualScriptCoreNodes::variableType(const VisualScriptSignatureContext& context) {
    const JSONValue* name = collectionConfig(context.node, "variable");
    const std::string* text = name ? name->asString() : nullptr;
    if (!text) return T::any;
    const VisualScriptVariable* declared = context.graph.variable(*text);
    return declared ? declared->type : T::any;
}

std::vector<std::string> VisualScriptCoreNodes::checkVariable(const VisualScriptSignatureContext& context) {
    const JSONValue* name = collectionConfig(context.node, "variable");
    const std::string* text = name ? name->asString() : nullptr;
    // An empty name counts as not chosen, the same as a missing one or one that isn't a string, so
    // the message doesn't speak of a variable named ''.
    if (!text || text->empty()) return {"no variable chosen (config.variable)"};
    if (!context.graph.variable(*text)) return {"no variable named '" + *text + "'"};
    return {};
}

std::vector<VisualScriptDefinitionRef> VisualScriptCoreNodes::variables() {
    const std::vector<VisualScriptConfigKey> config{VisualScriptConfigKey{.name = "variable", .type = T::string}};
    auto get = std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{"var.get", "Get Variable", "Variables",
                                          "The value of the graph variable `variable` (config)."},
        K::pure, config, std::nullopt,
        [](const VisualScriptSignatureContext& context) {
            // The pin follows the declaration: for a variable declared as int_ the output is int_
            // too, and changing the declared type changes the pin when the signature is next
            // worked out.
            return VisualScriptSignature{{}, {collectionPin("value", variableType(context))}};
        },
        checkVariable,
        [](VisualScriptNodeContext& c) {
            // Without an output slot the variable isn't read at all. Otherwise readVariable gets
            // both the compiled slot and the name, and writes straight into the output.
            if (VisualScriptValue* output = c.outputAt(0))
                readVariable(c.instance, *c.frame->program, c.step.variableSlot, c.compiled().configVariable, *output);
            return VisualScriptFlow::stopped();
        });
    // Has to be set before `get` is moved into the list below.
    get->flatRun = VSFlatRuns::variable;
    return {
        std::move(get),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"var.set", "Set Variable", "Variables",
                                              "Sets the graph variable `variable` (config) to `value`."},
            K::action, config, std::nullopt,
            [](const VisualScriptSignatureContext& context) {
                // The input and the output share one type, so the value can be passed on to pins
                // of the variable's own type.
                const VisualScriptType type = variableType(context);
                return VisualScriptSignature{{VisualScriptPin::exec("in"), collectionPin("value", type)},
                                             {VisualScriptPin::exec("out"), collectionPin("value", type)}};
            },
            checkVariable,
            [](VisualScriptNodeContext& c) {
                // Held by reference, so the view below points into the compiled node's string
                // rather than into a copy that would be gone. Without a name the view is empty.
                const std::optional<std::string>& name = c.compiled().configVariable;
                const std::string_view text = name ? std::string_view(*name) : std::string_view();
                // Inputs "in", "value": the value is pin 1.
                c.setVariable(text, c.inputAt(1));
                // The output is the value as stored, copied once.
                const VisualScriptVariables& values = c.instance.variables;
                // Looked up after setVariable, as an earlier lookup would find the old value. If
                // nothing is stored under the name, the output is an empty value.
                const auto stored = values.find(text);
                c.set("value", stored != values.end() ? stored->second : VisualScriptValue());
                return VisualScriptFlow::next();
            }),
    };
}

} // namespace quarn
