#pragma once
#include "Engine/GameModule/GameContext.h"
#include "Engine/VisualScript/VisualScriptEngineNodes.h"
#include "EngineAssetsTests/VisualScript/VisualScriptRuntimeSupport.h"
#include "EngineCore/Input/Input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A world whose script runtime was set up through the engine's overload,
// with the runtime tests' marking nodes and graph builder.

namespace quarn::enginescripttest {

using scripttest::marks;
using scripttest::ScriptGraph;

/// A graph whose handler of `type` (with its config) leaves `tag`, followed
/// by "=" and the handler's output `shown` when one is named.
inline VisualScriptGraph handlerGraph(const std::string& type, std::map<std::string, JSONValue, std::less<>> config,
                                      const std::string& tag, std::optional<std::string> shown = std::nullopt) {
    ScriptGraph g;
    g.add("on", type, std::move(config)).add("mark", "t.mark", {{"tag", JSONValue(tag)}}).chain({"on", "mark"});
    if (shown) g.link("on." + *shown, "mark.text");
    return g.graph;
}

/// On start: runs the action `type` with the literal inputs, then marks "done".
inline VisualScriptGraph startGraph(const std::string& type, std::map<std::string, JSONValue, std::less<>> inputs = {}) {
    ScriptGraph g;
    g.add("start", "event.start").add("act", type, {}, std::move(inputs));
    g.add("done", "t.mark", {{"tag", JSONValue("done")}}).chain({"start", "act", "done"});
    return g.graph;
}

class EngineScriptWorld : public ::testing::Test {
protected:
    void SetUp() override {
        VisualScriptNodes::resetForTesting();
        scripttest::registerRuntimeTestNodes();
        marks.clear();
        VisualScriptEngineSupport::sourceCounters() = {};
        context = std::make_shared<GameContext>(input, [this](const std::string& line) { logged.push_back(line); });
        runtime = addVisualScripts(world, context, {}, {}, {});
        world.time.delta = 0.1f;
    }
    void TearDown() override {
        runtime->detach();
        VisualScriptNodes::resetForTesting();
        marks.clear();
    }

    /// An entity running the live graph under the key.
    Entity scripted(const std::string& key, const VisualScriptGraph& graph, std::optional<Entity> parent = {}) {
        if (!runtime->graphs().contains(key)) runtime->setGraph(key, graph);
        const Entity entity = world.spawn(VisualScript{key, true, {}});
        if (parent) world.setParent(entity, *parent);
        return entity;
    }
    bool reported(const std::string& message) const {
        return std::any_of(runtime->errors.begin(), runtime->errors.end(),
                           [&](const std::string& line) { return line.ends_with(" " + message); });
    }

    Input input;
    World world;
    std::shared_ptr<GameContext> context;
    std::shared_ptr<VisualScriptRuntime> runtime;
    std::vector<std::string> logged;
};

} // namespace quarn::enginescripttest
