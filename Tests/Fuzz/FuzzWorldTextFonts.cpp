// World text font names from scene files, resolved against a temporary
// project holding a font, a link out of it and a file that is no font:
// every candidate file lies inside the project, and loading never crashes.
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Import/AssetImporterRegistry.h"
#include "EngineAssets/Project/Project.h"
#include "EngineRendering/Sprites/WorldTextRenderer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The temporary folder holds the project in Game and, beside it, Outside.ttf, the file that no
// font name may reach.
struct FuzzFontProject {
    std::filesystem::path folder;
    std::filesystem::path root;
    std::unique_ptr<quarn::AssetDatabase> db;

    FuzzFontProject() {
        // mkdtemp writes the final name over the six X characters, so it needs a string of its own
        // that can be changed.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        quarn::Project project = quarn::Project::create(folder / "Game");
        // Links in the path are resolved first, since the temporary directory may itself be
        // reached through one and the check below compares paths part by part.
        root = std::filesystem::canonical(project.root);
        std::filesystem::create_directories(project.assetsURL() / "Fonts");
        std::filesystem::copy_file(*quarn::ResourceBundle::engineResources().engineResourceURL("Inter-Regular", "ttf", "Fonts"),
                                   project.assetsURL() / "Fonts/UI.ttf");
        std::ofstream(project.assetsURL() / "Fonts/Notes.ttf") << "not a font";
        std::ofstream(folder / "Outside.ttf") << "outside";
        // One link leaves the project as a file and the other as a folder. Up also contains Game,
        // so a name can circle through Up/Game/Up without end.
        std::filesystem::create_symlink(folder / "Outside.ttf", project.assetsURL() / "Fonts/Out.ttf");
        std::filesystem::create_symlink(folder, project.root / "Up");
        db = std::make_unique<quarn::AssetDatabase>(project, quarn::AssetImporterRegistry::builtIn());
        // Runs last, so that the database sees all the files and links made above.
        db->refresh();
    }
    // The database goes before the files it was opened on. remove_all deletes the links without
    // following them, and the error code keeps a failed removal from throwing out of a destructor.
    ~FuzzFontProject() {
        db.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and shared by the later ones, as making a project for each would be
    // slow.
    static FuzzFontProject project;
    const std::string name(reinterpret_cast<const char*>(data), size);
    int64_t face = 0;
    for (const std::filesystem::path& file : quarn::WorldTextRenderer::fontCandidates(name, project.db.get(), face)) {
        // Compares whole path parts, not characters: with the root /t/Game, the file
        // /t/Game/Assets/a.ttf uses up the root and passes, while /t/Game2/a.ttf stops at Game and
        // aborts.
        auto [rootEnd, fileAt] = std::mismatch(project.root.begin(), project.root.end(), file.begin(), file.end());
        if (rootEnd != project.root.end()) std::abort();
    }
    (void)quarn::WorldTextRenderer::loadFont(name, project.db.get());
    return 0;
}
