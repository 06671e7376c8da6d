/*
 * Checks physics material files on import and gives the rest of the engine ways to read, write,
 * list and look them up. An import decodes the bytes, then turns the material's own problems and
 * its dangling references into warnings; only a failure to read or decode throws. The asset
 * functions hand the work to the database together with the importer's name, and `loadFromAssets`
 * connects a material library to the same lookup.
 */
#include "EngineAssets/Physics/PhysicsMaterialImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Project/AssetsFolder.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/JSON/AssetJSON.h"

namespace quarn {

namespace {

std::string builtInList() {
    std::string list;
    for (const std::string& name : PhysicsMaterial::builtInNames()) {
        if (!list.empty()) list += ", ";
        list += name;
    }
    return list;
}

} // namespace

// MARK: Importer

ImportedAsset PhysicsMaterialImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        // Read failures get the same wording as the decode failures in `importBytes`, so a user
        // sees one form of message for both.
        throw AssetError::unreadable(std::string("not a physics material: ") + error.what());
    }
    // The view borrows `bytes`, which lives until the call returns.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset PhysicsMaterialImporter::importBytes(std::string_view bytes, ImportContext& context) {
    PhysicsMaterial material;
    try {
        material = decodePhysicsMaterial(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable(std::string("not a physics material: ") + error.what());
    }
    // Problems are reported as warnings and do not stop the import, so a material with a bad field
    // still counts as imported.
    for (std::string& problem : material.problems()) context.warn(std::move(problem));
    auto exists = [&](std::string_view path) {
        // Trimming comes first, since a leading space would hide the folder prefix. "
        // Assets/Sounds/hit.wav" is looked up as "Sounds/hit.wav".
        path = utf8::trimmingSpacesAndTabs(path);
        path = withoutAssetsFolder(path);
        return context.assetsByPath.contains(path);
    };
    for (std::string& problem : referenceProblems(material, exists)) context.warn(std::move(problem));
    // The result stays empty because the material is read from its source file whenever it is
    // needed.
    return ImportedAsset();
}

std::vector<std::string> PhysicsMaterialImporter::referenceProblems(
    const PhysicsMaterial& material, const std::function<bool(std::string_view)>& exists) {
    std::vector<std::string> out;
    auto check = [&](const std::string& label, const char* field, const std::optional<std::string>& value) {
        // Unset and empty values mean no effect, and references with the asset scheme are accepted
        // unchecked. `exists` is asked only about what remains, which is taken as a path.
        if (!value || value->empty() || value->starts_with(AssetReference::scheme) || exists(*value)) return;
        out.push_back(label + "." + field + ": no asset '" + *value + "'");
    };
    for (const PhysicsMaterial::EffectReference& reference : material.effectReferences()) {
        check(reference.label, "sound", reference.sound);
        check(reference.label, "vfx", reference.vfx);
    }
    // `pairs` is an ordered map: its keys come in ascending byte order.
    for (const auto& [key, effects] : material.pairs) {
        // Stays null while the key is good; otherwise it names the kind of thing that was not
        // found. A key ending in ".physmat" must be a known file, and any other key must be a
        // built-in's name, so a misspelt extension is reported as a missing built-in material.
        const char* missing = nullptr;
        if (key.ends_with(".physmat")) {
            if (!exists(key)) missing = "file";
        } else if (!PhysicsMaterial::builtIn(key)) {
            missing = "built-in material";
        }
        if (missing)
            out.push_back("pairs." + key + ": no " + missing + " '" + key + "' (built-ins: " + builtInList() + ")");
    }
    return out;
}

// MARK: Material files

std::string fileData(const PhysicsMaterial& material) { return AssetJSON::encode(material); }

PhysicsMaterial decodePhysicsMaterial(std::string_view bytes) { return AssetJSON::decodeFile<PhysicsMaterial>(bytes); }

PhysicsMaterial decodePhysicsMaterial(std::span<const uint8_t> bytes) {
    return decodePhysicsMaterial(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<PhysicsMaterial> physicsMaterialPreset(std::string_view name) {
    const PhysicsMaterial* material = PhysicsMaterial::builtIn(name);
    if (!material) return std::nullopt;
    // Returns a copy, so a caller can change the preset without touching the built-in.
    return *material;
}

// MARK: Material assets

AssetID createPhysicsMaterial(AssetDatabase& database, const PhysicsMaterial& material, std::string_view path) {
    // The importer's name lets the database refuse a path whose extension belongs to another
    // importer.
    return database.createAuthored(material, path, PhysicsMaterialImporter::importerName);
}

std::optional<PhysicsMaterial> physicsMaterial(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<PhysicsMaterial>(id, PhysicsMaterialImporter::importerName);
}

std::optional<PhysicsMaterial> physicsMaterialNamed(const AssetDatabase& database, std::string_view name) {
    assertMainThread("physicsMaterialNamed");
    std::optional<AssetID> id = database.assetIDForScriptValue(name);
    if (!id) return std::nullopt;
    // The name may resolve to an asset of another kind; the importer name passed on by
    // `physicsMaterial` is what turns that into no result.
    return physicsMaterial(database, *id);
}

std::vector<std::string> writePhysicsMaterial(AssetDatabase& database, const PhysicsMaterial& material,
                                              const AssetID& id) {
    return database.writeAuthored(material, id, PhysicsMaterialImporter::importerName);
}

std::vector<std::string> physicsMaterialPaths(const AssetDatabase& database) {
    assertMainThread("physicsMaterialPaths");
    std::vector<std::string> paths;
    // Nothing is sorted here: the paths come out in the order of the database's records.
    for (const AssetRecord& record : database.allRecords())
        if (record.importer == PhysicsMaterialImporter::importerName) paths.push_back(record.path);
    return paths;
}

void loadFromAssets(PhysicsMaterialLibrary& library, std::function<std::shared_ptr<AssetDatabase>()> assets) {
    // The lambda owns the function, not a database, so switching projects is picked up at the next
    // lookup.
    library.setLoader([assets = std::move(assets)](const std::string& name) -> std::optional<PhysicsMaterial> {
        // Runs at each lookup, not when the loader is set.
        assertMainThread("PhysicsMaterialLibrary loader");
        // An empty function counts as having no database. The local shared pointer keeps the
        // database alive until the material has been read, even if its owner lets go of it
        // meanwhile.
        std::shared_ptr<AssetDatabase> database = assets ? assets() : nullptr;
        if (!database) return std::nullopt;
        std::optional<AssetID> id = database->assetIDForScriptValue(name);
        if (!id) return std::nullopt;
        return physicsMaterial(*database, *id);
    });
}

} // namespace quarn
