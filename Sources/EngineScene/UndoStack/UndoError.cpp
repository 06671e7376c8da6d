#include "EngineScene/UndoStack/UndoError.h"

namespace quarn {

UndoError UndoError::entityNotFound(EntityID id) {
    UndoError e(Kind::entityNotFound, "No entity with id " + id.description());
    e.id = id;
    return e;
}

UndoError UndoError::componentNotFound(std::string name) {
    UndoError e(Kind::componentNotFound, "The entity has no '" + name + "' component");
    e.componentName = std::move(name);
    return e;
}

UndoError UndoError::groupOpen() { return UndoError(Kind::groupOpen, "Can't change the undo depth while a group is open"); }

UndoError UndoError::invalidReparent() { return UndoError(Kind::invalidReparent, "Can't reparent (stale entity or cycle)"); }

} // namespace quarn
