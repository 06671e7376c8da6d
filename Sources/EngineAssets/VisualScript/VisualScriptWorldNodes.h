#pragma once
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineCore/Math/Quat.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/World/Entity.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The world node library: nodes that reach the entities, transforms and
// components of the script's world, and the engine services behind the
// script host (sounds, effects, physics, scenes, tweens, data tables).
// Every call builds new definitions; main thread only.

namespace quarn {

class DataTableReader;

struct VisualScriptWorldNodes {
    VisualScriptWorldNodes() = delete;

    /// The "entity" input the library shares: unwired, the scripted entity.
    static const VisualScriptPin& entity();

    /// The four families in registration order: world, transforms,
    /// components, engine.
    static std::vector<VisualScriptDefinitionRef> all();
    /// The sixteen entity, tag, name and parent nodes.
    static std::vector<VisualScriptDefinitionRef> world();
    /// The eleven transform nodes.
    static std::vector<VisualScriptDefinitionRef> transforms();
    /// The five component nodes.
    static std::vector<VisualScriptDefinitionRef> components();
    /// The nine engine service nodes.
    static std::vector<VisualScriptDefinitionRef> engine();

    /// Spawns one instance of the prefab a reference text names under a new
    /// root at the pose and answers the root. Fails with a VisualScriptError
    /// (no database, no prefab object) and then spawns nothing.
    static Entity spawnPrefab(VisualScriptNodeContext& context, const std::string& reference, vec3 position,
                              Quat rotation);

    /// The script type of a component node's chosen field; any when it
    /// cannot be told.
    static VisualScriptType fieldType(const VisualScriptSignatureContext& context);
    /// The first problem of a component node's config, or nothing.
    static std::vector<std::string> checkComponent(const VisualScriptSignatureContext& context, bool needsField);
    /// The component's leaf fields, depth first: hidden fields, arrays and
    /// unknown kinds left out, structures replaced by their leaves.
    static std::vector<FieldDescriptor> leafFields(const AnyComponent& component);

    /// What "table.value" answers for a reader's cell.
    struct TableCell {
        VisualScriptValue value;
        double number = 0;
        std::string text;
        bool found = false;
    };
    static TableCell tableValue(const DataTableReader& reader, std::string_view row, std::string_view column);
    /// The row ids in table order, as texts.
    static VisualScriptArray tableRows(const DataTableReader& reader);
};

} // namespace quarn
