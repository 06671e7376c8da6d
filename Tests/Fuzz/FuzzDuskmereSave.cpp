// Any bytes as the game's save and settings files: reading never throws and
// never yields a number that is not finite, and what it reads writes out as
// a file that reads back equal. The same bytes as bit-set text unpack to
// exactly the flags asked for.
#include "Duskmere/GameData/SaveStore.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using duskmere::SaveStore;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    SaveStore::LoadResult result = SaveStore::decodeSave(bytes);
    if (result.kind == SaveStore::LoadResult::Kind::ok) {
        if (!result.save || !std::isfinite(result.save->playTimeS)) std::abort();
        SaveStore::LoadResult again = SaveStore::decodeSave(SaveStore::encodeSave(*result.save));
        if (again.kind != SaveStore::LoadResult::Kind::ok || !(*again.save == *result.save)) std::abort();
    } else if (result.save || result.message.empty()) {
        std::abort();
    }

    duskmere::SettingsData settings = SaveStore::decodeSettings(bytes);
    for (float volume : {settings.masterVolume, settings.musicVolume, settings.sfxVolume})
        if (!std::isfinite(volume)) std::abort();
    if (!(SaveStore::decodeSettings(SaveStore::encodeSettings(settings)) == settings)) std::abort();

    int64_t count = int64_t(size % 4096);
    std::vector<bool> flags = SaveStore::decodeBits(bytes, count);
    if (int64_t(flags.size()) != count) std::abort();
    return 0;
}
