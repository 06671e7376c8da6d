// The ENGINE_* values engine creation reads: each reader takes any text and
// either answers a value or refuses it with its message, never more.
#include "Engine/EngineEnvironment.h"
#include "Engine/EngineMCPMode.h"
#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineGraphics/GraphicsError.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The sample-count info lines would flood the fuzzer's output.
    static const bool quiet = (EngineLog::setHandler([](EngineLog::Level, const std::string&) {}), true);
    (void)quiet;
    // setenv stops at the first NUL, as the environment does.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    (void)EngineMCPMode::parse(text);
    const char* names[] = {"ENGINE_MCP", "ENGINE_BACKEND", "ENGINE_QUALITY", "ENGINE_RESOLUTION", "ENGINE_UPSCALER",
                           "ENGINE_SCREENSHOT", "ENGINE_SCREENSHOT_FRAME", "ENGINE_SCREENSHOT_SOURCE"};
    for (const char* name : names) ::setenv(name, text.c_str(), 1);
    (void)EngineMCPMode::fromEnvironment();
    (void)EngineEnvironment::backend(std::nullopt);
    (void)EngineEnvironment::quality();
    try {
        RenderResolution r = EngineEnvironment::renderResolution(RenderResolution::native());
        int64_t samples = EngineEnvironment::effectiveSampleCount(8, true, RenderQuality::ultra, Upscaler::bilinear(), r);
        if (samples < 1 || samples > 8) std::abort();
    } catch (const GraphicsError&) {
    }
    try {
        (void)EngineEnvironment::upscaler(Upscaler::bilinear());
    } catch (const GraphicsError&) {
    }
    (void)EngineEnvironment::automatedScreenshot();
    (void)EngineEnvironment::captureWindow();
    return 0;
}
