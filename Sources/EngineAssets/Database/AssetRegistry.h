#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Key text to a dense id with one value per id. Ids are handed out as 0,
/// 1, 2, … in order of first registration and never reused: a removed key
/// leaves its value behind at its old index. Main thread only.
template <class Value>
class AssetRegistry {
public:
    /// The value of id i at index i; change it only through `register_`.
    std::vector<Value> values;

    AssetRegistry() = default;

    /// Stored values, those of removed keys included.
    int64_t count() const { return int64_t(values.size()); }

    /// Replaces the value of a registered key and keeps its id (the lookup
    /// cache stays valid); else appends it under the next id.
    int64_t register_(const Value& value, const std::string& key) {
        const uint64_t hash = hashOf(key);
        if (int64_t found = find(key, hash); found >= 0) {
            values[size_t(found)] = value;
            return found;
        }
        // Room first: a rebuild re-enters only the keys already stored.
        if ((used_ + 1) * 2 > table_.size()) rebuild();
        int64_t id = int64_t(values.size());
        values.push_back(value);
        keys_.push_back(key);
        live_.push_back(1);
        place(hash, id);
        return id;
    }
    /// Forgets the key; the cache is cleared whether or not it was registered.
    void remove(const std::string& key) {
        last_ = -1;
        size_t slot = findSlot(key, hashOf(key));
        if (slot == noSlot) return;
        live_[size_t(table_[slot].id)] = 0;
        table_[slot].id = removedSlot;
    }
    /// Runs every frame for every drawn entity: a run of one key costs one
    /// text comparison, any other key one probe of an open table. A failed
    /// lookup keeps the cache.
    /// Always inlined, so the optional lives in the caller's registers
    /// rather than bouncing through memory on every lookup.
    [[gnu::always_inline]] std::optional<int64_t> id(const std::string& key) {
        int64_t found = idOrMinusOne(key);
        if (found < 0) return std::nullopt;
        return found;
    }
    /// As `id`, for threads sharing a registry that nothing changes
    /// meanwhile: each caller keeps its own last hit in `last` (start at −1).
    int64_t idOrMinusOne(const std::string& key, int64_t& last) const {
        if (last >= 0 && keys_[size_t(last)] == key) return last;
        int64_t found = find(key, hashOf(key));
        if (found >= 0) last = found;
        return found;
    }
    bool contains(const std::string& key) const { return find(key, hashOf(key)) >= 0; }
    /// Registered keys in ascending order of their ids.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < keys_.size(); ++i)
            if (live_[i]) out.push_back(keys_[i]);
        return out;
    }

    /// The value of an id `register_` answered; any other id stops the program.
    const Value& operator[](int64_t id) const {
        if (id < 0 || id >= count())
            engineFatal("AssetRegistry: id " + std::to_string(id) + " was never handed out (" +
                        std::to_string(count()) + " ids so far)");
        return values[size_t(id)];
    }
    /// The value of a registered key, or nothing.
    std::optional<Value> operator[](const std::string& key) const {
        int64_t found = find(key, hashOf(key));
        if (found < 0) return std::nullopt;
        return values[size_t(found)];
    }

private:
    static constexpr int64_t emptySlot = -1;
    static constexpr int64_t removedSlot = -2;
    static constexpr size_t noSlot = SIZE_MAX;
    struct Slot {
        uint64_t hash = 0;
        int64_t id = emptySlot;
    };

    int64_t idOrMinusOne(const std::string& key) {
        if (last_ >= 0 && keys_[size_t(last_)] == key) return last_;
        int64_t found = find(key, hashOf(key));
        if (found >= 0) last_ = found;
        return found;
    }
    /// Eight bytes a step; asset keys are short names or paths.
    static uint64_t hashOf(std::string_view key) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
        size_t i = 0;
        for (; i + 8 <= key.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, key.data() + i, 8);
            h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        // The last 1...7 bytes as two overlapping words or three bytes,
        // without a copy of unknown length.
        const size_t n = key.size() - i;
        const auto* rest = reinterpret_cast<const unsigned char*>(key.data() + i);
        uint64_t tail = 0;
        if (n >= 4) {
            uint32_t first, last;
            std::memcpy(&first, rest, 4);
            std::memcpy(&last, rest + n - 4, 4);
            tail = uint64_t(first) << 32 | last;
        } else if (n > 0) {
            tail = uint64_t(rest[0]) << 16 | uint64_t(rest[n / 2]) << 8 | rest[n - 1];
        }
        h = (h ^ tail) * 0x94D049BB133111EBull;
        return h ^ (h >> 29);
    }
    size_t findSlot(const std::string& key, uint64_t hash) const {
        if (table_.empty()) return noSlot;
        const size_t mask = table_.size() - 1;
        for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
            const Slot& slot = table_[i];
            if (slot.id == emptySlot) return noSlot;
            if (slot.id >= 0 && slot.hash == hash && keys_[size_t(slot.id)] == key) return i;
        }
    }
    int64_t find(const std::string& key, uint64_t hash) const {
        size_t slot = findSlot(key, hash);
        return slot == noSlot ? -1 : table_[slot].id;
    }
    /// Removed slots count as used until the table is rebuilt, so at least
    /// half of it stays empty and every probe ends.
    void place(uint64_t hash, int64_t id) {
        const size_t mask = table_.size() - 1;
        size_t i = size_t(hash) & mask;
        while (table_[i].id != emptySlot) i = (i + 1) & mask;
        table_[i] = {hash, id};
        ++used_;
    }
    void rebuild() {
        size_t live = 0;
        for (uint8_t l : live_) live += l;
        size_t size = 16;
        while (size < live * 4) size *= 2;
        table_.assign(size, Slot{});
        used_ = 0;
        for (size_t id = 0; id < keys_.size(); ++id) {
            if (!live_[id]) continue;
            place(hashOf(keys_[id]), int64_t(id));
        }
    }

    /// The key of each id, and whether it is still registered.
    std::vector<std::string> keys_;
    std::vector<uint8_t> live_;
    std::vector<Slot> table_;
    /// Slots holding a key or a removed key.
    size_t used_ = 0;
    /// The id of the last successful lookup of `id`, or −1.
    int64_t last_ = -1;
};

} // namespace quarn
