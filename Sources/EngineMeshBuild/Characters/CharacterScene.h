#pragma once
// A character's entity records as they go into its prefab: a flat list in
// creation order (parents first) with identities derived from each entity's
// path, so importing one character twice gives the same entities.
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/EntityID.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarn {

struct CharacterScene {
    struct Record {
        /// An earlier record's index; none for the root.
        std::optional<int64_t> parent;
        EntityID uid;
        std::map<std::string, JSONValue, std::less<>> components;
    };

    std::vector<Record> records;

    /// Two FNV-1a 64 hashes of the path's UTF-8 bytes, the second from the
    /// offset basis with its halves swapped; a zero word becomes 1.
    static EntityID uid(std::string_view path);
    /// The scene document of the records, as the scene reader loads it.
    /// Throws the encoder's errors.
    std::vector<uint8_t> data() const;
    /// {"$entity": index}, the form entity references take in scene files.
    static JSONValue entityReference(int64_t index);

    /// The path itself the first time; met again, the path with "#2", "#3"...
    /// behind it (the first free one), so repeated siblings keep distinct
    /// identities across imports while the first keeps the plain hash.
    std::string uniquePath(std::string_view path);
    /// Appends a record with the uid of `path` as given; its index.
    int64_t append(std::optional<int64_t> parent, std::string_view path);

private:
    std::unordered_set<std::string> takenPaths_;
};

} // namespace quarn
