/*
 * Keeps the tables that lead from a file extension or a name to an importer. Registration fills
 * two maps, extension to name and name to importer, and a look-up by extension goes through both,
 * so it ends at whichever importer holds the name now. A built-in registry is filled from a fixed
 * list first and by the added providers last, so a provider can take over a name or extension from
 * that list. The provider list is shared by the process and has a lock; a registry's own maps have
 * none, so a change must not overlap with a read.
 */
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/AnimationGraph/AnimationGraphImporter.h"
#include "EngineAssets/Audio/AudioImporter.h"
#include "EngineAssets/Audio/SoundBuildImporter.h"
#include "EngineAssets/BehaviorTree/BehaviorTreeImporter.h"
#include "EngineAssets/DataTables/DataTableImporter.h"
#include "EngineAssets/Dialogue/DialogueImporter.h"
#include "EngineAssets/Effects/VFXBuildImporter.h"
#include "EngineAssets/Materials/MaterialFileImporter.h"
#include "EngineAssets/Models/GLTFImporter.h"
#include "EngineAssets/Models/OBJImporter.h"
#include "EngineAssets/Models/TextureImporter.h"

#include "EngineAssets/Physics/PhysicsMaterialImporter.h"
#include "EngineAssets/Prefabs/PrefabFileImporter.h"
#include "EngineAssets/PostProcessing/PostFXImporter.h"
#include "EngineAssets/PostProcessing/PostFXLUT.h"
#include "EngineAssets/Sprites/PixelSpriteImporter.h"
#include "EngineAssets/Tilemaps/TilemapImporter.h"
#include "EngineAssets/Timeline/TimelineImporter.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineCore/Text/UTF8.h"

#include <mutex>

namespace quarn {

namespace {

// Lower-cases ASCII in place: "PNG" becomes "png". The first byte of 0x80 or more drops that
// partial copy and hands the whole original text to the UTF-8 version.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (static_cast<unsigned char>(c) >= 0x80) return utf8::lowercased(text);
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    }
    return lower;
}

struct Providers {
    std::mutex mutex;
    std::vector<std::function<void(AssetImporterRegistry&)>> list;
};

// Built on first use, so a provider can be added even from another file's static initializer,
// whatever order those run in.
Providers& providers() {
    static Providers shared;
    return shared;
}

} // namespace

void AssetImporterRegistry::registerImporter(AnyAssetImporter importer) {
    // Name and extensions are copied out first because the importer is moved into the map before
    // its extensions are entered.
    std::string name = importer.name;
    std::vector<std::string> extensions = importer.fileExtensions;
    byName.insert_or_assign(name, std::move(importer));
    // The last claim on an extension wins, which makes the order of registration matter.
    // Extensions an importer of the same name claimed earlier are not erased.
    for (const std::string& extension : extensions) byExtension.insert_or_assign(lowercased(extension), name);
}

const AnyAssetImporter* AssetImporterRegistry::importerNamed(std::string_view name) const {
    // The map compares plain `std::string` keys, so the view has to be copied into one for the
    // look-up.
    auto found = byName.find(std::string(name));
    return found == byName.end() ? nullptr : &found->second;
}

const AnyAssetImporter* AssetImporterRegistry::importerForExtension(std::string_view extension) const {
    // Needs the same lower-casing as registration, or keys would not meet.
    auto found = byExtension.find(lowercased(extension));
    return found == byExtension.end() ? nullptr : importerNamed(found->second);
}

std::vector<std::string> AssetImporterRegistry::names() const {
    std::vector<std::string> names;
    names.reserve(byName.size());
    for (const auto& [name, importer] : byName) names.push_back(name);
    return names;
}

AssetImporterRegistry AssetImporterRegistry::builtIn() {
    AssetImporterRegistry registry;
    // Each subsystem registers its importer here, in the fixed order, when it
    // lands; audio, effects, sound builds, post-fx profiles, colour lookup tables, data tables, visual scripts,
    // pixel sprites, tilemaps, UI layouts, dialogues, timelines and animation graphs come before physics materials,
    // which close the asset module's list, and the mesh-build importers come last, through their provider.
    registry.registerImporter(OBJImporter{});
    registry.registerImporter(MaterialFileImporter{});
    registry.registerImporter(PrefabFileImporter{});
    registry.registerImporter(TextureImporter{});
    registry.registerImporter(GLTFImporter{});
    registry.registerImporter(AudioImporter{});
    registry.registerImporter(VFXBuildImporter{});
    registry.registerImporter(SoundBuildImporter{});
    registry.registerImporter(PostFXImporter{});
    registry.registerImporter(LUTImporter{});
    registry.registerImporter(DataTableImporter{});
    registry.registerImporter(VisualScriptImporter{});
    registry.registerImporter(PixelSpriteImporter{});
    registry.registerImporter(TilemapImporter{});
    registry.registerImporter(BehaviorTreeImporter{});
    registry.registerImporter(UIBuildImporter{});
    registry.registerImporter(DialogueImporter{});
    registry.registerImporter(TimelineImporter{});
    registry.registerImporter(AnimationGraphImporter{});
    registry.registerImporter(PhysicsMaterialImporter{});
    std::vector<std::function<void(AssetImporterRegistry&)>> list;
    {
        // Only the copy is made under the lock. A provider may thus call `addBuiltInProvider`
        // itself without deadlocking; what it adds takes part from the next `builtIn()` call on.
        std::lock_guard lock(providers().mutex);
        list = providers().list;
    }
    for (const auto& provider : list) provider(registry);
    return registry;
}

void AssetImporterRegistry::addBuiltInProvider(std::function<void(AssetImporterRegistry&)> provider) {
    std::lock_guard lock(providers().mutex);
    providers().list.push_back(std::move(provider));
}

AssetImporterRegistry& AssetImporterRegistry::standard() {
    // Built once, so providers added later do not reach it. A provider must not call `standard()`
    // while this initialization runs, as that would re-enter it.
    static AssetImporterRegistry registry = builtIn();
    return registry;
}

} // namespace quarn
