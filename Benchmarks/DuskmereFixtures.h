// The game's fixture data, and saves in a scratch folder of this run that is
// removed at exit; set once, before the game first reads either.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quarn::bench {

inline void useDuskmereFixtures(const std::string& saveFolderPrefix) {
    static const bool done = [&saveFolderPrefix] {
        namespace fs = std::filesystem;
        ::setenv("DUSKMERE_DATA_DIR", (fs::path(QUARN_FIXTURES_DIR) / "Duskmere" / "Data").c_str(), 1);
        static const fs::path saves = fs::temp_directory_path() / (saveFolderPrefix + std::to_string(::getpid()));
        ::setenv("DUSKMERE_SAVE_DIR", saves.c_str(), 1);
        std::atexit([] { fs::remove_all(saves); });
        return true;
    }();
    (void)done;
}

} // namespace quarn::bench
