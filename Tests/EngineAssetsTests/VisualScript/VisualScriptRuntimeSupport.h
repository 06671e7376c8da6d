#pragma once
#include "EngineAssets/VisualScript/VisualScriptComponent.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineAssets/VisualScript/VisualScriptRuntime.h"
#include "EngineScene/World/World.h"
#include "EngineAssetsTests/VisualScript/VisualScriptTestNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A world with a script runtime, a few node types that leave marks, and a
// small builder of graphs, for the runtime's tests.

namespace quarn::scripttest {

/// What the marking nodes saw, in run order.
inline std::vector<std::string> marks;

// The same function as the compiler tests', so files using both share one name.
using testnodes::pin;

inline VisualScriptDefinitionRef node(std::string id, VisualScriptNodeKind kind, std::vector<VisualScriptPin> inputs,
                                      std::vector<VisualScriptPin> outputs, VisualScriptNodeDefinition::RunFunction run) {
    return std::make_shared<VisualScriptNodeDefinition>(VisualScriptNodeDefinition::Texts{id, id, "Test", ""}, kind,
                                                        std::vector<VisualScriptConfigKey>{}, std::nullopt,
                                                        std::move(inputs), std::move(outputs), std::move(run));
}

/// The text of a node's "tag" config, else its id.
inline std::string tagOf(VisualScriptNodeContext& c) { return c.configString("tag").value_or(c.nodeID()); }

inline void registerRuntimeTestNodes() {
    using K = VisualScriptNodeKind;
    using T = VisualScriptType;
    VisualScriptNodes::registerNodes({
        // Leaves its tag and, when wired, the text of its input.
        node("t.mark", K::action, {pin("text", T::any)}, {}, [](VisualScriptNodeContext& c) {
            std::string mark = tagOf(c);
            if (c.isConnected("text")) mark += "=" + c.input("text").asString();
            marks.push_back(mark);
            return VisualScriptFlow::next();
        }),
        // Adds 1 to the int variable "count".
        node("t.count", K::action, {}, {}, [](VisualScriptNodeContext& c) {
            c.setVariable("count", c.variable("count").value_or(VisualScriptValue(0)).asInt() + 1);
            return VisualScriptFlow::next();
        }),
        node("t.set", K::action, {pin("value", T::any)}, {}, [](VisualScriptNodeContext& c) {
            c.setVariable(c.configString("name").value_or(""), c.input("value"));
            return VisualScriptFlow::next();
        }),
        node("t.fail", K::action, {}, {}, [](VisualScriptNodeContext&) -> VisualScriptFlow {
            throw VisualScriptError("broken");
        }),
        node("t.throw", K::action, {}, {}, [](VisualScriptNodeContext&) -> VisualScriptFlow {
            throw std::runtime_error("odd");
        }),
        // Runs "body" nested, then goes on.
        node("t.nest", K::action, {}, {VisualScriptPin::exec("out"), VisualScriptPin::exec("body")},
             [](VisualScriptNodeContext& c) {
                 c.fire("body");
                 return VisualScriptFlow::next();
             }),
        node("t.wait", K::action, {pin("seconds", T::float_)}, {}, [](VisualScriptNodeContext& c) {
            c.state()["waiting"] = true;
            c.wait(c.doubleInput("seconds"), "out", "waiting");
            return VisualScriptFlow::stopped();
        }),
        node("t.despawn", K::action, {}, {}, [](VisualScriptNodeContext& c) {
            c.world().despawn(c.entity());
            return VisualScriptFlow::next();
        }),
        node("t.who", K::action, {pin("who", T::entity)}, {}, [](VisualScriptNodeContext& c) {
            marks.push_back(tagOf(c) + "=" + std::to_string(c.entityInput("who").index));
            return VisualScriptFlow::next();
        }),
        // Its config "value" as an untyped value.
        node("t.value", K::pure, {}, {pin("value", T::any)}, [](VisualScriptNodeContext& c) {
            const JSONValue* value = c.config("value");
            c.set("value", value ? VisualScriptValue::fromJSON(*value) : VisualScriptValue());
            return VisualScriptFlow::next();
        }),
        // value = a + 1; counts its runs in the mark list.
        node("t.plus", K::pure, {pin("a", T::float_)}, {pin("value", T::float_)}, [](VisualScriptNodeContext& c) {
            marks.push_back("plus");
            c.set("value", VisualScriptValue(c.doubleInput("a") + 1));
            return VisualScriptFlow::next();
        }),
    });
}

/// A graph written node by node.
struct ScriptGraph {
    VisualScriptGraph graph;

    ScriptGraph& add(std::string id, std::string type, std::map<std::string, JSONValue, std::less<>> config = {},
                      std::map<std::string, JSONValue, std::less<>> inputs = {}) {
        VisualScriptNode n;
        n.id = std::move(id);
        n.type = std::move(type);
        n.config = std::move(config);
        n.inputs = std::move(inputs);
        graph.nodes.push_back(std::move(n));
        return *this;
    }
    ScriptGraph& link(std::string from, std::string to) {
        graph.links.push_back({std::move(from), std::move(to)});
        return *this;
    }
    /// Links each node's "out" to the next one's "in".
    ScriptGraph& chain(std::initializer_list<std::string> ids) {
        const std::vector<std::string> list(ids);
        for (std::size_t i = 0; i + 1 < list.size(); ++i) link(list[i] + ".out", list[i + 1] + ".in");
        return *this;
    }
    ScriptGraph& variable(std::string name, VisualScriptType type, std::optional<JSONValue> value = std::nullopt) {
        graph.variables.push_back({.name = std::move(name), .type = type, .defaultValue = std::move(value)});
        return *this;
    }
};

/// A world with a script runtime whose log lines are kept.
class ScriptWorld : public ::testing::Test {
protected:
    void SetUp() override {
        VisualScriptNodes::resetForTesting();
        registerRuntimeTestNodes();
        marks.clear();
        host->log = [this](const std::string& line) { logged.push_back(line); };
        runtime = addVisualScripts(world, host);
        world.time.delta = 0.1f;
    }
    void TearDown() override {
        VisualScriptNodes::resetForTesting();
        marks.clear();
    }

    /// An entity running the live graph under the key.
    Entity scripted(const std::string& key, const VisualScriptGraph& graph) {
        if (!runtime->graphs().contains(key)) runtime->setGraph(key, graph);
        return world.spawn(VisualScript{key, true, {}});
    }
    VisualScriptInstance& instance(Entity entity) { return *runtime->instances.at(entity); }

    World world;
    std::shared_ptr<VisualScriptHost> host = std::make_shared<VisualScriptHost>();
    std::shared_ptr<VisualScriptRuntime> runtime;
    std::vector<std::string> logged;
};

} // namespace quarn::scripttest
