/*
 * Runs a list of commands as a single step, forwards to perform and backwards to revert, since
 * later commands may build on what earlier ones did.
 */
#include "EngineScene/UndoStack/UndoCommand.h"

namespace quarn {

void GroupCommand::append(AnyUndoCommand command) {
    // Only the last command is offered the new one, so merging never changes the order of edits.
    if (!commands_.empty() && commands_.back()->absorb(std::move(*command))) return;
    commands_.push_back(std::move(command));
}

void GroupCommand::perform(World& world) {
    for (size_t k = 0; k < commands_.size(); ++k) {
        try {
            commands_[k]->perform(world);
        } catch (...) {
            // If command 2 throws, 1 and then 0 are reverted; command 2 itself is not.
            for (size_t j = k; j-- > 0;) {
                try {
                    commands_[j]->revert(world);
                } catch (...) {
                    // The roll-back goes as far as it can; the first error is the one to report.
                }
            }
            throw;
        }
    }
}

void GroupCommand::revert(World& world) {
    for (size_t k = commands_.size(); k-- > 0;) commands_[k]->revert(world);
}

void GroupCommand::detachComponents(const ComponentNameSet& names) {
    for (AnyUndoCommand& command : commands_) command->detachComponents(names);
}

int64_t GroupCommand::resolveDetachedComponents(const ComponentDefaults& defaults) {
    int64_t resolved = 0;
    for (AnyUndoCommand& command : commands_) resolved += command->resolveDetachedComponents(defaults);
    return resolved;
}

} // namespace quarn
