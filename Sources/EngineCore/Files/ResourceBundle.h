#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// The engine's resource bundle: a folder "Quarn_EngineCore.bundle" holding
/// shader binaries, templates, fonts and icons.
class ResourceBundle {
public:
    static constexpr std::string_view folderName = "Quarn_EngineCore.bundle";

    /// The bundle of this process, found on first use and kept. Stops the
    /// program with "unable to find bundle named Quarn_EngineCore" when no
    /// candidate folder holds one. Any thread.
    static const ResourceBundle& engineResources();

    /// Where the bundle is searched, in order: the executable's "Resources"
    /// folder, the folder of the binary holding the engine code, the
    /// executable's own folder.
    static std::vector<std::filesystem::path> candidateFolders();

    /// The first candidate that holds a bundle folder.
    static std::optional<ResourceBundle> find(const std::vector<std::filesystem::path>& candidates);

    explicit ResourceBundle(std::filesystem::path root) : root_(std::move(root)) {}

    /// The bundle folder itself.
    const std::filesystem::path& root() const { return root_; }

    /// The location of `name` (plus "." and `extension` when given) inside
    /// the bundle, optionally in `subdirectory`; nothing when no such file
    /// exists. Names that would leave the bundle answer nothing.
    std::optional<std::filesystem::path> engineResourceURL(std::string_view name,
        std::optional<std::string_view> extension = std::nullopt,
        std::optional<std::string_view> subdirectory = std::nullopt) const;

private:
    std::filesystem::path root_;
};

} // namespace quarn
