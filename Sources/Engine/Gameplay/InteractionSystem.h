#pragma once
#include "EngineCore/Input/InputActions.h"
#include "EngineCore/Input/InputBindings.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Interaction/InteractEvent.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/World/Entity.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Input;
class World;

/// Entities in slot order (then generation), for tables that are walked in
/// a fixed order.
struct EntityOrder {
    bool operator()(const Entity& a, const Entity& b) const {
        return a.index != b.index ? a.index < b.index : a.generation < b.generation;
    }
};

/// The runtime half of interaction: every interactor focuses the
/// interactable it looks at, the focus is highlighted and prompted
/// ("[E] Open"), and the interactor's input action performs the interaction,
/// which is logged with a sequence number. A second pass swings doors,
/// levers and container lids. One per world with gameplay; main thread only.
class InteractionSystem {
public:
    static constexpr std::string_view systemName = "interaction";
    static constexpr std::string_view devicesSystemName = "interaction.devices";
    /// The most events the log keeps.
    static constexpr size_t eventCapacity = 128;
    /// "use" on E and the pad's west button, "pickUp" on F and north.
    static InputBindings defaultBindings();

    /// Whether prompts show gamepad glyphs; follows the latest input.
    bool prefersGamepad = false;
    /// Multiplied into the tint of every mesh of a focused entity.
    vec3 highlightTint{1.5f, 1.45f, 1.25f};
    /// Master switch of the world-space prompts.
    bool showsPrompts = true;
    /// Text size of prompts created from now on.
    float promptSize = 0.22f;
    /// Off: no focus, no prompt, and input triggers nothing.
    bool enabled = true;

    /// With no input, input never triggers an interaction. The input must
    /// outlive the system.
    InteractionSystem(const Input* input, InputBindings bindings);

    InputActions& actions() { return actions_; }
    const InputActions& actions() const { return actions_; }
    /// Interactor to the interactable it focuses.
    const std::map<Entity, Entity, EntityOrder>& focus() const { return focus_; }
    /// The latest interactions, oldest first.
    const std::vector<InteractEvent>& events() const { return events_; }
    int64_t lastSequence() const { return lastSequence_; }
    /// Interactor to its current prompt text.
    const std::map<Entity, std::string, EntityOrder>& prompts() const { return prompts_; }
    /// The prompt entity shown for an interactor, if one was made and lives.
    std::optional<Entity> promptEntity(Entity interactor, const World& world) const;

    /// The "interaction" system.
    void update(World& world);
    /// The "interaction.devices" system: doors, levers and lids move.
    static void updateDevices(World& world);
    /// Removes highlights and prompt entities and forgets focus and
    /// prompts; the event log stays.
    void reset(World& world);
    /// Performs one interaction; none when the target cannot be used.
    std::optional<InteractEvent> interact(Entity interactor, Entity target, World& world);
    /// The logged events with a sequence above `after`, oldest first.
    std::span<const InteractEvent> events(int64_t after) const;
    /// "[" + glyph + "] " + verb.
    std::string prompt(Entity target, Entity interactor, World& world) const;
    /// The display name of the source that triggers the action; "?" when none.
    std::string glyph(std::string_view action) const;
    /// The verb the target offers.
    static std::string verb(Entity target, std::optional<Entity> interactor, const World& world);
    /// The interactable the interactor should focus.
    static std::optional<Entity> bestTarget(Entity interactor, World& world);
    /// Flips a door, else a lever (without following its target), else an
    /// interactable's `enabled`.
    static void toggle(Entity entity, World& world);

private:
    struct Highlight {
        uint64_t owner = 0;
        std::vector<Entity> tinted;
    };
    /// An enabled interactable as a frame finds it.
    struct Candidate {
        Entity entity;
        vec3 point;
        float range = 0;
        bool hasParent = false;
    };
    static void gatherCandidates(World& world, std::vector<Candidate>& out);
    static std::optional<Entity> bestAmong(Entity interactor, World& world, const std::vector<Candidate>& candidates);
    void setFocus(std::optional<Entity> target, Entity interactor, World& world);
    void highlight(Entity entity, World& world);
    void unhighlight(Entity entity, World& world);
    void updatePrompt(Entity interactor, const std::optional<std::string>& text, vec3 point, bool show,
                      World& world);
    void hidePrompt(Entity interactor, World& world);

    InputActions actions_;
    const Input* input_;
    std::map<Entity, Entity, EntityOrder> focus_;
    std::vector<InteractEvent> events_;
    int64_t lastSequence_ = 0;
    std::map<Entity, std::string, EntityOrder> prompts_;
    std::map<Entity, Entity, EntityOrder> promptEntities_;
    std::map<Entity, Highlight, EntityOrder> highlighted_;
    std::vector<Candidate> candidates_;
    std::vector<Entity> seen_;
    // Copied each frame, as an interaction may change or remove interactors.
    std::vector<std::pair<Entity, Interactor>> interactors_;
    std::vector<Entity> gone_;
};

/// The first entity, in `Name` store order, whose name is exactly `name`.
std::optional<Entity> firstEntityNamed(World& world, std::string_view name);

} // namespace quarn
