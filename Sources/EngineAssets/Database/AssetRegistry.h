#pragma once
#include "EngineCore/Diagnostics/EngineLog.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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
        if (auto found = ids_.find(key); found != ids_.end()) {
            values[size_t(found->second)] = value;
            return found->second;
        }
        int64_t id = int64_t(values.size());
        values.push_back(value);
        ids_.emplace(key, id);
        return id;
    }
    /// Forgets the key; the cache is cleared whether or not it was registered.
    void remove(const std::string& key) {
        ids_.erase(key);
        last_.reset();
    }
    /// Runs every frame for every drawn entity: a run of one key costs one
    /// text comparison. A failed lookup keeps the cache.
    std::optional<int64_t> id(const std::string& key) {
        if (last_ && last_->first == key) return last_->second;
        auto found = ids_.find(key);
        if (found == ids_.end()) return std::nullopt;
        last_ = {key, found->second};
        return found->second;
    }
    bool contains(const std::string& key) const { return ids_.contains(key); }
    /// Registered keys in ascending order of their ids.
    std::vector<std::string> keys() const {
        std::vector<std::pair<int64_t, const std::string*>> byID;
        byID.reserve(ids_.size());
        for (const auto& [key, id] : ids_) byID.emplace_back(id, &key);
        std::sort(byID.begin(), byID.end());
        std::vector<std::string> out;
        out.reserve(byID.size());
        for (const auto& entry : byID) out.push_back(*entry.second);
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
        auto found = ids_.find(key);
        if (found == ids_.end()) return std::nullopt;
        return values[size_t(found->second)];
    }

private:
    std::unordered_map<std::string, int64_t> ids_;
    /// The last successful lookup of `id`.
    std::optional<std::pair<std::string, int64_t>> last_;
};

} // namespace quarn
