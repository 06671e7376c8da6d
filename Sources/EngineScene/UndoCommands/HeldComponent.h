#pragma once
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/UndoStack/UndoCommand.h"
#include "EngineScene/World/Component.h"
#include "EngineScene/World/Entity.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quarn {

class World;

/// A whole component kept by an undo command: the typed value, or, while
/// detached (its type unregistered for a while), its raw JSON under its
/// component name. Carries no reference to any world. A small component
/// given by its own type is held inside the object, with no allocation, and
/// written back through its typed store; one given as an `AnyComponent`
/// keeps that value.
class HeldComponent {
public:
    /// The most bytes a value held inside takes.
    static constexpr std::size_t inlineCapacity = 48;
    template <class T>
    static constexpr bool holdsInline = sizeof(T) <= inlineCapacity && alignof(T) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<T>;

    /// Holds a typed value under its type's component name. (The type tests
    /// come first: checking `Component<HeldComponent>` would ask whether this
    /// type is copyable, which leads back here.)
    template <class V, class T = std::remove_cvref_t<V>>
        requires(!std::is_same_v<T, HeldComponent> && !std::is_same_v<T, AnyComponent> && Component<T>)
    explicit HeldComponent(V&& value) {
        if constexpr (holdsInline<T>) {
            new (storage_) T(std::forward<V>(value));
            ops_ = &inlineOps<T>;
        } else {
            new (storage_) AnyComponent(T(std::forward<V>(value)));
            ops_ = &boxedOps;
        }
    }
    /// Holds an `AnyComponent` as it is. (Only an AnyComponent itself is
    /// taken here: a converting constructor would make the copyability of
    /// this type depend on itself.)
    template <class V>
        requires std::is_same_v<std::remove_cvref_t<V>, AnyComponent>
    explicit HeldComponent(V&& value) {
        new (storage_) AnyComponent(std::forward<V>(value));
        ops_ = &boxedOps;
    }
    /// Holds raw JSON under `name` (detached).
    HeldComponent(std::string name, JSONValue json);

    HeldComponent(const HeldComponent& other) : ops_(other.ops_) { ops_->copy(storage_, other.storage_); }
    HeldComponent(HeldComponent&& other) noexcept : ops_(other.ops_) { ops_->move(storage_, other.storage_); }
    HeldComponent& operator=(const HeldComponent& other) {
        if (this != &other) {
            HeldComponent copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    HeldComponent& operator=(HeldComponent&& other) noexcept {
        if (this != &other) {
            destroyStorage();
            ops_ = other.ops_;
            ops_->move(storage_, other.storage_);
        }
        return *this;
    }
    ~HeldComponent() { destroyStorage(); }

    const std::string& name() const { return ops_->name(storage_); }
    /// A copy of the typed value; none while detached.
    std::optional<AnyComponent> value() const { return ops_->boxed(storage_); }
    /// The typed value when it is a `T`, else null (also while detached).
    template <Component T> const T* as() const {
        if (ops_ == &inlineOps<T>) return std::launder(reinterpret_cast<const T*>(storage_));
        if (ops_ == &boxedOps) return std::launder(reinterpret_cast<const AnyComponent*>(storage_))->as<T>();
        return nullptr;
    }
    /// The raw JSON, or null while typed.
    const JSONValue* json() const;
    bool isDetached() const { return ops_ == &detachedOps || ops_ == &detachedTypeOps; }

    /// While one lives, `resolve` with these very defaults asks them, and
    /// writes their answer as JSON, once per component name: a walk over a
    /// long history meets the same few types again and again. Main thread.
    class DefaultsScope {
    public:
        explicit DefaultsScope(const ComponentDefaults& defaults);
        ~DefaultsScope();
        DefaultsScope(const DefaultsScope&) = delete;
        DefaultsScope& operator=(const DefaultsScope&) = delete;

    private:
        friend class HeldComponent;
        const ComponentDefaults* defaults_;
        std::map<std::string, std::optional<JSONValue>, std::less<>> bases_;
        DefaultsScope* outer_;
    };

    /// Turns a typed value whose name is in the set into its JSON; an
    /// encoding error is thrown with the value still typed.
    void detach(const ComponentNameSet& names);
    /// Decodes the JSON as the type registered under the name, laid over
    /// the default `defaults` gives (fields that fail to read take the
    /// default's values); true when it became typed by this call. JSON that
    /// does not read as the type (wrong types, nesting past what its decoding
    /// takes) leaves it detached.
    bool resolve(const ComponentDefaults& defaults);
    /// The same with the default already written as JSON (none: no default).
    bool resolveOver(const std::optional<JSONValue>& base);
    /// Puts the component onto the entity: typed, replacing one of its type
    /// and a raw entry of its name in `UnresolvedComponents`; detached, as
    /// that raw entry, replacing a typed component and a raw entry of the
    /// name.
    void add(Entity entity, World& world) const;

private:
    struct Ops {
        void (*copy)(void* to, const void* from);
        /// Move-constructs at `to` and ends the value at `from`.
        void (*move)(void* to, void* from) noexcept;
        /// Null when there is nothing to destroy.
        void (*destroy)(void* at) noexcept;
        const std::string& (*name)(const void* at);
        std::optional<AnyComponent> (*boxed)(const void* at);
        /// The typed value's encoding; not for detached storage.
        JSONValue (*encode)(const void* at);
        /// Writes the typed value onto a live entity; not for detached storage.
        void (*add)(const void* at, Entity entity, World& world);
    };
    /// JSON under a name of its own, shared by copies.
    struct Detached;
    static const std::shared_ptr<const Detached>& detachedAt(const void* at);
    /// JSON detached from a typed value, inside, under its type's name.
    struct DetachedOfType;
    static const DetachedOfType& detachedOfTypeAt(const void* at);

    template <class T> static const T& inlineValue(const void* at) {
        return *std::launder(reinterpret_cast<const T*>(at));
    }
    template <class T> static JSONValue encodeInline(const void* at);
    /// Null for a type with nothing to destroy, so dropping it is no call.
    template <class T> static constexpr void (*destroyInline())(void*) noexcept {
        if constexpr (std::is_trivially_destructible_v<T>)
            return nullptr;
        else
            return [](void* at) noexcept { std::launder(reinterpret_cast<T*>(at))->~T(); };
    }
    void destroyStorage() noexcept {
        if (ops_->destroy) ops_->destroy(storage_);
    }
    template <class T> static void addInline(const void* at, Entity entity, World& world);

    template <class T>
    static constexpr Ops inlineOps{
        [](void* to, const void* from) { new (to) T(inlineValue<T>(from)); },
        [](void* to, void* from) noexcept {
            T* source = std::launder(reinterpret_cast<T*>(from));
            new (to) T(std::move(*source));
            source->~T();
        },
        destroyInline<T>(),
        [](const void*) -> const std::string& { return componentType<T>().name; },
        [](const void* at) -> std::optional<AnyComponent> { return AnyComponent(inlineValue<T>(at)); },
        &encodeInline<T>,
        &addInline<T>,
    };
    static const Ops boxedOps;
    static const Ops detachedOps;
    static const Ops detachedTypeOps;

    bool resolveAs(const ComponentType& type, const std::optional<JSONValue>& base);
    /// Drops the entity's raw entry of the name, when it has one.
    static void dropRawEntry(Entity entity, World& world, const std::string& name);

    const Ops* ops_;
    alignas(std::max_align_t) std::byte storage_[inlineCapacity];
};

} // namespace quarn

#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/UnresolvedComponents.h"
#include "EngineScene/World/World.h"

namespace quarn {

template <class T> JSONValue HeldComponent::encodeInline(const void* at) {
    // What World::encodeComponent writes, without boxing the value first.
    const ComponentType& type = componentType<T>();
    if (!type.coding || !type.coding->encode)
        throw EncodingError({}, "The component type " + type.typeName + " has no encoding");
    return JSONValueEncoder().encode(at, *type.coding);
}

template <class T> void HeldComponent::addInline(const void* at, Entity entity, World& world) {
    world.add(inlineValue<T>(at), entity);
    if (world.has<UnresolvedComponents>(entity)) dropRawEntry(entity, world, componentType<T>().name);
}

} // namespace quarn
