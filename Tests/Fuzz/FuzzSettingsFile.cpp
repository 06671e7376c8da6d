// Any bytes as a settings file: tolerant reading answers a record (the
// defaults where a value is unusable) or throws for a file that is not one,
// and a record it answers writes out as a file that reads back equal.
#include "EngineScene/Files/Settings.h"

#include <cstdlib>

namespace {

struct Options {
    static constexpr int64_t version = 2;
    double volume = 0.5;
    bool vsync = false;
    std::string language = "en";
    std::vector<int64_t> recent;

    bool operator==(const Options&) const = default;

    void encode(quarn::Encoder& encoder) const {
        quarn::KeyedEncodingContainer c = encoder.container();
        c.encode(volume, "volume");
        c.encode(vsync, "vsync");
        c.encode(language, "language");
        c.encode(recent, "recent");
    }
    static Options decode(quarn::Decoder& decoder) {
        quarn::KeyedDecodingContainer c = decoder.container();
        Options o;
        o.volume = c.decode<double>("volume");
        o.vsync = c.decode<bool>("vsync");
        o.language = c.decode<std::string>("language");
        o.recent = c.decode<std::vector<int64_t>>("recent");
        return o;
    }
    static void migrate(quarn::JSONObject& values, int64_t from) {
        if (from < 2) values.erase("recent");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> note;
    Options read;
    try {
        read = quarn::SettingsStore<Options>::decode(bytes, note);
    } catch (const std::exception&) {
        return 0;
    }
    // Compared as text, where a NaN equals itself.
    std::optional<std::string> again;
    std::string text = quarn::SettingsStore<Options>::encode(read);
    Options back = quarn::SettingsStore<Options>::decode(text, again);
    if (quarn::SettingsStore<Options>::encode(back) != text || again) std::abort();
    return 0;
}
