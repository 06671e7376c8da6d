#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarn {

/// Key text to a dense id with one value per id. Ids are never reused: a
/// removed key keeps its value slot. Main thread only.
template <class Value>
struct AssetRegistry {
    std::vector<Value> values;
    std::unordered_map<std::string, int64_t> ids;
    /// The last successful lookup, so runs of one key skip the hash.
    std::optional<std::pair<std::string, int64_t>> last;

    /// Replaces the value of a present key and keeps its id; else appends.
    int64_t register_(const Value& value, const std::string& key) {
        if (auto found = ids.find(key); found != ids.end()) {
            values[size_t(found->second)] = value;
            return found->second;
        }
        int64_t id = int64_t(values.size());
        values.push_back(value);
        ids.emplace(key, id);
        return id;
    }
    void remove(const std::string& key) {
        ids.erase(key);
        last.reset();
    }
    std::optional<int64_t> id(const std::string& key) {
        if (last && last->first == key) return last->second;
        auto found = ids.find(key);
        if (found == ids.end()) return std::nullopt;
        last = {key, found->second};
        return found->second;
    }
    bool contains(const std::string& key) const { return ids.contains(key); }
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(ids.size());
        for (const auto& [key, id] : ids) out.push_back(key);
        return out;
    }
};

} // namespace quarn
