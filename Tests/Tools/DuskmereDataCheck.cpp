// duskmere_data_check: loads the game's data files as the game does at boot.
//   duskmere_data_check [dir]
// `dir` is a data folder (read as DUSKMERE_DATA_DIR names one) or a project
// folder, whose Assets/Data is read through its asset database (opening it
// scans the project and updates its Library, as the editor does); without it,
// DUSKMERE_DATA_DIR when set, else the working directory. Prints "Duskmere:
// data loaded (<n> maps)", or the loading error on standard error and exits
// with status 1.
#include "Duskmere/GameData/GameData.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineCore/Text/LogText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: duskmere_data_check [dir]\n");
        return 2;
    }
    const char* variable = std::getenv(duskmere::DataLoader::folderVariable.data());
    fs::path folder = argc == 2 ? fs::path(argv[1]) : variable && *variable ? fs::path(variable) : fs::path(".");
    try {
        duskmere::DataLoader loader;
        if (fs::exists(folder / "Project.json")) {
            ::unsetenv(duskmere::DataLoader::folderVariable.data());
            loader.db = quarn::AssetDatabase::open(folder).first;
        } else {
            ::setenv(duskmere::DataLoader::folderVariable.data(), folder.c_str(), 1);
        }
        duskmere::GameData data(loader);
        std::printf("Duskmere: data loaded (%zu maps)\n", data.grids.size());
        return 0;
    } catch (const std::exception& e) {
        // Messages quote the files, which may hold anything.
        std::fprintf(stderr, "%s\n", quarn::loggable(e.what(), 4096).c_str());
        return 1;
    }
}
