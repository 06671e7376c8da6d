// A module with visual-script nodes of its own (a pure one and an action)
// and a script event, for scripts of a scene to call and to handle.
#include "Engine/GameModule/GameModule.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"

#include <string>

namespace {

void registerScriptNodes(quarn::GameModule& module) {
    using quarn::VisualScriptPin;
    using quarn::VisualScriptType;
    module.name = "ScriptNodes";
    module.scriptNode("fixture.double", std::nullopt, "Fixture", "Twice `x`.",
                      {VisualScriptPin{.name = "x", .type = VisualScriptType::float_}},
                      {VisualScriptPin{.name = "twice", .type = VisualScriptType::float_}}, true,
                      [](quarn::VisualScriptNodeContext& context) {
                          context.set("twice", quarn::VisualScriptValue(2 * context.doubleInput("x")));
                      });
    module.scriptNode("fixture.knock", "Knock", "Fixture", "Logs `count` knocks.",
                      {VisualScriptPin{.name = "count", .type = VisualScriptType::int_}}, {}, false,
                      [](quarn::VisualScriptNodeContext& context) {
                          context.log("knock x" + std::to_string(context.intInput("count")));
                      });
    module.scriptEvent("doorOpened");
}

} // namespace

QUARN_GAME_MODULE(registerScriptNodes)
