/*
 * Checks the component.* nodes, which let a script ask for, add, remove, read and write components
 * of an entity. The first test asks node definitions for the type of the value pin and for
 * configuration problems without running them, and the second looks at which fields count as
 * leaves. The others build graphs, put components on the entity between prepare and
 * runtime->update, and compare script variables, the world and the error log afterwards. The local
 * ScriptProbe component has to be registered in SetUp before a config can name it.
 */
#include "EngineAssetsTests/VisualScript/VisualScriptWorldSupport.h"
#include "EngineAssets/VisualScript/VisualScriptProgram.h"

#include <gtest/gtest.h>

namespace quarn {

namespace {

// The nested structure of the probe. Its encoded keys become the ends of the paths "range.low" and
// "range.high", so renaming a key here changes what the leaf test expects.
struct ProbeRange {
    float low = 2;
    float high = 3;
    bool operator==(const ProbeRange&) const = default;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(low, "low");
        c.encode(high, "high");
    }
    // Starts from the defaults and replaces what is present: {"low": 5} gives low 5 and keeps high
    // at 3.
    static ProbeRange decode(Decoder& decoder) {
        auto c = decoder.container();
        ProbeRange r;
        r.low = c.decodeIfPresent<float>("low").value_or(r.low);
        r.high = c.decodeIfPresent<float>("high").value_or(r.high);
        return r;
    }
};

// Every kind of field the component nodes treat apart: hidden, nested,
// listed and read-only.
struct ScriptProbe {
    static constexpr std::string_view componentName = "ScriptProbe";
    // Hints are matched by encoded name, so these strings must agree with the keys in encode. A
    // hidden field drops out of the leaf fields; a read-only one stays listed, but component.set
    // refuses to write it.
    static FieldHintTable fieldHints() {
        return {{"secret", FieldHints{.hidden = true}}, {"reading", FieldHints{.readOnly = true}}};
    }

    float secret = 1;
    ProbeRange range{};
    std::vector<float> samples{1, 2};
    float reading = 4;

    bool operator==(const ScriptProbe&) const = default;
    // The order of these calls is also the order in which the leaf test expects its paths, with
    // range ahead of reading.
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(secret, "secret");
        c.encode(range, "range");
        c.encode(samples, "samples");
        c.encode(reading, "reading");
    }
    static ScriptProbe decode(Decoder& decoder) {
        auto c = decoder.container();
        ScriptProbe p;
        p.secret = c.decodeIfPresent<float>("secret").value_or(p.secret);
        p.range = c.decodeIfPresent<ProbeRange>("range").value_or(p.range);
        p.samples = c.decodeIfPresent<std::vector<float>>("samples").value_or(p.samples);
        p.reading = c.decodeIfPresent<float>("reading").value_or(p.reading);
        return p;
    }
};

} // namespace

namespace scripttest {

namespace {

class ComponentNodes : public WorldScript {
protected:
    // Without this registration, the configs that name ScriptProbe would get the "isn't
    // registered" problem instead of the field behaviour they are there to test.
    void SetUp() override {
        WorldScript::SetUp();
        ComponentRegistry::registerTypes<ScriptProbe>();
    }
    // An empty field leaves the key out altogether: config("PointLight") gives {"component":
    // "PointLight"}. That is what a node sees when no field has been chosen.
    static std::string config(const std::string& component, const std::string& field = "") {
        return R"({"component": ")" + component + R"(")" + (field.empty() ? "" : R"(, "field": ")" + field + R"(")") + "}";
    }
    /// The value pin type and the check of one node instance.
    std::pair<VisualScriptType, std::vector<std::string>> instance(const std::string& type, const std::string& config) {
        // The built-in nodes have to be registered first, since the definition looked up below is
        // dereferenced without a test.
        VisualScriptNodes::ensureBuiltins();
        const VisualScriptGraph graph =
            VisualScriptGraph::fromFileData(R"({"nodes": [{"id": "n", "type": ")" + type + R"(", "config": )" + config + "}]}");
        const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(type);
        const VisualScriptSignatureContext context{graph.nodes[0], graph, nullptr};
        const VisualScriptSignature signature = definition->signature(graph.nodes[0], graph);
        // component.set takes value as an input and component.get gives it as an output, so both
        // sides are tried. Nodes without such a pin, such as component.has, are reported as exec,
        // which in these tables stands for "no value pin".
        const VisualScriptPin* value = signature.input("value") ? signature.input("value") : signature.output("value");
        return {value ? value->type : VisualScriptType::exec, definition->check(context)};
    }
};

} // namespace

TEST_F(ComponentNodes, ValuePinTypesAndChecksFollowTheConfig) {
    using T = VisualScriptType;
    using Problems = std::vector<std::string>;
    struct Case {
        std::string type, config;
        T pin;
        Problems problems;
    };
    // The pin takes the type of the chosen field, and any wherever that can't be settled. A
    // missing component is reported on its own, without a second message about the field, and the
    // number 5 counts as no component. "range" is a whole structure: it is accepted without a
    // problem but has no single type, hence any. Has, add and remove need no field and don't
    // complain about its absence.
    const std::vector<Case> cases = {
        {"component.get", config("PointLight", "intensity"), T::float_, {}},
        {"component.set", config("PointLight", "color"), T::color, {}},
        {"component.get", config("Transform", "position"), T::vec3, {}},
        {"component.get", config("PointLight", "glow"), T::any, {"PointLight has no field 'glow'"}},
        {"component.get", config("PointLight"), T::any, {"no field chosen (config.field)"}},
        {"component.has", config("PointLight"), T::exec, {}},
        {"component.get", "{}", T::any, {"no component chosen (config.component)"}},
        {"component.add", R"({"component": 5})", T::exec, {"no component chosen (config.component)"}},
        {"component.get", config("Nope", "x"), T::any, {"component 'Nope' isn't registered (is its game module loaded?)"}},
        {"component.remove", config("Nope"), T::exec, {"component 'Nope' isn't registered (is its game module loaded?)"}},
        {"component.get", config("ScriptProbe", "range"), T::any, {}},
    };
    for (const Case& c : cases) {
        const auto [pin, problems] = instance(c.type, c.config);
        EXPECT_EQ(pin, c.pin) << c.type << " " << c.config;
        EXPECT_EQ(problems, c.problems) << c.type << " " << c.config;
    }
}

TEST_F(ComponentNodes, LeafFieldsSkipHiddenFieldsAndListsAndFlattenStructures) {
    std::vector<std::string> paths;
    // Of the four members, secret is left out as hidden and samples as a list, range is split into
    // its two numbers, and reading stays although it is read-only.
    for (const FieldDescriptor& field : VisualScriptWorldNodes::leafFields(AnyComponent(ScriptProbe{})))
        paths.push_back(field.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"range.low", "range.high", "reading"}));
}

TEST_F(ComponentNodes, HasAddRemoveGetAndSetOnTransformAndALight) {
    // The run order is s, k0, add, k1, set, pos, k2, k3, rm, rm2, k4. The has and get nodes lie
    // outside the run links and answer when a t.set pulls them, so h0, h1 and h2 look at the light
    // before the add, after it and after the removals. rm2 removes a light that is already gone,
    // and k4 runs only if that doesn't end the chain.
    const std::string chain = R"({"variables": [{"name": "had", "type": "any"}, {"name": "has", "type": "any"},
        {"name": "value", "type": "any"}, {"name": "found", "type": "any"}, {"name": "gone", "type": "any"}],
      "nodes": [{"id": "s", "type": "event.start"},
        {"id": "h0", "type": "component.has", "config": {"component": "PointLight"}},
        {"id": "k0", "type": "t.set", "config": {"name": "had"}},
        {"id": "add", "type": "component.add", "config": {"component": "PointLight"}},
        {"id": "h1", "type": "component.has", "config": {"component": "PointLight"}},
        {"id": "k1", "type": "t.set", "config": {"name": "has"}},
        {"id": "set", "type": "component.set", "config": {"component": "PointLight", "field": "intensity"}, "inputs": {"value": 7.5}},
        {"id": "pos", "type": "component.set", "config": {"component": "Transform", "field": "position"}, "inputs": {"value": [1, 2, 3]}},
        {"id": "get", "type": "component.get", "config": {"component": "PointLight", "field": "intensity"}},
        {"id": "k2", "type": "t.set", "config": {"name": "value"}},
        {"id": "k3", "type": "t.set", "config": {"name": "found"}},
        {"id": "rm", "type": "component.remove", "config": {"component": "PointLight"}},
        {"id": "rm2", "type": "component.remove", "config": {"component": "PointLight"}},
        {"id": "h2", "type": "component.has", "config": {"component": "PointLight"}},
        {"id": "k4", "type": "t.set", "config": {"name": "gone"}}],
      "links": [{"from": "s.out", "to": "k0.in"}, {"from": "k0.out", "to": "add.in"}, {"from": "add.out", "to": "k1.in"},
        {"from": "k1.out", "to": "set.in"}, {"from": "set.out", "to": "pos.in"}, {"from": "pos.out", "to": "k2.in"},
        {"from": "k2.out", "to": "k3.in"}, {"from": "k3.out", "to": "rm.in"}, {"from": "rm.out", "to": "rm2.in"},
        {"from": "rm2.out", "to": "k4.in"},
        {"from": "h0.result", "to": "k0.value"}, {"from": "h1.result", "to": "k1.value"}, {"from": "get.value", "to": "k2.value"},
        {"from": "get.found", "to": "k3.value"}, {"from": "h2.result", "to": "k4.value"}]})";
    Entity self = prepare(chain);
    // The Transform has to be there before update runs the start event, because pos writes to its
    // position.
    world.add(Transform(), self);
    runtime->update();
    EXPECT_TRUE(logged.empty()) << lastError();
    EXPECT_TRUE(variable(self, "had") == VisualScriptValue(false));
    EXPECT_TRUE(variable(self, "has") == VisualScriptValue(true));
    EXPECT_TRUE(variable(self, "value") == VisualScriptValue(7.5)) << shown(variable(self, "value"));
    EXPECT_TRUE(variable(self, "found") == VisualScriptValue(true));
    // "gone" holds the answer of the last component.has, so false is what shows that the light was
    // removed.
    EXPECT_TRUE(variable(self, "gone") == VisualScriptValue(false));
    EXPECT_EQ(world.get<Transform>(self)->position, vec3(1, 2, 3));

    // An existing component keeps its values when added again.
    Entity lit = prepare(oneNode("component.add", "{}", {}, false, config("PointLight")));
    // The light has values of its own and is in place before the chain runs, so an add that put a
    // default light over it would show in the comparison.
    world.add(PointLight(vec3(1, 0, 0), 9, 4, true), lit);
    runtime->update();
    EXPECT_EQ(world.get<PointLight>(lit), PointLight(vec3(1, 0, 0), 9, 4, true));

    // Readers of what is not there answer none and false.
    for (const std::string& c : {config("PointLight", "intensity"), config("Transform", "glow"), config("Nope", "x")}) {
        Entity reader = start(oneNode("component.get", "{}", {"value", "found"}, true, c));
        EXPECT_TRUE(variable(reader, "value").isNone()) << c;
        EXPECT_TRUE(variable(reader, "found") == VisualScriptValue(false)) << c;
    }
}

TEST_F(ComponentNodes, FailuresQuoteTheComponentAndField) {
    // component, if given, is put on the entity before the run. entity is JSON text for a source
    // wired to the entity pin; left empty, the pin stays unwired and the node works on the
    // script's own entity.
    struct Case {
        std::string type, config, inputs;
        std::optional<AnyComponent> component;
        std::string message;
        std::string entity = "";
    };
    // In the first row the script's own entity does carry a light, so a node that fell back to it
    // for the bad entity "dead" would succeed and be noticed. A missing component and an unknown
    // field share one wording. For the number written to the whole of range, only the start of the
    // message is compared, up to the field's name.
    const std::vector<Case> cases = {
        {"component.set", config("PointLight", "intensity"), R"({"value": 1})", PointLight(), "entity: no entity",
         R"("dead")"},
        {"component.add", config("PointLight"), "{}", std::nullopt, "entity: no entity", "3"},
        {"component.set", config("PointLight", "intensity"), R"({"value": 1})", std::nullopt,
         "the entity has no PointLight.intensity"},
        {"component.set", config("PointLight", "glow"), R"({"value": 1})", PointLight(),
         "the entity has no PointLight.glow"},
        {"component.set", config("ScriptProbe", "reading"), R"({"value": 1})", ScriptProbe(),
         "ScriptProbe.reading: the field is read-only"},
        {"component.set", config("ScriptProbe", "range"), R"({"value": 1})", ScriptProbe(), "ScriptProbe.range: "},
        {"component.add", config("Nope"), "{}", std::nullopt, "can't make a default Nope"},
    };
    for (const Case& c : cases) {
        Entity self = prepare(c.entity.empty() ? oneNode(c.type, c.inputs, {}, false, c.config)
                                               : fed(c.type, c.inputs, {}, "entity", c.entity, false, c.config));
        if (c.component) world.add(*c.component, self);
        runtime->update();
        // The text is searched for rather than compared whole, and it includes "node n: ", so the
        // error has to name the failing node too.
        EXPECT_NE(lastError().find("node n: " + c.message), std::string::npos) << c.type << " " << c.config << ": "
                                                                              << lastError();
    }
    // Removing what is not there, or by a name nobody registered, goes on.
    const std::size_t errors = logged.size();
    start(oneNode("component.remove", "{}", {}, false, config("Nope")));
    start(fed("component.remove", "{}", {}, "entity", R"("x")", false, config("PointLight")));
    EXPECT_EQ(logged.size(), errors);
}

} // namespace scripttest

} // namespace quarn
