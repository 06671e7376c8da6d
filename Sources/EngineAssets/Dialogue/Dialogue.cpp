/*
 * Reads and writes the dialogue player component, and keeps one runner per started entity in a map
 * owned by the world's director. `start` copies the component's dialogue key into a new runner,
 * `runner` finds it again, and `stop` marks it finished in place.
 */
#include "EngineAssets/Dialogue/Dialogue.h"

#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/World/World.h"

namespace quarn {

void DialoguePlayer::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(dialogue, "dialogue");
    c.encode(startNode, "startNode");
    c.encode(autoStart, "autoStart");
    c.encode(uiLayout, "uiLayout");
}

DialoguePlayer DialoguePlayer::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    DialoguePlayer p;
    p.dialogue = c.decodeIfPresent<std::string>("dialogue").value_or("");
    p.startNode = c.decodeIfPresent<std::string>("startNode").value_or("");
    p.autoStart = c.decodeIfPresent<bool>("autoStart").value_or(false);
    p.uiLayout = c.decodeIfPresent<std::string>("uiLayout").value_or("");
    return p;
}

DialogueRunner* DialogueDirector::runner(Entity entity) {
    // The generation is part of the key, so an entity that reuses an index doesn't find the runner
    // of the one before it.
    auto found = runners_.find({entity.index, entity.generation});
    return found == runners_.end() ? nullptr : found->second.get();
}

DialogueRunner* DialogueDirector::start(World& world, Entity entity, std::optional<std::string> node) {
    assertMainThread("DialogueDirector.start");
    std::optional<DialoguePlayer> player = world.get<DialoguePlayer>(entity);
    if (!player) return nullptr;
    auto runner = std::make_unique<DialogueRunner>();
    runner->state = DialogueRunner::State::line;
    runner->dialogue = player->dialogue;
    runner->node = std::move(node);
    DialogueRunner* made = runner.get();
    // Starting again destroys the entity's earlier runner, so pointers to that one must not be
    // kept across this call.
    runners_[{entity.index, entity.generation}] = std::move(runner);
    return made;
}

// The runner stays in the map after this, and `runner` still returns it.
void DialogueDirector::stop(Entity entity) {
    if (DialogueRunner* r = runner(entity)) r->state = DialogueRunner::State::finished;
}

DialogueDirector* dialogues(World& world) { return world.findState<DialogueDirector>(); }

DialogueDirector& addDialogues(World& world) { return world.state<DialogueDirector>(); }

} // namespace quarn
