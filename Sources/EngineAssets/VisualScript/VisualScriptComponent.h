#pragma once
#include "EngineAssets/Import/AssetImporter.h"
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineCore/Coding.h"
#include "EngineScene/Files/AssetID.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldHints.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The component that runs a visual script on its entity, the world set-up
// that makes a world's script runtime and its three systems, and ".vscript"
// files as assets: the importer and the database's script lookups. Main
// thread only, but for the importer's decoding.

namespace quarn {

class AssetDatabase;
class World;
class VisualScriptHost;
class VisualScriptRuntime;

struct VisualScript {
    static constexpr std::string_view componentName = "VisualScript";

    /// The script key: an "asset:" reference or a path under "Assets/".
    std::string graph;
    bool enabled = true;
    /// This entity's values of the graph's exposed variables.
    std::map<std::string, JSONValue, std::less<>> variables;

    /// An enabled component holding a starting value for every exposed
    /// variable of the graph: its default, else the zero value of its type
    /// (none for exec and any). Of two exposed variables with one name the
    /// later's value stays.
    static VisualScript make(std::string graph, const VisualScriptGraph& defaults);

    bool operator==(const VisualScript&) const = default;
    /// All three keys are always written.
    void encode(Encoder& encoder) const;
    /// Missing or null keys keep their defaults.
    static VisualScript decode(Decoder& decoder);
    /// A tooltip for each field.
    static FieldHintTable fieldHints();
};

/// Registers the component type, detaches the world's earlier runtime and
/// its systems, and makes a runtime run by "vscript.fixedUpdate",
/// "vscript.update" and "vscript.lateUpdate".
std::shared_ptr<VisualScriptRuntime> addVisualScripts(World& world, std::shared_ptr<VisualScriptHost> host = {});
/// Removes the three systems and detaches the runtime (else the world's).
void removeVisualScripts(World& world, std::shared_ptr<VisualScriptRuntime> runtime = {});

/// The importer of ".vscript" files: decodes them, makes no objects.
struct VisualScriptImporter {
    using Settings = NoImportSettings;
    static constexpr std::string_view importerName = "vscript";

    std::string name() const { return std::string(importerName); }
    std::vector<std::string> fileExtensions() const { return {"vscript"}; }
    int64_t version() const { return 1; }

    /// AssetError::unreadable "not a visual script: <error>" for a file that
    /// can't be read or decoded.
    /// The graph's structural issues that are not info become the context's
    /// warnings; the import succeeds whatever they are.
    ImportedAsset importAsset(ImportContext& context, const Settings& settings) const;
    static ImportedAsset importBytes(std::string_view bytes, ImportContext& context);
    /// On the main thread: the node issues (not info) of the stored graph,
    /// read from the mounted pack when there is one; none for bytes that
    /// can't be read or decoded.
    std::vector<std::string> mainActorWarnings(AssetID id, AssetDatabase& database) const;
};

/// The script asset a key names: blanks trimmed, an "asset:" reference or
/// an asset path (one leading "Assets/" cut); only a "vscript" record answers.
std::optional<AssetID> visualScriptID(const AssetDatabase& database, std::string_view key);
/// The graph in a script asset's file (the pack's bytes when one is
/// mounted); none on every failure.
std::optional<VisualScriptGraph> visualScript(const AssetDatabase& database, const AssetID& id);
/// Writes the graph as a new ".vscript" file at the asset path (folders
/// made, atomically), refreshes and answers the new asset's id. Throws
/// AssetFileError::invalidPath or exists, with nothing written; and
/// AssetError::noSuchAsset with the path for a path another importer's
/// extension claims (nothing written) or when the refresh did not register
/// the file (which stays).
AssetID createVisualScript(AssetDatabase& database, const VisualScriptGraph& graph, std::string_view path);
/// Writes the graph over a script asset's file atomically and re-imports:
/// that asset's warnings, then "import failed: <message>" lines. Throws
/// AssetError::noSuchAsset when the record is missing or another importer's.
std::vector<std::string> writeVisualScript(AssetDatabase& database, const VisualScriptGraph& graph, const AssetID& id);

} // namespace quarn
