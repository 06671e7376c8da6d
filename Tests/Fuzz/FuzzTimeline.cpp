// A ".timeline" file as the importer reads it: any bytes must import or fail
// with an asset error; a timeline that reads must normalise, fire, sample and
// summarise its keys, and write a file that reads back to the same text. What
// plays (the normalised timeline) holds no number that is not finite.
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Timeline/Timeline.h"
#include "EngineAssets/Timeline/TimelineImporter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ImportContext context;
    context.assetPath = "Cutscenes/fuzz.timeline";
    try {
        TimelineImporter::importBytes(text, context);
    } catch (const AssetError&) {
        return 0;
    }
    Timeline timeline;
    try {
        timeline = Timeline::decodeFile(text);
    } catch (const Error&) {
        std::abort(); // the importer read it
    }
    const Timeline normal = timeline.normalized();
    if (!(normal.duration >= 0.1f) || !std::isfinite(normal.duration)) std::abort();
    for (const TimelineTrack& track : normal.tracks)
        for (const TimelineKey& key : track.keys) {
            bool finite = std::isfinite(key.time);
            for (const std::optional<vec3>* v : {&key.position, &key.rotation, &key.scale, &key.lookAt, &key.color})
                finite = finite && (!*v || isFinite(**v));
            for (const std::optional<float>* f : {&key.fov, &key.blend, &key.speed, &key.volume, &key.pitch,
                                                  &key.duration, &key.amount})
                finite = finite && (!*f || std::isfinite(**f));
            if (key.path)
                for (const vec3& p : *key.path) finite = finite && isFinite(p);
            if (!finite) std::abort();
        }
    (void)normal.firedKeys(std::nullopt, normal.duration);
    for (const TimelineTrack& track : normal.tracks) {
        for (float t : {-1.0f, 0.0f, normal.duration * 0.5f, normal.duration}) {
            for (TimelineKeyOrder order : {TimelineKeyOrder::any, TimelineKeyOrder::ascending}) {
                (void)track.vec3At(&TimelineKey::position, t, order);
                (void)track.floatAt(&TimelineKey::fov, t, order);
                (void)track.rotation(t, order);
                (void)track.fade(t, order);
            }
        }
        for (const TimelineKey& key : track.keys) (void)key.summary(track.trackKind());
    }
    try {
        std::string written = timeline.fileData();
        if (Timeline::decodeFile(written).fileData() != written) std::abort();
    } catch (const Error&) {
        // Values the encoder refuses.
    }
    return 0;
}
