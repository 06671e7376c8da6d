#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <string_view>

namespace quarn {

class World;

/// Moves a tilemap. Until sprites and tilemaps land, the component is its
/// JSON object, kept and written back whole.
struct TilemapMotion {
    static constexpr std::string_view componentName = "TilemapMotion";

    /// Every member as written.
    JSONObject fields;

    TilemapMotion() = default;
    explicit TilemapMotion(JSONObject fields) : fields(std::move(fields)) {}

    bool operator==(const TilemapMotion&) const = default;

    void encode(Encoder& encoder) const;
    /// Any object; anything else fails.
    static TilemapMotion decode(Decoder& decoder);
};

/// Moves tilemap meshes for parallax and steps tile animations; the body of
/// "builtin.tilemapMotion". Nothing moves until tilemaps themselves land.
void runTilemapMotion(World& world);

} // namespace quarn
