/*
 * Ties visual scripts to worlds, saved components and the asset database. A world gets a runtime
 * together with three systems that call into it, and the two are taken away together as well.
 * Script files take another path: an import decodes the bytes to check them and to collect
 * warnings, then drops the graph, and visualScript reads it from the database again when it is
 * wanted. The lookups and writes compare or pass the importer's name, which keeps assets of other
 * importers out.
 */
#include "EngineAssets/VisualScript/VisualScriptComponent.h"

#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"
#include "EngineAssets/VisualScript/VisualScriptValue.h"
#include "EngineAssets/VisualScript/VisualScriptValidator.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"

namespace quarn {

namespace {

// The order matters: addVisualScripts picks these names by index, 0 for fixedUpdate, 1 for update
// and 2 for lateUpdate. removeScriptSystems walks the same array, so a system added under one of
// these names is also found for removal.
constexpr const char* systemNames[] = {"vscript.fixedUpdate", "vscript.update", "vscript.lateUpdate"};

void removeScriptSystems(World& world) {
    for (const char* name : systemNames) world.removeSystem(name);
}

} // namespace

VisualScript VisualScript::make(std::string graph, const VisualScriptGraph& defaults) {
    VisualScript component{std::move(graph), true, {}};
    for (const VisualScriptVariable& variable : defaults.variables) {
        // Variables that are not exposed stay out of the component, so the entity's saved values
        // don't mention them.
        if (!variable.exposed) continue;
        component.variables.insert_or_assign(variable.name, variable.defaultValue
                                                                ? *variable.defaultValue
                                                                : VisualScriptValue::zero(variable.type).json());
    }
    return component;
}

FieldHintTable VisualScript::fieldHints() {
    return {
        {"graph", tipHints("The .vscript file: asset:<id> or a path under Assets/")},
        {"variables", tipHints("This entity's values of the graph's exposed variables")},
        {"enabled", tipHints("Off: the graph doesn't run")},
    };
}

void VisualScript::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    // The key strings must match those in decode. A key renamed on one side would read as missing,
    // and the field would quietly fall back to its default.
    c.encode(graph, "graph");
    c.encode(enabled, "enabled");
    c.encode(variables, "variables");
}

VisualScript VisualScript::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    VisualScript out;
    componentCoding::readDefaulted(c, "graph", out.graph);
    componentCoding::readDefaulted(c, "enabled", out.enabled);
    componentCoding::readDefaulted(c, "variables", out.variables);
    return out;
}

std::shared_ptr<VisualScriptRuntime> addVisualScripts(World& world, std::shared_ptr<VisualScriptHost> host) {
    assertMainThread("addVisualScripts");
    ComponentRegistry::registerTypes<VisualScript, VisualScriptTimedDestroy>();
    // Looked up before the new runtime is made, while the answer can still only be the earlier
    // one.
    if (std::shared_ptr<VisualScriptRuntime> previous = VisualScriptRuntime::runtime(world)) previous->detach();
    // The names are used again below, and the old closures still hold the earlier runtime, so they
    // go first.
    removeScriptSystems(world);
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::make(world, std::move(host));
    // The closures capture the shared pointer by value, so the systems keep the runtime alive even
    // if the caller drops the returned pointer.
    world.addSystem(systemNames[0], SystemStage::fixedUpdate, [runtime](World&) { runtime->fixedUpdate(); });
    world.addSystem(systemNames[1], SystemStage::update, [runtime](World&) { runtime->update(); });
    world.addSystem(systemNames[2], SystemStage::lateUpdate, [runtime](World&) { runtime->lateUpdate(); });
    return runtime;
}

void removeVisualScripts(World& world, std::shared_ptr<VisualScriptRuntime> runtime) {
    assertMainThread("removeVisualScripts");
    // The systems go before the detach, so they can't call a runtime that has already been
    // detached.
    removeScriptSystems(world);
    if (!runtime) runtime = VisualScriptRuntime::runtime(world);
    if (runtime) runtime->detach();
}

ImportedAsset VisualScriptImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a visual script: ") + error.what());
    }
    // The view points into `bytes`, which lives until importBytes has returned.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset VisualScriptImporter::importBytes(std::string_view bytes, ImportContext& context) {
    VisualScriptGraph graph;
    try {
        graph = VisualScriptGraph::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a visual script: ") + error.what());
    }
    // Only the structural checks run here, because decoding may happen off the main thread. The
    // node checks wait for mainActorWarnings.
    for (const VisualScriptIssue& issue : VisualScriptValidator::structuralIssues(graph))
        if (issue.severity != VisualScriptIssue::Severity::info) context.warn(issue.description());
    return ImportedAsset();
}

std::vector<std::string> VisualScriptImporter::mainActorWarnings(AssetID id, AssetDatabase& database) const {
    std::optional<VisualScriptGraph> graph = visualScript(database, id);
    if (!graph) return {};
    std::vector<std::string> warnings;
    for (const VisualScriptIssue& issue : VisualScriptValidator::nodeIssues(*graph))
        if (issue.severity != VisualScriptIssue::Severity::info) warnings.push_back(issue.description());
    return warnings;
}

std::optional<AssetID> visualScriptID(const AssetDatabase& database, std::string_view key) {
    assertMainThread("visualScriptID");
    // Only spaces and tabs: a key with a line break in it names no script.
    std::optional<AssetID> id = database.assetIDForTableValue(utf8::trimmingSpacesAndTabs(key));
    if (!id) return std::nullopt;
    const AssetRecord* record = database.record(*id);
    // An id can resolve without a record, so null is tested before the importer's name is read. An
    // existing asset of another kind answers none too.
    if (!record || record->importer != VisualScriptImporter::importerName) return std::nullopt;
    return id;
}

std::optional<VisualScriptGraph> visualScript(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<VisualScriptGraph>(id, VisualScriptImporter::importerName, true);
}

AssetID createVisualScript(AssetDatabase& database, const VisualScriptGraph& graph, std::string_view path) {
    return database.createAuthored(graph, path, VisualScriptImporter::importerName);
}

std::vector<std::string> writeVisualScript(AssetDatabase& database, const VisualScriptGraph& graph,
                                           const AssetID& id) {
    return database.writeAuthored(graph, id, VisualScriptImporter::importerName);
}

} // namespace quarn
