#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The part of dialogue that timelines start, watch and stop: the component
// that plays a dialogue asset on its entity, a runner's state, and the
// world's director. So far a director only records which dialogues were
// started; nothing reads dialogue assets or advances lines yet.

namespace quarn {

class World;

/// Plays a dialogue asset on its entity.
struct DialoguePlayer {
    static constexpr std::string_view componentName = "DialoguePlayer";
    static FieldHintTable fieldHints() { return {}; }

    /// The dialogue asset's key: a path under Assets/ or an "asset:" reference.
    std::string dialogue;
    /// The node to start at; empty for the dialogue's own start.
    std::string startNode;
    bool autoStart = false;
    std::string uiLayout;

    DialoguePlayer() = default;
    DialoguePlayer(std::string dialogue, std::string startNode, bool autoStart, std::string uiLayout)
        : dialogue(std::move(dialogue)), startNode(std::move(startNode)), autoStart(autoStart),
          uiLayout(std::move(uiLayout)) {}

    friend bool operator==(const DialoguePlayer&, const DialoguePlayer&) = default;

    /// Every key; each is optional on read.
    void encode(Encoder& encoder) const;
    static DialoguePlayer decode(Decoder& decoder);
};

/// One running dialogue of one entity.
struct DialogueRunner {
    /// `line` and `choices` show something and are running.
    enum class State : uint8_t { idle, line, choices, finished };

    State state = State::idle;
    std::string dialogue;
    /// Where it was started; none for the dialogue's own start.
    std::optional<std::string> node;

    bool isRunning() const { return state == State::line || state == State::choices; }
};

/// The world's dialogues by entity (`dialogues(world)`). Main thread only.
class DialogueDirector {
public:
    /// The runner of the entity's dialogue player, or null.
    DialogueRunner* runner(Entity entity);
    /// Starts the dialogue of the entity's `DialoguePlayer` at `node` (its own
    /// start when none): a runner showing its first line. Null when the
    /// entity is not alive or has no dialogue player.
    DialogueRunner* start(World& world, Entity entity, std::optional<std::string> node);
    /// Finishes the entity's dialogue; nothing when it has none.
    void stop(Entity entity);

private:
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<DialogueRunner>> runners_;
};

/// The world's director, or null before `addDialogues`.
DialogueDirector* dialogues(World& world);
/// Makes the world's director when it has none; answers it.
DialogueDirector& addDialogues(World& world);

} // namespace quarn
