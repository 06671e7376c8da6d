#pragma once
#include "EngineScene/World/Component.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarn {

class World;

/// Component names, as the stack's detaching takes them.
using ComponentNameSet = std::set<std::string, std::less<>>;
/// The default value of a component type by name, to decode detached JSON over.
using ComponentDefaults = std::function<std::optional<AnyComponent>(const std::string&)>;

/// One undoable edit of a world. Commands are values: the stack keeps its own
/// copies (`clone`), and names entities by `EntityID`, never by handle, so
/// that an entity despawned and loaded again is still found.
class UndoCommand {
public:
    virtual ~UndoCommand() = default;

    virtual std::unique_ptr<UndoCommand> clone() const = 0;
    /// Copies or moves this command into raw storage of its size and
    /// alignment; answers the new command. `AnyUndoCommand` moves only
    /// commands whose move does not throw.
    virtual UndoCommand* copyInto(void* storage) const = 0;
    virtual UndoCommand* moveInto(void* storage) noexcept = 0;

    /// The step's text in menus and history lists; a command made without
    /// one gives its default label, made when first asked for.
    const std::string& label() const {
        if (!labelSet_) {
            label_ = defaultLabel();
            labelSet_ = true;
        }
        return label_;
    }
    void setLabel(std::string label) {
        label_ = std::move(label);
        labelSet_ = true;
    }

    /// Applies the edit; may note what `revert` will need.
    virtual void perform(World& world) = 0;
    virtual void revert(World& world) = 0;
    /// Absorbs the command that follows this one directly inside an open
    /// group; true when absorbed.
    virtual bool merge(const UndoCommand&) { return false; }
    /// `merge` of a command that is dropped when absorbed, whose parts may be
    /// taken rather than copied; what groups call.
    virtual bool absorb(UndoCommand&& other) { return merge(other); }
    /// Turns held component values of the named types into raw JSON.
    virtual void detachComponents(const ComponentNameSet&) {}
    /// Turns detached held components back into typed values; answers how many.
    virtual int64_t resolveDetachedComponents(const ComponentDefaults&) { return 0; }

protected:
    /// Without a label: `defaultLabel()` gives it.
    UndoCommand() = default;
    explicit UndoCommand(std::string label) : label_(std::move(label)), labelSet_(true) {}
    /// The label of a command made without one; empty unless overridden.
    virtual std::string defaultLabel() const { return {}; }
    UndoCommand(const UndoCommand&) = default;
    UndoCommand(UndoCommand&&) noexcept = default;
    UndoCommand& operator=(const UndoCommand&) = default;
    UndoCommand& operator=(UndoCommand&&) noexcept = default;

private:
    // Edits are recorded far more often than their labels are shown.
    mutable std::string label_;
    mutable bool labelSet_ = false;
};

/// Gives a command its `clone` and its copies into storage.
template <class Derived> class UndoCommandOf : public UndoCommand {
public:
    std::unique_ptr<UndoCommand> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    UndoCommand* copyInto(void* storage) const override {
        return new (storage) Derived(static_cast<const Derived&>(*this));
    }
    UndoCommand* moveInto(void* storage) noexcept override {
        if constexpr (std::is_nothrow_move_constructible_v<Derived>)
            return new (storage) Derived(std::move(static_cast<Derived&>(*this)));
        else
            return new (storage) Derived(static_cast<const Derived&>(*this));
    }

protected:
    using UndoCommand::UndoCommand;
};

/// A command of any kind held as a value; copies are deep. A command of up
/// to `inlineCapacity` bytes that moves without throwing lives inside the
/// object, so keeping one allocates nothing; a larger one on the heap.
class AnyUndoCommand {
public:
    static constexpr std::size_t inlineCapacity = 192;
    template <class C>
    static constexpr bool holdsInline = sizeof(C) <= inlineCapacity && alignof(C) <= alignof(std::max_align_t) &&
                                        std::is_nothrow_move_constructible_v<C>;

    /// Empty: holds no command (what a moved-from one holds too). The
    /// storage is left unwritten.
    AnyUndoCommand() noexcept {}
    template <class C>
        requires(std::is_base_of_v<UndoCommand, std::remove_cvref_t<C>> &&
                 !std::is_same_v<std::remove_cvref_t<C>, AnyUndoCommand>)
    AnyUndoCommand(C&& command) {
        emplace(std::forward<C>(command));
    }
    explicit AnyUndoCommand(std::unique_ptr<UndoCommand> command) : command_(command.release()) {}
    AnyUndoCommand(const AnyUndoCommand& other) { copyFrom(other); }
    AnyUndoCommand(AnyUndoCommand&& other) noexcept { moveFrom(other); }
    AnyUndoCommand& operator=(const AnyUndoCommand& other) {
        if (this != &other) {
            AnyUndoCommand copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    AnyUndoCommand& operator=(AnyUndoCommand&& other) noexcept {
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }
    ~AnyUndoCommand() { reset(); }

    UndoCommand& operator*() const { return *command_; }
    UndoCommand* operator->() const { return command_; }
    /// The command when it is a `C`, else null.
    template <class C> C* as() const { return dynamic_cast<C*>(command_); }
    /// Replaces what is held by a copy (or the moved value) of `command`,
    /// made in place; empty when that throws.
    template <class C>
        requires(std::is_base_of_v<UndoCommand, std::remove_cvref_t<C>> &&
                 !std::is_same_v<std::remove_cvref_t<C>, AnyUndoCommand>)
    void emplace(C&& command) {
        using Concrete = std::remove_cvref_t<C>;
        reset();
        if constexpr (holdsInline<Concrete>)
            command_ = new (storage_) Concrete(std::forward<C>(command));
        else
            command_ = new Concrete(std::forward<C>(command));
    }
    explicit operator bool() const { return command_ != nullptr; }
    /// Whether the command lives inside this object.
    bool isInline() const { return command_ && ownsStorage(); }

private:
    // A copy lives where the original does: only commands that move without
    // throwing were put inside.
    void copyFrom(const AnyUndoCommand& other) {
        if (!other.command_) return;
        if (other.ownsStorage())
            command_ = other.command_->copyInto(storage_);
        else
            command_ = other.command_->clone().release();
    }
    void moveFrom(AnyUndoCommand& other) noexcept {
        if (!other.command_) return;
        if (other.ownsStorage()) {
            command_ = other.command_->moveInto(storage_);
            other.command_->~UndoCommand();
        } else {
            command_ = other.command_;
        }
        other.command_ = nullptr;
    }
    bool ownsStorage() const { return static_cast<const void*>(command_) == static_cast<const void*>(storage_); }
    void reset() noexcept {
        if (!command_) return;
        if (ownsStorage())
            command_->~UndoCommand();
        else
            delete command_;
        command_ = nullptr;
    }

    UndoCommand* command_ = nullptr;
    alignas(std::max_align_t) std::byte storage_[inlineCapacity];
};

/// One step made of several commands, performed oldest first.
class GroupCommand final : public UndoCommandOf<GroupCommand> {
public:
    GroupCommand(std::string label, std::vector<AnyUndoCommand> commands = {})
        : UndoCommandOf(std::move(label)), commands_(std::move(commands)) {}

    /// Oldest first.
    const std::vector<AnyUndoCommand>& commands() const { return commands_; }
    /// Lets the last command absorb `command`, or appends it.
    void append(AnyUndoCommand command);

    /// A failing command rolls back the ones before it (their errors
    /// ignored) and passes its own error on.
    void perform(World& world) override;
    /// Newest first; the first error stops it.
    void revert(World& world) override;
    void detachComponents(const ComponentNameSet& names) override;
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults) override;

private:
    std::vector<AnyUndoCommand> commands_;
};

} // namespace quarn
