/*
 * Supplies the shared pieces that engine node libraries use to declare pins, word their errors and
 * deliver events. The central part is event delivery, which walks up from the entity an event came
 * from to find the script that owns it, then applies a stricter filter to the other listening
 * scripts. The name test is meant to be passed in as part of such a filter. The walk counter is
 * one object for the whole process, shared by all worlds.
 */
#include "Engine/VisualScript/VisualScriptEngineSupport.h"

#include "EngineScene/World/Name.h"

#include <memory>
#include <utility>

namespace quarn::VisualScriptEngineSupport {

const VisualScriptPin& entityPin() {
    static const VisualScriptPin pin{.name = "entity",
                                     .type = VisualScriptType::entity,
                                     .doc = "Unconnected: this entity (or the first child that has the component)"};
    return pin;
}

std::string missingComponentMessage(const World& world, Entity entity, std::string_view component) {
    const Name* name = world.find<Name>(entity);
    std::string message = name ? name->value : std::string("the entity");
    message += " has no ";
    message += component;
    return message;
}

void raise(std::string_view event, Entity from, std::span<const VSEventOutput> outputs, VisualScriptRuntime& runtime,
           const VSEventFilter& where) {
    if (runtime.instances.empty()) return;
    // The instances are kept in entity order; taken first, so handlers that
    // add or end scripts change nothing about this raise.
    const std::shared_ptr<const VisualScriptRuntime::Hearing> hearing = runtime.hearing(event);
    if (hearing->empty()) return;
    const World& world = runtime.world;
    std::optional<Entity> owner;
    // The walk starts at `from` itself and stops at the first scripted entity. For a sword held by
    // a scripted knight inside a scripted castle, the knight is the owner and the castle counts as
    // an other. With no scripted ancestor there is no owner, and every instance gets the stricter
    // filter.
    for (std::optional<Entity> at = from; at; at = world.parent(*at))
        if (runtime.instances.contains(*at)) {
            owner = *at;
            break;
        }
    // Asks for "anyEntity" first and then for the caller's own filter, which may be empty. A value
    // that is not a bool, such as the text "true", does not count.
    const VSEventFilter others = [&where](const VSCompiledNodeView& view) {
        auto any = view.source().config.find("anyEntity");
        if (any == view.source().config.end()) return false;
        const bool* flag = any->second.asBool();
        return flag && *flag && (!where || where(view));
    };
    for (const std::shared_ptr<VisualScriptInstance>& instance : *hearing)
        runtime.raise(event, *instance, outputs, owner && instance->entity == *owner ? where : others);
}

// A value that is not text also matches anything. The comparison is case sensitive: "Step" does
// not hear "step".
bool nameMatches(const VisualScriptNode& handler, std::string_view text, std::string_view key) {
    auto value = handler.config.find(key);
    if (value == handler.config.end()) return true;
    const std::string* configured = value->second.asString();
    return !configured || configured->empty() || *configured == text;
}

VisualScriptDefinitionRef pure(std::string id, std::string title, std::string category, std::string doc,
                               std::vector<VisualScriptPin> inputs, std::vector<VisualScriptPin> outputs,
                               std::function<void(VisualScriptNodeContext&)> body) {
    return std::make_shared<VisualScriptNodeDefinition>(
        VisualScriptNodeDefinition::Texts{std::move(id), std::move(title), std::move(category), std::move(doc)},
        VisualScriptNodeKind::pure, std::vector<VisualScriptConfigKey>{}, std::nullopt, std::move(inputs),
        std::move(outputs), [body = std::move(body)](VisualScriptNodeContext& context) {
            body(context);
            return VisualScriptFlow::stopped();
        });
}

// Nothing here resets the counts, so a check compares the value before and after a poll.
SourceCounters& sourceCounters() {
    static SourceCounters counters;
    return counters;
}

} // namespace quarn::VisualScriptEngineSupport
