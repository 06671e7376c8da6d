#pragma once
#include "Engine/GameModule/GameContext.h"
#include "EngineCore/Input/Input.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarn {

/// What a script's `update` receives: its entity, the world, the game
/// context and its own name. Made afresh for every entity on every run and
/// not kept; `scriptName` points into the script's system.
struct ScriptContext {
    Entity entity;
    World& world;
    GameContext& game;
    std::string_view scriptName;

    /// The world's frame step.
    float dt() const { return world.time.delta; }
    /// The world's elapsed time, narrowed to single precision.
    float time() const { return float(world.time.elapsed); }
    const Input& input() const { return game.input(); }

    /// The entity's `Transform`, or the identity transform when it has none
    /// (nothing is added).
    Transform transform() const { return world.get<Transform>(entity).value_or(Transform()); }
    /// Replaces the entity's `Transform`, or gives it one (an addition made
    /// while the script's own query runs lands when the query ends).
    void setTransform(const Transform& transform) { world.add(transform, entity); }

    /// The entity's component of type `T`, or none.
    template <Component T> std::optional<T> get() const { return world.get<T>(entity); }
    /// Runs `body` on the entity's `T` and answers its result (true for a
    /// body without one); none, without calling it, when the entity has no
    /// `T`. An error thrown by the body passes on.
    template <Component T, class Body> auto modify(Body&& body) {
        return world.modify<T>(entity, std::forward<Body>(body));
    }

    /// Writes "[<scriptName>] <message>" through the game context's log.
    void log(std::string_view message) const {
        std::string line;
        line.reserve(scriptName.size() + message.size() + 3);
        line.append("[").append(scriptName).append("] ").append(message);
        game.log()(line);
    }
};

/// A component type that carries its own per-frame update: default
/// constructible (the value tools add), with `void update(ScriptContext&)`,
/// which may change the value itself. Registered with `GameModule::script`.
template <class T>
concept Script = Component<T> && std::default_initializable<T> && requires(T& script, ScriptContext& context) {
    script.update(context);
};

} // namespace quarn
