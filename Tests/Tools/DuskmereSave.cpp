// duskmere_save: looks at the game's save as the title screen reads it.
//   duskmere_save show [dir]
// `dir` is the save folder (as DUSKMERE_SAVE_DIR names one); without it,
// the game's own folder. Prints "ok" and the save as the game would write
// it, "none" when there is no save, or "incompatible: " and the message the
// player is shown, which exits with status 1.
#include "Duskmere/GameData/SaveStore.h"
#include "EngineCore/Text/LogText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || std::strcmp(argv[1], "show") != 0) {
        std::fprintf(stderr, "usage: duskmere_save show [dir]\n");
        return 2;
    }
    // Before the store first works out its folder.
    if (argc == 3) ::setenv(duskmere::SaveStore::directoryVariable.data(), argv[2], 1);
    duskmere::SaveStore::LoadResult result = duskmere::SaveStore::load();
    switch (result.kind) {
    case duskmere::SaveStore::LoadResult::Kind::ok:
        std::printf("ok\n%s\n", duskmere::SaveStore::encodeSave(*result.save).c_str());
        return 0;
    case duskmere::SaveStore::LoadResult::Kind::none:
        std::printf("none\n");
        return 0;
    case duskmere::SaveStore::LoadResult::Kind::incompatible:
        std::printf("incompatible: %s\n", quarn::loggable(result.message, 4096).c_str());
        return 1;
    }
    return 1;
}
