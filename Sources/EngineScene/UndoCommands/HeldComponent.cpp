/*
 * Keeps one component value in a fixed buffer and reads it through a table of functions, so the
 * same bytes may hold a typed value or its JSON. Detaching encodes the value and puts the JSON in
 * its place; resolving decodes it back over an optional default. Both swap the storage and the
 * table pointer together, because a table that does not match the bytes would read them as the
 * wrong type. Writing to an entity keeps a typed component and a raw entry of the same name from
 * standing side by side.
 */
#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"

namespace quarn {

// Immutable once made, so copies of a detached component share it.
struct HeldComponent::Detached {
    std::string name;
    JSONValue json;
};

namespace {

const AnyComponent& heldBoxed(const void* at) { return *std::launder(reinterpret_cast<const AnyComponent*>(at)); }

} // namespace

// The entries follow the field order of `Ops`: copy, move, destroy, name, boxed, encode, add.
const HeldComponent::Ops HeldComponent::boxedOps{
    [](void* to, const void* from) { new (to) AnyComponent(heldBoxed(from)); },
    [](void* to, void* from) noexcept {
        AnyComponent* source = std::launder(reinterpret_cast<AnyComponent*>(from));
        new (to) AnyComponent(std::move(*source));
        source->~AnyComponent();
    },
    [](void* at) noexcept { std::launder(reinterpret_cast<AnyComponent*>(at))->~AnyComponent(); },
    [](const void* at) -> const std::string& { return heldBoxed(at).type().name; },
    [](const void* at) -> std::optional<AnyComponent> { return heldBoxed(at); },
    [](const void* at) { return World::encodeComponent(heldBoxed(at)); },
    [](const void* at, Entity entity, World& world) {
        world.add(heldBoxed(at), entity);
        // The typed value has replaced what the raw entry stood for, so an entry left under that
        // name would be a second, stale copy.
        if (world.has<UnresolvedComponents>(entity)) dropRawEntry(entity, world, heldBoxed(at).type().name);
    },
};

const std::shared_ptr<const HeldComponent::Detached>& HeldComponent::detachedAt(const void* at) {
    return *std::launder(reinterpret_cast<const std::shared_ptr<const Detached>*>(at));
}

// Detached storage is a shared pointer to the name and the JSON.
const HeldComponent::Ops HeldComponent::detachedOps{
    [](void* to, const void* from) { new (to) std::shared_ptr<const Detached>(detachedAt(from)); },
    [](void* to, void* from) noexcept {
        auto* source = std::launder(reinterpret_cast<std::shared_ptr<const Detached>*>(from));
        new (to) std::shared_ptr<const Detached>(std::move(*source));
        source->~shared_ptr();
    },
    [](void* at) noexcept {
        std::launder(reinterpret_cast<std::shared_ptr<const Detached>*>(at))->~shared_ptr();
    },
    [](const void* at) -> const std::string& { return detachedAt(at)->name; },
    [](const void*) -> std::optional<AnyComponent> { return std::nullopt; },
    nullptr,
    nullptr,
};

// The name is a component type's own, which lives as long as the process.
struct HeldComponent::DetachedOfType {
    JSONValue json;
    const std::string* name;
};
const HeldComponent::DetachedOfType& HeldComponent::detachedOfTypeAt(const void* at) {
    // This struct lies directly in the buffer, with no pointer between, so growing it past the
    // capacity has to stop the build.
    static_assert(sizeof(DetachedOfType) <= inlineCapacity && alignof(DetachedOfType) <= alignof(std::max_align_t));
    return *std::launder(reinterpret_cast<const DetachedOfType*>(at));
}

// The two null entries are encode and add: `detach` returns early on detached storage and `add`
// branches before the table call, so neither is reached.
const HeldComponent::Ops HeldComponent::detachedTypeOps{
    [](void* to, const void* from) { new (to) DetachedOfType(detachedOfTypeAt(from)); },
    [](void* to, void* from) noexcept {
        auto* source = std::launder(reinterpret_cast<DetachedOfType*>(from));
        new (to) DetachedOfType(std::move(*source));
        source->~DetachedOfType();
    },
    [](void* at) noexcept { std::launder(reinterpret_cast<DetachedOfType*>(at))->~DetachedOfType(); },
    [](const void* at) -> const std::string& { return *detachedOfTypeAt(at).name; },
    [](const void*) -> std::optional<AnyComponent> { return std::nullopt; },
    nullptr,
    nullptr,
};

HeldComponent::HeldComponent(std::string name, JSONValue json) : ops_(&detachedOps) {
    new (storage_) std::shared_ptr<const Detached>(std::make_shared<const Detached>(Detached{std::move(name), std::move(json)}));
}

const JSONValue* HeldComponent::json() const {
    // The pointer leads into the buffer or the shared object, so it holds only until this
    // component is resolved, assigned or destroyed.
    if (ops_ == &detachedTypeOps) return &detachedOfTypeAt(storage_).json;
    return ops_ == &detachedOps ? &detachedAt(storage_)->json : nullptr;
}

void HeldComponent::detach(const ComponentNameSet& names) {
    if (isDetached() || !names.contains(name())) return;
    // Encoding can throw, so it runs while the typed value is still whole.
    JSONValue json = ops_->encode(storage_);
    // The name is the value's type's, not the storage's: it outlives the value.
    const std::string* typeName = &name();
    destroyStorage();
    new (storage_) DetachedOfType{std::move(json), typeName};
    ops_ = &detachedTypeOps;
}

namespace {

// The innermost live scope; main thread only, like the world.
HeldComponent::DefaultsScope* innermostDefaults = nullptr;

// An empty function, no answer and a default that fails to encode all give none; other exceptions
// pass through.
std::optional<JSONValue> defaultJSON(const ComponentDefaults& defaults, const std::string& name) {
    if (std::optional<AnyComponent> fallback = defaults ? defaults(name) : std::nullopt) {
        try {
            return World::encodeComponent(*fallback);
        } catch (const EncodingError&) {
            // A default that cannot be written is no default.
        }
    }
    return std::nullopt;
}

} // namespace

// Scopes form a chain through `outer_`, so they must end in the reverse order of their making.
// Only the address of the defaults is kept, so they must outlive the scope.
HeldComponent::DefaultsScope::DefaultsScope(const ComponentDefaults& defaults)
    : defaults_(&defaults), outer_(innermostDefaults) {
    innermostDefaults = this;
}

HeldComponent::DefaultsScope::~DefaultsScope() { innermostDefaults = outer_; }

bool HeldComponent::resolve(const ComponentDefaults& defaults) {
    if (!isDetached()) return false;
    const ComponentType* type = ComponentRegistry::type(name());
    if (!type) return false;
    // Defaults are matched by address, and only against the innermost scope; an equal copy of the
    // function misses the cache and is asked each time.
    if (DefaultsScope* scope = innermostDefaults; scope && scope->defaults_ == &defaults) {
        auto found = scope->bases_.find(name());
        // A missing default is stored too, so a name without one is also asked only once.
        if (found == scope->bases_.end()) found = scope->bases_.emplace(name(), defaultJSON(defaults, name())).first;
        return resolveAs(*type, found->second);
    }
    return resolveAs(*type, defaultJSON(defaults, name()));
}

bool HeldComponent::resolveOver(const std::optional<JSONValue>& base) {
    if (!isDetached()) return false;
    const ComponentType* type = ComponentRegistry::type(name());
    return type && resolveAs(*type, base);
}

bool HeldComponent::resolveAs(const ComponentType& type, const std::optional<JSONValue>& base) {
    // `json()` points into the storage, so decoding has to finish before the storage is destroyed;
    // a failure returns with the JSON untouched.
    TolerantDecoding decoded = World::decodeTolerantly(type, *json(), base);
    if (!decoded.succeeded()) return false;
    destroyStorage();
    new (storage_) AnyComponent(std::move(*decoded.value));
    ops_ = &boxedOps;
    return true;
}

void HeldComponent::add(Entity entity, World& world) const {
    // A dead entity is skipped silently, in either form.
    if (!world.isAlive(entity)) return;
    if (!isDetached()) {
        ops_->add(storage_, entity, world);
        return;
    }
    world.removeComponent(name(), entity);
    // The raw entries are edited as a copy and written back whole, so those under other names
    // survive.
    UnresolvedComponents raw = world.get<UnresolvedComponents>(entity).value_or(UnresolvedComponents{});
    raw.components.insert_or_assign(name(), *json());
    world.add(std::move(raw), entity);
}

void HeldComponent::dropRawEntry(Entity entity, World& world, const std::string& name) {
    const UnresolvedComponents* raw = world.find<UnresolvedComponents>(entity);
    if (!raw || raw->components.find(name) == raw->components.end()) return;
    // With entries A and B, dropping A writes back B alone; dropping B after that removes the
    // whole component instead of leaving an empty one.
    UnresolvedComponents rest = *raw;
    rest.components.erase(name);
    if (rest.components.empty())
        world.remove<UnresolvedComponents>(entity);
    else
        world.add(std::move(rest), entity);
}

} // namespace quarn
