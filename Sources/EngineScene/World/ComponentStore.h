#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/SpawnedEntities.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

namespace quarn {

class World;

namespace detail {
// Distinct for every store made in the process, so that a cache keyed by it
// never mistakes a new store for a freed one at the same address.
inline uint64_t nextStoreIdentity() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The numbers from a value upwards, so that a vector appends a run of them
// with one allocation and one pass.
template <class I> struct CountingIterator {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = I;
    using difference_type = std::ptrdiff_t;
    using pointer = const I*;
    using reference = I;

    I value{};
    I operator*() const { return value; }
    I operator[](difference_type k) const { return I(difference_type(value) + k); }
    CountingIterator& operator++() { return ++value, *this; }
    CountingIterator operator++(int) { return CountingIterator{value++}; }
    CountingIterator& operator--() { return --value, *this; }
    CountingIterator operator--(int) { return CountingIterator{value--}; }
    CountingIterator& operator+=(difference_type k) { return value = I(difference_type(value) + k), *this; }
    CountingIterator& operator-=(difference_type k) { return value = I(difference_type(value) - k), *this; }
    friend CountingIterator operator+(CountingIterator i, difference_type k) { return i += k; }
    friend CountingIterator operator+(difference_type k, CountingIterator i) { return i += k; }
    friend CountingIterator operator-(CountingIterator i, difference_type k) { return i -= k; }
    friend difference_type operator-(CountingIterator a, CountingIterator b) {
        return difference_type(a.value) - difference_type(b.value);
    }
    bool operator==(const CountingIterator&) const = default;
    auto operator<=>(const CountingIterator&) const = default;
};
// Blocks from `calloc`, and elements made without a value left as they
// are: a vector of it that grows past its capacity gets its new elements as
// the zeros of the fresh block, without a write. Large blocks come straight
// from the kernel's zero pages, so new elements cost nothing until first
// written. Growth within the capacity is not zeroed; its owner zeroes it.
template <class T> struct ZeroedAllocator {
    static_assert(std::is_trivial_v<T>);
    using value_type = T;

    ZeroedAllocator() = default;
    template <class U> ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (void* p = std::calloc(n, sizeof(T))) return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <class U> bool operator==(const ZeroedAllocator<U>&) const { return true; }
};
} // namespace detail

/// The generation of every slot of a world. New slots come as zeros of a
/// fresh block, so a bulk spawn does not write them.
using SlotGenerations = std::vector<uint32_t, detail::ZeroedAllocator<uint32_t>>;

/// The handles of a dense entity list as raw arrays: a slot index per
/// position, and the generation either beside it or read from the slots of
/// the world the store belongs to.
struct DenseHandles {
    const uint32_t* slots = nullptr;
    /// Per dense position; null when the generations are the world's.
    const uint32_t* generations = nullptr;
    /// The world's generation of every slot, read through the vector so
    /// that a spawn that moves it leaves this valid.
    const SlotGenerations* slotGenerations = nullptr;

    uint32_t generation(size_t d) const { return generations ? generations[d] : (*slotGenerations)[slots[d]]; }
    Entity operator[](size_t d) const { return Entity(slots[d], generation(d)); }
    /// Whether position d holds exactly this handle.
    bool holds(size_t d, Entity entity) const {
        return slots[d] == entity.index && generation(d) == entity.generation;
    }
};

/// A store's dense entity list, in the order of its values: 4 bytes a
/// value, as the generations of a world's store are those of the world's
/// slots. Stays valid, like a reference to the list, while the store lives.
class EntityList {
public:
    using value_type = Entity;
    using Iterator = detail::PositionIterator<EntityList>;
    using iterator = Iterator;
    using const_iterator = Iterator;

    EntityList(const std::vector<uint32_t>& slots, const std::vector<uint32_t>& generations,
               const SlotGenerations* slotGenerations)
        : slots_(&slots), generations_(&generations), slotGenerations_(slotGenerations) {}

    size_t size() const { return slots_->size(); }
    bool empty() const { return slots_->empty(); }
    Entity operator[](size_t d) const {
        uint32_t slot = (*slots_)[d];
        return Entity(slot, slotGenerations_ ? (*slotGenerations_)[slot] : (*generations_)[d]);
    }
    Entity front() const { return (*this)[0]; }
    Entity back() const { return (*this)[size() - 1]; }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }
    /// The slot index of every position.
    const std::vector<uint32_t>& slots() const { return *slots_; }
    /// The world's generations when the list reads them, else null.
    const SlotGenerations* slotGenerations() const { return slotGenerations_; }
    std::vector<Entity> toVector() const { return std::vector<Entity>(begin(), end()); }

    friend bool operator==(const EntityList& a, const std::vector<Entity>& b) { return detail::sameEntities(a, b); }
    friend bool operator==(const EntityList& a, const EntityList& b) { return detail::sameEntities(a, b); }

private:
    const std::vector<uint32_t>* slots_;
    const std::vector<uint32_t>* generations_;
    const SlotGenerations* slotGenerations_;
};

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
    virtual EntityList entities() const = 0;
    /// Makes the store read its entities' generations from a world's
    /// generation of every slot instead of keeping its own, when every
    /// entity it holds has its slot's generation there (false, and nothing
    /// changed, otherwise). The table must outlive the store or the next
    /// binding. A clone keeps its own generations.
    virtual bool bindGenerations(const SlotGenerations* slotGenerations) = 0;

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

    // ---- Changed-since generations ---------------------------------------
    // Every write in place through the mutable access (`get`, `find`, an
    // `insert` over a present value) stamps the value with the clock's
    // current tick; a write through `values()` or `view()` stamps the store
    // whole. A reader keeps the tick it last looked at (the world's
    // `advanceChangeTick`) and visits only what was stamped since. Adding and
    // removing values is told by `shapeCount()`, not by stamps: a reader that
    // sees the shape change looks at every value again.

    /// The tick writes carry now: the world's once a world binds the store.
    uint64_t changeTick() const { return *clock_; }
    /// Makes the store stamp writes with this clock's tick. The clock must
    /// outlive the store or the next binding.
    void bindChangeClock(const uint64_t* clock) { clock_ = clock ? clock : &ownClock_; }
    /// The tick of the latest write in place to any value (0 for none).
    uint64_t lastChange() const { return lastChange_; }
    /// The tick of the latest write to the whole store (0 for none).
    uint64_t wholeChange() const { return wholeChange_; }
    /// Whether anything was written since `since` (adds and removes aside).
    bool changedSince(uint64_t since) const { return lastChange_ >= since || wholeChange_ >= since; }
    /// The tick of the last write in place to the value at dense position d
    /// (0 for a value not written in place since it was added).
    uint64_t changeStamp(size_t d) const { return stamps_.empty() ? 0 : stamps_[d]; }
    /// Calls `visit(d)` for every dense position written since `since`, in
    /// dense order; every position after a write to the whole store.
    template <class Visit> void forEachChangedSince(uint64_t since, Visit&& visit) const {
        const size_t n = stamps_.size();
        if (wholeChange_ >= since) {
            for (size_t d = 0; d < n; ++d) visit(d);
            return;
        }
        if (lastChange_ < since || stamps_.empty()) return;
        const uint64_t* stamps = stamps_.data();
        for (size_t d = 0; d < n; ++d)
            if (stamps[d] >= since) visit(d);
    }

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
        wholeChange_ = *clock_;
        writeLogComplete_ = false;
    }
    void noteWriteOf(Entity entity, size_t d, size_t count) {
        ++writes_;
        const uint64_t tick = *clock_;
        if (stamps_.empty()) resizeStamps(count);
        stamps_[d] = tick;
        lastChange_ = tick;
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

protected:
    // The tick of each dense position's last write in place, kept in step
    // with the dense order; empty, every tick 0, until the first such write,
    // so that a store only filled costs nothing more. New positions come as
    // zeros of a fresh block.
    std::vector<uint64_t, detail::ZeroedAllocator<uint64_t>> stamps_;
    // Positions from here to the capacity were never written since their
    // block came zeroed: growing into them needs no write.
    size_t stampTail_ = 0;
    void growStamps(size_t to) {
        if (!stamps_.empty()) resizeStamps(to);
    }
    void resizeStamps(size_t to) {
        const size_t from = stamps_.size();
        if (to > stamps_.capacity()) {
            stamps_.resize(to);
            stampTail_ = to;
            return;
        }
        stamps_.resize(to);
        const size_t dirty = std::min(to, std::max(stampTail_, from));
        if (dirty > from) std::fill(stamps_.begin() + ptrdiff_t(from), stamps_.begin() + ptrdiff_t(dirty), 0);
        stampTail_ = std::max(stampTail_, to);
    }
    void reserveStamps(size_t n) {
        if (stamps_.empty() || n <= stamps_.capacity()) return;
        stamps_.reserve(n);
        stampTail_ = stamps_.size();
    }
    // Swap-remove of position d, the last one moving into it.
    void removeStamp(size_t d) {
        if (stamps_.empty()) return;
        stamps_[d] = stamps_.back();
        stamps_.pop_back();
    }
    // A clone keeps the tick it was copied at.
    void copyChangesFrom(const AnyComponentStore& other) {
        stamps_ = other.stamps_;
        stampTail_ = stamps_.size();
        ownClock_ = other.changeTick();
        lastChange_ = other.lastChange_;
        wholeChange_ = other.wholeChange_;
    }

private:
    uint64_t ownClock_ = 1;
    const uint64_t* clock_ = &ownClock_;
    uint64_t lastChange_ = 0;
    uint64_t wholeChange_ = 0;
    uint64_t identity_ = detail::nextStoreIdentity();
    uint64_t writes_ = 0;
    uint64_t shape_ = 0;
    bool writeLogComplete_ = false;
    std::vector<Entity> writeLog_;
};

/// The sparse-set store of one component type: values packed in one block,
/// the dense entity list in the same order, and a sparse index from entity
/// index to dense position (-1 for none). Lookups compare index and
/// generation, so a stale handle finds nothing. The dense list keeps slot
/// indices; a store of a world reads their generations from the world's
/// slots (`bindGenerations`), any other keeps them beside the indices.
/// Main thread only; parallel code writes values through a `View`.
template <Component T>
class ComponentStore final : public AnyComponentStore {
public:
    /// The three arrays as they are when the view is taken. Writing a value
    /// through it writes into the store. It stays valid only while no entity
    /// is added to or removed from the store.
    struct View {
        T* values = nullptr;
        DenseHandles entities;
        size_t count = 0;
        const int32_t* sparse = nullptr;
        size_t sparseCount = 0;

        /// The same lookup as the store's, on the view's arrays.
        std::optional<size_t> denseIndex(Entity entity) const {
            if (entity.index >= sparseCount) return std::nullopt;
            int32_t d = sparse[entity.index];
            if (d < 0 || entities.generation(size_t(d)) != entity.generation) return std::nullopt;
            return size_t(d);
        }
    };

    static constexpr int64_t initialCapacity = 16;
    static constexpr int64_t maxCount = int64_t(1) << 31;

    /// An empty store with room for 16 values.
    ComponentStore() : values_(allocate(initialCapacity)), capacity_(initialCapacity) {}
    /// A copy that keeps its own generations.
    ComponentStore(const ComponentStore& other)
        : values_(allocate(other.capacity_)), capacity_(other.capacity_), slots_(other.slots_),
          generations_(other.ownGenerations()), sparse_(other.sparse_) {
        std::uninitialized_copy_n(other.values_, other.slots_.size(), values_);
        copyChangesFrom(other);
    }
    ComponentStore& operator=(const ComponentStore&) = delete;
    ~ComponentStore() override {
        std::destroy_n(values_, slots_.size());
        std::allocator<T>().deallocate(values_, size_t(capacity_));
    }

    const ComponentType& componentType() const override { return quarn::componentType<T>(); }
    int64_t count() const override { return int64_t(slots_.size()); }
    int64_t capacity() const { return capacity_; }

    /// The dense position of the entity's value, or none.
    std::optional<size_t> denseIndex(Entity entity) const {
        if (entity.index >= sparse_.size()) return std::nullopt;
        int32_t d = sparse_[entity.index];
        if (d < 0 || generationAt(size_t(d)) != entity.generation) return std::nullopt;
        return size_t(d);
    }
    bool contains(Entity entity) const override { return denseIndex(entity).has_value(); }

    /// The entity's value in place, or null.
    T* get(Entity entity) {
        auto d = denseIndex(entity);
        if (!d) return nullptr;
        noteWriteOf(entity, *d, slots_.size());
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
        bool extendsInOrder = true, current = true;
        for (size_t i = 0; i < added.size(); ++i) {
            highest = std::max(highest, added[i].index);
            extendsInOrder &= added[i].index == sparse_.size() + i;
            if (slotGenerations_) current &= holdsGeneration(added[i]);
        }
        if (!current) keepOwnGenerations();
        size_t n = slots_.size();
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
        slots_.resize(n + added.size());
        for (size_t i = 0; i < added.size(); ++i) slots_[n + i] = added[i].index;
        growStamps(n + added.size());
        if (!slotGenerations_) {
            generations_.resize(n + added.size());
            for (size_t i = 0; i < added.size(); ++i) generations_[n + i] = added[i].generation;
        }
        noteShapeChange();
    }

    /// `insertAbsent` of the same value for the entities of the slots
    /// `first` to `first + count - 1` at generation 0, as a bulk spawn makes
    /// them: no list of handles to read, each array written in one pass.
    void insertAbsentRun(const T& value, uint32_t first, size_t count) {
        if (count == 0) return;
        const size_t end = size_t(first) + count;
        if (slotGenerations_) {
            uint32_t any = end > slotGenerations_->size() ? 1 : 0;
            for (size_t i = first; i < end && !any; ++i) any |= (*slotGenerations_)[i];
            if (any) keepOwnGenerations();
        }
        insertNewSlots(value, first, count);
    }

    /// Makes room for `extra` more values and for entity indices below
    /// `indexLimit` without further growth.
    void reserve(size_t extra, size_t indexLimit) {
        size_t needed = slots_.size() + extra;
        if (needed > size_t(capacity_)) moveTo(int64_t(needed));
        slots_.reserve(needed);
        reserveStamps(needed);
        if (!slotGenerations_) generations_.reserve(needed);
        sparse_.reserve(indexLimit);
    }

    /// Swap-remove: the last value moves into the freed position.
    bool remove(Entity entity) override {
        auto found = denseIndex(entity);
        if (!found) return false;
        size_t d = *found, last = slots_.size() - 1;
        if (d != last) {
            values_[d] = std::move(values_[last]);
            uint32_t moved = slots_[last];
            slots_[d] = moved;
            if (!slotGenerations_) generations_[d] = generations_[last];
            sparse_[moved] = int32_t(d);
        }
        removeStamp(d);
        std::destroy_at(values_ + last);
        slots_.pop_back();
        if (!slotGenerations_) generations_.pop_back();
        sparse_[entity.index] = -1;
        noteShapeChange();
        return true;
    }

    std::unique_ptr<AnyComponentStore> clone() const override { return std::make_unique<ComponentStore>(*this); }

    bool bindGenerations(const SlotGenerations* slotGenerations) override {
        if (slotGenerations == slotGenerations_) return true;
        for (size_t d = 0; d < slots_.size(); ++d)
            if (!slotGenerations || slots_[d] >= slotGenerations->size() ||
                (*slotGenerations)[slots_[d]] != generationAt(d))
                return false;
        slotGenerations_ = slotGenerations;
        std::vector<uint32_t>().swap(generations_);
        return true;
    }

    /// The packed values; positions 0 to count - 1 are live.
    T* values() {
        noteWrite();
        return values_;
    }
    const T* values() const { return values_; }
    EntityList entities() const override { return EntityList(slots_, generations_, slotGenerations_); }
    const std::vector<int32_t>& sparse() const { return sparse_; }

    View view() {
        noteWrite();
        return readView();
    }
    /// A view for walks that only read the values.
    View readView() const {
        return View{values_, DenseHandles{slots_.data(), slotGenerations_ ? nullptr : generations_.data(), slotGenerations_},
                    slots_.size(), sparse_.data(), sparse_.size()};
    }

private:
    friend class World;

    // `insertAbsentRun` for slots known to be at generation 0 in the table
    // this store reads (a world's new slots): the table is not read, so its
    // untouched pages stay untouched.
    void insertNewSlots(const T& value, uint32_t first, size_t count) {
        if (count == 0) return;
        const size_t end = size_t(first) + count;
        size_t n = slots_.size();
        if (int64_t(n + count) > maxCount) engineFatal("A component store cannot hold more than 2147483648 values");
        if (n + count > size_t(capacity_)) {
            if (capacity_ > INT64_MAX / 2) engineFatal("A component store's capacity cannot double any further");
            moveTo(std::max(capacity_ * 2, int64_t(n + count)));
        }
        std::uninitialized_fill_n(values_ + n, count, value);
        using Positions = detail::CountingIterator<int32_t>;
        if (first == sparse_.size()) {
            sparse_.insert(sparse_.end(), Positions{int32_t(n)}, Positions{int32_t(n + count)});
        } else {
            if (end > sparse_.size()) sparse_.resize(end, -1);
            std::copy(Positions{int32_t(n)}, Positions{int32_t(n + count)}, sparse_.begin() + ptrdiff_t(first));
        }
        using Slots = detail::CountingIterator<uint32_t>;
        slots_.insert(slots_.end(), Slots{first}, Slots{uint32_t(end)});
        growStamps(n + count);
        if (!slotGenerations_) generations_.resize(n + count, 0);
        noteShapeChange();
    }

    static T* allocate(int64_t capacity) { return std::allocator<T>().allocate(size_t(capacity)); }

    uint32_t generationAt(size_t d) const { return slotGenerations_ ? (*slotGenerations_)[slots_[d]] : generations_[d]; }
    bool holdsGeneration(Entity entity) const {
        return entity.index < slotGenerations_->size() && (*slotGenerations_)[entity.index] == entity.generation;
    }
    std::vector<uint32_t> ownGenerations() const {
        if (!slotGenerations_) return generations_;
        std::vector<uint32_t> out(slots_.size());
        for (size_t d = 0; d < slots_.size(); ++d) out[d] = (*slotGenerations_)[slots_[d]];
        return out;
    }
    // A handle the world's slots do not hold cannot be kept on their
    // generations: the store goes on with its own.
    void keepOwnGenerations() {
        generations_ = ownGenerations();
        slotGenerations_ = nullptr;
    }

    template <class V> void emplace(Entity entity, V&& value) {
        if (auto d = denseIndex(entity)) {
            noteWriteOf(entity, *d, slots_.size());
            values_[*d] = std::forward<V>(value);
            return;
        }
        append(entity, std::forward<V>(value));
    }

    template <class V> void append(Entity entity, V&& value) {
        if (slotGenerations_ && !holdsGeneration(entity)) keepOwnGenerations();
        if (entity.index >= sparse_.size()) sparse_.resize(size_t(entity.index) + 1, -1);
        int64_t n = int64_t(slots_.size());
        if (n >= maxCount) engineFatal("A component store cannot hold more than 2147483648 values");
        if (n == capacity_) grow();
        std::construct_at(values_ + n, std::forward<V>(value));
        sparse_[entity.index] = int32_t(n);
        slots_.push_back(entity.index);
        growStamps(slots_.size());
        if (!slotGenerations_) generations_.push_back(entity.generation);
        noteShapeChange();
    }

    void grow() {
        if (capacity_ > INT64_MAX / 2) engineFatal("A component store's capacity cannot double any further");
        moveTo(capacity_ * 2);
    }

    void moveTo(int64_t capacity) {
        T* block = allocate(capacity);
        size_t n = slots_.size();
        std::uninitialized_move_n(values_, n, block);
        std::destroy_n(values_, n);
        std::allocator<T>().deallocate(values_, size_t(capacity_));
        values_ = block;
        capacity_ = capacity;
    }

    T* values_;
    int64_t capacity_;
    // The dense list: the slot index of each value and, unless the world's
    // slots give them, its generation.
    std::vector<uint32_t> slots_;
    std::vector<uint32_t> generations_;
    const SlotGenerations* slotGenerations_ = nullptr;
    std::vector<int32_t> sparse_;
};

namespace detail {
// Named rather than written inline: clang 16 crashes on a requires-expression
// inside the lambda below.
template <class T>
concept FieldWritable = requires(T& v, std::span<const std::string> path, const JSONValue& json) {
    { v.writeField(path, json) } -> std::same_as<bool>;
};
} // namespace detail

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
        if constexpr (detail::FieldWritable<T>)
            t.writeField = [](void* v, std::span<const std::string> path, const JSONValue& json) {
                return static_cast<T*>(v)->writeField(path, json);
            };
        t.makeStore = []() -> std::unique_ptr<AnyComponentStore> { return std::make_unique<ComponentStore<T>>(); };
        t.copy = [](const void* v) -> void* { return new T(*static_cast<const T*>(v)); };
        t.destroy = [](void* v) { delete static_cast<T*>(v); };
        return t;
    }();
    return type;
}

} // namespace quarn
