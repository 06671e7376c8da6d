#pragma once
#include "EngineCore/Error.h"
#include "EngineScene/World/EntityID.h"

#include <cstdint>
#include <string>

namespace quarn {

/// The error of the undo stack's commands; its description is the message.
class UndoError : public Error {
public:
    enum class Kind : uint8_t { entityNotFound, componentNotFound, invalidReparent, groupOpen };

    /// "No entity with id <32 digits>".
    static UndoError entityNotFound(EntityID id);
    /// "The entity has no 'X' component".
    static UndoError componentNotFound(std::string name);
    /// "Can't reparent (stale entity or cycle)".
    static UndoError invalidReparent();
    /// "Can't change the undo depth while a group is open".
    static UndoError groupOpen();

    Kind kind;
    /// The identifier of `entityNotFound`.
    EntityID id;
    /// The component name of `componentNotFound`.
    std::string componentName;

    bool operator==(const UndoError& other) const {
        return kind == other.kind && id == other.id && componentName == other.componentName;
    }

private:
    UndoError(Kind kind, const std::string& description) : Error(description), kind(kind) {}
};

} // namespace quarn
