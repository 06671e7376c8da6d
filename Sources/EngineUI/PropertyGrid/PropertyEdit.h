#pragma once
#include "EngineScene/Reflection/FieldDescriptor.h"
#include "EngineScene/World/Entity.h"

#include <string>

namespace quarn {

/// Which step of one edit a report is.
enum class PropertyEditPhase { began, changed, ended };

/// One report of an edit made in the property grid. Every report of one
/// gesture carries the value at its start as `oldValue`, so an owner keeping
/// undo history merges them by it.
struct PropertyEdit {
    Entity entity;
    std::string componentName;
    std::string path;
    FieldValue oldValue;
    FieldValue newValue;
    PropertyEditPhase phase = PropertyEditPhase::began;

    bool operator==(const PropertyEdit&) const = default;
};

} // namespace quarn
