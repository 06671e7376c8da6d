#pragma once
#include "EngineCore/EngineLog.h"
#include "EngineScene/Component.h"
#include "EngineScene/Entity.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quarn {

namespace detail {
// Distinct for every store made in the process, so that a cache keyed by it
// never mistakes a new store for a freed one at the same address.
inline uint64_t nextStoreIdentity() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}
} // namespace detail

/// The type-erased face of one component store, through which the world
/// visits every store (despawning, cloning, reading by name).
class AnyComponentStore {
public:
    virtual ~AnyComponentStore() = default;

    /// The stored component type.
    virtual const ComponentType& componentType() const = 0;
    /// Number of stored values.
    virtual int64_t count() const = 0;
    /// Whether the store holds a value for exactly this handle.
    virtual bool contains(Entity entity) const = 0;
    /// A copy of the entity's value, or none (also for a stale handle).
    virtual std::optional<AnyComponent> component(Entity entity) const = 0;
    /// Removes the entity's value; true when there was one.
    virtual bool remove(Entity entity) = 0;
    /// An independent copy with the same values, dense order and capacity.
    virtual std::unique_ptr<AnyComponentStore> clone() const = 0;
    /// The dense entity list, in the order of the values.
    virtual const std::vector<Entity>& entities() const = 0;

    /// Inserts (or replaces) a copy of `value`, which must point at a value
    /// of `componentType()`.
    virtual void insertCopy(const void* value, Entity entity) = 0;
    /// The entity's value in place, or null.
    virtual void* find(Entity entity) = 0;
    /// The same for reading: counts as no write.
    virtual const void* find(Entity entity) const = 0;
    /// Copy-assigns one value of `componentType()` to another.
    virtual void assign(void* to, const void* from) const = 0;

    /// Distinct for every store object of the process.
    uint64_t identity() const { return identity_; }
    /// Raised by every access that can change a value or the dense order,
    /// so that derived data (transform propagation, aligned walks) can tell
    /// that nothing changed since it last looked.
    uint64_t writeCount() const { return writes_; }
    /// Raised whenever a value is added or removed.
    uint64_t shapeCount() const { return shape_; }

    /// The most entities a write log keeps before it gives up.
    static constexpr size_t writeLogLimit = 4096;
    /// Starts a new write log: from now on the entities written one at a
    /// time (`get`, `find`, an `insert` over a present value) are noted,
    /// so that derived data can revisit only those.
    void restartWriteLog() {
        writeLog_.clear();
        writeLogComplete_ = true;
    }
    /// The entities written since `restartWriteLog` (an entity may repeat),
    /// when every write since was one of those and at most `writeLogLimit`
    /// were noted; null when the log was never started, or since then a
    /// write went through `values()` or `view()`, a value was added or
    /// removed, or the log grew too long.
    const std::vector<Entity>* writeLog() const { return writeLogComplete_ ? &writeLog_ : nullptr; }

protected:
    void noteWrite() {
        ++writes_;
        writeLogComplete_ = false;
    }
    void noteWriteOf(Entity entity) {
        ++writes_;
        if (writeLogComplete_) logWrite(entity);
    }
    void noteShapeChange() {
        ++writes_;
        ++shape_;
        writeLogComplete_ = false;
    }

private:
    void logWrite(Entity entity) {
        if (!writeLog_.empty() && writeLog_.back() == entity) return;
        if (writeLog_.size() >= writeLogLimit) {
            writeLogComplete_ = false;
            return;
        }
        writeLog_.push_back(entity);
    }

    uint64_t identity_ = detail::nextStoreIdentity();
    uint64_t writes_ = 0;
    uint64_t shape_ = 0;
    bool writeLogComplete_ = false;
    std::vector<Entity> writeLog_;
};

/// The sparse-set store of one component type: values packed in one block,
/// the dense entity list in the same order, and a sparse index from entity
/// index to dense position (-1 for none). Lookups compare index and
/// generation, so a stale handle finds nothing. Main thread only; parallel
/// code writes values through a `View`.
template <Component T>
class ComponentStore final : public AnyComponentStore {
public:
    /// The three arrays as they are when the view is taken. Writing a value
    /// through it writes into the store. It stays valid only while no entity
    /// is added to or removed from the store.
    struct View {
        T* values = nullptr;
        const Entity* entities = nullptr;
        size_t count = 0;
        const int32_t* sparse = nullptr;
        size_t sparseCount = 0;

        /// The same lookup as the store's, on the view's arrays.
        std::optional<size_t> denseIndex(Entity entity) const {
            if (entity.index >= sparseCount) return std::nullopt;
            int32_t d = sparse[entity.index];
            if (d < 0 || entities[d] != entity) return std::nullopt;
            return size_t(d);
        }
    };

    static constexpr int64_t initialCapacity = 16;
    static constexpr int64_t maxCount = int64_t(1) << 31;

    /// An empty store with room for 16 values.
    ComponentStore() : values_(allocate(initialCapacity)), capacity_(initialCapacity) {}
    ComponentStore(const ComponentStore& other)
        : values_(allocate(other.capacity_)), capacity_(other.capacity_), entities_(other.entities_),
          sparse_(other.sparse_) {
        std::uninitialized_copy_n(other.values_, other.entities_.size(), values_);
    }
    ComponentStore& operator=(const ComponentStore&) = delete;
    ~ComponentStore() override {
        std::destroy_n(values_, entities_.size());
        std::allocator<T>().deallocate(values_, size_t(capacity_));
    }

    const ComponentType& componentType() const override { return quarn::componentType<T>(); }
    int64_t count() const override { return int64_t(entities_.size()); }
    int64_t capacity() const { return capacity_; }

    /// The dense position of the entity's value, or none.
    std::optional<size_t> denseIndex(Entity entity) const {
        if (entity.index >= sparse_.size()) return std::nullopt;
        int32_t d = sparse_[entity.index];
        if (d < 0 || entities_[size_t(d)] != entity) return std::nullopt;
        return size_t(d);
    }
    bool contains(Entity entity) const override { return denseIndex(entity).has_value(); }

    /// The entity's value in place, or null.
    T* get(Entity entity) {
        auto d = denseIndex(entity);
        if (!d) return nullptr;
        noteWriteOf(entity);
        return values_ + *d;
    }
    const T* get(Entity entity) const {
        auto d = denseIndex(entity);
        return d ? values_ + *d : nullptr;
    }

    std::optional<AnyComponent> component(Entity entity) const override {
        if (const T* v = get(entity)) return AnyComponent(*v);
        return std::nullopt;
    }

    /// Adds the value, or replaces the entity's value in place (dense order
    /// unchanged) when it has one.
    void insert(const T& value, Entity entity) { emplace(entity, value); }
    void insert(T&& value, Entity entity) { emplace(entity, std::move(value)); }

    /// `insert` for an entity known to have no value here (skips the lookup).
    template <class V> void insertAbsent(V&& value, Entity entity) { append(entity, std::forward<V>(value)); }

    void insertCopy(const void* value, Entity entity) override { insert(*static_cast<const T*>(value), entity); }
    void* find(Entity entity) override { return get(entity); }
    const void* find(Entity entity) const override { return get(entity); }
    void assign(void* to, const void* from) const override {
        *static_cast<T*>(to) = *static_cast<const T*>(from);
    }

    /// `insertAbsent` of the same value for each of the entities, none of
    /// which may have a value here yet, in their order.
    void insertAbsent(const T& value, std::span<const Entity> added) {
        if (added.empty()) return;
        // Fresh slots in a row, as a bulk spawn gives them, extend the
        // sparse index in one pass.
        uint32_t highest = 0;
        bool extendsInOrder = true;
        for (size_t i = 0; i < added.size(); ++i) {
            highest = std::max(highest, added[i].index);
            extendsInOrder &= added[i].index == sparse_.size() + i;
        }
        size_t n = entities_.size();
        if (int64_t(n + added.size()) > maxCount) engineFatal("A component store cannot hold more than 2147483648 values");
        // Room for exactly these when doubling once is not enough: a bulk
        // spawn into an empty store leaves no unused tail.
        if (n + added.size() > size_t(capacity_)) {
            if (capacity_ > INT64_MAX / 2) engineFatal("A component store's capacity cannot double any further");
            moveTo(std::max(capacity_ * 2, int64_t(n + added.size())));
        }
        std::uninitialized_fill_n(values_ + n, added.size(), value);
        if (extendsInOrder) {
            sparse_.reserve(size_t(highest) + 1);
            for (size_t i = 0; i < added.size(); ++i) sparse_.push_back(int32_t(n + i));
        } else {
            if (highest >= sparse_.size()) sparse_.resize(size_t(highest) + 1, -1);
            for (size_t i = 0; i < added.size(); ++i) sparse_[added[i].index] = int32_t(n + i);
        }
        entities_.insert(entities_.end(), added.begin(), added.end());
        noteShapeChange();
    }

    /// Makes room for `extra` more values and for entity indices below
    /// `indexLimit` without further growth.
    void reserve(size_t extra, size_t indexLimit) {
        size_t needed = entities_.size() + extra;
        if (needed > size_t(capacity_)) moveTo(int64_t(needed));
        entities_.reserve(needed);
        sparse_.reserve(indexLimit);
    }

    /// Swap-remove: the last value moves into the freed position.
    bool remove(Entity entity) override {
        auto found = denseIndex(entity);
        if (!found) return false;
        size_t d = *found, last = entities_.size() - 1;
        if (d != last) {
            values_[d] = std::move(values_[last]);
            Entity moved = entities_[last];
            entities_[d] = moved;
            sparse_[moved.index] = int32_t(d);
        }
        std::destroy_at(values_ + last);
        entities_.pop_back();
        sparse_[entity.index] = -1;
        noteShapeChange();
        return true;
    }

    std::unique_ptr<AnyComponentStore> clone() const override { return std::make_unique<ComponentStore>(*this); }

    /// The packed values; positions 0 to count - 1 are live.
    T* values() {
        noteWrite();
        return values_;
    }
    const T* values() const { return values_; }
    const std::vector<Entity>& entities() const override { return entities_; }
    const std::vector<int32_t>& sparse() const { return sparse_; }

    View view() {
        noteWrite();
        return readView();
    }
    /// A view for walks that only read the values.
    View readView() const {
        return View{values_, entities_.data(), entities_.size(), sparse_.data(), sparse_.size()};
    }

private:
    static T* allocate(int64_t capacity) { return std::allocator<T>().allocate(size_t(capacity)); }

    template <class V> void emplace(Entity entity, V&& value) {
        if (auto d = denseIndex(entity)) {
            noteWriteOf(entity);
            values_[*d] = std::forward<V>(value);
            return;
        }
        append(entity, std::forward<V>(value));
    }

    template <class V> void append(Entity entity, V&& value) {
        if (entity.index >= sparse_.size()) sparse_.resize(size_t(entity.index) + 1, -1);
        int64_t n = int64_t(entities_.size());
        if (n >= maxCount) engineFatal("A component store cannot hold more than 2147483648 values");
        if (n == capacity_) grow();
        std::construct_at(values_ + n, std::forward<V>(value));
        sparse_[entity.index] = int32_t(n);
        entities_.push_back(entity);
        noteShapeChange();
    }

    void grow() {
        if (capacity_ > INT64_MAX / 2) engineFatal("A component store's capacity cannot double any further");
        moveTo(capacity_ * 2);
    }

    void moveTo(int64_t capacity) {
        T* block = allocate(capacity);
        size_t n = entities_.size();
        std::uninitialized_move_n(values_, n, block);
        std::destroy_n(values_, n);
        std::allocator<T>().deallocate(values_, size_t(capacity_));
        values_ = block;
        capacity_ = capacity;
    }

    T* values_;
    int64_t capacity_;
    std::vector<Entity> entities_;
    std::vector<int32_t> sparse_;
};

template <Component T> const ComponentType& componentType() {
    static const ComponentType type = [] {
        ComponentType t;
        t.name = std::string(detail::componentNameOf<T>());
        t.typeName = std::string(detail::unqualifiedTypeName<T>());
        t.isSerialized = detail::isSerializedOf<T>();
        t.fieldHints = detail::fieldHintsOf<T>();
        t.typeIndex = detail::nextComponentTypeIndex();
        t.coding = &codableType<T>();
        if constexpr (Decodable<T>)
            t.decode = [](Decoder& decoder) { return AnyComponent(Coding<T>::decode(decoder)); };
        t.makeStore = []() -> std::unique_ptr<AnyComponentStore> { return std::make_unique<ComponentStore<T>>(); };
        t.copy = [](const void* v) -> void* { return new T(*static_cast<const T*>(v)); };
        t.destroy = [](void* v) { delete static_cast<T*>(v); };
        return t;
    }();
    return type;
}

} // namespace quarn
