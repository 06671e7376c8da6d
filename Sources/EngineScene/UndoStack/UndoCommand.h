#pragma once
#include "EngineScene/World/Component.h"

#include <cstdint>
#include <functional>
#include <memory>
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

    /// The step's text in menus and history lists.
    const std::string& label() const { return label_; }
    void setLabel(std::string label) { label_ = std::move(label); }

    /// Applies the edit; may note what `revert` will need.
    virtual void perform(World& world) = 0;
    virtual void revert(World& world) = 0;
    /// Absorbs the command that follows this one directly inside an open
    /// group; true when absorbed.
    virtual bool merge(const UndoCommand&) { return false; }
    /// Turns held component values of the named types into raw JSON.
    virtual void detachComponents(const ComponentNameSet&) {}
    /// Turns detached held components back into typed values; answers how many.
    virtual int64_t resolveDetachedComponents(const ComponentDefaults&) { return 0; }

protected:
    UndoCommand() = default;
    explicit UndoCommand(std::string label) : label_(std::move(label)) {}
    UndoCommand(const UndoCommand&) = default;
    UndoCommand& operator=(const UndoCommand&) = default;

private:
    std::string label_;
};

/// Gives a command its `clone`.
template <class Derived> class UndoCommandOf : public UndoCommand {
public:
    std::unique_ptr<UndoCommand> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

protected:
    using UndoCommand::UndoCommand;
};

/// A command of any kind held as a value; copies are deep.
class AnyUndoCommand {
public:
    template <class C>
        requires(std::is_base_of_v<UndoCommand, std::remove_cvref_t<C>> &&
                 !std::is_same_v<std::remove_cvref_t<C>, AnyUndoCommand>)
    AnyUndoCommand(C&& command) : command_(std::make_unique<std::remove_cvref_t<C>>(std::forward<C>(command))) {}
    explicit AnyUndoCommand(std::unique_ptr<UndoCommand> command) : command_(std::move(command)) {}
    AnyUndoCommand(const AnyUndoCommand& other) : command_(other.command_->clone()) {}
    AnyUndoCommand(AnyUndoCommand&&) noexcept = default;
    AnyUndoCommand& operator=(const AnyUndoCommand& other) {
        if (this != &other) command_ = other.command_->clone();
        return *this;
    }
    AnyUndoCommand& operator=(AnyUndoCommand&&) noexcept = default;

    UndoCommand& operator*() const { return *command_; }
    UndoCommand* operator->() const { return command_.get(); }
    /// The command when it is a `C`, else null.
    template <class C> C* as() const { return dynamic_cast<C*>(command_.get()); }

private:
    std::unique_ptr<UndoCommand> command_;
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
