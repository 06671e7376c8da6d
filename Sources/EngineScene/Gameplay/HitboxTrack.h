#pragma once
#include "EngineScene/Gameplay/HitDamage.h"
#include "EngineScene/Gameplay/HitShape.h"

#include <optional>
#include <string>
#include <vector>

namespace quarn {

/// An attacking volume that follows a bone and is live during a window of
/// an animation state (or, for a track that names no state, of a clip).
/// Animators keep a list of them; the combat system reads them.
struct HitboxTrack {
    /// Identifies the track in problem messages.
    std::string name = "Hit";
    /// The animator state during which the track is live.
    std::optional<std::string> state;
    /// The clip during which it is live, for tracks that name no state.
    std::optional<std::string> clip;
    /// The bone (a descendant entity of the animated entity) that carries the shape.
    std::string bone;
    /// The attacking volume in the bone's space.
    HitShape shape = HitShape::sphere(0.15f, {0, 0, 0});
    /// The live window, as fractions 0...1 of the state's normalized time.
    float start = 0.3f;
    float end = 0.6f;
    HitDamage damage;

    HitboxTrack() = default;
    HitboxTrack(std::string name, std::optional<std::string> state, std::optional<std::string> clip, std::string bone,
                HitShape shape, float start, float end, HitDamage damage)
        : name(std::move(name)), state(std::move(state)), clip(std::move(clip)), bone(std::move(bone)), shape(shape),
          start(start), end(end), damage(std::move(damage)) {}

    /// Whether `start` <= t <= `end`, both ends included.
    bool isActive(float t) const { return start <= t && t <= end; }

    /// What is wrong with the track, in check order, each check adding at
    /// most one message: a blank name ("a hitbox has no name"), then, behind
    /// "hitbox '<name>'", no bone, neither a state nor a clip, a window
    /// outside 0...1 or reversed, and a radius below 0 (or 0 on a shape that
    /// is not a box). Empty when nothing is.
    std::vector<std::string> problems() const;

    friend bool operator==(const HitboxTrack&, const HitboxTrack&) = default;

    /// Every key, "state" and "clip" only when set; each is optional on reading.
    void encode(Encoder& encoder) const;
    static HitboxTrack decode(Decoder& decoder);
};

} // namespace quarn
