#include "Engine/PackSceneGame.h"

#include "Engine/Engine.h"
#include "Engine/GameUI/GameUI.h"
#include "Engine/GameModule/GameContext.h"
#include "Engine/GameModule/GameModule.h"
#include "Engine/GamePlayerError.h"
#include "Engine/GameUI/GameUILayer.h"
#include "Engine/ScenePlayback.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Packs/AssetPack.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineRendering/SceneRenderer/SceneRenderer.h"
#include "EngineScene/World/World.h"
#include "EngineUI/UIContext.h"
#include "EngineUI/UIDrawList.h"

namespace quarn {

PackSceneGame::PackSceneGame(std::shared_ptr<GameModule> module, std::shared_ptr<AssetDatabase> assets,
                             std::optional<std::string> scene)
    : module_(std::move(module)), assets_(std::move(assets)), scene_(std::move(scene)),
      ui_(UIContext::gameUI(UITheme::game())) {}

Material PackSceneGame::checkerMaterial() {
    Material m;
    m.shading = ShadingModel::blinnPhong;
    m.baseColor = {0.6f, 0.6f, 0.58f, 1};
    m.sampler = SamplerDescriptor(SamplerFilter::linear, SamplerMipFilter::linear, SamplerAddressMode::repeat);
    m.checker = true;
    m.specular = 0.1f;
    m.shininess = 48;
    m.roughness = 0.5f;
    return m;
}

void PackSceneGame::setup(Engine& engine) {
    std::shared_ptr<const AssetPack> pack = assets_ ? assets_->pack() : nullptr;
    if (!pack) throw GamePlayerError::noPack({});
    const AssetPackManifest& manifest = pack->manifest();

    auto context = std::make_shared<GameContext>(engine.input());
    for (const auto& scene : manifest.scenes) context->scenes.push_back(scene.path);
    ProjectRuntimeSettings runtime = manifest.runtime.value_or(ProjectRuntimeSettings());
    std::shared_ptr<AssetDatabase> database = assets_;
    playback_ = std::make_shared<ScenePlayback>(
        module_, context, std::make_shared<World>(), runtime, [database] { return database; },
        [pack](const std::string& path) {
            PackBytes bytes = pack->scene(path);
            return std::vector<uint8_t>(bytes.begin(), bytes.end());
        });

    playback_->audio = engine.audio();
    if (engine.audio()) context->soundOff = engine.audio()->silentBecause();
    // The scene's game UI layer lives in the game's UI tree, so it gets the
    // context's input routing and is drawn with it.
    playback_->uiRoot = ui_->root();
    std::optional<std::string> start = scene_ ? scene_ : manifest.startScene();
    if (!start) throw GamePlayerError::nothingToRun(pack->name() + " has no scenes");
    // Made before the scene loads, so a device that can't build the
    // renderer fails setup without a half-started scene.
    renderer_ = std::make_shared<SceneRenderer>(engine);
    // Scenes may name it before anything of theirs has loaded.
    renderer_->registerMaterial(checkerMaterial(), "checker");
    // Scenes name pack meshes, materials and textures by asset reference.
    renderer_->setAssets(assets_);
    // Game widgets draw pack images as the renderer holds them; each scene's
    // layer gets the provider.
    playback_->uiImages = GameUILayer::imageLoader(renderer_, assets_);
    playback_->load(*start);
    engine.setWorld(playback_->world());
}

void PackSceneGame::requireSetup(const char* what) const {
    if (!playback_) engineFatal(std::string("PackSceneGame.") + what + " before a successful setup");
}

void PackSceneGame::update(Engine& engine, float dt) {
    requireSetup("update");
    playback_->applyPendingScene();
    updateUI(*ui_, engine, dt);
    // The layer lives in the UI tree: this notes the screen size for game code.
    if (GameUILayer* layer = gameUI(*playback_->world())) layer->paint(engine.ui());
}

void PackSceneGame::prepareFrame(Engine& engine) {
    requireSetup("prepareFrame");
    renderer_->prepare(*playback_->world(), engine);
    prepared_ = true;
}

void PackSceneGame::renderOffscreen(Engine& engine, Frame& frame) {
    requireSetup("renderOffscreen");
    // A host that drives the game without `prepareFrame` still gets a whole frame.
    if (prepared_)
        renderer_->renderShadows(frame);
    else
        renderer_->renderOffscreen(*playback_->world(), engine, frame);
    prepared_ = false;
    ui_->draw(engine.ui());
}

void PackSceneGame::render(Engine&, RenderPass& pass) {
    requireSetup("render");
    renderer_->draw(pass);
}

} // namespace quarn
