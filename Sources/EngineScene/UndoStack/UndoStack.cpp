#include "EngineScene/UndoStack/UndoStack.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineScene/World/World.h"

namespace quarn {

UndoStack::UndoStack(World& world, int64_t maxDepth) : world_(world), maxDepth_(maxDepth) {
    if (maxDepth < 1) engineFatal("UndoStack: maxDepth must be at least 1");
}

void UndoStack::setMaxDepth(int64_t depth) {
    if (depth < 1) engineFatal("UndoStack: maxDepth must be at least 1");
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
    for (auto it = undoSteps_.rbegin(); it != undoSteps_.rend(); ++it) labels.push_back((*it)->label());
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

void UndoStack::perform(AnyUndoCommand command) {
    if (world_.iterationDepth() > 0) engineFatal("UndoStack::perform called while a query of the world iterates");
    command->perform(world_);
    if (!isRecording_) return;
    const bool hadRedo = !redoSteps_.empty();
    discardRedoSteps();
    if (!groups_.empty()) {
        groups_.back().append(std::move(command));
        if (hadRedo) counted();
        return;
    }
    push(std::move(command));
    counted();
}

void UndoStack::discardRedoSteps() {
    // The saved state lay among the redo steps: no reachable state matches it now.
    if (!redoSteps_.empty() && savedDepth_ && *savedDepth_ > undoDepth()) savedDepth_.reset();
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
    undoSteps_.push_back(std::move(step));
    trim();
}

void UndoStack::trim() {
    const int64_t excess = undoDepth() - maxDepth_;
    if (excess < 1) return;
    undoSteps_.erase(undoSteps_.begin(), undoSteps_.begin() + excess);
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
    GroupCommand cancelled = std::move(groups_.back());
    groups_.pop_back();
    if (cancelled.commands().empty()) return;
    std::exception_ptr failure;
    const std::vector<AnyUndoCommand>& commands = cancelled.commands();
    for (size_t k = commands.size(); k-- > 0;) {
        try {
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
    AnyUndoCommand step = std::move(undoSteps_.back());
    undoSteps_.pop_back();
    try {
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
    AnyUndoCommand step = std::move(redoSteps_.back());
    redoSteps_.pop_back();
    try {
        step->perform(world_);
    } catch (...) {
        counted();
        throw;
    }
    undoSteps_.push_back(std::move(step));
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
    for (AnyUndoCommand& step : undoSteps_) step->detachComponents(names);
    for (AnyUndoCommand& step : redoSteps_) step->detachComponents(names);
    for (GroupCommand& group : groups_) group.detachComponents(names);
}

int64_t UndoStack::resolveDetachedComponents(const ComponentDefaults& defaults) {
    int64_t resolved = 0;
    for (AnyUndoCommand& step : undoSteps_) resolved += step->resolveDetachedComponents(defaults);
    for (AnyUndoCommand& step : redoSteps_) resolved += step->resolveDetachedComponents(defaults);
    for (GroupCommand& group : groups_) resolved += group.resolveDetachedComponents(defaults);
    return resolved;
}

} // namespace quarn
