/*
 * Builds the starter graphs for new visual scripts, one for each template kind, entirely from
 * literals in code. visualScriptTemplateGraph picks a builder by kind, and each call returns a
 * fresh graph by value, so nothing is shared between callers. A builder fills nodes first and then
 * wires them with links, pairs of "nodeId.pin" strings running from an output to an input. Those
 * strings are plain text to the compiler, so renaming a node id means changing every link that
 * mentions it.
 */
#include "EngineAssets/VisualScript/VisualScriptTemplates.h"

#include <utility>

namespace quarn {

namespace {

// Indexed by the enum's numeric value, so the order here must follow the order of the
// VisualScriptTemplate enumerators.
constexpr std::array<std::string_view, 5> visualScriptTemplateNames{"empty", "spinner", "mover", "pickup", "timer"};

using TemplateValues = std::map<std::string, JSONValue, std::less<>>;

// config holds settings of the node itself, such as which variable a var.get reads. inputs holds
// literal values keyed by pin name, for pins that no link feeds. Both are taken by value and moved
// into the node.
VisualScriptNode templateNode(const char* id, const char* type, float x, float y, TemplateValues config = {},
                              TemplateValues inputs = {}) {
    VisualScriptNode node;
    node.id = id;
    node.type = type;
    node.x = x;
    node.y = y;
    node.config = std::move(config);
    node.inputs = std::move(inputs);
    return node;
}

VisualScriptVariable templateVariable(const char* name, VisualScriptType type, JSONValue value, const char* tooltip) {
    return VisualScriptVariable{name, type, std::move(value), true, std::string(tooltip)};
}

VisualScriptGraph spinnerGraph() {
    VisualScriptGraph graph;
    // The name must match the "variable" config of the var.get node below. That node's id is also
    // "speed", but only links use the id.
    graph.variables = {templateVariable("speed", VisualScriptType::float_, JSONValue(90), "Degrees per second")};
    graph.nodes = {
        templateNode("update", "event.update", 0, 0),
        templateNode("speed", "var.get", 0, 140, {{"variable", "speed"}}),
        templateNode("mul", "math.multiply", 220, 100),
        templateNode("rotate", "transform.rotate", 440, 0, {}, {{"axis", JSONArray{0, 1, 0}}}),
    };
    // update.out to rotate.in carries control, the other links carry data. With speed 90 and a dt
    // of 0.02, mul yields 1.8 degrees for that update.
    graph.links = {{"update.out", "rotate.in"}, {"update.dt", "mul.a"}, {"speed.value", "mul.b"},
                   {"mul.result", "rotate.degrees"}};
    return graph;
}

// Turns the two-axis input into a frame-rate independent offset: input y is negated into z, then
// the direction is scaled by speed and by dt. Input (0, 1) gives z = -1, then -4 at speed 4, then
// -0.08 for a dt of 0.02.
VisualScriptGraph moverGraph() {
    VisualScriptGraph graph;
    graph.variables = {templateVariable("speed", VisualScriptType::float_, JSONValue(4), "Meters per second")};
    graph.nodes = {
        templateNode("update", "event.update", 0, 0),
        templateNode("input", "input.wasd", 0, 140),
        templateNode("split", "vec2.break", 200, 140),
        templateNode("neg", "math.negate", 380, 200),
        templateNode("dir", "vec3.make", 540, 140),
        templateNode("speed", "var.get", 540, 300, {{"variable", "speed"}}),
        templateNode("mul", "math.multiply", 720, 160),
        templateNode("dt", "math.multiply", 880, 160),
        templateNode("move", "transform.translate", 1060, 0),
    };
    // The direction's y stays unwired: the ground plane.
    graph.links = {{"update.out", "move.in"}, {"input.vector", "split.vector"}, {"split.x", "dir.x"},
                   {"split.y", "neg.value"},  {"neg.result", "dir.z"},          {"dir.vector", "mul.a"},
                   {"speed.value", "mul.b"},  {"mul.result", "dt.a"},           {"update.dt", "dt.b"},
                   {"dt.result", "move.offset"}};
    return graph;
}

// The length test only decides whether play runs. Both branch arms meet again at send.in, so the
// event goes out and destroy follows on either path. Destroy comes last in the chain, after the
// send that passes on enter.other.
VisualScriptGraph pickupGraph() {
    VisualScriptGraph graph;
    graph.variables = {templateVariable("sound", VisualScriptType::asset, JSONValue(""),
                                        "Played on pickup (an audio file or .sfx)")};
    graph.nodes = {
        templateNode("enter", "event.triggerEnter", 0, 0),
        templateNode("sound", "var.get", 0, 160, {{"variable", "sound"}}),
        templateNode("hasSound", "string.length", 200, 160),
        templateNode("check", "compare.greater", 380, 160),
        templateNode("branch", "flow.branch", 560, 0),
        templateNode("play", "audio.play", 760, -80),
        templateNode("send", "event.send", 980, 0, {{"name", "pickup"}}),
        templateNode("destroy", "world.destroy", 1200, 0),
    };
    // The check's b stays unwired: the length is compared with its default.
    graph.links = {{"enter.out", "branch.in"},       {"sound.value", "hasSound.text"}, {"hasSound.length", "check.a"},
                   {"check.result", "branch.condition"}, {"branch.true", "play.in"},  {"sound.value", "play.sound"},
                   {"play.out", "send.in"},          {"branch.false", "send.in"},      {"enter.other", "send.value"},
                   {"send.out", "destroy.in"}};
    return graph;
}

VisualScriptGraph timerGraph() {
    VisualScriptGraph graph;
    graph.nodes = {
        templateNode("timer", "event.timer", 0, 0, {{"interval", 1}}),
        templateNode("time", "time.elapsed", 0, 140),
        templateNode("fmt", "string.format", 200, 120, {}, {{"format", "Tick at {a} s"}}),
        templateNode("log", "debug.log", 420, 0),
    };
    graph.links = {{"timer.out", "log.in"}, {"time.time", "fmt.a"}, {"fmt.text", "log.message"}};
    return graph;
}

} // namespace

// The value must be one of the five listed kinds, as the index is not range checked. The returned
// view points at a string literal and stays valid for the whole run.
std::string_view EnumText<VisualScriptTemplate>::name(VisualScriptTemplate value) {
    return visualScriptTemplateNames[std::size_t(value)];
}

VisualScriptGraph visualScriptTemplateGraph(VisualScriptTemplate kind) {
    switch (kind) {
    // Not a blank graph: it holds two unlinked event nodes as starting points.
    case VisualScriptTemplate::empty: {
        VisualScriptGraph graph;
        graph.nodes = {templateNode("start", "event.start", 0, 0), templateNode("update", "event.update", 0, 160)};
        return graph;
    }
    case VisualScriptTemplate::spinner: return spinnerGraph();
    case VisualScriptTemplate::mover: return moverGraph();
    case VisualScriptTemplate::pickup: return pickupGraph();
    case VisualScriptTemplate::timer: return timerGraph();
    }
    // Reached only when kind holds a value outside the cases above. The result then has no nodes,
    // unlike the empty template.
    return {};
}

} // namespace quarn
