#pragma once
// Start-up of the importer registry for every program that imports assets.

namespace quarn {

/// Adds the importers of the modules above the asset module (mesh builds)
/// to the built-in registry, and the engine's visual-script nodes to the
/// catalogue that script imports are checked against. Call on the main
/// thread before `AssetImporterRegistry::standard()` is first used; later
/// calls do nothing.
void installEngineImporters();

} // namespace quarn
