#pragma once
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/DataTables/DataTableImporter.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/PrefabFileImporter.h"
#include "EngineAssets/Prefabs/PrefabInstance.h"
#include "EngineAssets/VisualScript/VisualScriptTimedDestroy.h"
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"
#include "EngineAssetsTests/KindImporter.h"
#include "EngineAssetsTests/VisualScript/VisualScriptNodeRunSupport.h"
#include "EngineAudio/Components/AudioComponents.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EnginePhysics/World/PhysicsWorld.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "Support/TestSupport.h"

#include <initializer_list>
#include <string>
#include <vector>

// A scripted world for the world library's tests: the engine's components
// registered, a temporary project with a prefab, a variant of it, a texture,
// a sound and a table, and one-node graphs whose outputs land in variables.

namespace quarn::scripttest {

struct ScriptProject {
    test::TemporaryFolder tmp;
    Project project = Project::create(tmp.path() / "Game");
    std::filesystem::path assets = project.root / "Assets";
    std::shared_ptr<AssetDatabase> db;

    static AssetImporterRegistry importers() {
        AssetImporterRegistry registry;
        registry.registerImporter(PrefabFileImporter{});
        registry.registerImporter(DataTableImporter{});
        registry.registerImporter(test::KindImporter{"png"});
        registry.registerImporter(test::KindImporter{"wav"});
        return registry;
    }

    ScriptProject() {
        World prefab;
        Entity lid = prefab.spawn(Name("Lid"), Transform(vec3(0, 1, 0)));
        prefab.spawn(Name("Hinge"), Transform());
        prefab.setParent(prefab.roots().back(), lid);
        std::filesystem::create_directories(assets / "Props");
        writeFileAtomically(assets / "Props" / "crate.prefab", prefab.save(std::vector<Entity>{lid}));
        test::writeText(assets / "Textures" / "wood.png", "not really a picture");
        test::writeText(assets / "Sounds" / "ping.wav", "not really a sound");
        db = std::make_shared<AssetDatabase>(project, importers());
        db->refresh();
        const AssetID crate = id("Props/crate.prefab");
        const std::vector<uint8_t> variant = PrefabVariant(AssetReference(crate, "prefab"), {}).fileData();
        writeFileAtomically(assets / "Props" / "crate_red.prefab", std::string(variant.begin(), variant.end()));
        db->refresh();
    }

    AssetID id(const std::string& path) const { return db->idForPath(path).value(); }
};

/// The engine types the library's tests meet, registered once.
inline void registerWorldTestComponents() {
    ComponentRegistry::registerTypes<Transform, Name, PointLight, VisualScriptTimedDestroy>();
    PhysicsWorld::registerComponents();
    registerAudioComponents();
}

class WorldScript : public ScriptNodes {
protected:
    void SetUp() override {
        ScriptNodes::SetUp();
        registerWorldTestComponents();
        VisualScriptNodes::componentDefaults() = [](std::string_view name) -> std::optional<AnyComponent> {
            if (name == "Transform") return AnyComponent(Transform());
            if (name == "PointLight") return AnyComponent(PointLight());
            return std::nullopt;
        };
    }

    /// A graph text where "start" (or the event) runs the node, then one
    /// "t.set" per output stores it in a variable of the output's name.
    static std::string oneNode(const std::string& type, const std::string& inputs,
                               const std::vector<std::string>& outputs, bool pure = false,
                               const std::string& config = "{}", const std::string& event = "event.start",
                               const std::string& extraNodes = "", const std::string& extraLinks = "") {
        std::string variables, nodes, links;
        std::string previous = pure ? "s" : "n";
        for (const std::string& out : outputs) {
            variables += std::string(variables.empty() ? "" : ", ") + R"({"name": ")" + out + R"(", "type": "any"})";
            nodes += R"(, {"id": "set)" + out + R"(", "type": "t.set", "config": {"name": ")" + out + R"("}})";
            links += R"(, {"from": ")" + previous + R"(.out", "to": "set)" + out + R"(.in"})";
            links += R"(, {"from": "n.)" + out + R"(", "to": "set)" + out + R"(.value"})";
            previous = "set" + out;
        }
        const std::string first = pure ? "" : R"({"from": "s.out", "to": "n.in"})";
        if (pure && links.size() > 2) links = links.substr(2);
        return R"({"variables": [)" + variables + R"(], "nodes": [{"id": "s", "type": ")" + event + R"("}, {"id": "n", "type": ")" +
               type + R"(", "config": )" + config + R"(, "inputs": )" + inputs + "}" + nodes + extraNodes +
               R"(], "links": [)" + first + links + extraLinks + "]}";
    }

    /// `oneNode` with the JSON value wired into one input: entity inputs
    /// take no literal, and no literal is NaN.
    static std::string fed(const std::string& type, const std::string& inputs, const std::vector<std::string>& outputs,
                           const std::string& pin, const std::string& json, bool pure = false,
                           const std::string& config = "{}") {
        return oneNode(type, inputs, outputs, pure, config, "event.start",
                       R"(, {"id": "feed", "type": "t.value", "config": {"value": )" + json + "}}",
                       R"(, {"from": "feed.value", "to": "n.)" + pin + R"("})");
    }

    /// Spawns an entity with the graph without updating, so a test can give
    /// it components first.
    Entity prepare(const std::string& text) {
        const std::string key = "graph" + std::to_string(++graphs);
        return scripted(key, VisualScriptGraph::fromFileData(text));
    }

    /// The last error line, or "".
    std::string lastError() const { return logged.empty() ? std::string() : logged.back(); }
};

} // namespace quarn::scripttest
