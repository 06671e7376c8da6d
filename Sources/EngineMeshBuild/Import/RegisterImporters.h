#pragma once
// The mesh-build module's importers, for the built-in registry.
#include "EngineAssets/Import/AssetImporterRegistry.h"

/// Registers the module's importers in their fixed order.
extern "C" void quarn_engineMeshBuild_registerImporters(quarn::AssetImporterRegistry& registry);
