// The game's tests open their databases as the player does: with the engine's
// importers installed before the importer registry is first read.
#include "Engine/EngineImporters.h"

namespace {

[[maybe_unused]] const bool duskmereTestsImportersInstalled = (quarn::installEngineImporters(), true);

} // namespace
