/*
 * Hands the engine's render component types to the component registry in a single call.
 */
#include "EngineAssets/Components/RenderComponents.h"

#include "EngineAssets/Components/Camera.h"
#include "EngineAssets/Components/Decal.h"
#include "EngineAssets/Components/Lights.h"
#include "EngineAssets/Components/SceneEnvironment.h"
#include "EngineAssets/Components/ScreenFade.h"
#include "EngineAssets/Effects/ParticleEmitter.h"
#include "EngineAssets/Meshes/MaterialFur.h"
#include "EngineAssets/Meshes/MeshArray.h"
#include "EngineAssets/Meshes/MeshLOD.h"
#include "EngineAssets/Meshes/MeshRenderer.h"
#include "EngineAssets/Meshes/Skin.h"
#include "EngineScene/World/ComponentRegistry.h"

namespace quarn {

void RenderComponents::registerComponents() {
    // The template arguments are the whole list: a new render component must be added here, with
    // its header included above, to be registered by this call. Line renderers are left out on
    // purpose, as the header explains.
    ComponentRegistry::registerTypes<MeshRenderer, MeshLOD, MeshArray, Camera, DirectionalLight, PointLight, SpotLight,
                                     SceneEnvironment, Skin, GroomRenderer, Decal, ScreenFade, PostProcessSettings,
                                     ParticleEmitter>();
}

} // namespace quarn
