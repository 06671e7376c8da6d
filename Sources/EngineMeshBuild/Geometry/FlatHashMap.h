#pragma once
// A small open-addressing hash map for the geometry's integer keys (cells,
// position keys, vertex pairs): one flat array probed linearly, no erase.
// Iteration order is never used, so it decides nothing.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::meshbuild {

/// The splitmix64 finaliser: spreads every input bit over the result.
inline uint64_t mixBits(uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

template <class Key, class Value, class Hash> class FlatHashMap {
public:
    explicit FlatHashMap(std::size_t expected = 0) { rehash(capacityFor(expected)); }

    /// The value stored for `key`, or null.
    const Value* find(const Key& key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash{}(key) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }

    /// The value for `key`, inserting `value` first when it is missing; the
    /// flag tells whether it was inserted.
    std::pair<Value*, bool> tryEmplace(const Key& key, const Value& value) {
        if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash{}(key) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (!slot.used) {
                slot = {key, value, true};
                ++count_;
                return {&slot.value, true};
            }
            if (slot.key == key) return {&slot.value, false};
        }
    }

    /// Room for `more` keys beyond those held, made at once: a map that
    /// will grow by a known amount is rehashed once, not at every doubling.
    void reserve(std::size_t more) {
        const std::size_t capacity = capacityFor(count_ + more);
        if (capacity > slots_.size()) rehash(capacity);
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    /// Empties the map, keeping its room.
    void clear() {
        if (count_ == 0) return;
        for (Slot& slot : slots_) slot.used = false;
        count_ = 0;
    }

private:
    struct Slot {
        Key key{};
        Value value{};
        bool used = false;
    };
    std::vector<Slot> slots_;
    std::size_t count_ = 0;

    static std::size_t capacityFor(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) capacity *= 2;
        return capacity;
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        count_ = 0;
        const std::size_t mask = capacity - 1;
        for (const Slot& slot : old) {
            if (!slot.used) continue;
            std::size_t i = Hash{}(slot.key) & mask;
            while (slots_[i].used) i = (i + 1) & mask;
            slots_[i] = slot;
            ++count_;
        }
    }
};

struct IntegerHash {
    std::size_t operator()(uint64_t key) const { return std::size_t(mixBits(key)); }
};

/// Three 64-bit coordinates: a grid cell or a quantised position.
struct IntegerTriple {
    int64_t x = 0, y = 0, z = 0;
    bool operator==(const IntegerTriple&) const = default;
    auto operator<=>(const IntegerTriple&) const = default;
};

struct IntegerTripleHash {
    std::size_t operator()(const IntegerTriple& k) const {
        return std::size_t(mixBits((uint64_t(k.x) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full) ^
                                   (uint64_t(k.z) * 0x165667B19E3779F9ull)));
    }
};

} // namespace quarn::meshbuild
