#pragma once

namespace quarn {

/// What render preparation needs of a material without the material itself.
struct MaterialTraits {
    bool blends = false;
    /// Cuts its depth by alpha or sways (the depth paths run its material),
    /// unlike `Material::alphaTested`, which is the main pass's mask mode.
    bool alphaTested = false;
    bool operator==(const MaterialTraits&) const = default;
};

} // namespace quarn
