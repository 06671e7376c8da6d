#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/UndoCommands/HeldComponent.h"
#include "EngineScene/World/World.h"

namespace quarn {

UndoStack::UndoStack(World& world, int64_t maxDepth) : world_(world), maxDepth_(maxDepth) {
    if (maxDepth < 1) engineFatal("UndoStack: maxDepth must be at least 1");
}

void UndoStack::setMaxDepth(int64_t depth) {
    if (depth < 1) engineFatal("UndoStack: maxDepth must be at least 1");
    // The open group becomes a step only at its end: trimming under it now
    // would leave the depth it lands in unclear.
    if (!groups_.empty()) throw UndoError::groupOpen();
    maxDepth_ = depth;
    trim();
}

void UndoStack::setRecording(bool on) {
    if (on == isRecording_) return;
    isRecording_ = on;
    counted();
}

std::optional<std::string> UndoStack::undoLabel() const {
    if (!canUndo()) return std::nullopt;
    return undoSteps_.back()->label();
}

std::optional<std::string> UndoStack::redoLabel() const {
    if (!canRedo()) return std::nullopt;
    return redoSteps_.back()->label();
}

std::string UndoStack::undoTitle() const {
    std::optional<std::string> label = undoLabel();
    return label ? "Undo " + *label : "Undo";
}

std::string UndoStack::redoTitle() const {
    std::optional<std::string> label = redoLabel();
    return label ? "Redo " + *label : "Redo";
}

std::vector<std::string> UndoStack::undoHistory() const {
    std::vector<std::string> labels;
    labels.reserve(undoSteps_.size());
    for (std::size_t k = undoSteps_.size(); k-- > 0;) labels.push_back(undoSteps_[k]->label());
    return labels;
}

std::vector<std::string> UndoStack::redoHistory() const {
    std::vector<std::string> labels;
    for (auto it = redoSteps_.rbegin(); it != redoSteps_.rend(); ++it) labels.push_back((*it)->label());
    return labels;
}

void UndoStack::counted() {
    ++changeCount_;
    if (onChange_) onChange_();
}

void UndoStack::requireIdle(const char* operation) const {
    if (world_.iterationDepth() > 0)
        engineFatal(std::string("UndoStack::") + operation + " called while a query of the world iterates");
    // The running command may live in the history that this call would change.
    if (running_) engineFatal(std::string("UndoStack::") + operation + " called from inside one of its commands");
}

void UndoStack::performNewestStep() {
    try {
        Running running(running_);
        undoSteps_.back()->perform(world_);
    } catch (...) {
        undoSteps_.popBack();
        throw;
    }
    discardRedoSteps(undoDepth() - 1);
    trim();
    counted();
}

void UndoStack::perform(AnyUndoCommand command) {
    requireIdle("perform");
    {
        Running running(running_);
        command->perform(world_);
    }
    if (!isRecording_) return;
    const bool hadRedo = !redoSteps_.empty();
    discardRedoSteps(undoDepth());
    if (!groups_.empty()) {
        groups_.back().append(std::move(command));
        if (hadRedo) counted();
        return;
    }
    push(std::move(command));
    counted();
}

void UndoStack::discardRedoSteps(int64_t depth) {
    // The saved state lay among the redo steps: no reachable state matches it now.
    if (!redoSteps_.empty() && savedDepth_ && *savedDepth_ > depth) savedDepth_.reset();
    redoSteps_.clear();
}

void UndoStack::push(AnyUndoCommand step) {
    if (labelPrefix_ && !step->label().starts_with(*labelPrefix_)) {
        if (step.as<GroupCommand>()) {
            step->setLabel(*labelPrefix_ + step->label());
        } else {
            std::string label = *labelPrefix_ + step->label();
            std::vector<AnyUndoCommand> only;
            only.push_back(std::move(step));
            step = AnyUndoCommand(GroupCommand(std::move(label), std::move(only)));
        }
    }
    undoSteps_.pushBack(std::move(step));
    trim();
}

void UndoStack::trim() {
    const int64_t excess = undoDepth() - maxDepth_;
    if (excess < 1) return;
    undoSteps_.dropFront(std::size_t(excess));
    if (savedDepth_) {
        if (*savedDepth_ < excess)
            savedDepth_.reset();
        else
            *savedDepth_ -= excess;
    }
}

void UndoStack::beginGroup(std::string label) { groups_.emplace_back(std::move(label)); }

void UndoStack::endGroup() {
    if (groups_.empty()) return;
    GroupCommand closed = std::move(groups_.back());
    groups_.pop_back();
    if (closed.commands().empty()) return;
    if (!groups_.empty()) {
        groups_.back().append(std::move(closed));
        return;
    }
    push(std::move(closed));
    counted();
}

void UndoStack::cancelGroup() {
    if (groups_.empty()) return;
    requireIdle("cancelGroup");
    GroupCommand cancelled = std::move(groups_.back());
    groups_.pop_back();
    if (cancelled.commands().empty()) return;
    std::exception_ptr failure;
    const std::vector<AnyUndoCommand>& commands = cancelled.commands();
    for (size_t k = commands.size(); k-- > 0;) {
        try {
            Running running(running_);
            commands[k]->revert(world_);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    counted();
    if (failure) std::rethrow_exception(failure);
}

bool UndoStack::undo() {
    if (!canUndo()) return false;
    requireIdle("undo");
    AnyUndoCommand step = undoSteps_.popBack();
    try {
        Running running(running_);
        step->revert(world_);
    } catch (...) {
        // A half-reverted step can be neither undone nor redone again.
        savedDepth_.reset();
        counted();
        throw;
    }
    redoSteps_.push_back(std::move(step));
    counted();
    return true;
}

bool UndoStack::redo() {
    if (!canRedo()) return false;
    requireIdle("redo");
    AnyUndoCommand step = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    try {
        Running running(running_);
        step->perform(world_);
    } catch (...) {
        counted();
        throw;
    }
    undoSteps_.pushBack(std::move(step));
    counted();
    return true;
}

void UndoStack::markSaved() {
    savedDepth_ = undoDepth();
    counted();
}

void UndoStack::markUnsaved() {
    savedDepth_.reset();
    counted();
}

void UndoStack::clear() {
    undoSteps_.clear();
    redoSteps_.clear();
    groups_.clear();
    savedDepth_ = 0;
    counted();
}

void UndoStack::detachComponents(const ComponentNameSet& names) {
    if (names.empty()) return;
    for (std::size_t k = 0; k < undoSteps_.size(); ++k) undoSteps_[k]->detachComponents(names);
    for (AnyUndoCommand& step : redoSteps_) step->detachComponents(names);
    for (GroupCommand& group : groups_) group.detachComponents(names);
}

int64_t UndoStack::resolveDetachedComponents(const ComponentDefaults& defaults) {
    HeldComponent::DefaultsScope scope(defaults);
    int64_t resolved = 0;
    for (std::size_t k = 0; k < undoSteps_.size(); ++k) resolved += undoSteps_[k]->resolveDetachedComponents(defaults);
    for (AnyUndoCommand& step : redoSteps_) resolved += step->resolveDetachedComponents(defaults);
    for (GroupCommand& group : groups_) resolved += group.resolveDetachedComponents(defaults);
    return resolved;
}

} // namespace quarn
