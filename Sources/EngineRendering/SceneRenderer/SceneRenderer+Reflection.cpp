#include "EngineRendering/SceneRenderer/SceneRenderer.h"

#include "EngineCore/Text/LogText.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

std::unique_ptr<RenderTarget> SceneRenderer::makeReflectionTarget(PixelSize size) {
    assertMainThread("SceneRenderer.makeReflectionTarget");
    try {
        return std::make_unique<RenderTarget>(device_, size.width, size.height, false, "reflection");
    } catch (const std::exception& error) {
        if (!reflections_.reportedFailure) {
            reflections_.reportedFailure = true;
            print(std::string("SceneRenderer: reflection target unavailable: ") + loggable(error.what()));
        }
        return nullptr;
    }
}

RenderTarget* SceneRenderer::viewReflectionTarget(PixelSize size) {
    assertMainThread("SceneRenderer.viewReflectionTarget");
    const size_t index = size_t(reflections_.nextView++);
    RenderTarget* target = nullptr;
    if (index < reflections_.views.size()) {
        target = reflections_.views[index].get();
    } else {
        auto made = makeReflectionTarget(size);
        if (!made) return nullptr;
        reflections_.views.push_back(std::move(made));
        target = reflections_.views.back().get();
    }
    try {
        target->resize(size.width, size.height);
    } catch (const std::exception&) {
        return nullptr;
    }
    return target;
}

} // namespace quarn
