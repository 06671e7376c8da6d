/*
 * Turns typed values into a JSON tree and reads typed values back out of one, without going
 * through text. While a value encodes, its encoders and containers fill linked boxes in one shared
 * arena; once it has finished, the boxes are sorted, stripped of overwritten keys and placed into
 * a second arena that the resulting tree owns. Decoding works the other way with no middle stage:
 * containers refer straight into the tree, so the tree has to outlive them unless a shared pointer
 * keeps it. Both sides carry their coding path as a chain of small links and spell it out only
 * when it is asked for or an error needs it. The last part lets a JSON tree itself be coded
 * through any encoder or decoder, with a limit on nesting.
 */
#include "EngineScene/JSON/JSONValueCoder.h"

#include "EngineCore/CodingPath.h"
#include "EngineScene/JSON/JSONKindText.h"
#include "EngineScene/JSON/JSONNumber.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/Jobs/AddressSanitizer.h"

#include <cfloat>
#include <cstring>
#include <cmath>
#include <limits>
#include <algorithm>
#include <map>

namespace quarn {

namespace {

// MARK: Encoding

// The encoder writes into boxes with stable addresses, since containers over
// one value may stay open while others grow; the finished boxes are turned
// into one tree in an arena at the end. Boxes, their entries and the links of
// coding paths come from pools of one encode, which every encoder and
// container of that encode shares.
struct Node;

// A finished leaf: a scalar, or text kept in the encode's arena. Boxes,
// entries and path links are plain data there, so an encode frees them all
// at once.
struct Leaf {
    // The defaults make a fresh leaf a null, which is why writing nil needs no more than an entry
    // left untouched.
    JSONValue::Kind kind = JSONValue::Kind::null;
    bool boolean = false;
    bool hasExact = false;
    // Length of `text` in bytes. The text has no terminator, so it can't be read without this.
    std::size_t length = 0;
    // The one payload the kind uses (`exact` for a double with an exact
    // unsigned value), so that the boxes of a big encode stay small.
    struct EntityBits {
        uint32_t index, generation;
    };
    // `kind` and `hasExact` together tell which member was written last. Reading another one is
    // undefined, so whoever fills a leaf sets the tag and the payload together.
    union {
        int64_t integer = 0;
        double number;
        uint64_t exact;
        EntityBits entity;
        const char* text;
    };

    // Builds a fresh value from the tag on each call. Text is copied out of the encode's arena
    // here, so the finished tree doesn't depend on that arena.
    JSONValue value() const {
        switch (kind) {
        case JSONValue::Kind::bool_: return boolean;
        case JSONValue::Kind::int_: return integer;
        case JSONValue::Kind::double_: return hasExact ? JSONValue::fromUnsigned(exact) : JSONValue(number);
        case JSONValue::Kind::string: return std::string_view(text, length);
        case JSONValue::Kind::entity: return Entity(entity.index, entity.generation);
        default: return JSONValue();
        }
    }
};

// A member or element: a finished leaf, or a box that containers write into.
struct Entry {
    const char* key = nullptr; // members only
    std::size_t keyLength = 0;
    Leaf leaf;
    // When set, the box holds the content and `leaf` is ignored.
    Node* node = nullptr;
    Entry* next = nullptr;
    std::string_view keyText() const { return {key, keyLength}; }
};

// The content of one value while it is being written. `shape` decides which fields count: `single`
// for a scalar, the entry list for an object or array, and neither while it is unset.
struct Node {
    enum class Shape { unset, single, object, array } shape = Shape::unset;
    Leaf single;
    // Members or elements in the order written; a key written again is
    // written once more, and the last one wins.
    Entry* first = nullptr;
    // Kept so that appending needs no walk along the list and entries stay in writing order.
    Entry* last = nullptr;
    std::size_t count = 0;

    // Only unlinks the entries. Their memory stays in the arena until the encode ends, and the
    // total in `Build::entries` is not lowered.
    void clearEntries() {
        first = last = nullptr;
        count = 0;
    }
};

// One step of a coding path: a key, or a position (text made only when the
// path is asked for).
struct PathLink {
    // Links point upward only, so siblings share the chain of their container, and adding a step
    // costs one small allocation whatever the depth.
    const PathLink* parent = nullptr;
    std::string_view key;
    std::optional<int64_t> index;
    bool position = false;
};

// The shared state of one encode: the arena for boxes, entries, links and text, and the totals. It
// keeps a reference to the user info, which therefore has to outlive the encode.
struct Build {
    JSONArena* arena = JSONArena::create(64 * 1024);
    // Counts each entry ever appended, including ones later unlinked or overwritten, so it is an
    // upper bound when the finisher sizes its arena.
    std::size_t entries = 0;
    // Starts at zero; the first `BuildPtr` raises it to one.
    std::size_t references = 0;
    const CodingUserInfo& userInfo;
    explicit Build(const CodingUserInfo& userInfo) : userInfo(userInfo) {}
    ~Build() { JSONArena::destroy(arena); }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    template <class T>
    T* make() {
        // The arena releases memory without running destructors, so a type that owns something,
        // such as a `std::string`, would leak. The assertion stops that at compile time.
        static_assert(std::is_trivially_destructible_v<T>);
        return new (arena->allocate(sizeof(T))) T();
    }
    std::string_view text(std::string_view from) {
        // Empty text gets no storage and comes back with a null pointer and length zero, which
        // still makes a valid empty view later.
        if (from.empty()) return {};
        char* p = static_cast<char*>(arena->allocate(from.size()));
        std::memcpy(p, from.data(), from.size());
        return {p, from.size()};
    }
    // Copies a scalar value into plain data. Arrays and objects fall to the default case and would
    // lose their content, so callers pass scalars only.
    Leaf leaf(const JSONValue& v) {
        Leaf l;
        l.kind = v.kind();
        switch (v.kind()) {
        case JSONValue::Kind::bool_: l.boolean = *v.asBool(); break;
        case JSONValue::Kind::int_: l.integer = *v.asInt(); break;
        case JSONValue::Kind::double_:
            // Where an exact unsigned value exists, it alone is stored; `Leaf::value` makes the
            // double again from it through `fromUnsigned`.
            l.hasExact = v.asDouble()->exact.has_value();
            if (l.hasExact) {
                l.exact = *v.asDouble()->exact;
            } else {
                l.number = v.asDouble()->value;
            }
            break;
        case JSONValue::Kind::string: {
            // The text is copied because the value passed in is often a temporary.
            std::string_view t = text(*v.asString());
            l.text = t.data();
            l.length = t.size();
            break;
        }
        case JSONValue::Kind::entity: l.entity = {v.asEntity()->index, v.asEntity()->generation}; break;
        default: break;
        }
        return l;
    }
    Leaf stringLeaf(std::string_view value);
    // The leaf of `json::valueOfDouble(value)`, integers made directly.
    Leaf numberLeaf(double value) {
        // 9007199254740992 is 2^53, below which a double holds each integer exactly. So 3.0
        // becomes the integer 3, while 0.5 fails the first test and 1e300 the second. NaN is not
        // equal to itself and infinity is not below the bound, so both go on to `valueOfDouble`,
        // and the cast only sees values that fit.
        if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
            Leaf l;
            l.kind = JSONValue::Kind::int_;
            l.integer = int64_t(value);
            return l;
        }
        return leaf(json::valueOfDouble(value));
    }

    // Links a new null entry at the end of the box. The caller then fills in its leaf or its node;
    // the address stays good because the arena doesn't move what it has handed out.
    Entry* append(Node& node) {
        Entry* e = make<Entry>();
        if (node.last) {
            node.last->next = e;
        } else {
            node.first = e;
        }
        node.last = e;
        ++node.count;
        ++entries;
        return e;
    }
    Entry* appendKeyed(Node& node, const CodingKey& key) {
        Entry* e = append(node);
        // The caller's key may be gone long before the tree is finished, so its text is copied.
        std::string_view k = text(key.stringValue);
        e->key = k.data();
        e->keyLength = k.size();
        return e;
    }
    // Makes the step for a member. The parent is only pointed at, which works because links live
    // as long as the encode.
    const PathLink* link(const PathLink* parent, const CodingKey& key) {
        PathLink* l = make<PathLink>();
        l->parent = parent;
        l->key = text(key.stringValue);
        l->index = key.intValue;
        return l;
    }
    const PathLink* link(const PathLink* parent, int64_t index) {
        PathLink* l = make<PathLink>();
        l->parent = parent;
        l->index = index;
        // Marks a true array position. A member key may carry an integer value as well, so `index`
        // alone could not tell the two apart.
        l->position = true;
        return l;
    }
};
// Shares one encode's pools between its encoders and containers. They all
// work on the encoding thread, so the count needs no atomic operations.
class BuildPtr {
public:
    // Takes a `Build` made with `new`. From here on the pointers own it, and the last one to go
    // deletes it, so it must not be deleted by hand or put on the stack.
    explicit BuildPtr(Build* build) : build_(build) { ++build->references; }
    BuildPtr(const BuildPtr& other) : build_(other.build_) { ++build_->references; }
    BuildPtr& operator=(const BuildPtr&) = delete;
    ~BuildPtr() {
        // A container may outlive the encoder that made it; since it holds a `BuildPtr` of its
        // own, the arena under its box is still there.
        if (--build_->references == 0) delete build_;
    }
    Build* operator->() const { return build_; }

private:
    Build* build_;
};

// Collects the steps from the innermost outward, then reverses them. A null link is the root and
// gives an empty path.
CodingPath pathOf(const PathLink* link) {
    CodingPath path;
    for (const PathLink* l = link; l; l = l->parent)
        path.push_back(l->position ? CodingKey::index(*l->index) : CodingKey(std::string(l->key), l->index));
    std::reverse(path.begin(), path.end());
    return path;
}

// The path of a container, made when first asked for.
class LazyPath {
public:
    explicit LazyPath(const PathLink* link) : link_(link) {}
    const PathLink* link() const { return link_; }
    const CodingPath& path() const {
        // The result is cached, so the reference handed out stays good for the life of the
        // container and later calls cost nothing.
        if (!path_) path_ = pathOf(link_);
        return *path_;
    }

private:
    const PathLink* link_;
    mutable std::optional<CodingPath> path_;
};

// Turns finished boxes into a tree whose arrays and objects live in one arena.
class Finisher {
public:
    // One entry needs at most one `JSONMember` of storage, and an array element needs less, since
    // a member contains a value plus its key. Ten entries thus ask for ten members plus 256 bytes.
    explicit Finisher(std::size_t entries) : arena_(JSONArena::create(entries * sizeof(JSONMember) + 256)) {}
    ~Finisher() {
        // Runs when finishing threw midway. After a normal finish the tree has taken the arena and
        // the pointer is null.
        if (arena_) JSONArena::destroy(arena_);
    }

    // Builds the whole tree and gives it the arena. That leaves the finisher without one, so it
    // can be used once.
    JSONValue root(Node& node) {
        JSONValue value;
        // The root value sits outside the arena and destroys its own string, so it is marked as
        // not in the arena.
        finishInto(&value, node, false);
        value.own(std::exchange(arena_, nullptr));
        return value;
    }

private:
    // A box whose members or elements are being placed. Nested boxes wait
    // on this stack, not the call stack, so any depth is safe.
    struct Open {
        Node* node;
        JSONValue* to;
        void* storage;
        Entry* entry; // arrays: the next element
        // Open objects share `order_` as a stack: each one's entries start at its base and reach
        // up to where the next nested object begins.
        std::size_t base; // objects: their entries in `order_`
        std::size_t count;
        // How many members or elements have been begun. When it equals `count`, the box is
        // complete.
        std::size_t next;
        bool object;
    };

    JSONArena* arena_;
    // Sorted entries of the objects now open, the innermost at the end.
    std::vector<Entry*> order_;
    std::vector<Open> open_;

    void keepIfLong(std::string& text) {
        // An empty string's capacity is the size of its inline buffer. A larger capacity means a
        // heap buffer, which would leak when the arena is dropped without destructors, so such
        // strings are reported to the arena.
        static const std::size_t shortCapacity = std::string().capacity();
        if (text.capacity() > shortCapacity) arena_->keepString(&text);
    }
    // Builds the value of `node` over raw memory at `to`.
    void finishInto(JSONValue* to, Node& node, bool inArena) {
        // The loop runs until the stack is back at this height, so it closes exactly what this
        // call opened. Take {"a": [1, 2]}: the object opens, key `a` is placed, the array opens
        // above it, 1 and 2 are placed, the array closes into the value of `a`, and then the
        // object closes into `to`.
        const std::size_t bottom = open_.size();
        // A scalar or an empty box is placed right here and opens nothing, so the loop below
        // doesn't run.
        start(to, node, inArena);
        while (open_.size() > bottom) {
            Open& top = open_.back();
            if (top.next == top.count) {
                // Built in place: moving borrowed storage would copy it.
                JSONValue* target = top.to;
                if (top.object) {
                    // Drops this object's entries. Nested objects have closed by now and removed
                    // theirs, so the object's own range is at the end of the vector.
                    order_.resize(top.base);
                    JSONObject object = JSONObject::borrowing(static_cast<JSONMember*>(top.storage), top.count, arena_);
                    JSONValue made = JSONValue::adopting(object);
                    JSONValue::relocate(target, &made);
                } else {
                    JSONArray array = JSONArray::borrowing(static_cast<JSONValue*>(top.storage), top.count, arena_);
                    JSONValue made = JSONValue::adopting(array);
                    JSONValue::relocate(target, &made);
                }
                // Popped last, because `top` refers into the stack and its fields are used up to
                // here.
                open_.pop_back();
                continue;
            }
            // Advanced before the child starts, since the child may push onto the stack and move
            // `top`. When the loop comes back to this box it goes on with the next slot.
            const std::size_t i = top.next++;
            Entry* e;
            JSONValue* slot;
            if (top.object) {
                // Entries are taken by index: starting a member grows `order_`.
                e = order_[top.base + i];
                JSONMember* member = static_cast<JSONMember*>(top.storage) + i;
                // The storage is raw memory, so the key is constructed in place; assigning to it
                // would read a string that doesn't exist yet.
                new (&member->key) std::string(e->keyText());
                keepIfLong(member->key);
                slot = &member->value;
            } else {
                e = top.entry;
                // Steps along the list now, for the same reason that `next` was raised early.
                top.entry = e->next;
                slot = static_cast<JSONValue*>(top.storage) + i;
            }
            // May grow the stack: `top` is not used below.
            if (e->node) {
                // Nested boxes are always in arena storage, whatever was true of the root.
                start(slot, *e->node, true);
            } else {
                put(slot, e->leaf.value(), true);
            }
        }
    }

    void put(JSONValue* to, JSONValue made, bool inArena) {
        // The value is moved to its final place first, because `keepString` is given an address
        // and a string registered before the move would be recorded in the wrong spot.
        JSONValue::relocate(to, &made);
        if (std::string* text = to->asString(); text && inArena) keepIfLong(*text);
    }

    // Places a value that needs no boxes below, or opens the box.
    void start(JSONValue* to, Node& node, bool inArena) {
        // The top-level value can't be unset here, as `JSONValueEncoder::encode` throws for that;
        // a nested one that wrote nothing becomes an empty object.
        switch (node.shape) {
        case Node::Shape::unset: put(to, JSONObject(), inArena); return; // a value that wrote nothing
        case Node::Shape::single: put(to, node.single.value(), inArena); return;
        case Node::Shape::array: {
            // An empty array needs no storage and no turn on the stack.
            if (node.count == 0) {
                put(to, JSONArray(), inArena);
                return;
            }
            void* storage = arena_->allocate(node.count * sizeof(JSONValue));
            open_.push_back({&node, to, storage, node.first, 0, node.count, 0, false});
            return;
        }
        case Node::Shape::object: startObject(to, node, inArena); return;
        }
    }

    // The integer a finished entry holds, or none.
    static std::optional<int64_t> integerOf(const Entry& entry) {
        // A number may sit straight in the entry or in a box of its own, depending on whether it
        // was written by the container or through an encoder. Both forms count.
        const Leaf* leaf = entry.node ? (entry.node->shape == Node::Shape::single ? &entry.node->single : nullptr)
                                      : &entry.leaf;
        if (!leaf || leaf->kind != JSONValue::Kind::int_) return std::nullopt;
        return leaf->integer;
    }
    // The tree holds an `entity` where text would hold {"$entity": [index,
    // generation]}: the entity of such a payload, when both are in range.
    static std::optional<Entity> entityOfPair(const Entry& payload) {
        const Node* pair = payload.node;
        // Exactly two elements also guarantees that `first` and `first->next` exist for the next
        // step.
        if (!pair || pair->shape != Node::Shape::array || pair->count != 2) return std::nullopt;
        std::optional<int64_t> index = integerOf(*pair->first), generation = integerOf(*pair->first->next);
        // Both numbers have to fit 32 unsigned bits. [7, 1] gives the entity with index 7 and
        // generation 1, while [-1, 0] or [4294967296, 0] gives none and the object stays as
        // written.
        if (!index || !generation || *index < 0 || *index > 0xFFFFFFFFLL || *generation < 0 ||
            *generation > 0xFFFFFFFFLL)
            return std::nullopt;
        return Entity(uint32_t(*index), uint32_t(*generation));
    }

    // Puts the entries in key order without duplicates, then either opens the object or, for an
    // entity payload, places the entity instead.
    void startObject(JSONValue* to, Node& node, bool inArena) {
        if (node.count == 0) {
            put(to, JSONObject(), inArena);
            return;
        }
        // Sorted by key, stably, keeping the last write of each key.
        std::size_t base = order_.size();
        // Many types write their keys in order already; then both the sort and the removal of
        // duplicates are skipped.
        bool sorted = true;
        for (Entry* e = node.first; e; e = e->next) {
            // The comparison is strict, so two equal neighbours also count as unsorted. That sends
            // repeated keys through the step that removes them.
            if (order_.size() > base && !(order_.back()->keyText() < e->keyText())) sorted = false;
            order_.push_back(e);
        }
        // Taken after the pushes, which may move the vector's storage.
        auto first = order_.begin() + std::ptrdiff_t(base);
        std::size_t unique = node.count;
        if (!sorted) {
            // Stability keeps equal keys in writing order, so the last of a run is the last write.
            std::stable_sort(first, order_.end(),
                             [](const Entry* a, const Entry* b) { return a->keyText() < b->keyText(); });
            // Compacts in place. Writes b=1, a=2, b=3 sort to a=2, b=1, b=3; a and b=1 are kept,
            // then b=3 replaces b=1, leaving two entries.
            unique = 0;
            for (auto it = first; it != order_.end(); ++it) {
                if (unique > 0 && first[std::ptrdiff_t(unique - 1)]->keyText() == (*it)->keyText()) {
                    first[std::ptrdiff_t(unique - 1)] = *it;
                } else {
                    first[std::ptrdiff_t(unique++)] = *it;
                }
            }
        }
        // Cuts off what compaction left behind, so the object's range is exactly its unique
        // entries.
        order_.resize(base + unique);
        // Any other payload leaves an ordinary object of one member.
        if (unique == 1 && order_[base]->keyText() == "$entity")
            if (std::optional<Entity> entity = entityOfPair(*order_[base])) {
                // No object is opened in this case, so the loop in `finishInto` would never remove
                // this entry; it has to go here or it would shift the ranges of the objects
                // outside.
                order_.resize(base);
                put(to, *entity, inArena);
                return;
            }
        // Sized by the unique keys, not by `node.count`, which still includes overwritten ones.
        void* storage = arena_->allocate(unique * sizeof(JSONMember));
        open_.push_back({&node, to, storage, nullptr, base, unique, 0, true});
    }
};

// A string stays text in the tree, as it does through JSON text: "nan" is
// only a number to a reader that asks for one.
Leaf Build::stringLeaf(std::string_view value) {
    Leaf l;
    std::string_view t = text(value);
    l.kind = JSONValue::Kind::string;
    l.text = t.data();
    l.length = t.size();
    return l;
}

// Encoders and containers are made and dropped by the thousand in one
// encode, so each thread keeps a few freed ones of each kind for the next
// instead of going back to the heap. Off under the address sanitizer, which
// should see every one freed.
constexpr bool recyclesContainers = !addressSanitized;

// A base for classes made through `make_unique`. Each `T` gets lists of its own, one per thread,
// so all the blocks in a list have the same size and no lock is needed. A block freed on another
// thread simply joins that thread's list.
template <class T> struct Recycled {
    static void* operator new(std::size_t size) {
        FreeList& list = freeList;
        // The size test matters for a class derived from `T`: it would inherit this operator but
        // need a bigger block, so it goes to the heap.
        if (recyclesContainers && size == sizeof(T) && list.count > 0) return list.blocks[--list.count];
        return ::operator new(size);
    }
    static void operator delete(void* block, std::size_t size) {
        FreeList& list = freeList;
        // A full or closed list sends the block to the heap. Taking the guard's address below
        // makes the thread construct it, so its destructor will run at the end of a thread that
        // has kept blocks.
        if (recyclesContainers && size == sizeof(T) && !list.closed && list.count < FreeList::capacity) {
            (void)&guard; // registers the guard of this thread
            list.blocks[list.count++] = block;
            return;
        }
        ::operator delete(block);
    }

private:
    // Plain data, so that it stays usable while the thread's objects go (at
    // its end, and at exit before the exit handlers run, which may still
    // encode): the guard gives the blocks back and closes the list, and from
    // then on every block goes to the heap.
    struct FreeList {
        // The most blocks one thread keeps for one class; those beyond it are freed at once.
        static constexpr std::size_t capacity = 32;
        void* blocks[capacity];
        std::size_t count;
        bool closed;
    };
    struct Guard {
        ~Guard() {
            for (std::size_t i = 0; i < freeList.count; ++i) ::operator delete(freeList.blocks[i]);
            freeList.count = 0;
            // From here on `operator delete` finds the list closed and keeps nothing, so no block
            // is stored after the last clean-up.
            freeList.closed = true;
        }
    };
    // Constant initialisation and no destructor: the list is usable before any dynamic
    // initialisation on the thread and after the guard is gone.
    static inline thread_local constinit FreeList freeList{};
    static inline thread_local Guard guard;
};

// The encoder handed to a type's own coding. It writes nothing itself; the containers it makes all
// write into its one box, and asking for a container of another shape discards what the box held.
class TreeEncoder : public Encoder, public Recycled<TreeEncoder> {
public:
    TreeEncoder(BuildPtr build, Node* node, const PathLink* link)
        : build_(build), node_(node), path_(link) {}
    const CodingPath& codingPath() const override { return path_.path(); }
    const CodingUserInfo& userInfo() const override { return build_->userInfo; }
    std::unique_ptr<KeyedEncodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedEncodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueEncodingContainerProtocol> makeSingleValueContainer() override;

private:
    BuildPtr build_;
    Node* node_;
    LazyPath path_;
};

// Writes members into an object box. Values are appended without looking for an earlier write of
// the same key; the finisher sorts that out.
class KeyedTreeEncoder : public KeyedEncodingContainerProtocol, public Recycled<KeyedTreeEncoder> {
public:
    KeyedTreeEncoder(BuildPtr build, Node* node, const PathLink* link)
        : build_(build), node_(node), path_(link) {}
    const CodingPath& codingPath() const override { return path_.path(); }
    // The new entry's leaf is already null.
    void encodeNil(const CodingKey& key) override { slot(key); }
    void encodeBool(bool value, const CodingKey& key) override { slot(key).leaf = build_->leaf(value); }
    void encodeString(std::string_view value, const CodingKey& key) override {
        slot(key).leaf = build_->stringLeaf(value);
    }
    void encodeSigned(int64_t value, IntegerWidth, const CodingKey& key) override {
        slot(key).leaf = build_->leaf(value);
    }
    void encodeUnsigned(uint64_t value, IntegerWidth, const CodingKey& key) override {
        // `fromUnsigned` chooses how to hold the number, so values above the signed range keep all
        // their digits.
        slot(key).leaf = build_->leaf(JSONValue::fromUnsigned(value));
    }
    void encodeFloat(float value, const CodingKey& key) override { slot(key).leaf = build_->numberLeaf(json::doubleFromFloat(value)); }
    void encodeDouble(double value, const CodingKey& key) override {
        slot(key).leaf = build_->numberLeaf(value);
    }
    void encodeValue(const void* value, const CodableType& type, const CodingKey& key) override {
        // The entry is linked before the value encodes, so it keeps its place in writing order,
        // and a value that writes nothing still leaves a member.
        Node* child = childNode(key);
        TreeEncoder encoder(build_, child, build_->link(path_.link(), key));
        type.encode(value, encoder);
    }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        Node* child = childNode(key);
        // The shape is set at once. An unused nested container then still comes out as an empty
        // object, and the first write through it finds the shape it expects.
        child->shape = Node::Shape::object;
        return std::make_unique<KeyedTreeEncoder>(build_, child, build_->link(path_.link(), key));
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override;
    std::unique_ptr<Encoder> superEncoder() override {
        // The value goes under the key "super", but the path stays that of this container; the
        // version that takes a key adds it to the path.
        return std::make_unique<TreeEncoder>(build_, childNode(CodingKey("super")), path_.link());
    }
    std::unique_ptr<Encoder> superEncoder(const CodingKey& key) override {
        return std::make_unique<TreeEncoder>(build_, childNode(key), build_->link(path_.link(), key));
    }

private:
    BuildPtr build_;
    Node* node_;
    LazyPath path_;
    Node* orphan_ = nullptr; // takes writes once another container changed the box's shape

    // Returns the entry for a new write. The shape is checked on each write, because another
    // container over the same box may have changed it since. Then the entry goes to a box that
    // nothing links to, so the write succeeds and has no effect on the tree.
    Entry& slot(const CodingKey& key) {
        Node* target = node_;
        if (node_->shape != Node::Shape::object) {
            if (!orphan_) orphan_ = build_->make<Node>();
            target = orphan_;
        }
        return *build_->appendKeyed(*target, key);
    }
    Node* childNode(const CodingKey& key) {
        Node* child = build_->make<Node>();
        // `slot` may choose the orphan; the child is then cut off along with it, and so is
        // whatever is written below.
        slot(key).node = child;
        return child;
    }
};

// Appends elements to an array box. The box's own count serves as the position, so several
// containers opened over one box go on from each other.
class UnkeyedTreeEncoder : public UnkeyedEncodingContainerProtocol, public Recycled<UnkeyedTreeEncoder> {
public:
    UnkeyedTreeEncoder(BuildPtr build, Node* node, const PathLink* link)
        : build_(build), node_(node), path_(link) {}
    const CodingPath& codingPath() const override { return path_.path(); }
    // Zero once the box has become something else, since its entries are then no longer elements
    // of this container.
    int64_t count() const override { return node_->shape == Node::Shape::array ? int64_t(node_->count) : 0; }
    void encodeNil() override { append(); }
    void encodeBool(bool value) override { append().leaf = build_->leaf(value); }
    void encodeString(std::string_view value) override { append().leaf = build_->stringLeaf(value); }
    void encodeSigned(int64_t value, IntegerWidth) override { append().leaf = build_->leaf(value); }
    void encodeUnsigned(uint64_t value, IntegerWidth) override {
        append().leaf = build_->leaf(JSONValue::fromUnsigned(value));
    }
    void encodeFloat(float value) override { append().leaf = build_->numberLeaf(json::doubleFromFloat(value)); }
    void encodeDouble(double value) override { append().leaf = build_->numberLeaf(value); }
    void encodeValue(const void* value, const CodableType& type) override {
        // The link has to be made before the element is appended: with two elements present
        // `count()` is 2, the position of the new one, and after `appendNode` it would be 3.
        const PathLink* link = build_->link(path_.link(), count());
        TreeEncoder encoder(build_, appendNode(), link);
        type.encode(value, encoder);
    }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer() override {
        const PathLink* link = build_->link(path_.link(), count());
        Node* child = appendNode();
        child->shape = Node::Shape::object;
        return std::make_unique<KeyedTreeEncoder>(build_, child, link);
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer() override {
        const PathLink* link = build_->link(path_.link(), count());
        Node* child = appendNode();
        child->shape = Node::Shape::array;
        return std::make_unique<UnkeyedTreeEncoder>(build_, child, link);
    }
    std::unique_ptr<Encoder> superEncoder() override {
        const PathLink* link = build_->link(path_.link(), count());
        return std::make_unique<TreeEncoder>(build_, appendNode(), link);
    }

private:
    BuildPtr build_;
    Node* node_;
    LazyPath path_;
    Node* orphan_ = nullptr;

    // Follows the same rule as the keyed container: once the box has changed shape, elements go to
    // a detached box.
    Entry& append() {
        Node* target = node_;
        if (node_->shape != Node::Shape::array) {
            if (!orphan_) orphan_ = build_->make<Node>();
            target = orphan_;
        }
        return *build_->append(*target);
    }
    Node* appendNode() {
        Node* child = build_->make<Node>();
        append().node = child;
        return child;
    }
};

// Defined here because it needs the complete `UnkeyedTreeEncoder`.
std::unique_ptr<UnkeyedEncodingContainerProtocol> KeyedTreeEncoder::nestedUnkeyedContainer(const CodingKey& key) {
    Node* child = childNode(key);
    child->shape = Node::Shape::array;
    return std::make_unique<UnkeyedTreeEncoder>(build_, child, build_->link(path_.link(), key));
}

// Writes one scalar as the whole content of the box. Nothing stops a second write; it replaces the
// first.
class SingleTreeEncoder : public SingleValueEncodingContainerProtocol, public Recycled<SingleTreeEncoder> {
public:
    SingleTreeEncoder(BuildPtr build, Node* node, const PathLink* link)
        : build_(build), node_(node), path_(link) {}
    const CodingPath& codingPath() const override { return path_.path(); }
    void encodeNil() override { set(Leaf()); }
    void encodeBool(bool value) override { set(build_->leaf(value)); }
    void encodeString(std::string_view value) override { set(build_->stringLeaf(value)); }
    void encodeSigned(int64_t value, IntegerWidth) override { set(build_->leaf(value)); }
    void encodeUnsigned(uint64_t value, IntegerWidth) override { set(build_->leaf(JSONValue::fromUnsigned(value))); }
    void encodeFloat(float value) override { set(build_->numberLeaf(json::doubleFromFloat(value))); }
    void encodeDouble(double value) override { set(build_->numberLeaf(value)); }
    void encodeValue(const void* value, const CodableType& type) override {
        // The inner value gets the same box and the same path, so a wrapper type leaves no level
        // of its own in the tree.
        TreeEncoder encoder(build_, node_, path_.link());
        type.encode(value, encoder);
    }

private:
    BuildPtr build_;
    Node* node_;
    LazyPath path_;

    // Changes the shape as well, so a keyed or unkeyed container still open over this box finds it
    // changed and writes to its orphan from then on.
    void set(const Leaf& leaf) {
        node_->shape = Node::Shape::single;
        node_->clearEntries();
        node_->single = leaf;
    }
};

std::unique_ptr<KeyedEncodingContainerProtocol> TreeEncoder::makeKeyedContainer() {
    // A second keyed container over the same box adds to the members already there. Only a change
    // from another shape clears them.
    if (node_->shape != Node::Shape::object) {
        node_->shape = Node::Shape::object;
        node_->clearEntries();
    }
    return std::make_unique<KeyedTreeEncoder>(build_, node_, path_.link());
}

std::unique_ptr<UnkeyedEncodingContainerProtocol> TreeEncoder::makeUnkeyedContainer() {
    if (node_->shape != Node::Shape::array) {
        node_->shape = Node::Shape::array;
        node_->clearEntries();
    }
    return std::make_unique<UnkeyedTreeEncoder>(build_, node_, path_.link());
}

std::unique_ptr<SingleValueEncodingContainerProtocol> TreeEncoder::makeSingleValueContainer() {
    // Leaves the box as it is until something is written, so asking for this container and not
    // using it still counts as having encoded nothing.
    return std::make_unique<SingleTreeEncoder>(build_, node_, path_.link());
}

// MARK: Decoding

const JSONValue& nullValue() {
    // One shared null that lives until exit, so decoders may hold a reference to it without
    // keeping anything alive.
    static const JSONValue null;
    return null;
}

// Where a value sits: the container's place and, below it, the key or
// position; the full path is only built for an error.
struct Place {
    // Borrowed, as is `key` below. A place is made for one call and must not outlast the link or
    // the key it points to.
    const JSONReadLink* at;
    const CodingKey* key = nullptr;
    int64_t index = -1;
    CodingPath full() const {
        // A temporary last step on top of the container's chain; `codingPathOf` copies what it
        // needs before the step goes.
        JSONReadLink step{at, nullptr, key, index};
        return codingPathOf(&step);
    }
};

// Where a container sits: a place that outlives it (the decoder that made
// it), or a path of its own for nested containers, which may outlive the
// container that made them.
class ContainerPlace {
public:
    ContainerPlace(const JSONReadLink* link, bool own) : link_(link) {
        // Without its own path, the container relies on the caller's link staying alive and in
        // place.
        if (!own) return;
        own_ = codingPathOf(link);
        // The link points into this same object, which is why copying is deleted: a copy would
        // point at the original's path.
        ownLink_.above = &own_;
        link_ = &ownLink_;
    }
    ContainerPlace(const ContainerPlace&) = delete;
    ContainerPlace& operator=(const ContainerPlace&) = delete;
    const JSONReadLink* link() const { return link_; }
    const CodingPath& path() const {
        if (!path_) path_ = codingPathOf(link_);
        return *path_;
    }

private:
    CodingPath own_;
    JSONReadLink ownLink_;
    const JSONReadLink* link_;
    mutable std::optional<CodingPath> path_;
};

// Null is reported as a missing value and anything else as a wrong type, so a caller can tell an
// absent value from a badly typed one.
[[noreturn]] void mismatch(const std::string& type, const JSONValue& found, const Place& place) {
    if (found.isNull())
        throw DecodingError::valueNotFound(type, place.full(), "Expected " + type + " but found null instead.");
    throw DecodingError::typeMismatch(type, place.full(),
                                      "Expected to decode " + type + " but found " + foundKindText(found) + " instead.");
}

// The type was right but the number is out of range or not whole, so this counts as corrupted data
// and not as a mismatch.
[[noreturn]] void doesNotFit(const JSONValue& found, std::string_view type, const Place& place) {
    throw DecodingError::dataCorrupted(place.full(), "Parsed JSON number <" + JSONWriter::compact(found) +
                                                         "> does not fit in " + std::string(type) + ".");
}

// Only a real boolean is taken; the numbers 0 and 1 are refused.
bool unboxBool(const JSONValue& v, const Place& place) {
    if (const bool* b = v.asBool()) return *b;
    mismatch(typeName<bool>(), v, place);
}

// Finite numbers are not turned into text. Only the non-finite ones have a spelling to go back to.
std::string unboxString(const JSONValue& v, const Place& place) {
    if (const std::string* s = v.asString()) return *s;
    // Text that reads like a non-finite number became one in the tree.
    if (const JSONValue::Double* d = v.asDouble(); d && !std::isfinite(d->value))
        return std::isnan(d->value) ? "nan" : d->value > 0 ? "inf" : "-inf";
    mismatch(typeName<std::string>(), v, place);
}

// The three spellings are matched exactly, including case, so "Inf" or "+inf" gives nothing and
// the caller reports a mismatch.
std::optional<double> nonFiniteText(const JSONValue& v) {
    const std::string* s = v.asString();
    if (!s) return std::nullopt;
    if (*s == "inf") return std::numeric_limits<double>::infinity();
    if (*s == "-inf") return -std::numeric_limits<double>::infinity();
    if (*s == "nan") return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

double unboxDouble(const JSONValue& v, const Place& place) {
    // Integers beyond 2^53 in size may round to a neighbouring double.
    if (const int64_t* i = v.asInt()) return double(*i);
    if (const JSONValue::Double* d = v.asDouble()) return d->value;
    if (std::optional<double> d = nonFiniteText(v)) return *d;
    mismatch(typeName<double>(), v, place);
}

float unboxFloat(const JSONValue& v, const Place& place) {
    if (const int64_t* i = v.asInt()) return float(*i);
    if (const JSONValue::Double* d = v.asDouble()) {
        // A finite value such as 1e39, above the largest float, is refused because it can't be
        // held. Infinity and NaN pass, and values in range are rounded to the nearest float.
        if (std::isfinite(d->value) && std::fabs(d->value) > double(FLT_MAX)) doesNotFit(v, "a 32-bit float", place);
        return float(d->value);
    }
    if (std::optional<double> d = nonFiniteText(v)) return float(*d);
    mismatch(typeName<float>(), v, place);
}

int64_t signedLimit(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::bits8: return INT8_MAX;
    case IntegerWidth::bits16: return INT16_MAX;
    case IntegerWidth::bits32: return INT32_MAX;
    case IntegerWidth::bits64: return INT64_MAX;
    }
    // Reached only for a width outside the enumeration.
    return INT64_MAX;
}

uint64_t unsignedLimit(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::bits8: return UINT8_MAX;
    case IntegerWidth::bits16: return UINT16_MAX;
    case IntegerWidth::bits32: return UINT32_MAX;
    case IntegerWidth::bits64: return UINT64_MAX;
    }
    return UINT64_MAX;
}

// Both bounds are powers of two and so exact as doubles. The largest 64-bit integers are not: they
// would round up to these very numbers, so range checks compare with `>=` against the powers
// instead.
constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

int64_t unboxSigned(const JSONValue& v, IntegerWidth width, const Place& place) {
    std::string_view type = integerTypeName(width, true);
    // The lower bound is derived from the upper one: for 8 bits the maximum is 127, so the minimum
    // is -128. With 64 bits, -max - 1 is the smallest integer and doesn't overflow.
    int64_t max = signedLimit(width), min = -max - 1;
    if (const int64_t* i = v.asInt()) {
        if (*i < min || *i > max) doesNotFit(v, type, place);
        return *i;
    }
    // A whole double such as 3.0 is accepted as 3, and 3.5 is refused. Non-finite doubles skip
    // this block and end as a mismatch.
    if (const JSONValue::Double* d = v.asDouble(); d && std::isfinite(d->value)) {
        double x = d->value;
        // -2^63 itself is refused too: an integer text below the range reads
        // as that double, and the smallest integer is written as an `int`.
        if (d->exact || x != std::trunc(x) || x <= -twoTo63 || x >= twoTo63) doesNotFit(v, type, place);
        // The cast is defined only because the range was tested on the double first. The narrower
        // width is tested afterwards on the integer, so 300.0 gets this far and fails for 8 bits.
        int64_t i = int64_t(x);
        if (i < min || i > max) doesNotFit(v, type, place);
        return i;
    }
    mismatch(typeName<int64_t>(), v, place);
}

uint64_t unboxUnsigned(const JSONValue& v, IntegerWidth width, const Place& place) {
    std::string_view type = integerTypeName(width, false);
    uint64_t max = unsignedLimit(width);
    if (const int64_t* i = v.asInt()) {
        // The sign is tested before the conversion, since -1 would otherwise turn into the largest
        // unsigned value.
        if (*i < 0 || uint64_t(*i) > max) doesNotFit(v, type, place);
        return uint64_t(*i);
    }
    if (const JSONValue::Double* d = v.asDouble(); d && std::isfinite(d->value)) {
        // The exact value is used in place of the double, which may be rounded:
        // 18446744073709551615 as a double is 2^64 and would be refused by the check below.
        if (d->exact) {
            if (*d->exact > max) doesNotFit(v, type, place);
            return *d->exact;
        }
        double x = d->value;
        if (x != std::trunc(x) || x < 0 || x >= twoTo64) doesNotFit(v, type, place);
        uint64_t u = uint64_t(x);
        if (u > max) doesNotFit(v, type, place);
        return u;
    }
    mismatch(typeName<uint64_t>(), v, place);
}

// This and the function below it make a container that refers to `value` without copying it. Pass
// `own` as true whenever `link` may go before the container does, as with a link on the caller's
// stack. `keepAlive` may be null when the caller guarantees the value's lifetime.
std::unique_ptr<KeyedDecodingContainerProtocol> keyedOver(const JSONValue& value, const JSONReadLink* link, bool own,
                                                          const CodingUserInfo& userInfo,
                                                          std::shared_ptr<const JSONValue> keepAlive);
std::unique_ptr<UnkeyedDecodingContainerProtocol> unkeyedOver(const JSONValue& value, const JSONReadLink* link,
                                                              bool own, const CodingUserInfo& userInfo,
                                                              std::shared_ptr<const JSONValue> keepAlive);

// Reads members by key from an object it doesn't own. It has no position, so keys may be read in
// any order and more than once.
class KeyedTreeDecoder : public KeyedDecodingContainerProtocol, public Recycled<KeyedTreeDecoder> {
public:
    KeyedTreeDecoder(const JSONObject& object, const JSONReadLink* link, bool own, const CodingUserInfo& userInfo,
                     std::shared_ptr<const JSONValue> keepAlive)
        : object_(object), place_(link, own), userInfo_(userInfo), keepAlive_(std::move(keepAlive)) {}
    const CodingPath& codingPath() const override { return place_.path(); }
    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        keys.reserve(object_.size());
        for (const JSONMember& m : object_) keys.emplace_back(m.key);
        return keys;
    }
    bool contains(const CodingKey& key) const override { return object_.contains(key.stringValue); }
    // Throws for an absent key, whereas `hasValue` answers false both for an absent key and for
    // null.
    bool decodeNil(const CodingKey& key) override { return require(key).isNull(); }
    bool hasValue(const CodingKey& key) override {
        const JSONValue* v = object_.find(key.stringValue);
        return v && !v->isNull();
    }
    bool decodeBool(const CodingKey& key) override { return unboxBool(require(key), {place_.link(), &key}); }
    std::string decodeString(const CodingKey& key) override { return unboxString(require(key), {place_.link(), &key}); }
    int64_t decodeSigned(IntegerWidth width, const CodingKey& key) override {
        return unboxSigned(require(key), width, {place_.link(), &key});
    }
    uint64_t decodeUnsigned(IntegerWidth width, const CodingKey& key) override {
        return unboxUnsigned(require(key), width, {place_.link(), &key});
    }
    float decodeFloat(const CodingKey& key) override { return unboxFloat(require(key), {place_.link(), &key}); }
    double decodeDouble(const CodingKey& key) override { return unboxDouble(require(key), {place_.link(), &key}); }
    void decodeValue(const CodableType& type, const CodingKey& key, void* out) override {
        // The decoder lives on the stack and its step points to this container's link and to the
        // caller's key, so reading a nested value builds no path unless one is asked for.
        JSONTreeDecoder decoder(JSONTreeDecoder::Below{}, require(key), {place_.link(), nullptr, &key, -1}, userInfo_,
                                keepAlive_);
        type.decode(decoder, out);
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        const JSONReadLink step{place_.link(), nullptr, &key, -1};
        // `step` ends with this function, so the nested container is told to copy its path.
        return keyedOver(require(key), &step, true, userInfo_, keepAlive_);
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override {
        const JSONReadLink step{place_.link(), nullptr, &key, -1};
        return unkeyedOver(require(key), &step, true, userInfo_, keepAlive_);
    }
    std::unique_ptr<Decoder> superDecoder() override {
        const JSONValue* v = object_.find("super");
        // An absent member is read as null instead of being an error, so the failure, if any,
        // comes from the type that reads it. The decoder gets a whole path, as it may outlive this
        // container.
        return std::make_unique<JSONTreeDecoder>(v ? *v : nullValue(), place_.path(), userInfo_, keepAlive_);
    }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) override {
        const JSONValue* v = object_.find(key.stringValue);
        return std::make_unique<JSONTreeDecoder>(v ? *v : nullValue(), extended(place_.path(), key), userInfo_,
                                                 keepAlive_);
    }

private:
    const JSONObject& object_;
    ContainerPlace place_;
    const CodingUserInfo& userInfo_;
    std::shared_ptr<const JSONValue> keepAlive_;

    // The missing key is reported apart from the path, which names the container.
    const JSONValue& require(const CodingKey& key) const {
        if (const JSONValue* v = object_.find(key.stringValue)) return *v;
        throw DecodingError::keyNotFound(key, place_.path(), "No value associated with key '" + key.stringValue + "'.");
    }
};

// Reads elements in order from an array it doesn't own. Everything goes through `index_`, and a
// read that throws leaves it in place, so the same element can be tried again as another type.
class UnkeyedTreeDecoder : public UnkeyedDecodingContainerProtocol, public Recycled<UnkeyedTreeDecoder> {
public:
    UnkeyedTreeDecoder(const JSONArray& array, const JSONReadLink* link, bool own, const CodingUserInfo& userInfo,
                       std::shared_ptr<const JSONValue> keepAlive)
        : array_(array), place_(link, own), userInfo_(userInfo), keepAlive_(std::move(keepAlive)) {}
    const CodingPath& codingPath() const override { return place_.path(); }
    std::optional<int64_t> count() const override { return int64_t(array_.size()); }
    bool isAtEnd() const override { return index_ >= int64_t(array_.size()); }
    int64_t currentIndex() const override { return index_; }
    bool decodeNil() override {
        // Answers false at the end instead of throwing, and moves on only past a null, so a caller
        // can test first and then read the value.
        if (isAtEnd() || !array_[std::size_t(index_)].isNull()) return false;
        ++index_;
        return true;
    }
    bool decodeBool() override {
        return read(typeName<bool>(), [](const JSONValue& v, const Place& p) { return unboxBool(v, p); });
    }
    std::string decodeString() override {
        return read(typeName<std::string>(), [](const JSONValue& v, const Place& p) { return unboxString(v, p); });
    }
    int64_t decodeSigned(IntegerWidth width) override {
        return read(typeName<int64_t>(),
                    [width](const JSONValue& v, const Place& p) { return unboxSigned(v, width, p); });
    }
    uint64_t decodeUnsigned(IntegerWidth width) override {
        return read(typeName<uint64_t>(),
                    [width](const JSONValue& v, const Place& p) { return unboxUnsigned(v, width, p); });
    }
    float decodeFloat() override {
        return read(typeName<float>(), [](const JSONValue& v, const Place& p) { return unboxFloat(v, p); });
    }
    double decodeDouble() override {
        return read(typeName<double>(), [](const JSONValue& v, const Place& p) { return unboxDouble(v, p); });
    }
    void decodeValue(const CodableType& type, void* out) override {
        if (isAtEnd()) atEnd(type.name());
        const JSONValue& v = array_[std::size_t(index_)];
        // The step holds a copy of the position, so paths made during the decode name this
        // element.
        JSONTreeDecoder decoder(JSONTreeDecoder::Below{}, v, {place_.link(), nullptr, nullptr, index_}, userInfo_,
                                keepAlive_);
        type.decode(decoder, out);
        ++index_;
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() override {
        const JSONValue& v = next(jsonObjectKind);
        const JSONReadLink step{place_.link(), nullptr, nullptr, index_};
        // Made before the position moves: an element that isn't an object throws here and is not
        // skipped.
        auto container = keyedOver(v, &step, true, userInfo_, keepAlive_);
        ++index_;
        return container;
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() override {
        const JSONValue& v = next(jsonArrayKind);
        const JSONReadLink step{place_.link(), nullptr, nullptr, index_};
        auto container = unkeyedOver(v, &step, true, userInfo_, keepAlive_);
        ++index_;
        return container;
    }
    std::unique_ptr<Decoder> superDecoder() override {
        const JSONValue& v = next("a value");
        auto decoder = std::make_unique<JSONTreeDecoder>(v, extended(place_.path(), CodingKey::index(index_)),
                                                         userInfo_, keepAlive_);
        ++index_;
        return decoder;
    }

private:
    const JSONArray& array_;
    ContainerPlace place_;
    const CodingUserInfo& userInfo_;
    std::shared_ptr<const JSONValue> keepAlive_;
    int64_t index_ = 0;

    [[noreturn]] void atEnd(std::string_view type) const {
        // The path includes the position that was asked for: reading past three elements reports
        // index 3.
        throw DecodingError::valueNotFound(std::string(type), extended(place_.path(), CodingKey::index(index_)),
                                           "Unkeyed container is at end.");
    }
    const JSONValue& next(std::string_view type) const {
        if (isAtEnd()) atEnd(type);
        return array_[std::size_t(index_)];
    }
    // The position only advances when the read succeeds.
    template <class Unbox>
    std::invoke_result_t<Unbox, const JSONValue&, const Place&> read(std::string_view type, Unbox unbox) {
        // Throws at the end of the array, so `unbox` always gets an existing element.
        const JSONValue& v = next(type);
        auto result = unbox(v, Place{place_.link(), nullptr, index_});
        ++index_;
        return result;
    }
};

// Reads the decoder's own value. It holds a reference to that decoder, which has to outlive it,
// and has no state of its own, so one value may be tried as several types.
class SingleTreeDecoder : public SingleValueDecodingContainerProtocol, public Recycled<SingleTreeDecoder> {
public:
    explicit SingleTreeDecoder(JSONTreeDecoder& decoder) : decoder_(decoder) {}
    const CodingPath& codingPath() const override { return decoder_.codingPath(); }
    bool decodeNil() override { return value().isNull(); }
    bool decodeBool() override { return unboxBool(value(), place()); }
    std::string decodeString() override { return unboxString(value(), place()); }
    int64_t decodeSigned(IntegerWidth width) override { return unboxSigned(value(), width, place()); }
    uint64_t decodeUnsigned(IntegerWidth width) override { return unboxUnsigned(value(), width, place()); }
    float decodeFloat() override { return unboxFloat(value(), place()); }
    double decodeDouble() override { return unboxDouble(value(), place()); }
    // Hands on the same decoder, so the inner type sees the same value, path and user info.
    void decodeValue(const CodableType& type, void* out) override { type.decode(decoder_, out); }

private:
    JSONTreeDecoder& decoder_;
    const JSONValue& value() const { return decoder_.value(); }
    Place place() const { return Place{decoder_.link()}; }
};

std::unique_ptr<KeyedDecodingContainerProtocol> keyedOver(const JSONValue& value, const JSONReadLink* link, bool own,
                                                          const CodingUserInfo& userInfo,
                                                          std::shared_ptr<const JSONValue> keepAlive) {
    static const std::string type(jsonObjectKind);
    if (const JSONObject* object = value.asObject())
        return std::make_unique<KeyedTreeDecoder>(*object, link, own, userInfo, std::move(keepAlive));
    if (const Entity* entity = value.asEntity()) {
        // Read as the object that text would hold.
        auto object = std::make_shared<const JSONValue>(
            JSONObject{{"$entity", JSONArray{JSONValue(entity->index), JSONValue(entity->generation)}}});
        // The container refers into the object just made, so that object takes the place of the
        // caller's `keepAlive`; the entity's numbers were copied and the original tree is not
        // needed here.
        return std::make_unique<KeyedTreeDecoder>(*object->asObject(), link, own, userInfo, object);
    }
    if (value.isNull())
        throw DecodingError::valueNotFound(type, codingPathOf(link),
                                           "Cannot get keyed decoding container -- found null value instead.");
    throw DecodingError::typeMismatch(type, codingPathOf(link),
                                      "Expected to decode " + type + " but found " + foundKindText(value) + " instead.");
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> unkeyedOver(const JSONValue& value, const JSONReadLink* link,
                                                              bool own, const CodingUserInfo& userInfo,
                                                              std::shared_ptr<const JSONValue> keepAlive) {
    static const std::string type(jsonArrayKind);
    if (const JSONArray* array = value.asArray())
        return std::make_unique<UnkeyedTreeDecoder>(*array, link, own, userInfo, std::move(keepAlive));
    if (value.isNull())
        throw DecodingError::valueNotFound(type, codingPathOf(link),
                                           "Cannot get unkeyed decoding container -- found null value instead.");
    throw DecodingError::typeMismatch(type, codingPathOf(link),
                                      "Expected to decode " + type + " but found " + foundKindText(value) + " instead.");
}

// MARK: JSONValue's own coding

bool holdsLoneEntityObject(const JSONValue& root) {
    // Any depth: the values still to look at wait on a stack.
    std::vector<const JSONValue*> pending{&root};
    // Only arrays and objects are put on the stack, since a scalar can't contain the object being
    // looked for. An entity already held as such doesn't count.
    while (!pending.empty()) {
        const JSONValue& value = *pending.back();
        pending.pop_back();
        if (const JSONArray* array = value.asArray()) {
            for (const JSONValue& element : *array)
                if (element.isArray() || element.isObject()) pending.push_back(&element);
        } else if (const JSONObject* object = value.asObject()) {
            // The content of the member is not checked; whether it is a proper pair is left to
            // Entity's coding.
            if (object->size() == 1 && object->begin()->key == "$entity") return true;
            for (const JSONMember& m : *object)
                if (m.value.isArray() || m.value.isObject()) pending.push_back(&m.value);
        }
    }
    return false;
}

// What one walk over a tree finds out, so that `Coding<JSONValue>::decode` needs no separate pass
// for each question.
struct TreeShape {
    /// Levels as the coding layer counts them (a scalar is one), up to one
    /// past `maxCodedNesting`, where the walk stops.
    std::size_t levels = 0;
    bool holdsLoneEntityObject = false;
};

// For [1, [2]] the root is level 1, the 1 and the inner array are level 2, and the 2 is level 3,
// so `levels` is 3. An empty array or object adds no level below itself.
TreeShape shapeOf(const JSONValue& root) {
    // Any depth: the values still to look at wait on a stack.
    TreeShape shape;
    std::vector<std::pair<const JSONValue*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        const auto [value, level] = pending.back();
        pending.pop_back();
        shape.levels = std::max(shape.levels, level);
        // The walk may stop before it has met an entity object, so `levels` has to be tested
        // before the other field is relied on.
        if (shape.levels > maxCodedNesting) return shape;
        if (const JSONArray* array = value->asArray()) {
            for (const JSONValue& element : *array) {
                if (element.isArray() || element.isObject()) {
                    pending.push_back({&element, level + 1});
                } else {
                    // Scalars are counted here without a turn on the stack.
                    shape.levels = std::max(shape.levels, level + 1);
                }
            }
        } else if (const JSONObject* object = value->asObject()) {
            // Read as one entity value, and written back as one.
            if (object->size() == 1 && object->begin()->key == "$entity") {
                shape.holdsLoneEntityObject = true;
                // Its inside is skipped, so the object counts as one level, like the scalar it
                // stands for.
                continue;
            }
            for (const JSONMember& m : *object) {
                if (m.value.isArray() || m.value.isObject()) {
                    pending.push_back({&m.value, level + 1});
                } else {
                    shape.levels = std::max(shape.levels, level + 1);
                }
            }
        }
    }
    return shape;
}

// Reading a tree that holds "$entity" objects, and writing any tree through
// an encoder, nest one call per level: they stop with an error this deep.
thread_local std::size_t codedJSONDepth = 0;

// Counts one level for as long as it lives. The destructor lowers the count when an error is
// thrown too, so a failed call leaves the thread's depth as it was.
struct CodedJSONLevel {
    CodedJSONLevel() { ++codedJSONDepth; }
    ~CodedJSONLevel() { --codedJSONDepth; }
    // Asked after the constructor has counted this level, so a depth of exactly `maxCodedNesting`
    // still passes.
    bool tooDeep() const { return codedJSONDepth > maxCodedNesting; }
};

// Copies a tree, reading each lone "$entity" object with Entity's coding
// (which may use the decoder's context) at its own place.
JSONValue readTree(const JSONTreeDecoder& at, bool holdsEntities) {
    const JSONValue& value = at.value();
    // The common case: nothing to interpret, so the tree is copied whole. Past this line the value
    // is an array or an object, since nothing else can hold an entity object.
    if (!holdsEntities) return value;
    CodedJSONLevel level;
    if (level.tooDeep()) throw DecodingError::dataCorrupted(at.codingPath(), nestingTooDeepText());
    if (const JSONArray* array = value.asArray()) {
        JSONArray result;
        result.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            JSONTreeDecoder child((*array)[i], extended(at.codingPath(), CodingKey::index(int64_t(i))), at.userInfo());
            // Each child is examined again, so parts without entity objects take the plain copy
            // and only the branches that lead to one are walked.
            result.push_back(readTree(child, holdsLoneEntityObject((*array)[i])));
        }
        return result;
    }
    const JSONObject& object = *value.asObject();
    if (object.size() == 1 && object.begin()->key == "$entity") {
        // Entity's coding needs a decoder it may change, and `at` is const, so it gets a second
        // one over the same value and path.
        JSONTreeDecoder self(value, at.codingPath(), at.userInfo());
        return Coding<Entity>::decode(self);
    }
    std::vector<JSONMember> members;
    members.reserve(object.size());
    for (const JSONMember& m : object) {
        JSONTreeDecoder child(m.value, extended(at.codingPath(), CodingKey(m.key)), at.userInfo());
        members.push_back({m.key, readTree(child, holdsLoneEntityObject(m.value))});
    }
    // The keys are unchanged, but the members are handed over as unsorted, so this code need not
    // promise any order.
    return JSONObject::fromUnsortedMembers(std::move(members));
}

// Runs one guess at a value's type. A decoding error means the guess was wrong and gives an empty
// result; other kinds of exception pass through.
template <class F>
std::optional<JSONValue> attempt(F&& f) {
    try {
        return f();
    } catch (const DecodingError& error) {
        // Too deep inside is too deep whatever the value is read as.
        if (error.kind == DecodingError::Kind::dataCorrupted && error.debugDescription == nestingTooDeepText()) throw;
        return std::nullopt;
    }
}

} // namespace

// Runs the type's coding over a fresh root box, then finishes the boxes into a tree. The boxes and
// their arena go when this returns; the result has its own storage.
JSONValue JSONValueEncoder::encode(const void* value, const CodableType& type) const {
    BuildPtr build(new Build(userInfo));
    Node* root = build->make<Node>();
    {
        // The scope ends the encoder before the boxes are read.
        TreeEncoder encoder(build, root, nullptr);
        type.encode(value, encoder);
    }
    if (root->shape == Node::Shape::unset)
        throw EncodingError({}, "Top-level " + type.name() + " did not encode any values.");
    // The total is read after encoding, when it covers the entries of the whole tree.
    return Finisher(build->entries).root(*root);
}

void JSONValueDecoder::decode(const JSONValue& value, const CodableType& type, void* out) const {
    // The value is borrowed with no shared owner, so it has to stay alive while anything made from
    // this decoder is in use.
    JSONTreeDecoder decoder(value, {}, userInfo);
    type.decode(decoder, out);
}

// Climbs to the first link that has a whole path above it, copies that path, and adds the steps
// met on the way from the outermost inward. Position 2 below key "items" under an empty path gives
// items, then 2.
CodingPath codingPathOf(const JSONReadLink* link) {
    std::vector<const JSONReadLink*> steps;
    const CodingPath* above = nullptr;
    for (const JSONReadLink* l = link; l; l = l->parent) {
        // The link that has the path is collected as well, as it may carry a key or position of
        // its own.
        steps.push_back(l);
        if (l->above) {
            above = l->above;
            break;
        }
    }
    CodingPath path;
    if (above) path = *above;
    for (std::size_t i = steps.size(); i-- > 0;) {
        if (steps[i]->key) {
            // A link with neither a key nor a position, as at a root, adds nothing.
            path.push_back(*steps[i]->key);
        } else if (steps[i]->index >= 0) {
            path.push_back(CodingKey::index(steps[i]->index));
        }
    }
    return path;
}

JSONTreeDecoder::JSONTreeDecoder(const JSONValue& value, CodingPath path, const CodingUserInfo& userInfo,
                                 std::shared_ptr<const JSONValue> keepAlive)
    : value_(&value), base_(std::move(path)), link_{nullptr, &base_, nullptr, -1}, userInfo_(userInfo),
      keepAlive_(std::move(keepAlive)) {}

// For a value read in the middle of a container's call. The step is copied, but its parent and key
// are still borrowed, so this decoder must not outlive them.
JSONTreeDecoder::JSONTreeDecoder(Below, const JSONValue& value, JSONReadLink step, const CodingUserInfo& userInfo,
                                 std::shared_ptr<const JSONValue> keepAlive)
    : value_(&value), link_(step), userInfo_(userInfo), keepAlive_(std::move(keepAlive)) {}

const CodingPath& JSONTreeDecoder::codingPath() const {
    // A decoder made with a whole path already has the answer in `base_`; others build theirs once
    // and keep it.
    if (link_.above == &base_ && !link_.key && link_.index < 0) return base_;
    if (!path_) path_ = codingPathOf(&link_);
    return *path_;
}

// A decoder made with a whole path may be a super decoder that goes before
// its containers do, so they take the path along; the decoders containers
// make below them outlive whatever containers they make in turn.
std::unique_ptr<KeyedDecodingContainerProtocol> JSONTreeDecoder::makeKeyedContainer() {
    // `link_.above` equals `&base_` only for decoders made with a whole path, so the comparison
    // tells which constructor was used.
    return keyedOver(*value_, &link_, link_.above == &base_, userInfo_, keepAlive_);
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> JSONTreeDecoder::makeUnkeyedContainer() {
    return unkeyedOver(*value_, &link_, link_.above == &base_, userInfo_, keepAlive_);
}

std::unique_ptr<SingleValueDecodingContainerProtocol> JSONTreeDecoder::makeSingleValueContainer() {
    // The container refers back to this decoder, so the decoder has to outlive it.
    return std::make_unique<SingleTreeDecoder>(*this);
}

void Coding<JSONValue>::encode(const JSONValue& value, Encoder& encoder) {
    // Elements and members come back into this function, so the depth grows by one per level.
    // Scalars are counted too, in agreement with `TreeShape::levels`.
    CodedJSONLevel level;
    if (level.tooDeep()) throw EncodingError(encoder.codingPath(), nestingTooDeepText());
    switch (value.kind()) {
    case JSONValue::Kind::null: encoder.singleValueContainer().encodeNil(); return;
    case JSONValue::Kind::bool_: encoder.singleValueContainer().encode(*value.asBool()); return;
    case JSONValue::Kind::int_: encoder.singleValueContainer().encode(*value.asInt()); return;
    case JSONValue::Kind::double_: {
        const JSONValue::Double& d = *value.asDouble();
        // Writing the exact unsigned value lets the encoder keep digits that the double would
        // round away.
        if (d.exact) {
            encoder.singleValueContainer().encode(*d.exact);
        } else {
            encoder.singleValueContainer().encode(d.value);
        }
        return;
    }
    case JSONValue::Kind::string: encoder.singleValueContainer().encode(*value.asString()); return;
    case JSONValue::Kind::array: {
        UnkeyedEncodingContainer c = encoder.unkeyedContainer();
        // An empty array writes no element, but opening the container is enough to record it as an
        // array.
        for (const JSONValue& element : *value.asArray()) c.encode(element);
        return;
    }
    case JSONValue::Kind::object: {
        KeyedEncodingContainer c = encoder.container();
        for (const JSONMember& m : *value.asObject()) c.encode(m.value, CodingKey(m.key));
        return;
    }
    // Left to Entity's own coding, which decides the written form for the encoder at hand.
    case JSONValue::Kind::entity: Coding<Entity>::encode(*value.asEntity(), encoder); return;
    }
}

JSONValue Coding<JSONValue>::decode(Decoder& decoder) {
    // Over a tree the kind of each value is known, so it can be copied directly. Other decoders
    // can't tell the kind, so below this block the value is tried as one type after another.
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) {
        // A value deeper than the coding layer writes is not taken: it could
        // be read but never saved again.
        const TreeShape shape = shapeOf(tree->value());
        if (shape.levels > maxCodedNesting) throw DecodingError::dataCorrupted(tree->codingPath(), nestingTooDeepText());
        return readTree(*tree, shape.holdsLoneEntityObject);
    }
    // Counts only this slower route. Each nested value decodes through this function again, so the
    // depth on the call stack is bounded.
    CodedJSONLevel level;
    if (level.tooDeep()) throw DecodingError::dataCorrupted(decoder.codingPath(), nestingTooDeepText());
    {
        SingleValueDecodingContainer single = decoder.singleValueContainer();
        if (single.decodeNil()) return JSONValue();
        // The order of these attempts decides the result. Integers come before doubles, so 3 stays
        // an integer, and the unsigned try catches what is above the signed range, such as
        // 9223372036854775808, before a double could round it.
        if (auto v = attempt([&] { return JSONValue(single.decode<bool>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue(single.decode<int64_t>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue::fromUnsigned(single.decode<uint64_t>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue(single.decode<double>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue(single.decode<std::string>()); })) return *v;
    }
    if (auto v = attempt([&] {
            auto elements = decoder.singleValueContainer().decode<std::vector<JSONValue>>();
            // The vector is a temporary, so its elements are moved into the array; copying them
            // would duplicate whole subtrees.
            return JSONValue(JSONArray(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())));
        }))
        return *v;
    // The last possibility, so it isn't wrapped in `attempt`: when the value is no object either,
    // the error from here reaches the caller.
    KeyedDecodingContainer keyed = decoder.container();
    std::vector<CodingKey> keys = keyed.allKeys();
    // Decided by the key alone, before any member is read. The entity is read from the original
    // decoder, since its coding opens the containers it needs itself.
    if (keys.size() == 1 && keys[0].stringValue == "$entity") return Coding<Entity>::decode(decoder);
    JSONObject object;
    // Each member comes back through this function at its own key, so an entity object further
    // down is recognised there too.
    for (const CodingKey& key : keys) object.set(key.stringValue, keyed.decode<JSONValue>(key));
    return object;
}

} // namespace quarn
