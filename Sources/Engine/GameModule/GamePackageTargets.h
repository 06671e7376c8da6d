#pragma once
#include "EngineCore/Coding.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// Which of a game package's own targets the game target needs linked into
/// its module, and where every such target's sources are; the host's
/// targets (the engine) and all they depend on are left out.
struct GamePackageTargets {
    /// The game target's name.
    std::string target;
    /// The package targets the game target needs, directly or not, each after
    /// all it depends on; neither the game target nor host targets.
    std::vector<std::string> libraryTargets;
    /// The absolute source folder, "." and ".." removed and links kept, of the
    /// game target and every library target.
    std::map<std::string, std::string> folders;
    /// Where the build puts the objects of the game target and every library
    /// target, relative to the build folder, for those the description names
    /// one of ("object_folder"); a target defined in a subfolder's
    /// CMakeLists.txt has its objects below that subfolder.
    std::map<std::string, std::string> objectFolders{};

    bool operator==(const GamePackageTargets&) const = default;

    /// Works the targets out from a package description: JSON with "targets",
    /// each with "name", "path" (absolute, or relative to `package`), optional
    /// "target_dependencies" and optional "object_folder". Throws the JSON reader's or decoder's
    /// error for an undecodable description, and GameModuleError::buildFailed
    /// ("No target 'T' in <package>") when no target has that name.
    static GamePackageTargets from(std::string_view description, const std::string& target,
                                   const std::filesystem::path& package, const std::set<std::string>& hostTargets);

    /// {"target", "libraryTargets", "folders"}, all three required, and
    /// "objectFolders", which caches written before it existed lack.
    void encode(Encoder& encoder) const;
    static GamePackageTargets decode(Decoder& decoder);
};

} // namespace quarn
