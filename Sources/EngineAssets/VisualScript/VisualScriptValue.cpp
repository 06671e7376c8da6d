/*
 * Implements the value that travels along script wires: one variant holding a scalar, a vector, a
 * rotation, an entity, an array, a map or nothing. Arrays and maps share their contents between
 * copies and detach in edit(), so copying is cheap and a write stays with one copy. The as...()
 * conversions always produce something, falling back to a neutral value, whereas literal() refuses
 * JSON that doesn't fit the wanted type. Teardown, comparison and text keep their own work lists
 * on the heap, and the JSON functions stop at a fixed depth, so that deep nesting doesn't use up
 * the call stack.
 */
#include "EngineAssets/VisualScript/VisualScriptValue.h"

#include "EngineCore/Text/FloatText.h"
#include "EngineScene/JSON/HexText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

namespace quarn {

namespace {

using T = VisualScriptType;
using Kind = VisualScriptValue::Kind;

// An empty array may hold a null pointer; this shared empty list lets code read both forms alike.
const VisualScriptArray::Items& noItems() {
    static const VisualScriptArray::Items empty;
    return empty;
}

const VisualScriptMap::Entries& noEntries() {
    static const VisualScriptMap::Entries empty;
    return empty;
}

// Strips spaces and tabs only, so a line break stays. For two spaces, "4" and a tab, the first and
// last kept positions are both 2, and the length is 2 - 2 + 1 = 1.
std::string_view trimBlanks(std::string_view text) {
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Truncated toward zero and clamped to ±9×10^18, which a double holds
// exactly, so the cast below is always defined.
int64_t clampedInteger(double value) {
    // Tested first because NaN would fail both comparisons below and reach the cast. For finite
    // input, -2.7 gives -2 and 1e300 gives 9×10^18.
    if (!std::isfinite(value)) return 0;
    constexpr double bound = 9e18;
    double truncated = std::trunc(value);
    if (truncated > bound) return int64_t(bound);
    if (truncated < -bound) return -int64_t(bound);
    return int64_t(truncated);
}

// A JSON number as a double; none for every other case.
std::optional<double> jsonNumber(const JSONValue& json) {
    if (const int64_t* i = json.asInt()) return double(*i);
    if (const JSONValue::Double* d = json.asDouble()) return d->value;
    return std::nullopt;
}

// At least one element, all of them numbers, narrowed to floats.
std::optional<std::vector<float>> numberLanes(const JSONValue& json) {
    const JSONArray* array = json.asArray();
    if (!array || array->empty()) return std::nullopt;
    std::vector<float> lanes;
    lanes.reserve(array->size());
    for (const JSONValue& element : *array) {
        std::optional<double> number = jsonNumber(element);
        if (!number) return std::nullopt;
        lanes.push_back(float(*number));
    }
    return lanes;
}

float laneOr(const std::vector<float>& lanes, std::size_t i, float fallback) {
    return i < lanes.size() ? lanes[i] : fallback;
}

// Values nested deeper than the coder reads JSON read as none, so that no
// walk over a value read from a file outgrows the stack.
constexpr int maxJSONDepth = 512;

// `depth` is the number of containers around this value. The outermost container has depth 0, so
// 512 nested levels are kept and a container at the 513th reads as none. Scalars are read at any
// depth.
VisualScriptValue readJSON(const JSONValue& json, int depth) {
    switch (json.kind()) {
    case JSONValue::Kind::bool_: return *json.asBool();
    case JSONValue::Kind::int_: return *json.asInt();
    case JSONValue::Kind::double_: return json.asDouble()->value;
    case JSONValue::Kind::string: return *json.asString();
    case JSONValue::Kind::entity: return *json.asEntity();
    case JSONValue::Kind::array: {
        if (depth >= maxJSONDepth) return {};
        VisualScriptArray::Items items;
        items.reserve(json.asArray()->size());
        for (const JSONValue& element : *json.asArray()) items.push_back(readJSON(element, depth + 1));
        return VisualScriptArray(std::move(items));
    }
    case JSONValue::Kind::object: {
        if (depth >= maxJSONDepth) return {};
        VisualScriptMap::Entries entries;
        // The hint merely speeds up keys that arrive in order; others still land in their sorted
        // place, and a repeated key keeps its first value.
        for (const JSONMember& member : *json.asObject())
            entries.emplace_hint(entries.end(), member.key, readJSON(member.value, depth + 1));
        return VisualScriptMap(std::move(entries));
    }
    case JSONValue::Kind::null: break;
    }
    return {};
}

// Lanes go through format(), so 1, 2.5 and 0 give "(1, 2.5, 0)".
std::string vectorText(std::initializer_list<float> lanes) {
    std::string text = "(";
    bool first = true;
    for (float lane : lanes) {
        if (!first) text += ", ";
        first = false;
        text += VisualScriptValue::format(double(lane));
    }
    return text + ")";
}

JSONValue lanesJSON(std::initializer_list<float> lanes) {
    JSONArray array;
    array.reserve(lanes.size());
    for (float lane : lanes) array.push_back(JSONValue(lane));
    return JSONValue(std::move(array));
}

} // namespace

// Gives none for text that isn't a finite number; asDouble() turns that into 0.
std::optional<double> parseScriptNumber(std::string_view text) {
    std::string_view trimmed = trimBlanks(text);
    if (trimmed.empty()) return std::nullopt;
    // "nan", "inf" and numbers past the double range are text: a script
    // never puts a number that is not finite on a wire by reading one.
    std::optional<double> number = parsePOSIXDouble(trimmed);
    if (number && !std::isfinite(*number)) return std::nullopt;
    return number;
}

// MARK: Arrays and maps

VisualScriptArray::VisualScriptArray(Items items)
    : items_(items.empty() ? nullptr : std::make_shared<Items>(std::move(items))) {}

// Delegates to the constructor above, so an empty list ends up with a null pointer here too.
VisualScriptArray::VisualScriptArray(std::initializer_list<VisualScriptValue> items) : VisualScriptArray(Items(items)) {}

// Assignments hand the old items to a temporary, whose destructor takes
// them apart without recursing.
VisualScriptArray& VisualScriptArray::operator=(const VisualScriptArray& other) {
    // Already sharing the items: nothing to count up and down.
    if (items_ == other.items_) return *this;
    // `other` may sit inside the items being replaced, as when an array is assigned one of its own
    // elements. Taking a share of its items first keeps them alive until the swap is done.
    VisualScriptArray old(other);
    items_.swap(old.items_);
    return *this;
}

VisualScriptArray& VisualScriptArray::operator=(VisualScriptArray&& other) noexcept {
    // The new items are taken out before the old ones are released, so `other` may be an element
    // of this array.
    VisualScriptArray old(std::move(other));
    items_.swap(old.items_);
    return *this;
}

VisualScriptArray::~VisualScriptArray() {
    // Only the last owner takes the items apart; with other owners left, the pointer member just
    // lowers the count.
    if (!items_ || items_.use_count() > 1) return;
    // Flat items go the plain way.
    if (std::none_of(items_->begin(), items_->end(), [](const VisualScriptValue& v) { return v.ifArray() || v.ifMap(); }))
        return;
    // The nested values move to a local list and the emptied vector is freed, so no destructor
    // descends through the levels; release() then works the list off in a loop.
    std::vector<VisualScriptValue> pending = std::move(*items_);
    items_.reset();
    VisualScriptValue::release(pending);
}

// The index must be below size(). On an empty array the pointer may be null, so even index 0 is
// out of bounds.
const VisualScriptValue& VisualScriptArray::operator[](std::size_t i) const { return (*items_)[i]; }
// With no items both begin() and end() are null, and a range loop runs zero times.
const VisualScriptValue* VisualScriptArray::begin() const { return items_ ? items_->data() : nullptr; }
const VisualScriptValue* VisualScriptArray::end() const { return items_ ? items_->data() + items_->size() : nullptr; }

VisualScriptArray::Items& VisualScriptArray::edit() {
    // Detaches before a write. After b = a the count is 2, so b.edit() copies the items and a
    // keeps its own. The copy is one level deep: nested arrays stay shared until they are edited
    // themselves. Don't hold the returned reference across a copy of this array, since writes
    // through it would then show in both.
    if (!items_ || items_.use_count() > 1) items_ = std::make_shared<Items>(items_ ? *items_ : noItems());
    return *items_;
}

bool VisualScriptArray::operator==(const VisualScriptArray& other) const {
    // A null pointer and an allocated but empty list both mean "no items" and must compare equal;
    // edit() on an empty array creates the second form.
    const Items& a = items_ ? *items_ : noItems();
    const Items& b = other.items_ ? *other.items_ : noItems();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

VisualScriptMap::VisualScriptMap(Entries entries)
    : entries_(entries.empty() ? nullptr : std::make_shared<Entries>(std::move(entries))) {}

VisualScriptMap& VisualScriptMap::operator=(const VisualScriptMap& other) {
    // Maps follow the array's scheme: equal pointers need no work, and otherwise a temporary takes
    // a share first and carries the old entries away.
    if (entries_ == other.entries_) return *this;
    VisualScriptMap old(other);
    entries_.swap(old.entries_);
    return *this;
}

VisualScriptMap& VisualScriptMap::operator=(VisualScriptMap&& other) noexcept {
    VisualScriptMap old(std::move(other));
    entries_.swap(old.entries_);
    return *this;
}

VisualScriptMap::~VisualScriptMap() {
    if (!entries_ || entries_.use_count() > 1) return;
    if (std::none_of(entries_->begin(), entries_->end(),
                     [](const auto& entry) { return entry.second.ifArray() || entry.second.ifMap(); }))
        return;
    std::vector<VisualScriptValue> pending;
    pending.reserve(entries_->size());
    // Only the values can nest, so they alone are moved out; the keys die with the map when the
    // pointer is reset.
    for (auto& entry : *entries_) pending.push_back(std::move(entry.second));
    entries_.reset();
    VisualScriptValue::release(pending);
}

std::size_t VisualScriptMap::size() const { return entries_ ? entries_->size() : 0; }
const VisualScriptMap::Entries& VisualScriptMap::entries() const { return entries_ ? *entries_ : noEntries(); }

// The pointer refers into the shared entries, so it stays valid only while they live and the entry
// isn't removed.
const VisualScriptValue* VisualScriptMap::find(std::string_view key) const {
    if (!entries_) return nullptr;
    auto it = entries_->find(key);
    return it == entries_->end() ? nullptr : &it->second;
}

VisualScriptMap::Entries& VisualScriptMap::edit() {
    // Same rule as the array's edit(): a null or shared pointer is replaced by a private copy, and
    // entries() supplies the empty map for null.
    if (!entries_ || entries_.use_count() > 1) entries_ = std::make_shared<Entries>(entries());
    return *entries_;
}

bool VisualScriptMap::operator==(const VisualScriptMap& other) const {
    const Entries& a = entries();
    const Entries& b = other.entries();
    if (a.size() != b.size()) return false;
    // Entries are kept in key order, so equal maps line up pair by pair and no lookup is needed.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !(x->second == y->second)) return false;
    return true;
}

// Takes nested values apart one at a time. For [[[1]]] the destructor of the outer array passes in
// [[1]], which is popped and replaced by [1], which is popped and replaced by 1. A container that
// still has another owner isn't opened and merely loses one share.
void VisualScriptValue::release(std::vector<VisualScriptValue>& pending) {
    while (!pending.empty()) {
        VisualScriptValue value = std::move(pending.back());
        pending.pop_back();
        if (VisualScriptArray* array = std::get_if<VisualScriptArray>(&value.storage_)) {
            if (array->items_ && array->items_.use_count() == 1) {
                for (VisualScriptValue& item : *array->items_) pending.push_back(std::move(item));
                // Once cleared, the container has no nested items, so the destructor of `value`
                // takes its plain path and doesn't call release() again.
                array->items_->clear();
            }
        } else if (VisualScriptMap* map = std::get_if<VisualScriptMap>(&value.storage_)) {
            if (map->entries_ && map->entries_.use_count() == 1) {
                for (auto& entry : *map->entries_) pending.push_back(std::move(entry.second));
                map->entries_->clear();
            }
        }
        // `value` goes here with nothing left below it.
    }
}

// MARK: Kinds

VisualScriptType VisualScriptValue::type() const {
    // Indexed by the variant's active alternative, so the order must match the alternatives of
    // storage_. The last entry makes an empty value report `any`.
    static constexpr std::array<VisualScriptType, 12> types{T::bool_, T::int_,   T::float_, T::string,
                                                            T::vec2,  T::vec3,   T::vec4,   T::quat,
                                                            T::entity, T::array, T::map,    T::any};
    return types[storage_.index()];
}

bool VisualScriptValue::operator==(const VisualScriptValue& other) const {
    const auto nests = [](const VisualScriptValue& v) { return v.kind() == Kind::array || v.kind() == Kind::map; };
    // If at least one side is not a container, the variant's own comparison is enough and doesn't
    // recurse. Kinds must match as well as contents, so the int 1 and the float 1.0 are not equal.
    if (!nests(*this) || !nests(other)) return storage_ == other.storage_;
    // Pairs still to compare, in the order a recursive walk meets them.
    std::vector<std::pair<const VisualScriptValue*, const VisualScriptValue*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->kind() != b->kind()) return false;
        if (const VisualScriptArray* x = a->ifArray()) {
            const VisualScriptArray& y = *b->ifArray();
            if (x->size() != y.size()) return false;
            // Pushed from last to first because pairs are taken from the back: element 0 is then
            // compared first, and an early difference ends the walk early.
            for (std::size_t i = x->size(); i-- > 0;) pending.emplace_back(&(*x)[i], &y[i]);
        } else if (const VisualScriptMap* x = a->ifMap()) {
            const VisualScriptMap::Entries& p = x->entries();
            const VisualScriptMap::Entries& q = b->ifMap()->entries();
            if (p.size() != q.size()) return false;
            for (auto i = p.rbegin(), j = q.rbegin(); i != p.rend(); ++i, ++j) {
                // Keys are compared while the pairs are being pushed, so a map with a different
                // key fails before any of its values is looked at.
                if (i->first != j->first) return false;
                pending.emplace_back(&i->second, &j->second);
            }
        } else if (!(a->storage_ == b->storage_)) {
            return false;
        }
    }
    return true;
}

bool VisualScriptValue::asBool() const {
    switch (kind()) {
    case Kind::bool_: return *ifBool();
    case Kind::int_: return *ifInt() != 0;
    case Kind::float_: return *ifFloat() != 0;
    case Kind::string: {
        const std::string& text = *ifString();
        // The match is exact: "", "false" and "0" are false, while "False", "0.0" and a single
        // space are true.
        return !(text.empty() || text == "false" || text == "0");
    }
    case Kind::entity: return std::get<Entity>(storage_) != Entity::invalid;
    case Kind::array: return !ifArray()->empty();
    case Kind::map: return !ifMap()->empty();
    case Kind::vec2:
    case Kind::vec3:
    case Kind::vec4:
    // Vectors and rotations are true whatever their lanes hold, even when all of them are 0.
    case Kind::quat: return true;
    case Kind::none: break;
    }
    return false;
}

// A vector gives its x lane and an array its length, so [7, 8, 9] reads as 3. Text that isn't a
// number gives 0, as do maps, rotations, entities and none.
double VisualScriptValue::asDouble() const {
    switch (kind()) {
    case Kind::bool_: return *ifBool() ? 1 : 0;
    case Kind::int_: return double(*ifInt());
    case Kind::float_: return *ifFloat();
    case Kind::string: return parseScriptNumber(*ifString()).value_or(0);
    case Kind::vec2: return std::get<vec2>(storage_).x;
    case Kind::vec3: return std::get<vec3>(storage_).x;
    case Kind::vec4: return std::get<vec4>(storage_).x;
    case Kind::array: return double(ifArray()->size());
    default: return 0;
    }
}

int64_t VisualScriptValue::asInt() const {
    // An int is returned directly, since the way through double would round values beyond 2^53.
    // Everything else is truncated and clamped, so the text "7.9" gives 7.
    if (const int64_t* i = ifInt()) return *i;
    return clampedInteger(asDouble());
}

// Writes containers with an explicit stack instead of recursion. A map with key a and value [1, 2]
// opens the map, writes the key, opens the array, and closes both in turn: "{a: [1, 2]}".
std::string VisualScriptValue::asString() const {
    if (kind() != Kind::array && kind() != Kind::map) return scalarText();
    // The containers still open, each with where its next element is.
    struct Open {
        // Arrays advance `next` and maps advance `entry`; the other member stays unused for that
        // container.
        const VisualScriptValue* value;
        std::size_t next = 0;
        VisualScriptMap::Entries::const_iterator entry{};
    };
    std::string text;
    std::vector<Open> open;
    const auto start = [&](const VisualScriptValue& value) {
        if (const VisualScriptMap* map = value.ifMap()) {
            text += '{';
            open.push_back({&value, 0, map->entries().begin()});
        } else if (value.ifArray()) {
            text += '[';
            open.push_back({&value});
        } else {
            text += value.scalarText();
        }
    };
    start(*this);
    while (!open.empty()) {
        Open& top = open.back();
        if (const VisualScriptArray* array = top.value->ifArray()) {
            if (top.next == array->size()) {
                text += ']';
                open.pop_back();
                continue;
            }
            if (top.next > 0) text += ", ";
            // The position moves on before start() runs, because start() may grow `open` and leave
            // `top` dangling.
            start((*array)[top.next++]);
        } else {
            const VisualScriptMap::Entries& entries = top.value->ifMap()->entries();
            if (top.entry == entries.end()) {
                text += '}';
                open.pop_back();
                continue;
            }
            if (top.entry != entries.begin()) text += ", ";
            // The iterator steps on first for the same reason. `key` and `value` refer to the
            // map's entry, not to `open`, so they survive its growth.
            const auto& [key, value] = *top.entry++;
            text += key;
            text += ": ";
            start(value);
        }
    }
    return text;
}

// Covers the kinds that don't nest; asString() handles arrays and maps itself, and none gives
// empty text. A rotation is shown as Euler degrees after the word "rotation", and an entity by its
// index alone.
std::string VisualScriptValue::scalarText() const {
    switch (kind()) {
    case Kind::bool_: return *ifBool() ? "true" : "false";
    case Kind::int_: return std::to_string(*ifInt());
    case Kind::float_: return format(*ifFloat());
    case Kind::string: return *ifString();
    case Kind::vec2: {
        vec2 v = std::get<vec2>(storage_);
        return vectorText({v.x, v.y});
    }
    case Kind::vec3: {
        vec3 v = std::get<vec3>(storage_);
        return vectorText({v.x, v.y, v.z});
    }
    case Kind::vec4: {
        vec4 v = std::get<vec4>(storage_);
        return vectorText({v.x, v.y, v.z, v.w});
    }
    case Kind::quat: {
        vec3 e = std::get<Quat>(storage_).eulerDegrees();
        return "rotation" + vectorText({e.x, e.y, e.z});
    }
    case Kind::entity: {
        Entity entity = std::get<Entity>(storage_);
        return entity == Entity::invalid ? "none" : "entity " + std::to_string(entity.index);
    }
    case Kind::array:
    case Kind::map:
    case Kind::none: break;
    }
    return "";
}

vec2 VisualScriptValue::asVec2() const {
    switch (kind()) {
    case Kind::bool_:
    case Kind::int_:
    // A single number fills both lanes, so 2 gives (2, 2), whereas the array [2] gives (2, 0).
    case Kind::float_: return vec2(asFloat());
    case Kind::vec2: return std::get<vec2>(storage_);
    case Kind::vec3: {
        vec3 v = std::get<vec3>(storage_);
        return {v.x, v.y};
    }
    case Kind::vec4: {
        vec4 v = std::get<vec4>(storage_);
        return {v.x, v.y};
    }
    case Kind::array: {
        const VisualScriptArray& a = *ifArray();
        if (a.empty()) return {};
        return {a[0].asFloat(), a.size() > 1 ? a[1].asFloat() : 0.0f};
    }
    default: return {};
    }
}

vec3 VisualScriptValue::asVec3() const {
    switch (kind()) {
    case Kind::bool_:
    case Kind::int_:
    case Kind::float_: return vec3(asFloat());
    case Kind::vec2: {
        vec2 v = std::get<vec2>(storage_);
        return {v.x, v.y, 0};
    }
    case Kind::vec3: return std::get<vec3>(storage_);
    case Kind::vec4: return std::get<vec4>(storage_).xyz();
    // A rotation becomes Euler angles in degrees, the same form asQuat() reads from a vec3.
    case Kind::quat: return std::get<Quat>(storage_).eulerDegrees();
    case Kind::array: {
        const VisualScriptArray& a = *ifArray();
        vec3 v;
        for (std::size_t i = 0; i < a.size() && i < 3; ++i) v[int(i)] = a[i].asFloat();
        return v;
    }
    default: return {};
    }
}

// Widens towards an opaque colour: a missing fourth lane is 1, so the array [1, 0] gives (1, 0, 0,
// 1). A lone number fills all four lanes, the last included. Text is read as a hex colour and
// gives white when it can't be read. A rotation hands over its raw components, not angles.
vec4 VisualScriptValue::asVec4() const {
    switch (kind()) {
    case Kind::bool_:
    case Kind::int_:
    case Kind::float_: return vec4(asFloat());
    case Kind::string: return color(*ifString()).value_or(vec4(1));
    case Kind::vec2: {
        vec2 v = std::get<vec2>(storage_);
        return {v.x, v.y, 0, 1};
    }
    case Kind::vec3: return vec4(std::get<vec3>(storage_), 1);
    case Kind::vec4: return std::get<vec4>(storage_);
    case Kind::quat: return std::get<Quat>(storage_).vector;
    case Kind::array: {
        const VisualScriptArray& a = *ifArray();
        vec4 v(0, 0, 0, 1);
        for (std::size_t i = 0; i < a.size() && i < 4; ++i) v[int(i)] = a[i].asFloat();
        return v;
    }
    default: return {};
    }
}

Quat VisualScriptValue::asQuat() const {
    switch (kind()) {
    case Kind::vec3: return Quat::fromEulerDegrees(std::get<vec3>(storage_));
    case Kind::vec4: return Quat(std::get<vec4>(storage_));
    case Kind::quat: return std::get<Quat>(storage_);
    case Kind::array:
        // Three elements are read as Euler degrees; an array of another length gives the identity
        // rotation.
        if (ifArray()->size() == 3) return Quat::fromEulerDegrees(asVec3());
        return Quat::identity;
    default: return Quat::identity;
    }
}

Entity VisualScriptValue::asEntity() const {
    if (const Entity* entity = std::get_if<Entity>(&storage_)) return *entity;
    return Entity::invalid;
}

VisualScriptArray VisualScriptValue::asArray() const {
    switch (kind()) {
    case Kind::array: return *ifArray();
    case Kind::map: {
        VisualScriptArray::Items values;
        values.reserve(ifMap()->size());
        // A map gives its values in key order, and the keys are dropped.
        for (const auto& [key, value] : ifMap()->entries()) values.push_back(value);
        return VisualScriptArray(std::move(values));
    }
    case Kind::none: return {};
    // A single value becomes an array of one, so 5 gives [5], whereas none gives an empty array
    // above.
    default: return VisualScriptArray({*this});
    }
}

VisualScriptMap VisualScriptValue::asMap() const {
    if (const VisualScriptMap* map = ifMap()) return *map;
    return {};
}

// Converts for a pin of type `to` and never fails, as each as...() call has a fallback. Colours
// share the vec4 form and assets the string form, so type() of the result reports vec4 or string
// for them.
VisualScriptValue VisualScriptValue::converted(VisualScriptType to) const {
    switch (to) {
    case T::exec:
    case T::any: return *this;
    case T::bool_: return asBool();
    case T::int_: return asInt();
    case T::float_: return asDouble();
    case T::string:
    case T::asset: return asString();
    case T::vec2: return asVec2();
    case T::vec3: return asVec3();
    case T::vec4:
    case T::color: return asVec4();
    case T::quat: return asQuat();
    case T::entity: return asEntity();
    case T::array: return asArray();
    case T::map: return asMap();
    }
    return *this;
}

VisualScriptValue VisualScriptValue::zero(VisualScriptType type) {
    switch (type) {
    case T::exec:
    case T::any: return {};
    case T::bool_: return false;
    case T::int_: return int64_t(0);
    case T::float_: return 0.0;
    case T::string:
    case T::asset: return std::string();
    case T::vec2: return vec2();
    case T::vec3: return vec3();
    case T::vec4: return vec4();
    // The neutral colour is opaque white, which is also what asVec4() gives for unreadable colour
    // text.
    case T::color: return vec4(1);
    case T::quat: return Quat::identity;
    case T::entity: return Entity::invalid;
    case T::array: return VisualScriptArray();
    case T::map: return VisualScriptMap();
    }
    return {};
}

// MARK: Text

std::string VisualScriptValue::format(double value) {
    if (std::isnan(value)) return "nan";
    // Whole numbers are printed without decimals, so 3.0 gives "3". The limit keeps the cast
    // within the 64-bit range; larger values go through the fixed notation below.
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::trunc(value))
        return std::to_string(int64_t(value));
    // Fixed notation of the largest double needs 309 digits and the decimals.
    char buffer[400];
    // Rounds to four decimals and then drops trailing zeros: 2.50001 becomes "2.5000" and then
    // "2.5". An infinity has no point in its text and is left as it is.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string_view text(buffer, std::size_t(result.ptr - buffer));
    if (text.find('.') != std::string_view::npos) {
        while (text.back() == '0') text.remove_suffix(1);
        if (text.back() == '.') text.remove_suffix(1);
    }
    return std::string(text);
}

std::optional<vec4> VisualScriptValue::color(std::string_view hex) {
    std::optional<uint32_t> rgba = quarn::hex::rgba(trimBlanks(hex));
    if (!rgba) return std::nullopt;
    // The first channel sits in the top byte. The packed value 0xFF8000FF gives 255, 128, 0 and
    // 255, so the result is about (1, 0.502, 0, 1).
    auto channel = [bits = *rgba](int shift) { return float((bits >> shift) & 0xFF) / 255.0f; };
    return vec4(channel(24), channel(16), channel(8), channel(0));
}

// MARK: JSON

JSONValue VisualScriptValue::json() const { return json(0); }

// Rotations are written as three Euler degrees, which literal() reads back as a rotation. Entities
// become null, as does a container that already has 512 others around it, the same limit readJSON
// keeps.
JSONValue VisualScriptValue::json(int depth) const {
    switch (kind()) {
    case Kind::bool_: return *ifBool();
    case Kind::int_: return *ifInt();
    case Kind::float_: return *ifFloat();
    case Kind::string: return *ifString();
    case Kind::vec2: {
        vec2 v = std::get<vec2>(storage_);
        return lanesJSON({v.x, v.y});
    }
    case Kind::vec3: {
        vec3 v = std::get<vec3>(storage_);
        return lanesJSON({v.x, v.y, v.z});
    }
    case Kind::vec4: {
        vec4 v = std::get<vec4>(storage_);
        return lanesJSON({v.x, v.y, v.z, v.w});
    }
    case Kind::quat: {
        vec3 e = std::get<Quat>(storage_).eulerDegrees();
        return lanesJSON({e.x, e.y, e.z});
    }
    case Kind::array: {
        if (depth >= maxJSONDepth) break;
        JSONArray array;
        array.reserve(ifArray()->size());
        for (const VisualScriptValue& element : *ifArray()) array.push_back(element.json(depth + 1));
        return JSONValue(std::move(array));
    }
    case Kind::map: {
        if (depth >= maxJSONDepth) break;
        std::vector<JSONMember> members;
        members.reserve(ifMap()->size());
        for (const auto& [key, value] : ifMap()->entries()) members.emplace_back(key, value.json(depth + 1));
        return JSONValue(JSONObject::fromUnsortedMembers(std::move(members)));
    }
    case Kind::entity:
    case Kind::none: break;
    }
    return nullptr;
}

// Reads without a wanted type, so a vector written by json() comes back as an array of numbers;
// literal() with the vector type restores it.
VisualScriptValue VisualScriptValue::fromJSON(const JSONValue& json) { return readJSON(json, 0); }

// Unlike converted(), this gives none when the JSON doesn't fit, which is how callers such as the
// validator detect a bad literal. Null is never a literal.
std::optional<VisualScriptValue> VisualScriptValue::literal(const JSONValue& json, VisualScriptType as) {
    if (json.isNull()) return std::nullopt;
    switch (as) {
    case T::exec: return std::nullopt;
    // A handle in a tree is an entity of the world at hand (a scene gives
    // its references as handles of the loaded world), so it applies.
    case T::entity:
        if (const Entity* entity = json.asEntity()) return *entity;
        return std::nullopt;
    case T::any: return fromJSON(json);
    case T::bool_:
        if (const bool* b = json.asBool()) return *b;
        if (std::optional<double> number = jsonNumber(json)) return *number != 0;
        return std::nullopt;
    case T::int_: {
        if (const int64_t* i = json.asInt()) return *i;
        const JSONValue::Double* d = json.asDouble();
        // Not finite or beyond the 64-bit range: no literal, never a cast.
        if (!d || d->exact || !std::isfinite(d->value)) return std::nullopt;
        double truncated = std::trunc(d->value);
        // The lower bound is included and the upper one is not, because -2^63 fits in 64 bits and
        // 2^63 doesn't.
        if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
        return int64_t(truncated);
    }
    case T::float_:
        if (std::optional<double> number = jsonNumber(json)) return *number;
        return std::nullopt;
    case T::string:
        if (json.isString()) return *json.asString();
        // Booleans and numbers are accepted as text in the form asString() gives them: true
        // becomes "true" and 2.0 becomes "2".
        if (json.isBool() || json.isInt() || json.isDouble()) return fromJSON(json).asString();
        return std::nullopt;
    case T::asset:
        if (json.isString()) return *json.asString();
        return std::nullopt;
    case T::vec2:
    case T::vec3: {
        std::vector<float> lanes;
        if (std::optional<double> number = jsonNumber(json)) {
            // A bare number fills all the lanes, so 2 gives (2, 2, 2), but the array [2] gives (2,
            // 0, 0) because missing lanes are 0. Elements past the wanted lanes are ignored.
            lanes.assign(3, float(*number));
        } else if (std::optional<std::vector<float>> read = numberLanes(json)) {
            lanes = std::move(*read);
        } else {
            return std::nullopt;
        }
        if (as == T::vec2) return vec2(lanes[0], laneOr(lanes, 1, 0));
        return vec3(lanes[0], laneOr(lanes, 1, 0), laneOr(lanes, 2, 0));
    }
    case T::vec4:
    case T::color: {
        if (const std::string* text = json.asString()) {
            if (std::optional<vec4> c = color(*text)) return *c;
            return std::nullopt;
        }
        std::optional<std::vector<float>> lanes = numberLanes(json);
        if (!lanes) return std::nullopt;
        // A missing fourth lane is 1, so [1, 0, 0] is opaque red. A bare number is not accepted
        // for these types, as numberLanes() needs an array.
        return vec4((*lanes)[0], laneOr(*lanes, 1, 0), laneOr(*lanes, 2, 0), laneOr(*lanes, 3, 1));
    }
    case T::quat: {
        std::optional<std::vector<float>> lanes = numberLanes(json);
        if (!lanes) return std::nullopt;
        const std::vector<float>& l = *lanes;
        // Exactly four numbers are the raw components. Every other count is read as Euler degrees
        // with missing angles at 0, so [0, 90] means (0, 90, 0).
        if (l.size() == 4) return Quat(l[0], l[1], l[2], l[3]);
        return Quat::fromEulerDegrees(vec3(l[0], laneOr(l, 1, 0), laneOr(l, 2, 0)));
    }
    case T::array:
        if (json.isArray()) return fromJSON(json);
        return std::nullopt;
    case T::map:
        if (json.isObject()) return fromJSON(json);
        return std::nullopt;
    }
    return std::nullopt;
}

bool VisualScriptValue::isLiteral(const JSONValue& json, VisualScriptType of) {
    // Null is accepted here although literal() gives none for it: it stands for "no value given",
    // which fits every type.
    return json.isNull() || literal(json, of).has_value();
}

// MARK: Component fields

FieldValue VisualScriptValue::fieldValue(const FieldKind& kind) const {
    using F = FieldKind::Case;
    switch (kind.kind()) {
    case F::enumeration: return FieldValue::enumCase(asString());
    case F::bool_: return asBool();
    case F::int_: return asInt();
    case F::float_: return asDouble();
    case F::string: return asString();
    case F::vec2: return asVec2();
    case F::vec3: return asVec3();
    case F::vec4: return asVec4();
    case F::quat: return asQuat();
    case F::entity: return asEntity();
    case F::structure:
    case F::array:
    case F::unknown: break;
    }
    // Kinds with no direct counterpart end up here: none becomes a null field, and everything else
    // is passed on as text.
    if (isNone()) return FieldValue::null();
    return asString();
}

VisualScriptValue VisualScriptValue::fromField(const FieldValue& field) {
    using F = FieldValue::Case;
    switch (field.kind()) {
    case F::bool_: return *field.asBool();
    case F::int_: return *field.asInt();
    case F::float_: return *field.asFloat();
    case F::string: return *field.asString();
    case F::vec2: return *field.asVec2();
    case F::vec3: return *field.asVec3();
    case F::vec4: return *field.asVec4();
    case F::quat: return *field.asQuat();
    case F::entity: return *field.asEntity();
    // An enum case arrives as plain text, matching the string type that typeForField() gives for
    // enumerations; fieldValue() turns such text back into a case.
    case F::enumCase: return *field.asEnumCase();
    case F::null: break;
    }
    return {};
}

std::optional<VisualScriptType> VisualScriptValue::typeForField(const FieldKind& kind, bool color) {
    using F = FieldKind::Case;
    switch (kind.kind()) {
    case F::enumeration:
    case F::string: return T::string;
    case F::bool_: return T::bool_;
    case F::int_: return T::int_;
    case F::float_: return T::float_;
    case F::vec2: return T::vec2;
    // `color` matters for vec3 and vec4 fields alone. A three-lane colour field has a four-lane
    // pin, and fieldValue() drops the fourth lane again through asVec3().
    case F::vec3: return color ? T::color : T::vec3;
    case F::vec4: return color ? T::color : T::vec4;
    case F::quat: return T::quat;
    case F::entity: return T::entity;
    case F::structure:
    case F::array:
    case F::unknown: break;
    }
    // Structures, arrays and unknown kinds have no matching script type, which callers see as
    // none.
    return std::nullopt;
}

} // namespace quarn
