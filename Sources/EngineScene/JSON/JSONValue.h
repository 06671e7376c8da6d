#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineScene/World/Entity.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

class JSONValue;
struct JSONMember;

/// Bump storage for the arrays and objects of one parsed document: one heap
/// block for the common document, more only when it outgrows the first. Its
/// blocks are given back all at once when the document's root goes.
class JSONArena {
public:
    /// An arena whose first block holds about `expected` bytes.
    static JSONArena* create(std::size_t expected);
    static void destroy(JSONArena* arena) noexcept;

    void* allocate(std::size_t bytes) {
        bytes = (bytes + 7) & ~std::size_t(7);
        if (std::size_t(end_ - cursor_) < bytes) return grow(bytes);
        void* p = cursor_;
        cursor_ += bytes;
        return p;
    }

    /// Notes a string of the document that holds heap memory, so that an
    /// unchanged document can be freed without visiting every value.
    void keepString(std::string* text);
    /// Set once anything of the document was reachable for change; its
    /// values are then destroyed one by one.
    void touch() { touched_ = true; }
    bool touched() const { return touched_; }
    /// Destroys the strings noted by keepString.
    void destroyStrings() noexcept;

private:
    struct Block {
        Block* next;
        std::size_t size;
    };
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    Block* blocks_ = nullptr;
    std::size_t nextSize_ = 0;
    std::size_t firstSize_ = 0;
    bool touched_ = false;
    // The noted strings, in pages taken from the arena itself.
    struct StringPage {
        StringPage* next;
        std::size_t count;
        std::string* texts[30];
    };
    StringPage* strings_ = nullptr;

    JSONArena() = default;
    void* grow(std::size_t bytes);
};

/// The storage behind JSONArray and JSONObject: a vector whose elements live
/// on the heap or inside a document's arena. Every container of a parsed
/// document belongs to the document's arena, and the document's root owns
/// it. Copies always go to the heap, and a container of a document moved out
/// of it is copied too, so no value outlives the storage it points into.
template <class T>
class JSONStorage {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    JSONStorage() = default;
    JSONStorage(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    template <class It>
        requires(!std::is_integral_v<It>)
    JSONStorage(It first, It last) {
        for (; first != last; ++first) push_back(*first);
    }
    JSONStorage(const JSONStorage& other) { assign(other.data_, other.size_); }
    JSONStorage(JSONStorage&& other) noexcept {
        if (other.member()) {
            assign(other.data_, other.size_);
        } else {
            steal(other);
        }
    }
    JSONStorage& operator=(const JSONStorage& other) {
        if (this != &other) {
            JSONStorage copy(other);
            release();
            steal(copy);
        }
        return *this;
    }
    JSONStorage& operator=(JSONStorage&& other) noexcept {
        if (this != &other) {
            // Taken before this storage goes, since `other` may live inside it.
            JSONStorage taken(std::move(other));
            release();
            steal(taken);
        }
        return *this;
    }
    ~JSONStorage() { release(); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    const T* data() const { return data_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    const T& front() const { return data_[0]; }
    const T& back() const { return data_[size_ - 1]; }
    // Access for change marks the document as touched.
    T* data() { return touch(), data_; }
    T* begin() { return touch(), data_; }
    T* end() { return touch(), data_ + size_; }
    T& operator[](std::size_t i) { return touch(), data_[i]; }
    T& front() { return touch(), data_[0]; }
    T& back() { return touch(), data_[size_ - 1]; }

    void reserve(std::size_t count) {
        if (count > capacity_) reallocate(count);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            T copy(value); // `value` may be one of the elements
            reallocate(grown());
            new (data_ + size_) T(std::move(copy));
        } else {
            touch();
            new (data_ + size_) T(value);
        }
        ++size_;
    }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) {
            T made(std::forward<Args>(args)...);
            reallocate(grown());
            new (data_ + size_) T(std::move(made));
        } else {
            touch();
            new (data_ + size_) T(std::forward<Args>(args)...);
        }
        return data_[size_++];
    }
    void pop_back() {
        touch();
        data_[--size_].~T();
    }
    void clear() {
        touch();
        for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
        size_ = 0;
    }
    void resize(std::size_t count) {
        while (size_ > count) pop_back();
        reserve(count);
        touch();
        while (size_ < count) new (data_ + size_++) T();
    }
    T* insert(const T* at, T value) {
        std::size_t index = std::size_t(at - data_);
        if (size_ == capacity_) reallocate(grown());
        touch();
        T* p = data_ + index;
        if (index < size_) {
            T::relocate(data_ + size_, data_ + size_ - 1);
            for (T* q = data_ + size_ - 1; q > p; --q) {
                q->~T();
                T::relocate(q, q - 1);
            }
            p->~T();
        }
        new (p) T(std::move(value));
        ++size_;
        return p;
    }
    T* erase(const T* at) {
        touch();
        T* p = data_ + (at - data_);
        p->~T();
        for (T* q = p; q + 1 < data_ + size_; ++q) {
            T::relocate(q, q + 1);
            (q + 1)->~T();
        }
        --size_;
        return p;
    }

    bool operator==(const JSONStorage& other) const {
        if (size_ != other.size_) return false;
        for (std::size_t i = 0; i < size_; ++i)
            if (!(data_[i] == other.data_[i])) return false;
        return true;
    }

    // For the builders of one document (the parser):

    /// Storage in `arena` holding `count` elements already placed there.
    static JSONStorage borrowing(T* data, std::size_t count, JSONArena* arena) {
        return JSONStorage(data, count, arena);
    }
    /// Makes this storage, which belongs to `arena`, the arena's owner: the
    /// arena goes when this storage goes.
    void own(JSONArena* arena) {
        arena_ = arena;
        owns_ = true;
    }
    /// Pushes `value` by relocation: no copy even when it belongs to a document.
    void relocateBack(T& value) {
        if (size_ == capacity_) reallocate(grown());
        T::relocate(data_ + size_, &value);
        ++size_;
    }
    /// Drops the elements from `count` on without destroying them, for a
    /// builder that already relocated and destroyed each of them.
    void forgetFrom(std::size_t count) { size_ = uint32_t(count); }
    /// Marks the document that this storage belongs to as changed.
    void touch() {
        if (arena_) arena_->touch();
    }

private:
    friend class JSONValue;
    friend class JSONObject;

    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    JSONArena* arena_ = nullptr; // the document this storage belongs to
    bool heap_ = true;           // storage came from operator new
    bool owns_ = false;          // the document's root: the arena is freed with it

    // Returned only as a prvalue, since moving it copies.
    JSONStorage(T* data, std::size_t count, JSONArena* arena)
        : data_(data), size_(uint32_t(count)), capacity_(uint32_t(count)), arena_(arena), heap_(false) {}

    // A part of a document, whose children may sit in the document's arena.
    bool member() const { return arena_ != nullptr && !owns_; }
    std::size_t grown() const { return capacity_ < 4 ? 4 : std::size_t(capacity_) * 2; }

    void assign(const T* from, std::size_t count) {
        if (count == 0) return;
        data_ = static_cast<T*>(::operator new(count * sizeof(T)));
        capacity_ = uint32_t(count);
        for (; size_ < count; ++size_) new (data_ + size_) T(from[size_]);
    }
    void steal(JSONStorage& other) noexcept {
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        arena_ = other.arena_;
        heap_ = other.heap_;
        owns_ = other.owns_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.arena_ = nullptr;
        other.heap_ = true;
        other.owns_ = false;
    }
    // Whether release() destroys the elements one by one.
    bool visitsElements() const { return !(owns_ && !arena_->touched()); }
    void release() noexcept {
        if (!visitsElements()) {
            // Nothing of an untouched document holds heap memory but its
            // noted strings.
            arena_->destroyStrings();
        } else {
            for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
        }
        if (heap_) ::operator delete(data_);
        if (owns_) JSONArena::destroy(arena_);
        data_ = nullptr;
        size_ = capacity_ = 0;
        arena_ = nullptr;
        heap_ = true;
        owns_ = false;
    }
    // Grown storage always comes from the heap, so that editing one part of
    // a document never allocates from an arena that another part shares.
    void reallocate(std::size_t count) {
        touch();
        T* fresh = static_cast<T*>(::operator new(count * sizeof(T)));
        for (std::size_t i = 0; i < size_; ++i) {
            T::relocate(fresh + i, data_ + i);
            data_[i].~T();
        }
        if (heap_) ::operator delete(data_);
        data_ = fresh;
        capacity_ = uint32_t(count);
        heap_ = true;
    }
};

/// The elements of a JSON array.
using JSONArray = JSONStorage<JSONValue>;

/// The members of a JSON object. A JSON object has no member order; this one
/// keeps its members sorted by key (byte order) with every key once, so
/// lookups are binary searches and writers get sorted keys for free.
class JSONObject {
public:
    using iterator = JSONMember*;
    using const_iterator = const JSONMember*;

    JSONObject() = default;
    /// Later duplicates of a key are dropped: the first occurrence wins.
    JSONObject(std::initializer_list<std::pair<std::string_view, JSONValue>> members);

    std::size_t size() const;
    bool empty() const;
    /// The member's value, or null when the key is absent.
    const JSONValue* find(std::string_view key) const;
    JSONValue* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    /// The member's value; a missing key is added with a null value.
    JSONValue& operator[](std::string_view key);
    /// Inserts the member or replaces its value.
    void set(std::string_view key, JSONValue value);
    /// Inserts the member when the key is absent; answers whether it did.
    bool insert(std::string_view key, JSONValue value);
    /// Removes the member; answers whether it was there.
    bool erase(std::string_view key);

    /// Members in ascending key order. Keys must not be changed through
    /// these iterators; values may.
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    /// Same key set and equal values per key.
    bool operator==(const JSONObject& other) const;

    /// Takes members in any order with possible duplicate keys; sorts them
    /// and keeps the first of each key.
    static JSONObject fromUnsortedMembers(std::vector<JSONMember> members);
    /// Members already sorted by key with every key once, placed in an
    /// arena by a document's builder.
    static JSONObject borrowing(JSONMember* members, std::size_t count, JSONArena* arena) {
        return JSONObject(members, count, arena);
    }

private:
    JSONStorage<JSONMember> members_;
    friend class JSONValue;
    JSONObject(JSONMember* members, std::size_t count, JSONArena* arena)
        : members_(JSONStorage<JSONMember>::borrowing(members, count, arena)) {}
    iterator lowerBound(std::string_view key);
};

/// The engine's own JSON tree: a value of one of eight cases, compared and
/// hashed by case and payload. Values are plain values; copies are
/// independent.
class JSONValue {
public:
    /// The cases in their declaration order.
    enum class Kind : uint8_t { bool_, int_, double_, string, array, object, entity, null };

    /// A `double` payload. `exact` keeps an unsigned integer at or above 2^63
    /// that the double cannot hold exactly, so such integers survive the
    /// tree; it is only ever set for those integers.
    struct Double {
        double value = 0;
        std::optional<uint64_t> exact;
    };

    JSONValue() : kind_(Kind::null) {}
    JSONValue(const JSONValue& other) : kind_(Kind::null) { copyFrom(other); }
    JSONValue(JSONValue&& other) noexcept : kind_(Kind::null) { moveFrom(std::move(other)); }
    JSONValue& operator=(const JSONValue& other) {
        if (this != &other) {
            JSONValue copy(other);
            reset();
            moveFrom(std::move(copy));
        }
        return *this;
    }
    JSONValue& operator=(JSONValue&& other) noexcept {
        if (this != &other) {
            // Taken first: `other` may sit inside this value.
            JSONValue taken(std::move(other));
            reset();
            relocateFrom(taken);
        }
        return *this;
    }
    ~JSONValue() { reset(); }

    JSONValue(std::nullptr_t) : kind_(Kind::null) {}
    JSONValue(bool value) : kind_(Kind::bool_), bool_(value) {}
    /// Any signed or unsigned integer. Unsigned values above the signed
    /// 64-bit range become a `double` that keeps the exact integer.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
                 !(std::is_unsigned_v<I> && sizeof(I) >= sizeof(int64_t)))
    JSONValue(I value) : kind_(Kind::int_), int_(int64_t(value)) {}
    template <class I>
        requires(std::is_integral_v<I> && std::is_unsigned_v<I> && sizeof(I) >= sizeof(int64_t))
    JSONValue(I value) : JSONValue(fromUnsigned(uint64_t(value))) {}
    JSONValue(double value) : kind_(Kind::double_), double_{value, std::nullopt} {}
    /// The double that the float's shortest text reads as, so 0.1f is 0.1.
    JSONValue(float value);
    JSONValue(std::string value) : kind_(Kind::string), string_(std::move(value)) {}
    JSONValue(std::string_view value) : kind_(Kind::string), string_(value) {}
    JSONValue(const char* value) : kind_(Kind::string), string_(value) {}
    JSONValue(JSONArray value) : kind_(Kind::array), array_(std::move(value)) {}
    JSONValue(JSONObject value);
    JSONValue(Entity value) : kind_(Kind::entity), entity_(value) {}

    /// `int` when the value fits a signed 64-bit integer, else a `double`
    /// that remembers the exact value.
    static JSONValue fromUnsigned(uint64_t value);

    /// Values that take a container's storage as it is, borrowed storage
    /// included, for the builders of one document (the parser, the tree
    /// encoder).
    static JSONValue adopting(JSONArray& array) { return JSONValue(Adopt(), array); }
    static JSONValue adopting(JSONObject& object) { return JSONValue(Adopt(), object); }
    /// Hands `arena` to this value, the root of the document whose storage
    /// it holds; a value without a container frees it at once.
    void own(JSONArena* arena) noexcept {
        if (kind_ == Kind::array && array_.arena_ == arena) {
            array_.own(arena);
        } else if (kind_ == Kind::object && object_.members_.arena_ == arena) {
            object_.members_.own(arena);
        } else {
            JSONArena::destroy(arena);
        }
    }

    /// Moves `from` into raw memory at `to`, taking borrowed storage along
    /// instead of copying it, and leaves `from` null; for moves that stay
    /// inside one document.
    static void relocate(JSONValue* to, JSONValue* from) noexcept {
        if (from->kind_ == Kind::string) {
            // Inline: the parser relocates every string of a document twice.
            new (to) JSONValue();
            to->kind_ = Kind::string;
            new (&to->string_) std::string(std::move(from->string_));
            from->string_.~basic_string();
            from->kind_ = Kind::null;
        } else {
            // Every other case, containers included, holds no pointer into
            // itself and moves as its bytes.
            std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), sizeof(JSONValue));
            from->kind_ = Kind::null;
        }
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind() == Kind::null; }
    bool isBool() const { return kind() == Kind::bool_; }
    bool isInt() const { return kind() == Kind::int_; }
    bool isDouble() const { return kind() == Kind::double_; }
    bool isString() const { return kind() == Kind::string; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isEntity() const { return kind() == Kind::entity; }

    /// The payload when the value is of that case, else null.
    const bool* asBool() const { return kind_ == Kind::bool_ ? &bool_ : nullptr; }
    const int64_t* asInt() const { return kind_ == Kind::int_ ? &int_ : nullptr; }
    const Double* asDouble() const { return kind_ == Kind::double_ ? &double_ : nullptr; }
    const std::string* asString() const { return kind_ == Kind::string ? &string_ : nullptr; }
    const JSONArray* asArray() const { return kind_ == Kind::array ? &array_ : nullptr; }
    const JSONObject* asObject() const { return kind_ == Kind::object ? &object_ : nullptr; }
    const Entity* asEntity() const { return kind_ == Kind::entity ? &entity_ : nullptr; }
    bool* asBool() { return kind_ == Kind::bool_ ? &bool_ : nullptr; }
    int64_t* asInt() { return kind_ == Kind::int_ ? &int_ : nullptr; }
    Double* asDouble() { return kind_ == Kind::double_ ? &double_ : nullptr; }
    std::string* asString() { return kind_ == Kind::string ? &string_ : nullptr; }
    JSONArray* asArray() { return kind_ == Kind::array ? &array_ : nullptr; }
    JSONObject* asObject() { return kind_ == Kind::object ? &object_ : nullptr; }
    Entity* asEntity() { return kind_ == Kind::entity ? &entity_ : nullptr; }

    /// An object's member, or null when this is no object or lacks the key.
    const JSONValue* member(std::string_view key) const;
    /// An array's element, or null when this is no array or the index is out of range.
    const JSONValue* element(std::size_t index) const;

    /// Parses UTF-8 JSON text; throws JSONValueParser::ParseError.
    static JSONValue parse(std::string_view bytes);

    /// The tree of a typed value (JSONValueEncoder); throws EncodingError.
    template <Encodable T>
    static JSONValue encoding(const T& value, const CodingUserInfo& userInfo = {});
    /// A typed value read from this tree (JSONValueDecoder); throws DecodingError.
    template <Decodable T>
    T decode(const CodingUserInfo& userInfo = {}) const;

    /// This value deep-merged over `base`: when both are objects the result
    /// is `base` with every member of this value merged over the base's
    /// member of that key; otherwise the result is this value. Arrays are
    /// replaced whole; a null member replaces the base's member.
    JSONValue merging(const JSONValue& base) const;
    /// This object without the member at the key path (object keys only),
    /// or none when the path is empty or leads nowhere.
    std::optional<JSONValue> removing(std::span<const std::string> path) const;
    /// Replaces the value at the path: object keys (a missing last key is
    /// added) and array positions written as decimal numbers. Answers true
    /// when the whole path was followed; on false nothing changes.
    bool replace(std::span<const std::string> path, JSONValue value);

    /// Same case and equal payloads: `int` 1 differs from `double` 1.0,
    /// doubles compare as IEEE numbers (NaN differs from itself).
    bool operator==(const JSONValue& other) const;
    /// Agrees with equality; -0.0 hashes as 0.0.
    std::size_t hash() const;

private:
    struct Adopt {};
    // Values that may borrow storage are returned only as prvalues: a named
    // one would be moved, and moving borrowed storage copies it.
    JSONValue(Adopt, JSONArray& array) : kind_(Kind::array) {
        new (&array_) JSONArray();
        array_.steal(array);
    }
    JSONValue(Adopt, JSONObject& object) : kind_(Kind::object) {
        new (&object_) JSONObject();
        object_.members_.steal(object.members_);
    }

    Kind kind_;
    union {
        bool bool_;
        int64_t int_;
        Double double_;
        std::string string_;
        JSONArray array_;
        JSONObject object_;
        Entity entity_;
    };

    void reset() {
        if (kind_ == Kind::string || kind_ == Kind::array || kind_ == Kind::object) destroyPayload();
        kind_ = Kind::null;
    }
    void destroyPayload();
    // Trees whose containers hold containers are destroyed, copied and
    // compared level by level over explicit stacks.
    bool nestsContainers() const;
    void destroyNested() noexcept;
    void destroyContainer() noexcept;
    void copyFrom(const JSONValue& other);
    void copyNested(const JSONValue& other);
    // Expects this value to be null.
    void moveFrom(JSONValue&& other) {
        switch (other.kind_) {
        case Kind::bool_: bool_ = other.bool_; break;
        case Kind::int_: int_ = other.int_; break;
        case Kind::double_: new (&double_) Double(other.double_); break;
        case Kind::entity: entity_ = other.entity_; break;
        case Kind::null: break;
        default: moveContainer(std::move(other)); return;
        }
        kind_ = other.kind_;
    }
    // Out of line: inlined, g++ 12 warns of maybe-uninitialized members.
    void moveContainer(JSONValue&& other);
    // Expects this value to be null; leaves `other` null.
    void relocateFrom(JSONValue& other) noexcept;
};

struct JSONMember {
    std::string key;
    JSONValue value;

    JSONMember() = default;
    JSONMember(std::string key, JSONValue value) : key(std::move(key)), value(std::move(value)) {}
    bool operator==(const JSONMember&) const = default;

    /// As JSONValue::relocate.
    static void relocate(JSONMember* to, JSONMember* from) noexcept {
        new (&to->key) std::string(std::move(from->key));
        JSONValue::relocate(&to->value, &from->value);
    }
};

// Defined here, where the member type is complete: the vector of members
// needs it for anything beyond its declaration.
inline std::size_t JSONObject::size() const { return members_.size(); }
inline bool JSONObject::empty() const { return members_.empty(); }
inline JSONObject::iterator JSONObject::begin() { return members_.begin(); }
inline JSONObject::iterator JSONObject::end() { return members_.end(); }
inline JSONObject::const_iterator JSONObject::begin() const { return members_.begin(); }
inline JSONObject::const_iterator JSONObject::end() const { return members_.end(); }
inline JSONValue::JSONValue(JSONObject value) : kind_(Kind::object), object_(std::move(value)) {}

/// The strict byte-level JSON reader behind `JSONValue::parse`.
class JSONValueParser {
public:
    /// "JSON at byte N: message".
    class ParseError : public Error {
    public:
        explicit ParseError(const std::string& description, std::size_t offset = 0,
                            std::optional<std::string> duplicateKey = std::nullopt)
            : Error(description), offset(offset), duplicateKey(std::move(duplicateKey)) {}
        /// The byte the message names.
        std::size_t offset;
        /// With `refuseDuplicateKeys`: the repeated key; `offset` is then the
        /// opening brace of the object that repeats it.
        std::optional<std::string> duplicateKey;
    };

    /// The nesting that documents may reach by default. Typed documents are
    /// written back at any depth (their coding keeps explicit stacks); a
    /// free-form value stops where the coding layer does (`maxCodedNesting`).
    static constexpr std::size_t defaultMaxDepth = 1'000'000;

    struct Options {
        /// Objects whose only key is "$entity" become `entity` values (and
        /// must hold [index, generation]). Off for readers whose "$entity"
        /// forms are their own, such as scene files.
        bool entityReferences = true;
        /// Arrays and objects nested deeper than this fail with "nesting too
        /// deep". Reading, writing, copying, comparing and destroying a tree
        /// use explicit stacks, so the default bounds memory (about a hundred
        /// bytes per level), not the call stack.
        std::size_t maxDepth = defaultMaxDepth;
        /// The strings "inf", "-inf" and "nan" become doubles. Off by
        /// default: a string is text, and typed readers of a float or a
        /// double take those three strings by themselves, so free-form
        /// values (JSONValue fields, raw components) keep the text.
        bool nonFiniteStrings = false;
        /// An object that repeats a key fails with "duplicate key" instead of
        /// keeping the first, for formats where two readers must never
        /// disagree about a file's content.
        bool refuseDuplicateKeys = false;
        /// Of a repeated key, the later value is kept instead of the first.
        bool keepLastDuplicate = false;
    };

    /// Parses the whole input as one JSON value; the first error is thrown
    /// and nothing partial is returned. The arrays and objects of the result
    /// live in one arena that the returned root owns.
    static JSONValue parse(std::string_view bytes, const Options& options);
    static JSONValue parse(std::string_view bytes) { return parse(bytes, Options()); }
};

inline JSONValue JSONValue::parse(std::string_view bytes) { return JSONValueParser::parse(bytes); }

} // namespace quarn

template <>
struct std::hash<quarn::JSONValue> {
    size_t operator()(const quarn::JSONValue& value) const noexcept { return value.hash(); }
};

#include "EngineScene/JSON/JSONValueCoder.h"
