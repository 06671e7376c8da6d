/*
 * Walks an animation graph and collects a sentence for each problem found, without changing the
 * graph or stopping early. The entry function owns a Checker whose message list both it and the
 * recursive level check append to, so the order of the calls is the order of the report. State
 * machines are checked from the top level down, each nested level receiving its path and the state
 * lists around it. IK nodes and hitbox tracks report their own problems, and only what depends on
 * the whole graph, such as repeated names, is added here.
 */
#include "EngineAssets/AnimationGraph/AnimationGraphCheck.h"

#include <map>
#include <set>

namespace quarn {

namespace {

std::string typeName(AnimationGraphParameterType type) {
    return std::string(EnumText<AnimationGraphParameterType>::name(type));
}

std::string joined(const AnimationGraphPath& path) {
    std::string text;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) text += '/';
        text += path[i];
    }
    return text;
}

// The path extended by a state's name (which may be empty).
std::string joined(const AnimationGraphPath& path, std::string_view last) {
    std::string text = joined(path);
    // An empty path adds no slash: "Run" alone stays "Run", while {"Move"} and "Run" give
    // "Move/Run".
    if (!path.empty()) text += '/';
    text += last;
    return text;
}

bool hasState(const std::vector<AnimationGraphState>& states, std::string_view name) {
    for (const AnimationGraphState& s : states)
        if (s.name == name) return true;
    return false;
}

// Holds the graph by reference, so it must not outlive it. The graph is needed at every depth
// because parameters are looked up in it, not in the level being checked.
struct Checker {
    const AnimationGraph& graph;
    std::vector<std::string> out;

    // Adds at most one message: a missing parameter has no type to compare. The subject is the
    // start of the sentence, already naming the state or transition.
    void checkParameter(const std::string& name, AnimationGraphParameterType expected, const std::string& subject) {
        const AnimationGraphParameter* parameter = graph.parameter(name);
        if (!parameter) {
            out.push_back(subject + " uses parameter '" + name + "', which doesn't exist");
        } else if (parameter->type != expected) {
            out.push_back(subject + " needs a " + typeName(expected) + " parameter, but '" + name + "' is a " +
                          typeName(parameter->type));
        }
    }

    // Checks one level and calls itself for each state that holds a machine. `outer` lists the
    // state lists of the enclosing levels, nearest first, and is empty at the top.
    void checkLevel(const std::vector<AnimationGraphState>& states,
                    const std::vector<AnimationGraphTransition>& transitions,
                    const std::optional<std::string>& initial, const AnimationGraphPath& path,
                    const std::vector<const std::vector<AnimationGraphState>*>& outer) {
        const std::string where = path.empty() ? std::string() : " in '" + joined(path) + "'";
        // The views point into the graph's own names, which stay put during the check. Each repeat
        // after the first is reported, so three states named "Run" give two messages.
        std::set<std::string_view> seen;
        for (const AnimationGraphState& s : states) {
            if (s.name.empty()) out.push_back("a state" + where + " has no name");
            // A slash separates levels in paths, so a top-level state "Move/Run" would read the
            // same as "Run" inside "Move".
            if (s.name.find('/') != std::string::npos)
                out.push_back("state '" + s.name + "'" + where + " has a '/' in its name");
            if (!seen.insert(s.name).second) out.push_back("two states" + where + " are named '" + s.name + "'");
        }
        for (const AnimationGraphState& s : states) {
            const std::string label = "state '" + joined(path, s.name) + "'";
            // A state is judged by the first of machine, blend and clip that it has; a blend or
            // clip beside a machine isn't looked at.
            if (s.machine) {
                if (s.machine->states.empty()) out.push_back(label + "'s sub-state machine has no states");
                AnimationGraphPath inner = path;
                inner.push_back(s.name);
                std::vector<const std::vector<AnimationGraphState>*> enclosing;
                enclosing.reserve(outer.size() + 1);
                // This level goes in front of its own enclosing levels, so the nested check sees
                // every list that a transition may leave to.
                enclosing.push_back(&states);
                enclosing.insert(enclosing.end(), outer.begin(), outer.end());
                checkLevel(s.machine->states, s.machine->transitions, s.machine->initialState, inner, enclosing);
            } else if (s.blend) {
                const AnimationGraphBlend& blend = *s.blend;
                checkParameter(blend.parameter, AnimationGraphParameterType::floatValue, label + "'s blend space");
                if (blend.parameterY) {
                    checkParameter(*blend.parameterY, AnimationGraphParameterType::floatValue,
                                   label + "'s blend space (y)");
                    // Compared only when there is a second axis. A missing y counts as 0, so clips
                    // at (1, none) and (1, 0) share a point. The flag ends both loops at the first
                    // pair, giving one message per blend space.
                    bool repeated = false;
                    for (std::size_t i = 1; i < blend.clips.size() && !repeated; ++i) {
                        const float x = blend.clips[i].position, y = blend.clips[i].y.value_or(0);
                        for (std::size_t j = 0; j < i && !repeated; ++j)
                            repeated = blend.clips[j].position == x && blend.clips[j].y.value_or(0) == y;
                    }
                    if (repeated) out.push_back(label + "'s blend space has two clips at the same point");
                }
                if (blend.clips.empty()) {
                    out.push_back(label + "'s blend space has no clips");
                } else {
                    for (const AnimationGraphBlendClip& point : blend.clips) {
                        if (!point.clip.empty()) continue;
                        out.push_back(label + "'s blend space has an entry without a clip");
                        // One message covers all entries without a clip.
                        break;
                    }
                }
            } else if (!s.clip || s.clip->empty()) {
                out.push_back(label + " has no clip");
            }
            // Applies to all three kinds of state, machines included.
            if (s.speedParameter)
                checkParameter(*s.speedParameter, AnimationGraphParameterType::floatValue, label + "'s speed");
        }
        if (initial && !hasState(states, *initial))
            out.push_back("the initial state '" + *initial + "'" + where + " doesn't exist");
        for (std::size_t i = 0; i < transitions.size(); ++i) {
            const AnimationGraphTransition& t = transitions[i];
            const std::string label = "transition " + std::to_string(i + 1) + where + " (" +
                                      (t.from ? *t.from : std::string("any state")) + " \u2192 " + t.to + ")";
            // The source must be a state of this same level, unlike the target, which may also
            // belong to an enclosing one.
            if (t.from && !hasState(states, *t.from)) out.push_back(label + " starts from a state that doesn't exist");
            bool reachable = hasState(states, t.to);
            // For a transition inside "Move/Fast", the states of "Fast" are tried first, then
            // those of "Move", then the top level. States nested deeper or in a sibling machine
            // don't count.
            for (std::size_t k = 0; k < outer.size() && !reachable; ++k) reachable = hasState(*outer[k], t.to);
            if (!reachable) out.push_back(label + " goes to a state that doesn't exist");
            if (t.conditions.empty() && !t.exitTime)
                out.push_back(label + " has no conditions and no exit time, so it never fires");
            for (const AnimationGraphCondition& c : t.conditions)
                checkParameter(c.parameter, parameterType(c.test),
                               label + "'s " + std::string(EnumText<AnimationGraphTest>::name(c.test)) + " condition");
        }
    }
};

} // namespace

std::vector<std::string> AnimationGraphCheck::problems(const AnimationGraph& graph,
                                                       const std::function<bool(const std::string&)>& clipExists) {
    Checker checker{graph, {}};
    // An alias of the checker's list, so messages added here and by checkLevel end up in one
    // sequence.
    std::vector<std::string>& out = checker.out;
    if (graph.states.empty()) out.push_back("the graph has no states");
    {
        std::set<std::string_view> seen;
        for (const AnimationGraphParameter& p : graph.parameters)
            if (!seen.insert(p.name).second) out.push_back("two parameters are named '" + p.name + "'");
    }
    checker.checkLevel(graph.states, graph.transitions, graph.initialState, {}, {});
    for (const AnimationGraphLayer& layer : graph.layers)
        if (layer.clip.empty()) out.push_back("layer '" + layer.name + "' has no clip");
    // Built once for all IK nodes. If a parameter name is repeated, the last one's type is kept.
    std::map<std::string, AnimationGraphParameterType, std::less<>> types;
    for (const AnimationGraphParameter& p : graph.parameters) types[p.name] = p.type;
    {
        std::set<std::string_view> seen;
        for (const AnimationIKNode& node : graph.ik) {
            if (!seen.insert(node.name).second) out.push_back("two IK nodes are named '" + node.name + "'");
            // No bone set is passed, because a graph alone doesn't say which skeleton it will
            // drive; bone names therefore go unchecked here.
            for (std::string& problem : node.problems(std::nullopt, types)) out.push_back(std::move(problem));
        }
    }
    // Hitboxes name states by flat name, so a graph with machines is flattened first. Without
    // hitboxes that work is skipped.
    if (!graph.hitboxes.empty()) {
        std::set<std::string, std::less<>> flatNames;
        if (graph.hasMachines()) {
            for (const AnimationGraphState& s : graph.flattened().states) flatNames.insert(s.name);
        } else {
            for (const AnimationGraphState& s : graph.states) flatNames.insert(s.name);
        }
        std::set<std::string_view> seen;
        for (const HitboxTrack& track : graph.hitboxes) {
            if (!seen.insert(track.name).second) out.push_back("two hitboxes are named '" + track.name + "'");
            for (std::string& problem : track.problems()) out.push_back(std::move(problem));
            // A track with no state, or an empty one, is accepted as it is.
            if (track.state && !track.state->empty() && !flatNames.contains(*track.state))
                out.push_back("hitbox '" + track.name + "' names state '" + *track.state + "', which doesn't exist");
        }
    }
    // An empty function means the caller can't tell which clips exist, and the step is left out.
    if (clipExists)
        for (const std::string& key : graph.clipKeys())
            if (!clipExists(key)) out.push_back("clip '" + key + "' doesn't exist");
    return out;
}

} // namespace quarn
