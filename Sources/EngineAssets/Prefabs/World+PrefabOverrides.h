#pragma once
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

class World;
class PrefabSpace;

// ---- Editing component JSON along override paths ----------------------

/// The position an array path segment names: "@" and an escaped key finds
/// the first element object whose string "id" (else, without one, whose
/// string "name") is the key; any other segment reads as a decimal integer
/// with an optional sign, which may lie outside the array. None for text
/// that is neither, an empty segment and an unmatched key.
std::optional<int64_t> elementIndex(std::string_view segment, const JSONArray& array);

/// Sets the value at the path: object members by key (only the last
/// segment can add one), array elements by `elementIndex`; a last segment
/// equal to the array's length, or an "@" segment that matches nothing,
/// appends. Answers false, changing nothing, where the path does not fit.
bool prefabSet(JSONValue& value, std::span<const std::string> path, JSONValue newValue);

/// Removes the array element the path ends at (the elements behind it move
/// up). Answers false, changing nothing, for no segments, a path ending at
/// an object member, or one that does not fit.
bool prefabRemoveElement(JSONValue& value, std::span<const std::string> path);

/// The last non-empty segment of a "."-joined path as a decimal integer, or none.
std::optional<int64_t> lastIndex(std::string_view path);

// ---- Applying overrides -------------------------------------------------

/// The positions of the overrides in the order they run: field, component
/// and entity-removal overrides first, then added entities, then element
/// removals, each group in list order, except that the removals whose paths
/// end in a decimal index run from the highest index down among the places
/// those removals hold (so that earlier removals move nothing later ones
/// name). Stable and O(n log n).
std::vector<std::size_t> prefabApplicationOrder(std::span<const PrefabOverride> overrides);

/// Applies the overrides to the entities named by local ID in `entities`,
/// with values denormalised in `space`, in `prefabApplicationOrder`. An
/// override that no longer fits changes nothing and is left out; the answer
/// holds those that took effect, in the input order. Never throws for the
/// overrides' content. Main thread only.
std::vector<PrefabOverride> applyOverrides(World& world, std::span<const PrefabOverride> overrides,
                                           const PrefabSpace& space, const std::map<std::string, Entity>& entities);

/// The components that can carry overrides, by component name: every
/// serialised component but `PrefabInstance`, and but `Transform` on an
/// instance root. Of two components with one name the later one in store
/// order stays.
std::map<std::string, AnyComponent> overridableComponents(const World& world, Entity entity, bool isRoot);

/// The hand-added entities of an instance, each with the local ID of the
/// member it hangs under: member by member in pre-order, each member's
/// non-member children from its last child to its first. Their own
/// descendants are not listed.
std::vector<std::pair<Entity, std::string>> prefabAddedEntities(const World& world, Entity root,
                                                                const PrefabInstance& link);
/// The same with the root's own `PrefabInstance`; empty without one.
std::vector<std::pair<Entity, std::string>> prefabAddedEntities(const World& world, Entity root);

} // namespace quarn
