/*
 * Lets interactors focus, highlight and use nearby interactable entities, and swings doors, levers
 * and lids towards their state. Each update gathers the candidates once, picks the best one per
 * interactor, moves focus and tint to it, runs the interaction if its action was pressed and then
 * refreshes the floating prompt. interact() only flips state and logs an event; updateDevices()
 * later turns that state into rotation over time. The maps for focus, highlights and prompt
 * entities carry over between frames, so interactors that vanish have to be cleaned out of them.
 */
#include "Engine/Gameplay/InteractionSystem.h"

#include "Engine/Gameplay/CombatSystem.h"
#include "Engine/Gameplay/TintFactors.h"
#include "EngineCore/Input/Input.h"
#include "EngineCore/Threads/MainThread.h"
#include "EnginePhysics/Scene/ComponentCopies.h"
#include "EngineRendering/Prep/RenderPrep.h"
#include "EngineScene/Interaction/Container.h"
#include "EngineScene/Interaction/Door.h"
#include "EngineScene/Interaction/Interactable.h"
#include "EngineScene/Interaction/Interactor.h"
#include "EngineScene/Interaction/Lever.h"
#include "EngineScene/Interaction/Pickup.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineText/TextMesh.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quarn {

namespace {

constexpr float degreesPerRadian = 180.0f / 3.14159265358979f;

/// The two action names of an interactor, or the defaults without one.
std::pair<std::string, std::string> actionNames(std::optional<Entity> interactor, const World& world) {
    std::optional<Interactor> component = interactor ? world.get<Interactor>(*interactor) : std::nullopt;
    // The fallback names are the ones defaultBindings() binds, so a prompt without an Interactor
    // still finds its glyph.
    if (!component) return {"use", "pickUp"};
    return {component->useAction, component->pickUpAction};
}

// Returns a reference into `names`, which must outlive the result. A target without an
// Interactable gets the use action.
const std::string& chosenAction(const std::pair<std::string, std::string>& names, const World& world,
                                Entity target) {
    std::optional<Interactable> interactable = world.get<Interactable>(target);
    return interactable && interactable->action == InteractionAction::pickUp ? names.second : names.first;
}

bool isGamepadSource(const InputSource& source) {
    return source.kind() == InputSource::Kind::gamepadButton || source.kind() == InputSource::Kind::gamepadAxis;
}

} // namespace

InputBindings InteractionSystem::defaultBindings() {
    InputBindings bindings;
    // Each action has one key and one pad button, which lets glyph() show the one matching the
    // device in use.
    bindings.buttons.push_back(
        {"use", {InputSource::key(Key::e), InputSource::gamepadButton(GamepadButton::west)}});
    bindings.buttons.push_back(
        {"pickUp", {InputSource::key(Key::f), InputSource::gamepadButton(GamepadButton::north)}});
    return bindings;
}

InteractionSystem::InteractionSystem(const Input* input, InputBindings bindings)
    : actions_(std::move(bindings)), input_(input) {}

// The remembered entity may have been despawned elsewhere, so a dead one counts as none and
// updatePrompt() spawns another.
std::optional<Entity> InteractionSystem::promptEntity(Entity interactor, const World& world) const {
    auto found = promptEntities_.find(interactor);
    if (found == promptEntities_.end() || !world.isAlive(found->second)) return std::nullopt;
    return found->second;
}

// MARK: The frame

void InteractionSystem::update(World& world) {
    assertMainThread("InteractionSystem.update");
    // Without an input nothing can be pressed here, but focus, highlights and prompts still run.
    if (input_) {
        actions_.update(*input_);
        if (!input_->keyPresses().empty() || !input_->keysPressed().empty()) prefersGamepad = false;
        bool padPressed = false;
        for (const std::shared_ptr<Gamepad>& pad : input_->gamepads()) {
            for (size_t b = 0; b < gamepadButtonCount && !padPressed; ++b)
                padPressed = pad && pad->isDown(GamepadButton(b));
            if (padPressed) break;
        }
        // Checked after the keyboard, so the pad wins when both are used in one frame. With
        // neither in use the last preference stays.
        if (padPressed) prefersGamepad = true;
    }

    // Works on copies because interact() changes Interactor components, adding items for instance,
    // while this loop runs.
    componentCopies(world, interactors_);
    seen_.clear();
    // Found once for all interactors; each still skips what an earlier
    // interaction of this frame disabled or took away.
    if (enabled) gatherCandidates(world, candidates_);
    for (const auto& [interactor, component] : interactors_) {
        seen_.push_back(interactor);
        std::optional<Entity> target;
        // While disabled the target stays empty, so setFocus() and the branch below clear focus,
        // tint and prompt.
        if (enabled) target = bestAmong(interactor, world, candidates_);
        setFocus(target, interactor, world);
        if (!target || !world.has<Interactable>(*target)) {
            prompts_.erase(interactor);
            hidePrompt(interactor, world);
            continue;
        }
        const bool pickUp = world.get<Interactable>(*target)->action == InteractionAction::pickUp;
        const std::string& action = pickUp ? component.pickUpAction : component.useAction;
        if (input_ && actions_.wasPressed(action)) interact(interactor, *target, world);
        if (!world.isAlive(*target)) {
            // A pickup just taken: the old text stays until the next frame.
            hidePrompt(interactor, world);
            continue;
        }
        // Built after the interaction, so a door opened in this frame already offers "Close".
        std::string text = prompt(*target, interactor, world);
        prompts_[interactor] = text;
        std::optional<Interactable> interactable = world.get<Interactable>(*target);
        const vec3 offset = interactable ? interactable->focusOffset : vec3(0, 0, 0);
        // The extra 0.45 is added in the target's own space and follows its scale and rotation: at
        // scale 2 the text floats 0.9 above the focus point.
        const vec3 point = (world.worldMatrix(*target) * vec4(offset.x, offset.y + 0.45f, offset.z, 1)).xyz();
        updatePrompt(interactor, text, point, component.showPrompt && showsPrompts, world);
    }

    // Store order is not entity order: sorted once, looked up by halves.
    std::sort(seen_.begin(), seen_.end(), EntityOrder());
    auto wasSeen = [&](Entity e) { return std::binary_search(seen_.begin(), seen_.end(), e, EntityOrder()); };
    // setFocus() erases from focus_, so the interactors to drop are collected first instead of
    // being handled inside the loop over that map.
    gone_.clear();
    for (const auto& [interactor, target] : focus_)
        if (!wasSeen(interactor)) gone_.push_back(interactor);
    for (Entity interactor : gone_) setFocus(std::nullopt, interactor, world);
    for (auto it = promptEntities_.begin(); it != promptEntities_.end();) {
        if (wasSeen(it->first)) {
            ++it;
            continue;
        }
        if (world.isAlive(it->second)) world.despawn(it->second);
        it = promptEntities_.erase(it);
    }
}

// Ranks as update() does, but on a fresh list and without touching focus or highlights.
std::optional<Entity> InteractionSystem::bestTarget(Entity interactor, World& world) {
    std::vector<Candidate> candidates;
    gatherCandidates(world, candidates);
    return bestAmong(interactor, world, candidates);
}

void InteractionSystem::gatherCandidates(World& world, std::vector<Candidate>& out) {
    out.clear();
    const ComponentStore<Transform>* transforms = world.existingStore<Transform>();
    world.query<Interactable>([&](Entity candidate, const Interactable& interactable) {
        if (!interactable.enabled) return;
        const bool hasParent = world.parent(candidate).has_value();
        // Only a root with a Transform takes the short way. Position (1, 0, 0), scale 2, no
        // rotation and offset (0, 1, 0) give the point (1, 2, 0).
        const Transform* transform = transforms && !hasParent ? transforms->get(candidate) : nullptr;
        // A root's world matrix is its own transform: the point without the matrix.
        const vec3 point = transform ? transform->position + transform->rotation * (transform->scale * interactable.focusOffset)
                                     : (world.worldMatrix(candidate) * vec4(interactable.focusOffset, 1)).xyz();
        // hasParent is kept so that bestAmong() can skip the descendant test for roots.
        out.push_back(Candidate{candidate, point, interactable.range, hasParent});
    });
}

// Drops candidates out of reach or outside the view angle, then takes the lowest sum of relative
// distance and relative angle. The cheap tests come first; the hierarchy walk and the fresh
// component lookup are left for the few that remain.
std::optional<Entity> InteractionSystem::bestAmong(Entity interactor, World& world,
                                                   const std::vector<Candidate>& candidates) {
    const ComponentStore<Interactor>* interactors = world.existingStore<Interactor>();
    const Interactor* component = interactors ? interactors->get(interactor) : nullptr;
    if (!component) return std::nullopt;
    const Mat4 matrix = world.worldMatrix(interactor);
    const vec3 origin = matrix.c3.xyz();
    // Eye height is added along world up, so a tilted interactor keeps its eye straight above its
    // origin.
    const vec3 eye = origin + vec3(0, component->eyeHeight, 0);
    vec3 direction;
    std::optional<RenderPrep::FoundCamera> camera;
    // When no camera is found, the interactor's own forward vector is used instead.
    if (component->useCamera) camera = RenderPrep::findCamera(world, std::nullopt);
    if (camera)
        direction = -camera->world.c2.xyz();
    else
        direction = (matrix * vec4(component->forward, 0)).xyz();
    // A zero vector cannot be normalised, so a forward of zero or a collapsed scale falls back to
    // -Z.
    direction = length(direction) > 0.000001f ? normalize(direction) : vec3(0, 0, -1);

    const ComponentStore<Interactable>* interactables = world.existingStore<Interactable>();
    std::optional<Entity> best;
    float bestScore = 0, bestDistance = 0;
    const float maxAngle = component->maxAngle;
    const float range = component->range;
    // Below this cosine a candidate is surely beyond the angle; the arc
    // cosine is taken only for the others, with a margin for rounding.
    const float angleLimit = (maxAngle + 0.001f) / degreesPerRadian;
    // For a maxAngle of 60 the floor is about 0.4999, so a cosine of 0.3 is dropped without an arc
    // cosine. From 3.1 radians on, -2 turns the shortcut off, as no cosine lies below it.
    const float cosineFloor = angleLimit < 3.1f ? std::cos(angleLimit) - 0.0001f : -2.0f;
    for (const Candidate& candidate : candidates) {
        if (candidate.entity == interactor) continue;
        // Both sides limit the reach: an interactor range of 2 and a target range of 3 give 2.
        const float reach = std::fmin(range, candidate.range);
        const float fromEye = length(candidate.point - eye);
        // The nearer of origin and eye counts. With an eye height of 1.6, an item on the ground 1
        // ahead is 1 away, not the 1.89 measured from the eye.
        const float distance = std::fmin(length(candidate.point - origin), fromEye);
        // Negated so that a point with NaN coordinates is rejected too.
        if (!(distance <= reach)) continue;
        float angle = 0;
        // A point right at the eye has no direction, so its angle stays 0 and it passes.
        if (fromEye > 0.0001f) {
            // Rounding can push the dot product slightly past 1, for which acos would return NaN.
            const float cosine = std::clamp(dot((candidate.point - eye) / fromEye, direction), -1.0f, 1.0f);
            if (cosine < cosineFloor) continue;
            angle = std::acos(cosine) * degreesPerRadian;
        }
        if (!(angle <= maxAngle + 0.001f)) continue;
        // Things parented below the interactor, such as something it carries, are no targets for
        // it.
        if (candidate.hasParent && world.isDescendant(candidate.entity, interactor)) continue;
        const Interactable* now = interactables ? interactables->get(candidate.entity) : nullptr;
        if (!now || !now->enabled) continue;
        // With reach 2 and maxAngle 60, a target 1 away and 15 degrees off scores 0.5 + 0.25 =
        // 0.75 and beats one 1.8 away straight ahead at 0.9. The lower bounds keep a zero reach or
        // angle from dividing by zero.
        const float score = distance / std::fmax(reach, 0.001f) + angle / std::fmax(maxAngle, 1.0f);
        // Scores within 0.00001 count as equal and the nearer target wins; if the distances match
        // as well, the one gathered first stays.
        if (!best || score < bestScore - 0.00001f ||
            (std::fabs(score - bestScore) <= 0.00001f && distance < bestDistance)) {
            best = candidate.entity;
            bestScore = score;
            bestDistance = distance;
        }
    }
    return best;
}

// MARK: Focus and highlight

void InteractionSystem::setFocus(std::optional<Entity> target, Entity interactor, World& world) {
    auto current = focus_.find(interactor);
    if (current != focus_.end() && target && current->second == *target) return;
    if (current != focus_.end()) {
        const Entity old = current->second;
        // Erased before the search below, so that only other interactors can count as still
        // sharing the old target.
        focus_.erase(current);
        const bool sharedFocus = std::any_of(focus_.begin(), focus_.end(),
                                             [&](const auto& entry) { return entry.second == old; });
        // Two interactors may focus the same door; its tint goes when the last of them looks away.
        if (!sharedFocus) unhighlight(old, world);
    }
    if (!target) return;
    focus_[interactor] = *target;
    highlight(*target, world);
}

void InteractionSystem::highlight(Entity entity, World& world) {
    // One record serves all interactors focusing the entity, so a second focus does not tint it
    // twice.
    if (highlighted_.contains(entity) || !world.isAlive(entity)) return;
    Highlight record{TintFactors::newOwner(), {}};
    TintFactors& tints = tintFactors(world);
    std::vector<Entity> pending{entity};
    while (!pending.empty()) {
        Entity next = pending.back();
        pending.pop_back();
        // Remembering what was really tinted lets unhighlight() undo just that, even if the
        // hierarchy has changed since.
        if (tints.apply(world, next, record.owner, highlightTint)) record.tinted.push_back(next);
        const std::vector<Entity>& children = world.children(next);
        // Pushed in reverse, because the stack pops from the back: children are visited first to
        // last.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    highlighted_.emplace(entity, std::move(record));
}

// The entity is taken by value on purpose: reset() passes a key of highlighted_, and the erase
// here destroys that key.
void InteractionSystem::unhighlight(Entity entity, World& world) {
    auto found = highlighted_.find(entity);
    if (found == highlighted_.end()) return;
    Highlight record = std::move(found->second);
    highlighted_.erase(found);
    TintFactors& tints = tintFactors(world);
    for (Entity tinted : record.tinted) tints.remove(world, tinted, record.owner);
}

// MARK: Prompts

std::string InteractionSystem::prompt(Entity target, Entity interactor, World& world) const {
    const auto names = actionNames(interactor, world);
    return "[" + glyph(chosenAction(names, world, target)) + "] " + verb(target, interactor, world);
}

std::string InteractionSystem::glyph(std::string_view action) const {
    const auto& buttons = actions_.bindings().buttons;
    auto found = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.name == action; });
    // An action that is unknown or has no binding shows "?" rather than failing.
    if (found == buttons.end() || found->bindings.empty()) return "?";
    auto preferred = std::find_if(found->bindings.begin(), found->bindings.end(),
                                  [&](const InputSource& s) { return isGamepadSource(s) == prefersGamepad; });
    // Without a binding for the preferred device, the action's first binding is shown.
    return (preferred != found->bindings.end() ? *preferred : found->bindings.front()).displayName();
}

// The target's own prompt text wins over anything derived. After that the component order matches
// interact(), so for an entity with several of them the word fits what will happen.
std::string InteractionSystem::verb(Entity target, std::optional<Entity> interactor, const World& world) {
    if (std::optional<Interactable> interactable = world.get<Interactable>(target);
        interactable && !interactable->prompt.empty())
        return interactable->prompt;
    if (std::optional<Door> door = world.get<Door>(target)) {
        if (!door->locked) return door->open ? "Close" : "Open";
        std::optional<Interactor> carrier = interactor ? world.get<Interactor>(*interactor) : std::nullopt;
        // "Unlock" needs a named key and at least one of it among the interactor's items; without
        // an interactor a locked door reads "Locked".
        return !door->key.empty() && carrier && carrier->count(door->key) > 0 ? "Unlock" : "Locked";
    }
    if (world.has<Lever>(target)) return "Pull";
    if (std::optional<Container> container = world.get<Container>(target)) return container->open ? "Empty" : "Open";
    if (std::optional<Pickup> pickup = world.get<Pickup>(target)) return "Pick up " + pickup->item;
    return "Use";
}

void InteractionSystem::updatePrompt(Entity interactor, const std::optional<std::string>& text, vec3 point,
                                     bool show, World& world) {
    std::optional<Entity> entity = promptEntity(interactor, world);
    if (!text || !show) {
        // The text entity is hidden, not despawned, so the next prompt can reuse it.
        if (entity) world.modify<TextMesh>(*entity, [](TextMesh& mesh) { mesh.isVisible = false; });
        return;
    }
    if (entity) {
        world.modify<Transform>(*entity, [&](Transform& transform) { transform.position = point; });
        world.modify<TextMesh>(*entity, [&](TextMesh& mesh) {
            mesh.text = *text;
            mesh.isVisible = true;
        });
        return;
    }
    // Done only on the way to spawning a new prompt entity; later updates just change its
    // position, text and visibility.
    TextMeshComponents::registerComponents();
    TextMesh mesh;
    mesh.text = *text;
    mesh.font = "";
    mesh.size = promptSize;
    mesh.alignment = TextAlignment::center;
    mesh.verticalAlignment = TextVerticalAlignment::middle;
    mesh.lineSpacing = 1;
    mesh.maxWidth = 0;
    mesh.color = vec3(1, 1, 1);
    mesh.emissiveColor = vec3(1, 0.95f, 0.8f);
    mesh.emissiveStrength = 1.5f;
    mesh.opacity = 1;
    mesh.outlineWidth = 0.12f;
    mesh.outlineColor = vec3(0.05f, 0.05f, 0.08f);
    mesh.glowSize = 0;
    mesh.glowStrength = 1;
    mesh.doubleSided = false;
    mesh.billboard = true;
    mesh.isVisible = true;
    // Assigning replaces an entry whose entity has died, so each interactor has one prompt entity
    // on record.
    promptEntities_[interactor] = world.spawn(Transform(point), Name("Interaction Prompt"), std::move(mesh));
}

void InteractionSystem::hidePrompt(Entity interactor, World& world) {
    if (std::optional<Entity> entity = promptEntity(interactor, world))
        world.modify<TextMesh>(*entity, [](TextMesh& mesh) { mesh.isVisible = false; });
}

// MARK: Interacting

std::optional<InteractEvent> InteractionSystem::interact(Entity interactor, Entity target, World& world) {
    assertMainThread("InteractionSystem.interact");
    if (!world.isAlive(target)) return std::nullopt;
    std::optional<Interactable> interactable = world.get<Interactable>(target);
    if (!interactable || !interactable->enabled) return std::nullopt;
    const InteractionAction action = interactable->action;
    // Read before any state changes, so the event pairs the word the player saw with its outcome,
    // such as "Open" with "opened".
    std::string offered = verb(target, interactor, world);
    std::string result = "used";

    if (std::optional<Door> door = world.get<Door>(target)) {
        std::optional<Interactor> carrier = world.get<Interactor>(interactor);
        if (door->locked) {
            // Unlocking also opens the door in the same step, and the key stays with the
            // interactor, as only a copy of the Interactor is read.
            if (!door->key.empty() && carrier && carrier->count(door->key) > 0) {
                door->locked = false;
                door->open = true;
                result = "unlocked";
            } else {
                result = "locked";
            }
        } else {
            // The result is named from the state before the flip: an open door gives "closed".
            result = door->open ? "closed" : "opened";
            door->open = !door->open;
        }
        world.add(std::move(*door), target);
    } else if (std::optional<Lever> lever = world.get<Lever>(target)) {
        result = lever->on ? "off" : "on";
        lever->on = !lever->on;
        // Copied out first, since the next statement moves the lever away.
        const std::string remote = lever->target;
        world.add(std::move(*lever), target);
        // The named entity is toggled directly, without an event or a use of its own. A lever
        // naming itself is skipped, or it would flip straight back.
        if (!remote.empty())
            if (std::optional<Entity> named = firstEntityNamed(world, remote); named && *named != target)
                toggle(*named, world);
    } else if (std::optional<Container> container = world.get<Container>(target)) {
        // A container that is already open hands out nothing, and the result stays "used".
        if (!container->open) {
            container->open = true;
            world.modify<Interactor>(interactor, [&](Interactor& carrier) { addItems(carrier.items, container->items); });
            container->items.clear();
            result = "looted";
        }
        // The open state must be stored before the block below, which reads the container back
        // from the world to decide whether to disable it.
        world.add(std::move(*container), target);
    } else if (std::optional<Pickup> pickup = world.get<Pickup>(target)) {
        world.modify<Interactor>(interactor,
                                 [&](Interactor& carrier) { addItem(carrier.items, pickup->item, pickup->count); });
        result = "picked up";
    }

    world.modify<Interactable>(target, [&](Interactable& used) {
        // The counter stops at the largest value instead of overflowing.
        if (used.uses < INT64_MAX) ++used.uses;
        if (used.once) used.enabled = false;
        if (std::optional<Container> container = world.get<Container>(target); container && container->open)
            used.enabled = false;
    });

    // Numbers only rise and events are appended in order, which events() relies on.
    ++lastSequence_;
    InteractEvent event(lastSequence_, interactor, target, action, std::move(offered), std::move(result));
    // Keeps the newest eventCapacity - 1 entries to leave room for one: with a capacity of 4, four
    // entries shrink to three and the push makes four again.
    if (events_.size() >= eventCapacity) events_.erase(events_.begin(), events_.end() - (eventCapacity - 1));
    events_.push_back(event);
    // The despawn comes last, once the use is counted and the event logged; the tint is released
    // while the target still exists.
    if (event.result == "picked up") {
        unhighlight(target, world);
        world.despawn(target);
    }
    return event;
}

// Finds the first newer event and returns everything from there: with 5 to 9 held, after 7 yields
// 8 and 9, and after 9 yields nothing. The span points into events_, so it must not be kept across
// another interact().
std::span<const InteractEvent> InteractionSystem::events(int64_t after) const {
    auto first = std::find_if(events_.begin(), events_.end(), [&](const InteractEvent& e) { return e.sequence > after; });
    return std::span<const InteractEvent>(events_).subspan(size_t(first - events_.begin()));
}

// Flips the first of Door, Lever or Interactable that the entity has, relying on modify() to
// report whether the component was there. A toggled lever does not pass the switch on to its own
// target.
void InteractionSystem::toggle(Entity entity, World& world) {
    if (world.modify<Door>(entity, [](Door& door) { door.open = !door.open; })) return;
    if (world.modify<Lever>(entity, [](Lever& lever) { lever.on = !lever.on; })) return;
    world.modify<Interactable>(entity, [](Interactable& interactable) { interactable.enabled = !interactable.enabled; });
}

// MARK: Devices

void InteractionSystem::updateDevices(World& world) {
    assertMainThread("InteractionSystem.updateDevices");
    // This is scaled time, so devices slow down or stand still together with the game, unlike the
    // camera shake.
    const float dt = world.time.delta;
    // Advances the motion towards 1 for open or on and 0 otherwise. It changes only the caller's
    // copy of the motion, which each loop below must store itself.
    auto swing = [&](Entity moving, SwingMotion& motion, bool toward) {
        std::optional<Transform> transform = world.get<Transform>(moving);
        const Quat rotation = motion.advance(toward ? 1.0f : 0.0f, dt, transform ? transform->rotation : Quat::identity);
        if (transform) world.modify<Transform>(moving, [&](Transform& t) { t.rotation = rotation; });
    };
    for (auto [entity, door] : componentCopies<Door>(world)) {
        swing(entity, door.motion, door.open);
        // Only the motion is written back, leaving the door's other stored fields as they are.
        world.modify<Door>(entity, [&](Door& stored) { stored.motion = door.motion; });
    }
    for (auto [entity, lever] : componentCopies<Lever>(world)) {
        swing(entity, lever.motion, lever.on);
        world.modify<Lever>(entity, [&](Lever& stored) { stored.motion = lever.motion; });
    }
    for (auto [entity, container] : componentCopies<Container>(world)) {
        std::optional<Entity> lid =
            container.lid.empty() ? std::nullopt : CombatSystem::descendant(container.lid, entity, world);
        // The search starts at the container itself, so a lid name equal to its own would swing
        // the whole box. In that case, or with no lid found, progress jumps straight to 0 or 1.
        if (lid && *lid != entity)
            swing(*lid, container.motion, container.open);
        else
            container.motion.progress = container.open ? 1.0f : 0.0f;
        world.modify<Container>(entity, [&](Container& stored) { stored.motion = container.motion; });
    }
}

// Removes tints and prompt entities from the world before forgetting them. Logged events and their
// numbering are kept.
void InteractionSystem::reset(World& world) {
    assertMainThread("InteractionSystem.reset");
    while (!highlighted_.empty()) unhighlight(highlighted_.begin()->first, world);
    for (const auto& [interactor, entity] : promptEntities_)
        if (world.isAlive(entity)) world.despawn(entity);
    promptEntities_.clear();
    focus_.clear();
    prompts_.clear();
}

// Returns the first match in the store's order, which need not be entity order, so with duplicate
// names the choice depends on how the store is laid out.
std::optional<Entity> firstEntityNamed(World& world, std::string_view name) {
    const ComponentStore<Name>* names = world.existingStore<Name>();
    if (!names) return std::nullopt;
    const Name* values = names->values();
    const EntityList entities = names->entities();
    for (size_t i = 0; i < entities.size(); ++i)
        if (values[i].value == name) return entities[i];
    return std::nullopt;
}

} // namespace quarn
