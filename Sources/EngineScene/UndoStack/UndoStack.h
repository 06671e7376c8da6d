#pragma once
#include "EngineScene/UndoStack/UndoCommand.h"
#include "EngineScene/UndoStack/UndoError.h"
#include "EngineScene/UndoStack/UndoStepRing.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// The undo history of one world. Commands are performed on the world and
/// kept as steps; the commands made while a group is open become one step.
/// Remembers the undo depth at which the world was last saved and counts its
/// changes for observers. The stack never edits the world by itself. Main
/// thread only; the world must outlive it.
class UndoStack {
public:
    /// Stops the program for a depth below 1.
    UndoStack(World& world, int64_t maxDepth);
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;

    World& world() const { return world_; }

    int64_t maxDepth() const { return maxDepth_; }
    /// Stops the program below 1; trims the oldest steps, uncounted. While a
    /// group is open it throws `UndoError::groupOpen` and changes nothing.
    void setMaxDepth(int64_t depth);

    /// Called after each counted change, once the history has changed.
    const std::function<void()>& onChange() const { return onChange_; }
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    /// When off, commands are performed but not kept, and undo and redo are off.
    bool isRecording() const { return isRecording_; }
    /// Counted when the value changes; the steps stay.
    void setRecording(bool on);

    int64_t changeCount() const { return changeCount_; }

    /// Put before the label of each step pushed afterwards.
    const std::optional<std::string>& labelPrefix() const { return labelPrefix_; }
    void setLabelPrefix(std::optional<std::string> prefix) { labelPrefix_ = std::move(prefix); }

    bool canUndo() const { return isRecording_ && groups_.empty() && !undoSteps_.empty(); }
    bool canRedo() const { return isRecording_ && groups_.empty() && !redoSteps_.empty(); }
    std::optional<std::string> undoLabel() const;
    std::optional<std::string> redoLabel() const;
    /// "Undo <label>", or "Undo".
    std::string undoTitle() const;
    /// "Redo <label>", or "Redo".
    std::string redoTitle() const;
    /// Newest first, whatever the recording switch and the groups say.
    std::vector<std::string> undoHistory() const;
    /// The next to redo first.
    std::vector<std::string> redoHistory() const;
    int64_t undoDepth() const { return int64_t(undoSteps_.size()); }
    int64_t redoDepth() const { return int64_t(redoSteps_.size()); }
    bool isGrouping() const { return !groups_.empty(); }
    int64_t groupDepth() const { return int64_t(groups_.size()); }
    /// The saved depth is unknown or differs from the undo depth; the world
    /// itself is not looked at.
    bool isDirty() const { return !savedDepth_ || *savedDepth_ != undoDepth(); }

    /// Performs a copy of the command and keeps that copy (as its perform
    /// left it). A throwing command is not kept and changes nothing here.
    /// Stops the program while a query of the world iterates, and when
    /// called from inside a command the stack runs.
    template <class C>
        requires std::derived_from<std::remove_cvref_t<C>, UndoCommand>
    void perform(C&& command) {
        if (isRecording_ && groups_.empty() && !labelPrefix_) {
            // The common case: the command is made once, in its step's place.
            requireIdle("perform");
            undoSteps_.emplaceBack(std::forward<C>(command));
            performNewestStep();
        } else {
            perform(AnyUndoCommand(std::forward<C>(command)));
        }
    }
    void perform(AnyUndoCommand command);

    void beginGroup(std::string label);
    /// Closes the innermost group: an empty one vanishes, a nested one
    /// becomes one command of its parent, the outermost one one step.
    void endGroup();
    /// Runs the body inside a group, which is closed also when the body throws.
    template <class Body> auto group(std::string label, Body&& body) {
        beginGroup(std::move(label));
        struct GroupCloser {
            UndoStack& stack;
            ~GroupCloser() { stack.endGroup(); }
        } closer{*this};
        return body();
    }
    /// Drops the innermost group, reverting its commands newest first; the
    /// first revert error stops the reverting and is thrown after the count.
    /// Stops the program while a query of the world iterates or a command runs.
    void cancelGroup();

    /// False when off, grouping or empty. A throwing revert drops the step.
    /// Stops the program while a query of the world iterates or a command runs.
    bool undo();
    /// False when off, grouping or empty. A throwing perform drops the step.
    /// Stops the program while a query of the world iterates or a command runs.
    bool redo();

    void markSaved();
    void markUnsaved();
    /// Empties the history and drops open groups unreverted; the empty
    /// history counts as saved.
    void clear();

    /// Detaches held components of the named types in every step and open
    /// group; the first error stops the walk. Not counted.
    void detachComponents(const ComponentNameSet& names);
    /// Answers how many held components came back typed. Not counted.
    int64_t resolveDetachedComponents(const ComponentDefaults& defaults);

private:
    /// Stops the program while a query of the world iterates or one of the
    /// stack's commands runs.
    void requireIdle(const char* operation) const;
    /// Marks a command of the stack running for one scope.
    struct Running {
        bool& flag;
        explicit Running(bool& flag) : flag(flag) { flag = true; }
        ~Running() { flag = false; }
    };
    /// Performs the step just put at the end; takes it out again when it throws.
    void performNewestStep();
    void counted();
    /// `depth`: the undo depth before the new step.
    void discardRedoSteps(int64_t depth);
    void push(AnyUndoCommand step);
    void trim();

    World& world_;
    int64_t maxDepth_;
    std::function<void()> onChange_;
    bool isRecording_ = true;
    int64_t changeCount_ = 0;
    std::optional<std::string> labelPrefix_;
    UndoStepRing undoSteps_;
    std::vector<AnyUndoCommand> redoSteps_;
    std::vector<GroupCommand> groups_;
    std::optional<int64_t> savedDepth_ = 0;
    bool running_ = false;
};

} // namespace quarn
