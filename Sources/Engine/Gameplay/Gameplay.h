#pragma once
#include "Engine/Gameplay/CombatSystem.h"
#include "Engine/Gameplay/GameFeel.h"
#include "Engine/Gameplay/InteractionSystem.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

class AssetDatabase;
class Input;
class PhysicsWorld;
class World;

/// The combat system, interaction system and game feel of one world; the
/// combat system holds the same game feel.
class GameplaySystems {
public:
    /// The four world systems gameplay adds, in order.
    static constexpr std::array<std::string_view, 4> systemNames{"interaction", "interaction.devices", "combat",
                                                                 "gameFeel"};

    GameplaySystems(std::shared_ptr<CombatSystem> combat, std::shared_ptr<InteractionSystem> interaction,
                    std::shared_ptr<GameFeel> feel)
        : combat_(std::move(combat)), interaction_(std::move(interaction)), feel_(std::move(feel)) {}

    CombatSystem& combat() const { return *combat_; }
    InteractionSystem& interaction() const { return *interaction_; }
    GameFeel& feel() const { return *feel_; }

private:
    std::shared_ptr<CombatSystem> combat_;
    std::shared_ptr<InteractionSystem> interaction_;
    std::shared_ptr<GameFeel> feel_;
};

/// Where a world's gameplay systems are found: the world's own state slot,
/// so they live no longer than the world and no other world sees them.
/// Main thread only.
namespace GameplayAttachment {
/// The systems attached to the world, or null.
std::shared_ptr<GameplaySystems> systems(const World& world);
/// Attaches the systems to the world, or detaches with null.
void set(std::shared_ptr<GameplaySystems> systems, World& world);
} // namespace GameplayAttachment

/// Replaces the world's gameplay: detaches what it has, registers the
/// gameplay components, makes the three systems (the combat cursor at the
/// newest logged hit) and appends "interaction" and "interaction.devices"
/// to the update stage and "combat" and "gameFeel" to the late-update
/// stage. The two functions are asked each time a hit needs them. The input,
/// when given, must outlive the gameplay.
std::shared_ptr<GameplaySystems> addGameplay(World& world, const Input* input,
                                             std::function<std::shared_ptr<AssetDatabase>()> assets,
                                             std::function<std::shared_ptr<PhysicsWorld>()> physics);
/// Resets the interaction system (highlights and prompts) and the game feel
/// (camera and tints), despawns the hit sounds and effects still alive,
/// removes the four systems and detaches; always ends any hit stop and sets
/// the time scale to 1.
void removeGameplay(World& world);
/// The world's gameplay systems, or null.
inline std::shared_ptr<GameplaySystems> gameplay(const World& world) { return GameplayAttachment::systems(world); }

/// The interactor's focus; without one, the focus of the interactor with
/// the smallest entity index that has one. None without gameplay.
std::optional<Entity> interactionFocus(const World& world, std::optional<Entity> interactor = std::nullopt);

} // namespace quarn
