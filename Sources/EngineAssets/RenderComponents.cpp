/*
 * Adds the mesh, camera, light, environment, skin, groom, decal and screen-fade component types to
 * ComponentRegistry in one call; a further render component must join this template list, with its
 * header included above, to be registered here.
 */
#include "EngineAssets/RenderComponents.h"

#include "EngineAssets/Camera.h"
#include "EngineAssets/Decal.h"
#include "EngineAssets/Lights.h"
#include "EngineAssets/MaterialFur.h"
#include "EngineAssets/MeshArray.h"
#include "EngineAssets/MeshLOD.h"
#include "EngineAssets/MeshRenderer.h"
#include "EngineAssets/ScreenFade.h"
#include "EngineAssets/SceneEnvironment.h"
#include "EngineAssets/Skin.h"
#include "EngineScene/ComponentRegistry.h"

namespace quarn {

void RenderComponents::registerComponents() {
    ComponentRegistry::registerTypes<MeshRenderer, MeshLOD, MeshArray, Camera, DirectionalLight, PointLight, SpotLight,
                                     SceneEnvironment, Skin, GroomRenderer, Decal, ScreenFade>();
}

} // namespace quarn
