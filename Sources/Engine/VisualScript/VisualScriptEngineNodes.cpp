/*
 * Ties the engine's node libraries to the script registry and feeds sprite animation into running
 * scripts. Setting up a world goes in a fixed order: the libraries are registered, a host is
 * filled from the game context and the lookups, the runtime is made from that host, and the event
 * sources are attached to the finished runtime. From then on, the sprite poll copies what
 * animators report and raises it on the script of the same entity. The sprite nodes are defined
 * here too, and their event and pin names have to match the strings that the poll raises.
 */
#include "Engine/VisualScript/VisualScriptEngineNodes.h"

#include "Engine/GameModule/GameContext.h"
#include "Engine/VisualScript/VisualScriptAnimationNodes.h"
#include "Engine/VisualScript/VisualScriptBehaviorNodes.h"
#include "Engine/VisualScript/VisualScriptBuilderLinkNodes.h"
#include "Engine/VisualScript/VisualScriptCameraNodes.h"
#include "Engine/VisualScript/VisualScriptCharacterNodes.h"
#include "Engine/VisualScript/VisualScriptCombatNodes.h"
#include "Engine/VisualScript/VisualScriptDialogueNodes.h"
#include "Engine/VisualScript/VisualScriptIKNodes.h"
#include "Engine/VisualScript/VisualScriptTimelineNodes.h"
#include "Engine/VisualScript/VisualScriptUINodes.h"
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptHost.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineRendering/Sprites/SpriteAnimator.h"
#include "EngineUI/Widget.h"

#include <string>
#include <utility>

namespace quarn {

namespace VisualScriptEngineNodes {

namespace {

using T = VisualScriptType;
using K = VisualScriptNodeKind;
using Context = VisualScriptNodeContext;
namespace Support = VisualScriptEngineSupport;

// One animator's news, copied out of the component store so that it stays valid while handlers run
// and change that store. An empty `finished` means no clip ended, which differs from a clip whose
// name is empty.
struct SpriteRecord {
    Entity entity;
    std::vector<std::string> events;
    std::optional<std::string> finished;
};

} // namespace

// This list is kept by hand beside registerNodes(), so a library added to one has to be added to
// the other at the same position. The views point at string literals and the vector is static, so
// the returned reference stays valid.
const std::vector<std::string_view>& providerNames() {
    static const std::vector<std::string_view> names{
        "engine.animation", "engine.ik", "engine.combat", "engine.character", "engine.cameraRigs", "engine.dialogue",
        "engine.timeline",  "engine.behavior", "engine.ui", "engine.builderLinks", "engine.sprites"};
    return names;
}

void registerNodes() {
    assertMainThread("VisualScriptEngineNodes.register");
    VisualScriptAnimationNodes::registerNodes();
    VisualScriptIKNodes::registerNodes();
    VisualScriptCombatNodes::registerNodes();
    VisualScriptCharacterNodes::registerNodes();
    VisualScriptCameraNodes::registerNodes();
    VisualScriptDialogueNodes::registerNodes();
    VisualScriptTimelineNodes::registerNodes();
    VisualScriptBehaviorNodes::registerNodes();
    VisualScriptUINodes::registerNodes();
    VisualScriptBuilderLinkNodes::registerNodes();
    // The sprite nodes have no library of their own, so their provider is added here. The
    // definitions are built when the provider's callback runs, not when it is added.
    VisualScriptNodes::addProvider("engine.sprites", [] {
        for (const VisualScriptDefinitionRef& definition : spriteDefinitions())
            VisualScriptNodes::registerNode(definition);
    });
}

// The IK, character and camera libraries add no source here, so this list is shorter than the one
// in registerNodes().
void addEventSources(VisualScriptRuntime& runtime) {
    assertMainThread("VisualScriptEngineNodes.addEventSources");
    VisualScriptAnimationNodes::addEventSource(runtime);
    VisualScriptDialogueNodes::addEventSource(runtime);
    VisualScriptTimelineNodes::addEventSource(runtime);
    VisualScriptBehaviorNodes::addEventSource(runtime);
    VisualScriptUINodes::addEventSource(runtime);
    VisualScriptBuilderLinkNodes::addEventSource(runtime);
    VisualScriptCombatNodes::addEventSource(runtime);
    // The sprite source needs no shared watch object: an animator's events and finished flag
    // describe its latest step, so a plain function with no memory is enough.
    runtime.addEventSource("engine.sprites", pollSprites);
}

// Each call builds new definition objects. The two event nodes have no run function: they are
// started by pollSprites(), which finds them through the strings "spriteEvent" and
// "spriteFinished" and fills the pins "name" and "clip". Renaming one of these on one side only
// would leave the handlers silent or their pin unfilled.
std::vector<VisualScriptDefinitionRef> spriteDefinitions() {
    return {
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"event.spriteEvent", "On Sprite Event", "Events",
                                              "Runs when this entity's sprite clip reaches a clip event (config name; "
                                              "empty: any). `name` is the event's name."},
            K::event, std::vector<VisualScriptConfigKey>{{.name = "name", .type = T::string}},
            std::string("spriteEvent"), std::vector<VisualScriptPin>{},
            std::vector<VisualScriptPin>{Support::dataPin("name", T::string)}),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"event.spriteFinished", "On Sprite Clip Finished", "Events",
                                              "Runs when this entity's `once` sprite clip ends. `clip` is its name."},
            K::event, std::vector<VisualScriptConfigKey>{}, std::string("spriteFinished"),
            std::vector<VisualScriptPin>{}, std::vector<VisualScriptPin>{Support::dataPin("clip", T::string)}),
        std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"sprite.play", "Play Sprite Clip", "Animation",
                                              "Plays the clip named `clip` on `entity`'s SpriteAnimator (`restart` "
                                              "starts it over when it is already playing)."},
            K::action, std::vector<VisualScriptConfigKey>{}, std::nullopt,
            std::vector<VisualScriptPin>{Support::dataPin("entity", T::entity),
                                         Support::dataPin("clip", T::string, {.required = true}),
                                         Support::dataPin("restart", T::bool_)},
            std::vector<VisualScriptPin>{},
            [](Context& c) {
                // The inputs are read before the animator is touched, so an input that throws
                // leaves the clip as it was.
                const Entity target = c.liveEntity("entity");
                const std::string clip = c.stringInput("clip");
                const bool restart = c.boolInput("restart");
                // Only the entity itself: a sprite's children are other sprites.
                if (!c.world().modify<SpriteAnimator>(target, [&](SpriteAnimator& a) { a.play(clip, restart); }))
                    throw VisualScriptError("the entity has no SpriteAnimator");
                return VisualScriptFlow::next();
            }),
    };
}

// Works in two passes: the first only reads the store and collects records, the second runs
// handlers. Raising inside the query would let a handler add or remove animators while the store
// is being walked.
void pollSprites(VisualScriptRuntime& runtime) {
    World& world = runtime.world;
    // Returns before the counter below is raised, so storeWalks counts only polls that really
    // visit the animators.
    if (runtime.instances.empty() || world.count<SpriteAnimator>() == 0) return;
    ++VisualScriptEngineSupport::sourceCounters().storeWalks;
    std::vector<SpriteRecord> records;
    world.query<SpriteAnimator>([&](Entity entity, const SpriteAnimator& animator) {
        if (animator.events.empty() && !animator.justFinished) return;
        // Drops unscripted entities before their strings are copied. There is no search for a
        // scripted parent, unlike VisualScriptEngineSupport::raise().
        if (!runtime.instances.contains(entity)) return;
        records.push_back({entity, animator.events,
                           animator.justFinished ? animator.current : std::optional<std::string>()});
    });
    for (const SpriteRecord& record : records) {
        // Looked up again because a handler run for an earlier record may have ended this entity's
        // script since the first pass.
        auto found = runtime.instances.find(record.entity);
        if (found == runtime.instances.end()) continue;
        // Own reference: a handler may remove the instance from the map, and the raises that
        // follow for this record still use it.
        const std::shared_ptr<VisualScriptInstance> instance = found->second;
        // Names are raised in the order the animator lists them, and duplicates are kept. With
        // events "step", "step" and a finished clip "attack", the script gets "spriteEvent" twice
        // and then "spriteFinished" once with clip "attack".
        for (const std::string& name : record.events) {
            const VSEventOutput outputs[] = {{"name", name}};
            // The filter is asked per handler node: for the event "land", a handler configured
            // with "step" is passed over, while one with no name runs.
            runtime.raise("spriteEvent", *instance, outputs, [&name](const VSCompiledNodeView& view) {
                return VisualScriptEngineSupport::nameMatches(view.source(), name, "name");
            });
        }
        if (record.finished) {
            const VSEventOutput outputs[] = {{"clip", *record.finished}};
            // No filter is given, as this event has no name setting to compare.
            runtime.raise("spriteFinished", *instance, outputs);
        }
    }
}

} // namespace VisualScriptEngineNodes

// The body sits here, where the engine libraries are visible, so callers need only the registry's
// own header.
void VisualScriptNodes::registerEngineNodes() { VisualScriptEngineNodes::registerNodes(); }

std::shared_ptr<VisualScriptRuntime> addVisualScripts(World& world, const std::shared_ptr<GameContext>& context,
                                                      std::function<AssetDatabase*()> assets,
                                                      std::function<PhysicsWorld*()> physics,
                                                      std::function<PhysicsWorld2D*()> physics2D,
                                                      std::shared_ptr<Widget> uiLayer) {
    assertMainThread("addVisualScripts");
    // Comes before the runtime is made, so the engine's nodes are already known to the registry
    // when scripts start to use it.
    VisualScriptEngineNodes::registerNodes();
    auto host = std::make_shared<VisualScriptHost>();
    // A null context is allowed: the host keeps the input and log it was created with, and the
    // scene callbacks below lock an empty pointer and do nothing.
    if (context) {
        // The input outlives the context; the host does not own it.
        host->input = std::shared_ptr<const Input>(std::shared_ptr<const Input>(), &context->input());
        host->log = context->log();
    }
    // An empty function is not copied over, so the host's own default lookup stays in place for
    // whatever the caller leaves out. The same holds for the two physics lookups.
    if (assets) host->assets = std::move(assets);
    if (physics) host->physics = std::move(physics);
    if (physics2D) host->physics2D = std::move(physics2D);
    // A strong pointer captured in the callbacks would keep the context alive for as long as the
    // host exists. With a weak one, a scene request made after the context is gone is dropped
    // without an error.
    std::weak_ptr<GameContext> weak = context;
    host->loadScene = [weak](const std::string& path) {
        if (std::shared_ptr<GameContext> live = weak.lock()) live->loadScene(path);
    };
    host->reloadScene = [weak] {
        if (std::shared_ptr<GameContext> live = weak.lock()) live->reloadScene();
    };
    // The host shares ownership of the widget from here on. No entry is added for a null layer.
    if (uiLayer) host->services[std::string(VisualScriptEngineNodes::uiLayerService)] = std::shared_ptr<Widget>(std::move(uiLayer));
    // The host is handed over here, so everything it offers has to be set above this line.
    std::shared_ptr<VisualScriptRuntime> runtime = addVisualScripts(world, std::move(host));
    VisualScriptEngineNodes::addEventSources(*runtime);
    return runtime;
}

// True means that the event was handed to the runtime, not that some handler was listening. The
// sender is given as Entity::invalid because the event comes from code and not from a script's
// entity.
bool sendScriptEvent(World& world, std::string_view name, std::optional<Entity> target,
                     const VisualScriptValue& value) {
    std::shared_ptr<VisualScriptRuntime> runtime = VisualScriptRuntime::runtime(world);
    if (!runtime) return false;
    runtime->send(name, target, value, Entity::invalid);
    return true;
}

} // namespace quarn
