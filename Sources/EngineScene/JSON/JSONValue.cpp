#include "EngineScene/JSON/JSONValue.h"

#include "EngineScene/JSON/JSONKindText.h"
#include "EngineScene/JSON/JSONNumber.h"
#include "EngineScene/Jobs/AddressSanitizer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace quarn {

// MARK: JSONArena

namespace {

// Freed arena blocks stay with the thread that freed them, up to a bound, so
// that the next document of about the same size reuses memory the system
// already handed over instead of faulting in fresh pages. Off under the
// address sanitizer, which should see every block freed.
constexpr bool cacheBlocks = !addressSanitized;

struct BlockCache {
    static constexpr std::size_t slots = 8;
    static constexpr std::size_t maxBytes = std::size_t(64) << 20;
    void* blocks[slots];
    std::size_t sizes[slots];
    std::size_t count;
    std::size_t bytes;
    bool closed;
};
// Plain data, so that it stays usable while the thread's other objects go;
// the guard gives the blocks back when the thread ends.
thread_local constinit BlockCache blockCache{};
struct BlockCacheGuard {
    ~BlockCacheGuard() {
        for (std::size_t i = 0; i < blockCache.count; ++i) ::operator delete(blockCache.blocks[i]);
        blockCache.count = blockCache.bytes = 0;
        blockCache.closed = true;
    }
};
thread_local BlockCacheGuard blockCacheGuard;

void* takeBlock(std::size_t& size) {
    BlockCache& c = blockCache;
    std::size_t best = c.count;
    for (std::size_t i = 0; i < c.count; ++i)
        if (c.sizes[i] >= size && (best == c.count || c.sizes[i] < c.sizes[best])) best = i;
    if (best == c.count) return ::operator new(size);
    void* block = c.blocks[best];
    size = c.sizes[best];
    c.bytes -= size;
    c.blocks[best] = c.blocks[--c.count];
    c.sizes[best] = c.sizes[c.count];
    return block;
}

void giveBlock(void* block, std::size_t size) {
    BlockCache& c = blockCache;
    if (cacheBlocks && !c.closed && c.count < BlockCache::slots && c.bytes + size <= BlockCache::maxBytes) {
        (void)&blockCacheGuard; // registers the guard of this thread
        c.blocks[c.count] = block;
        c.sizes[c.count++] = size;
        c.bytes += size;
        return;
    }
    ::operator delete(block);
}

} // namespace

JSONArena* JSONArena::create(std::size_t expected) {
    std::size_t size = std::max<std::size_t>(expected, 1024);
    // The arena's own fields sit at the start of its first block.
    char* block = static_cast<char*>(takeBlock(size));
    auto* arena = new (block) JSONArena();
    arena->blocks_ = nullptr;
    arena->cursor_ = block + ((sizeof(JSONArena) + 7) & ~std::size_t(7));
    arena->end_ = block + size;
    arena->nextSize_ = size;
    arena->firstSize_ = size;
    return arena;
}

void JSONArena::destroy(JSONArena* arena) noexcept {
    for (Block* b = arena->blocks_; b;) {
        Block* next = b->next;
        giveBlock(b, b->size);
        b = next;
    }
    std::size_t size = arena->firstSize_;
    arena->~JSONArena();
    giveBlock(static_cast<void*>(arena), size);
}

void JSONArena::keepString(std::string* text) {
    if (!strings_ || strings_->count == std::size(strings_->texts)) {
        auto* page = static_cast<StringPage*>(allocate(sizeof(StringPage)));
        page->next = strings_;
        page->count = 0;
        strings_ = page;
    }
    strings_->texts[strings_->count++] = text;
}

void JSONArena::destroyStrings() noexcept {
    // The strings lie all over the arena: fetch ahead of the frees.
    for (StringPage* page = strings_; page; page = page->next) {
        for (std::size_t i = 0; i < page->count && i < 8; ++i) __builtin_prefetch(page->texts[i]);
        for (std::size_t i = 0; i < page->count; ++i) {
            if (i + 8 < page->count) __builtin_prefetch(page->texts[i + 8]);
            page->texts[i]->~basic_string();
        }
    }
    strings_ = nullptr;
}

void* JSONArena::grow(std::size_t bytes) {
    nextSize_ *= 2;
    std::size_t size = std::max(nextSize_, bytes + sizeof(Block) + 8);
    auto* block = static_cast<Block*>(takeBlock(size));
    block->next = blocks_;
    block->size = size;
    blocks_ = block;
    char* start = reinterpret_cast<char*>(block) + ((sizeof(Block) + 7) & ~std::size_t(7));
    cursor_ = start + bytes;
    end_ = reinterpret_cast<char*>(block) + size;
    return start;
}

// MARK: JSONObject

JSONObject::JSONObject(std::initializer_list<std::pair<std::string_view, JSONValue>> members) {
    std::vector<JSONMember> list;
    list.reserve(members.size());
    for (const auto& [key, value] : members) list.emplace_back(std::string(key), value);
    *this = fromUnsortedMembers(std::move(list));
}

JSONObject::iterator JSONObject::lowerBound(std::string_view key) {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const JSONMember& m, std::string_view k) { return std::string_view(m.key) < k; });
}

const JSONValue* JSONObject::find(std::string_view key) const {
    // Binary search by hand: the members are sorted, and this is the hot
    // path of every decode.
    const JSONMember* first = members_.begin();
    std::size_t count = members_.size();
    // A record's few members: lengths first, then text, is cheaper than
    // ordering compares, and the first match is the one the search below finds.
    if (count <= 8) {
        for (const JSONMember* m = first; m != members_.end(); ++m)
            if (m->key.size() == key.size() && std::memcmp(m->key.data(), key.data(), key.size()) == 0) return &m->value;
        return nullptr;
    }
    while (count > 0) {
        std::size_t half = count / 2;
        if (std::string_view(first[half].key) < key) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first != members_.end() && first->key == key ? &first->value : nullptr;
}

JSONValue* JSONObject::find(std::string_view key) {
    members_.touch();
    return const_cast<JSONValue*>(std::as_const(*this).find(key));
}

JSONValue& JSONObject::operator[](std::string_view key) {
    iterator it = lowerBound(key);
    if (it == members_.end() || it->key != key) it = members_.insert(it, JSONMember{std::string(key), JSONValue()});
    return it->value;
}

void JSONObject::set(std::string_view key, JSONValue value) { (*this)[key] = std::move(value); }

bool JSONObject::insert(std::string_view key, JSONValue value) {
    iterator it = lowerBound(key);
    if (it != members_.end() && it->key == key) return false;
    members_.insert(it, JSONMember{std::string(key), std::move(value)});
    return true;
}

bool JSONObject::erase(std::string_view key) {
    iterator it = lowerBound(key);
    if (it == members_.end() || it->key != key) return false;
    members_.erase(it);
    return true;
}

bool JSONObject::operator==(const JSONObject& other) const { return members_ == other.members_; }

JSONObject JSONObject::fromUnsortedMembers(std::vector<JSONMember> members) {
    auto byKey = [](const JSONMember& a, const JSONMember& b) { return a.key < b.key; };
    if (members.size() <= 16) {
        // Stable insertion sort: small objects are the common case.
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (!(members[i].key < members[i - 1].key)) continue;
            JSONMember moving = std::move(members[i]);
            std::size_t j = i;
            while (j > 0 && moving.key < members[j - 1].key) {
                members[j] = std::move(members[j - 1]);
                --j;
            }
            members[j] = std::move(moving);
        }
    } else if (!std::is_sorted(members.begin(), members.end(), byKey)) {
        std::stable_sort(members.begin(), members.end(), byKey);
    }
    // Equal keys are adjacent in their original order; keep the first.
    JSONObject object;
    object.members_.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i)
        if (i == 0 || members[i].key != members[i - 1].key) object.members_.relocateBack(members[i]);
    return object;
}

// MARK: JSONValue

void JSONValue::destroyPayload() {
    switch (kind_) {
    case Kind::string: string_.~basic_string(); break;
    case Kind::array:
    case Kind::object:
        if (nestsContainers()) {
            destroyNested();
        } else {
            destroyContainer();
        }
        break;
    default: break;
    }
}

void JSONValue::destroyContainer() noexcept {
    if (kind_ == Kind::array) {
        array_.~JSONArray();
    } else if (kind_ == Kind::object) {
        object_.~JSONObject();
    }
}

namespace {

bool isContainer(const JSONValue& v) { return v.isArray() || v.isObject(); }

// Raw room for values that move as their bytes (containers); a vector of
// JSONValue would copy borrowed storage when it grows.
struct alignas(JSONValue) ValueSlot {
    unsigned char bytes[sizeof(JSONValue)];
    JSONValue* value() { return std::launder(reinterpret_cast<JSONValue*>(bytes)); }
};

// Whether an array or object holds an array or object.
bool holdsContainers(const JSONValue& v) {
    if (const JSONArray* array = v.asArray()) {
        for (const JSONValue& e : *array)
            if (isContainer(e)) return true;
    } else if (const JSONObject* object = v.asObject()) {
        for (const JSONMember& m : *object)
            if (isContainer(m.value)) return true;
    }
    return false;
}

} // namespace

bool JSONValue::nestsContainers() const {
    bool visits = kind_ == Kind::array ? array_.visitsElements() : object_.members_.visitsElements();
    return visits && holdsContainers(*this);
}

void JSONValue::destroyNested() noexcept {
    // Every container below that would be destroyed element by element is
    // moved out to a flat list, then the list goes from its end, so each
    // container is destroyed after the ones it held and the document root,
    // owner of any arena, last. Untouched documents inside stay where they
    // are: they go without visiting their values.
    std::vector<ValueSlot> pending(1);
    JSONValue::relocate(pending[0].value(), this);
    auto takeFrom = [&pending](JSONValue& e) {
        if (!isContainer(e)) return;
        bool visits = e.isArray() ? e.array_.visitsElements() : e.object_.members_.visitsElements();
        if (!visits) return;
        JSONValue::relocate(pending.emplace_back().value(), &e);
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        JSONValue* v = pending[i].value();
        // The elements live outside the list, so its growth leaves them be.
        if (v->kind_ == Kind::array) {
            JSONValue* data = v->array_.data_;
            std::size_t count = v->array_.size_;
            for (std::size_t k = 0; k < count; ++k) takeFrom(data[k]);
        } else {
            JSONMember* data = v->object_.members_.data_;
            std::size_t count = v->object_.members_.size_;
            for (std::size_t k = 0; k < count; ++k) takeFrom(data[k].value);
        }
    }
    for (std::size_t i = pending.size(); i-- > 0;) {
        JSONValue* v = pending[i].value();
        v->destroyContainer();
        v->kind_ = Kind::null;
    }
}

void JSONValue::copyFrom(const JSONValue& other) {
    switch (other.kind_) {
    case Kind::string: new (&string_) std::string(other.string_); break;
    case Kind::array:
    case Kind::object:
        if (holdsContainers(other)) {
            copyNested(other);
            return;
        }
        if (other.kind_ == Kind::array) {
            new (&array_) JSONArray(other.array_);
        } else {
            new (&object_) JSONObject(other.object_);
        }
        break;
    case Kind::double_: new (&double_) Double(other.double_); break;
    case Kind::bool_: bool_ = other.bool_; break;
    case Kind::int_: int_ = other.int_; break;
    case Kind::entity: entity_ = other.entity_; break;
    case Kind::null: break;
    }
    kind_ = other.kind_;
}

void JSONValue::copyNested(const JSONValue& other) {
    // Each container is sized once, so the places pushed stay valid.
    std::vector<std::pair<JSONValue*, const JSONValue*>> stack{{this, &other}};
    while (!stack.empty()) {
        auto [to, from] = stack.back();
        stack.pop_back();
        if (const JSONArray* array = from->asArray()) {
            new (&to->array_) JSONArray();
            to->kind_ = Kind::array;
            to->array_.reserve(array->size());
            for (const JSONValue& e : *array) {
                JSONValue& slot = to->array_.emplace_back();
                if (isContainer(e)) {
                    stack.emplace_back(&slot, &e);
                } else {
                    slot.copyFrom(e);
                }
            }
        } else {
            const JSONObject& object = *from->asObject();
            new (&to->object_) JSONObject();
            to->kind_ = Kind::object;
            to->object_.members_.reserve(object.size());
            for (const JSONMember& m : object) {
                JSONMember& slot = to->object_.members_.emplace_back(m.key, JSONValue());
                if (isContainer(m.value)) {
                    stack.emplace_back(&slot.value, &m.value);
                } else {
                    slot.value.copyFrom(m.value);
                }
            }
        }
    }
}

void JSONValue::moveContainer(JSONValue&& other) {
    switch (other.kind_) {
    case Kind::string: new (&string_) std::string(std::move(other.string_)); break;
    case Kind::array: new (&array_) JSONArray(std::move(other.array_)); break;
    case Kind::object: new (&object_) JSONObject(std::move(other.object_)); break;
    default: break;
    }
    kind_ = other.kind_;
}

void JSONValue::relocateFrom(JSONValue& other) noexcept {
    switch (other.kind_) {
    case Kind::string:
        new (&string_) std::string(std::move(other.string_));
        other.string_.~basic_string();
        break;
    case Kind::array:
        new (&array_) JSONArray();
        array_.steal(other.array_);
        break;
    case Kind::object:
        new (&object_) JSONObject();
        object_.members_.steal(other.object_.members_);
        break;
    default: copyFrom(other); break; // scalars hold nothing to take
    }
    kind_ = other.kind_;
    other.kind_ = Kind::null;
}

JSONValue JSONValue::fromUnsigned(uint64_t value) {
    if (value <= uint64_t(INT64_MAX)) return JSONValue(int64_t(value));
    JSONValue v = JSONValue(double(value));
    v.double_.exact = value;
    return v;
}

JSONValue::JSONValue(float value) : JSONValue(json::doubleFromFloat(value)) {}

const JSONValue* JSONValue::member(std::string_view key) const {
    const JSONObject* object = asObject();
    return object ? object->find(key) : nullptr;
}

const JSONValue* JSONValue::element(std::size_t index) const {
    const JSONArray* array = asArray();
    return array && index < array->size() ? &(*array)[index] : nullptr;
}

namespace {

// Kinds and scalar payloads equal, and containers of equal sizes.
bool sameShallow(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::bool_: return *a.asBool() == *b.asBool();
    case JSONValue::Kind::int_: return *a.asInt() == *b.asInt();
    case JSONValue::Kind::double_:
        // Two unsigned integers that round to one double stay distinct.
        return a.asDouble()->value == b.asDouble()->value && a.asDouble()->exact == b.asDouble()->exact;
    case JSONValue::Kind::string: return *a.asString() == *b.asString();
    case JSONValue::Kind::array: return a.asArray()->size() == b.asArray()->size();
    case JSONValue::Kind::object: return a.asObject()->size() == b.asObject()->size();
    case JSONValue::Kind::entity: return *a.asEntity() == *b.asEntity();
    case JSONValue::Kind::null: return true;
    }
    return false;
}

} // namespace

bool JSONValue::operator==(const JSONValue& other) const {
    if (!sameShallow(*this, other)) return false;
    if (!isContainer(*this)) return true;
    std::vector<std::pair<const JSONValue*, const JSONValue*>> stack{{this, &other}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        auto visit = [&stack](const JSONValue& x, const JSONValue& y) {
            if (!sameShallow(x, y)) return false;
            if (isContainer(x)) stack.emplace_back(&x, &y);
            return true;
        };
        if (const JSONArray* array = a->asArray()) {
            const JSONArray& theirs = *b->asArray();
            for (std::size_t i = 0; i < array->size(); ++i)
                if (!visit((*array)[i], theirs[i])) return false;
        } else {
            const JSONMember* mine = a->asObject()->begin();
            const JSONMember* theirs = b->asObject()->begin();
            for (std::size_t i = 0; i < a->asObject()->size(); ++i)
                if (mine[i].key != theirs[i].key || !visit(mine[i].value, theirs[i].value)) return false;
        }
    }
    return true;
}

namespace {
inline void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace

namespace {

std::size_t shallowHash(const JSONValue& v) {
    static constexpr std::size_t caseNumbers[] = {1, 2, 3, 4, 5, 6, 7, 0};
    std::size_t seed = 0;
    mix(seed, caseNumbers[std::size_t(v.kind())]);
    switch (v.kind()) {
    case JSONValue::Kind::bool_: mix(seed, *v.asBool() ? 1 : 0); break;
    case JSONValue::Kind::int_: mix(seed, std::hash<int64_t>()(*v.asInt())); break;
    case JSONValue::Kind::double_: {
        double d = v.asDouble()->value;
        if (d == 0) d = 0; // -0.0 hashes as 0.0
        mix(seed, std::hash<uint64_t>()(std::bit_cast<uint64_t>(d)));
        break;
    }
    case JSONValue::Kind::string: mix(seed, std::hash<std::string>()(*v.asString())); break;
    case JSONValue::Kind::entity:
        mix(seed, v.asEntity()->index);
        mix(seed, v.asEntity()->generation);
        break;
    default: break; // containers go on with their elements
    }
    return seed;
}

} // namespace

std::size_t JSONValue::hash() const {
    // Each open container folds in its elements' hashes in order, an inner
    // container's once all of its own are in; the open ones wait on a stack.
    struct Open {
        const JSONValue* value;
        std::size_t seed;
        std::size_t next;
    };
    if (!isContainer(*this)) return shallowHash(*this);
    std::vector<Open> open{{this, shallowHash(*this), 0}};
    for (;;) {
        Open& top = open.back();
        const JSONArray* array = top.value->asArray();
        const JSONObject* object = top.value->asObject();
        const std::size_t count = array ? array->size() : object->size();
        if (top.next == count) {
            const std::size_t done = top.seed;
            open.pop_back();
            if (open.empty()) return done;
            mix(open.back().seed, done);
            continue;
        }
        const JSONValue* element;
        if (array) {
            element = &(*array)[top.next++];
        } else {
            const JSONMember& m = object->begin()[top.next++];
            mix(top.seed, std::hash<std::string>()(m.key));
            element = &m.value;
        }
        if (isContainer(*element)) {
            open.push_back({element, shallowHash(*element), 0}); // `top` is not used after this
        } else {
            mix(top.seed, shallowHash(*element));
        }
    }
}

JSONValue JSONValue::merging(const JSONValue& base) const {
    if (!isObject() || !base.isObject()) return *this;
    // The base is copied once and each member of this value laid over its
    // place in the copy, so the work is linear in both trees at any depth.
    JSONValue result = base;
    std::vector<std::pair<JSONValue*, const JSONValue*>> pending{{&result, this}};
    while (!pending.empty()) {
        auto [into, over] = pending.back();
        pending.pop_back();
        JSONObject& target = *into->asObject();
        const JSONObject& mine = *over->asObject();
        // Members new to the target go in first: inserting moves the
        // target's members, so none of them may be waiting yet.
        for (const JSONMember& m : mine)
            if (!target.contains(m.key)) target.insert(m.key, m.value);
        for (const JSONMember& m : mine) {
            JSONValue& slot = *target.find(m.key);
            if (m.value.isObject() && slot.isObject()) {
                pending.emplace_back(&slot, &m.value);
            } else {
                slot = m.value;
            }
        }
    }
    return result;
}

std::optional<JSONValue> JSONValue::removing(std::span<const std::string> path) const {
    if (path.empty()) return std::nullopt;
    // The path is followed first, so a copy is made only when it leads
    // somewhere, and then only once.
    const JSONValue* at = this;
    for (const std::string& key : path) {
        const JSONObject* object = at->asObject();
        if (!object || !(at = object->find(key))) return std::nullopt;
    }
    JSONValue result = *this;
    JSONValue* parent = &result;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) parent = parent->asObject()->find(path[i]);
    parent->asObject()->erase(path.back());
    return result;
}

namespace {
// An optional sign and decimal digits, nothing else.
std::optional<int64_t> decimalIndex(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        if (value > (INT64_MAX - (text[i] - '0')) / 10) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}
} // namespace

bool JSONValue::replace(std::span<const std::string> path, JSONValue value) {
    // Nothing is written until the whole path has been followed.
    JSONValue* at = this;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (JSONArray* array = at->asArray()) {
            std::optional<int64_t> index = decimalIndex(path[i]);
            if (!index || *index < 0 || *index >= int64_t(array->size())) return false;
            at = &(*array)[std::size_t(*index)];
        } else if (JSONObject* object = at->asObject()) {
            if (JSONValue* existing = object->find(path[i])) {
                at = existing;
            } else {
                // Only a missing last key is added.
                if (i + 1 != path.size()) return false;
                object->set(path[i], std::move(value));
                return true;
            }
        } else {
            return false;
        }
    }
    *at = std::move(value);
    return true;
}

const char* foundKindText(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::bool_: return "a boolean";
    case JSONValue::Kind::int_: return "a number";
    case JSONValue::Kind::double_: return std::isfinite(value.asDouble()->value) ? "a number" : "a string";
    case JSONValue::Kind::string: return "a string";
    case JSONValue::Kind::array: return "a JSON array";
    case JSONValue::Kind::object: return "a JSON object";
    case JSONValue::Kind::entity: return "an entity reference";
    }
    return "a value";
}

} // namespace quarn
