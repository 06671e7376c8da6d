/*
 * Works out which package targets make up a game module, from a JSON description of the package.
 * The targets the host already contains, with their dependencies, are collected first; a walk from
 * the game target then skips them, so what remains is the code the module must bring itself. Each
 * remaining target gets its source folder and, where usable, its object folder. The result can be
 * encoded and decoded again.
 */
#include "Engine/GameModule/GamePackageTargets.h"
#include "Engine/GameModule/GameModuleError.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace quarn {

namespace fs = std::filesystem;

namespace {

struct DescribedTarget {
    std::string name;
    std::string path;
    std::vector<std::string> dependencies;
    std::optional<std::string> objectFolder;

    static DescribedTarget decode(Decoder& decoder) {
        auto c = decoder.container();
        // Name and path are required, while a target without a dependency list counts as having
        // none.
        return {c.decode<std::string>("name"), c.decode<std::string>("path"),
                c.decodeIfPresent<std::vector<std::string>>("target_dependencies").value_or(std::vector<std::string>{}),
                c.decodeIfPresent<std::string>("object_folder")};
    }
    void encode(Encoder&) const {}
};

struct Description {
    std::vector<DescribedTarget> targets;
    static Description decode(Decoder& decoder) {
        return {decoder.container().decode<std::vector<DescribedTarget>>("targets")};
    }
    void encode(Encoder&) const {}
};

} // namespace

GamePackageTargets GamePackageTargets::from(std::string_view descriptionText, const std::string& target,
                                            const fs::path& package, const std::set<std::string>& hostTargets) {
    Description description = JSONValue::parse(descriptionText).decode<Description>();
    std::unordered_map<std::string, const DescribedTarget*> byName;
    // The map points into `description.targets`, which must stay unchanged while it is used. For a
    // repeated name, `emplace` keeps the first target.
    for (const DescribedTarget& t : description.targets) byName.emplace(t.name, &t);
    if (!byName.contains(target))
        throw GameModuleError::buildFailed("No target '" + target + "' in " + package.string());

    std::unordered_set<std::string> hosts;
    std::function<void(const std::string&)> addHost = [&](const std::string& name) {
        // Inserting before recursing ends cycles. A host name the description lacks is still
        // recorded, so the walk below skips it as well.
        if (!hosts.insert(name).second) return;
        if (auto found = byName.find(name); found != byName.end())
            for (const std::string& dependency : found->second->dependencies) addHost(dependency);
    };
    for (const std::string& name : hostTargets) addHost(name);

    // Depth first, each name marked before its dependencies, so a cycle ends.
    std::vector<std::string> order;
    std::unordered_set<std::string> visited;
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
        if (hosts.contains(name) || !visited.insert(name).second) return;
        auto found = byName.find(name);
        // A dependency that the description doesn't list is passed over, so each name in `order`
        // has an entry for `byName.at` below.
        if (found == byName.end()) return;
        for (const std::string& dependency : found->second->dependencies) visit(dependency);
        // Added after its dependencies: if Game needs A and B, and A needs B, the order is B, A,
        // Game, and `libraryTargets` becomes B, A.
        order.push_back(name);
    };
    visit(target);

    GamePackageTargets result;
    result.target = target;
    for (const std::string& name : order) {
        const std::string& path = byName.at(name)->path;
        // A relative path was checked not to start with "/", so joining
        // cannot replace the package folder.
        fs::path folder = path.starts_with("/") ? fs::path(path) : package / fs::path(path);
        std::string normal = folder.lexically_normal().string();
        while (normal.size() > 1 && normal.ends_with("/")) normal.pop_back();
        result.folders[name] = normal;
        // Only a folder below the build folder is taken.
        if (const auto& objects = byName.at(name)->objectFolder) {
            // Normalizing first exposes paths that climb out: "a/../../b" becomes "../b" and is
            // refused by its first component, and "a/.." becomes "." and is dropped too. Such a
            // target keeps its entry in `folders`.
            fs::path relative = fs::path(*objects).lexically_normal();
            // A trailing slash survives normalizing, leaving an empty file name; the parent path
            // of "out/Game/" is "out/Game".
            if (!relative.has_filename()) relative = relative.parent_path();
            if (!relative.empty() && relative != "." && !relative.is_absolute() && *relative.begin() != "..")
                result.objectFolders[name] = relative.string();
        }
        if (name != target) result.libraryTargets.push_back(name);
    }
    return result;
}

void GamePackageTargets::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(target, "target");
    c.encode(libraryTargets, "libraryTargets");
    c.encode(folders, "folders");
    c.encode(objectFolders, "objectFolders");
}

GamePackageTargets GamePackageTargets::decode(Decoder& decoder) {
    auto c = decoder.container();
    // The keys must match those in `encode`. Data without "objectFolders" is accepted and gives an
    // empty map.
    return {c.decode<std::string>("target"), c.decode<std::vector<std::string>>("libraryTargets"),
            c.decode<std::map<std::string, std::string>>("folders"),
            c.decodeIfPresent<std::map<std::string, std::string>>("objectFolders").value_or(
                std::map<std::string, std::string>{})};
}

} // namespace quarn
