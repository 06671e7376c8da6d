/*
 * Treats a graph as a tree of nested state machines addressed by name paths, and reads, replaces,
 * flattens and edits parts of it. The level functions hand out copies: level() presents one
 * machine as a whole graph, and replacingLevel() puts an edited one back into a copy of the full
 * graph. flattened() runs a Flattener, which recurses through the machines and resolves
 * transitions down to plain leaf states. Renaming and removing work in place and also update the
 * entries that refer to the old name. State lookups go through firstNamed(), so among duplicate
 * names the earliest wins.
 */
#include "EngineAssets/AnimationGraph/AnimationGraph.h"

#include <utility>

namespace quarn {

namespace {

// The result points into the vector, so it holds only until that vector is resized or reordered.
// Null means no match.
const AnimationGraphState* firstNamed(const std::vector<AnimationGraphState>& states, std::string_view name) {
    for (const AnimationGraphState& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

AnimationGraphState* firstNamed(std::vector<AnimationGraphState>& states, std::string_view name) {
    for (AnimationGraphState& s : states)
        if (s.name == name) return &s;
    return nullptr;
}

// `prefix` is one buffer shared by the whole recursion: it holds the path of the current level on
// entry and must be the same again on return. If A holds machine B, and C is a machine next to A,
// the output is [A], [A, B], [C].
void collectMachinePaths(const std::vector<AnimationGraphState>& states, AnimationGraphPath& prefix,
                         std::vector<AnimationGraphPath>& out) {
    for (const AnimationGraphState& s : states) {
        if (!s.machine) continue;
        prefix.push_back(s.name);
        out.push_back(prefix);
        collectMachinePaths(s.machine->states, prefix, out);
        // Undoes the push above; without it the next sibling's path would start with this state's
        // name.
        prefix.pop_back();
    }
}

// The machine at a non-empty path, walking first matches; null when the path
// does not end at a machine state.
const AnimationGraphMachine* machineAt(const std::vector<AnimationGraphState>& top,
                                       std::span<const std::string> path) {
    const std::vector<AnimationGraphState>* level = &top;
    const AnimationGraphMachine* machine = nullptr;
    for (const std::string& element : path) {
        const AnimationGraphState* state = firstNamed(*level, element);
        // A missing name and a state without a machine both end the walk, even if a later state of
        // the same name does hold a machine.
        if (!state || !state->machine) return nullptr;
        machine = &*state->machine;
        level = &machine->states;
    }
    return machine;
}

// Reuses the const walk. Casting const away is valid because the machine found lies inside `top`,
// which was passed in as non-const.
AnimationGraphMachine* machineAt(std::vector<AnimationGraphState>& top, std::span<const std::string> path) {
    return const_cast<AnimationGraphMachine*>(machineAt(std::as_const(top), path));
}

// One level as seen from a transition: its states, and the text that turns their names into flat
// names. The prefix is empty at the top level and ends in the separator below it, such as "Move/".
struct Scope {
    std::string prefix;
    const std::vector<AnimationGraphState>* states;
};

// Compared with a depth that starts at 0, so depths 0 to 63 pass, which makes 64 machine levels. A
// 65th gives no leaf.
constexpr int maximumEntryDepth = 63;

// Finds the leaf where playback starts when `state` is entered, and returns its flat name.
// `flatName` must already name `state` itself. If "Move" holds "Walk" as its initial state, "Move"
// becomes "Move/Walk"; a state without a machine returns its name unchanged.
std::optional<std::string> entryLeaf(std::string flatName, const AnimationGraphState& state, int depth) {
    const AnimationGraphState* current = &state;
    // Iterative: each step goes one machine level down.
    while (current->machine) {
        if (depth > maximumEntryDepth) return std::nullopt;
        const AnimationGraphMachine& machine = *current->machine;
        const AnimationGraphState* child = nullptr;
        if (machine.initialState) child = firstNamed(machine.states, *machine.initialState);
        // An absent initial state, or one that names no state here, falls back to the first state.
        // Only a machine without states leaves `child` null.
        if (!child && !machine.states.empty()) child = &machine.states.front();
        if (!child) return std::nullopt;
        flatName += AnimationGraph::levelSeparator;
        flatName += child->name;
        current = child;
        ++depth;
    }
    return flatName;
}

// Adds the flat names of the leaves at or below `state`, in array order. A leaf adds just itself,
// and a machine without states adds nothing, so a transition leaving such a machine produces no
// flat transitions.
void appendLeaves(const std::string& flatName, const AnimationGraphState& state, std::vector<std::string>& out) {
    if (!state.machine) {
        out.push_back(flatName);
        return;
    }
    for (const AnimationGraphState& child : state.machine->states)
        appendLeaves(flatName + std::string(AnimationGraph::levelSeparator) + child.name, child, out);
}

// Collects the flat states and transitions while flatten() recurses. The two vectors are shared by
// all levels, and each level appends to them.
struct Flattener {
    std::vector<AnimationGraphState> states;
    std::vector<AnimationGraphTransition> transitions;
    std::vector<std::string> sources;

    // `scopes` runs from this level outwards to the top and is never empty; its front must
    // describe `levelStates`. This level's leaves and transitions are appended before those of its
    // nested machines, so outer transitions stand ahead of inner ones in the result.
    void flatten(const std::vector<AnimationGraphState>& levelStates,
                 const std::vector<AnimationGraphTransition>& levelTransitions, const std::vector<Scope>& scopes) {
        const std::string& prefix = scopes.front().prefix;
        std::vector<const AnimationGraphState*> machines;
        for (const AnimationGraphState& s : levelStates) {
            if (s.machine) {
                // Set aside until this level's transitions are written. A machine gets no flat
                // state of its own; only its leaves do.
                machines.push_back(&s);
                continue;
            }
            AnimationGraphState leaf = s;
            leaf.name = prefix + s.name;
            states.push_back(std::move(leaf));
        }
        for (const AnimationGraphTransition& t : levelTransitions) {
            std::optional<std::string> target;
            // The target name is looked up from the innermost level outwards, so a nested
            // transition can lead to a state of an enclosing level, and a nearer state hides an
            // outer one of the same name.
            for (const Scope& scope : scopes) {
                if (const AnimationGraphState* found = firstNamed(*scope.states, t.to)) {
                    target = entryLeaf(scope.prefix + t.to, *found, 0);
                    // The first scope that knows the name decides. If its state has no entry leaf,
                    // the transition is dropped rather than tried further out.
                    break;
                }
            }
            if (!target) continue;
            bool explicitSelf = false;
            bool anyAtTop = false;
            std::vector<std::string> levelSources;
            if (t.from) {
                // The source, unlike the target, must be a state of this very level.
                const AnimationGraphState* source = firstNamed(levelStates, *t.from);
                if (!source) continue;
                appendLeaves(prefix + *t.from, *source, levelSources);
                // A leaf that names itself as both source and target asks for the self-transition
                // outright, so the filter below must let it through. "Move" to "Move" on a machine
                // does not count, because it expands to several leaf pairs.
                explicitSelf = !source->machine && *t.from == t.to;
            } else if (prefix.empty()) {
                // Below the top level the prefix is never empty, so this case is the top level
                // alone. There "any state" covers the whole flat graph and can stay a single
                // transition without a source.
                anyAtTop = true;
            } else {
                // Inside a machine, "any state" means the leaves of that machine only, so it has
                // to be spelled out as one transition per leaf.
                for (const AnimationGraphState& s : levelStates) appendLeaves(prefix + s.name, s, levelSources);
            }
            if (anyAtTop) {
                AnimationGraphTransition flat = t;
                flat.to = *target;
                transitions.push_back(std::move(flat));
                continue;
            }
            for (std::string& source : levelSources) {
                // Drops self-transitions that arise only from the expansion. With leaves
                // "Move/Walk" and "Move/Run", any state to "Run" inside "Move" gives "Move/Walk"
                // to "Move/Run", and "Move/Run" to itself only if canTransitionToSelf is set.
                if (source == *target && !explicitSelf && !t.canTransitionToSelf) continue;
                AnimationGraphTransition flat = t;
                flat.from = std::move(source);
                // Copied rather than moved, since the other sources of this transition need the
                // target too.
                flat.to = *target;
                transitions.push_back(std::move(flat));
            }
        }
        for (const AnimationGraphState* m : machines) {
            std::vector<Scope> inner;
            inner.reserve(scopes.size() + 1);
            // The machine's own level goes in front, because flatten() takes its prefix from the
            // front and searches targets in this order.
            inner.push_back({prefix + m->name + std::string(AnimationGraph::levelSeparator), &m->machine->states});
            inner.insert(inner.end(), scopes.begin(), scopes.end());
            flatten(m->machine->states, m->machine->transitions, inner);
        }
    }
};

} // namespace

// Checking the top level is enough: a deeper machine can only sit inside a top-level one.
bool AnimationGraph::hasMachines() const {
    for (const AnimationGraphState& s : states)
        if (s.machine) return true;
    return false;
}

std::vector<AnimationGraphPath> AnimationGraph::machinePaths() const {
    std::vector<AnimationGraphPath> out;
    AnimationGraphPath prefix;
    collectMachinePaths(states, prefix, out);
    return out;
}

// Copies the four level fields from the machine and the rest from this graph. The result is
// independent of this graph, so edits to it take effect here only through replacingLevel().
std::optional<AnimationGraph> AnimationGraph::level(std::span<const std::string> path) const {
    if (path.empty()) return *this;
    const AnimationGraphMachine* machine = machineAt(states, path);
    if (!machine) return std::nullopt;
    AnimationGraph result;
    result.preview = preview;
    result.parameters = parameters;
    result.states = machine->states;
    result.transitions = machine->transitions;
    result.layers = layers;
    result.initialState = machine->initialState;
    result.anyStatePosition = machine->anyStatePosition;
    result.retarget = retarget;
    result.ik = ik;
    result.hitboxes = hitboxes;
    return result;
}

// The counterpart of level(): graph-wide fields are taken over as well, so a parameter added while
// editing a nested level is kept.
std::optional<AnimationGraph> AnimationGraph::replacingLevel(std::span<const std::string> path,
                                                             const AnimationGraph& replacement) const {
    if (path.empty()) return replacement;
    if (!machineAt(states, path)) return std::nullopt;
    AnimationGraph result = *this;
    result.parameters = replacement.parameters;
    result.layers = replacement.layers;
    result.preview = replacement.preview;
    result.retarget = replacement.retarget;
    result.ik = replacement.ik;
    result.hitboxes = replacement.hitboxes;
    // Cannot be null: `result` is a copy of this graph, where the same path was just found. The
    // lookup is repeated because the machine to change is the one in the copy.
    AnimationGraphMachine* machine = machineAt(result.states, path);
    machine->states = replacement.states;
    machine->transitions = replacement.transitions;
    machine->initialState = replacement.initialState;
    machine->anyStatePosition = replacement.anyStatePosition;
    return result;
}

std::optional<AnimationGraphState> AnimationGraph::stateAtPath(std::span<const std::string> path) const {
    if (path.empty()) return std::nullopt;
    const std::vector<AnimationGraphState>* level = &states;
    if (path.size() > 1) {
        // machineAt() gives null for an empty path, so a one-element path skips it and searches
        // the top level directly.
        const AnimationGraphMachine* machine = machineAt(states, path.first(path.size() - 1));
        if (!machine) return std::nullopt;
        level = &machine->states;
    }
    const AnimationGraphState* found = firstNamed(*level, path.back());
    if (!found) return std::nullopt;
    return *found;
}

AnimationGraph AnimationGraph::flattened() const {
    // A graph without machines is copied as it is, with no transition resolved, filtered or
    // dropped.
    if (!hasMachines()) return *this;
    Flattener flattener;
    flattener.flatten(states, transitions, {Scope{"", &states}});
    AnimationGraph result;
    result.preview = preview;
    result.parameters = parameters;
    result.states = std::move(flattener.states);
    result.transitions = std::move(flattener.transitions);
    result.layers = layers;
    result.anyStatePosition = anyStatePosition;
    result.retarget = retarget;
    result.ik = ik;
    result.hitboxes = hitboxes;
    // Chooses the start as entryLeaf() does inside a machine: the named state, else the first. The
    // leaf may still be missing, for example when the start is an empty machine, and then the flat
    // graph has no initial state.
    const AnimationGraphState* start = initialState ? firstNamed(states, *initialState) : nullptr;
    if (!start && !states.empty()) start = &states.front();
    if (start) result.initialState = entryLeaf(start->name, *start, 0);
    return result;
}

// MARK: Editing

namespace {

// The transparent comparator lets unique() look up a string_view without building a string.
template <class Items>
std::set<std::string, std::less<>> takenNames(const Items& items) {
    std::set<std::string, std::less<>> taken;
    for (const auto& item : items) taken.insert(item.name);
    return taken;
}

std::string wish(std::string_view wanted, std::string_view base) { return std::string(wanted.empty() ? base : wanted); }

} // namespace

// A number is added to the base as given, not counted up within it: with "Idle" and "Idle 2"
// taken, "Idle" gives "Idle 3", while "Idle 2" gives "Idle 2 2". The loop ends because `taken` is
// finite.
std::string AnimationGraph::unique(std::string_view base, const std::set<std::string, std::less<>>& taken) {
    if (!taken.contains(base)) return std::string(base);
    for (uint64_t n = 2;; ++n) {
        std::string candidate = std::string(base) + " " + std::to_string(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

// The default for an empty wish is checked like any other name, so a second unnamed state becomes
// "State 2".
std::string AnimationGraph::uniqueStateName(std::string_view wanted) const {
    return unique(wish(wanted, "State"), takenNames(states));
}
std::string AnimationGraph::uniqueParameterName(std::string_view wanted) const {
    return unique(wish(wanted, "param"), takenNames(parameters));
}
std::string AnimationGraph::uniqueLayerName(std::string_view wanted) const {
    return unique(wish(wanted, "Layer"), takenNames(layers));
}
std::string AnimationGraph::uniqueIKName(std::string_view wanted) const {
    return unique(wish(wanted, "IK"), takenNames(ik));
}
std::string AnimationGraph::uniqueHitboxName(std::string_view wanted) const {
    return unique(wish(wanted, "Hit"), takenNames(hitboxes));
}

void AnimationGraph::renameState(std::string_view oldName, const std::string& newName) {
    AnimationGraphState* state = firstNamed(states, oldName);
    if (!state) return;
    // Copied first: `oldName` may view the name being replaced.
    const std::string old(oldName);
    state->name = newName;
    for (AnimationGraphTransition& t : transitions) {
        if (t.from && *t.from == old) t.from = newName;
        if (t.to == old) t.to = newName;
    }
    if (initialState && *initialState == old) initialState = newName;
}

void AnimationGraph::removeState(std::string_view nameView) {
    // Copied because the view may point into a state that the next step erases, while the name is
    // still needed after it.
    const std::string name(nameView);
    std::erase_if(states, [&](const AnimationGraphState& s) { return s.name == name; });
    // An any-state transition has no source to match, so it goes only when its target is removed.
    std::erase_if(transitions,
                  [&](const AnimationGraphTransition& t) { return (t.from && *t.from == name) || t.to == name; });
    if (initialState && *initialState == name) initialState.reset();
}

void AnimationGraph::renameParameter(std::string_view oldName, const std::string& newName) {
    // Copied because `oldName` may view the parameter's own name, which is overwritten before the
    // uses are searched.
    const std::string old(oldName);
    for (AnimationGraphParameter& p : parameters) {
        if (p.name != old) continue;
        p.name = newName;
        renameParameter(old, newName, states, transitions);
        return;
    }
}

// Visits one level and recurses into its machines. A state's blend is updated even when a machine
// takes precedence over it, so the unused motion keeps a matching name.
void AnimationGraph::renameParameter(std::string_view oldName, const std::string& newName,
                                     std::vector<AnimationGraphState>& levelStates,
                                     std::vector<AnimationGraphTransition>& levelTransitions) {
    for (AnimationGraphState& s : levelStates) {
        if (s.speedParameter && *s.speedParameter == oldName) s.speedParameter = newName;
        if (s.blend) {
            if (s.blend->parameter == oldName) s.blend->parameter = newName;
            if (s.blend->parameterY && *s.blend->parameterY == oldName) s.blend->parameterY = newName;
        }
        if (s.machine) renameParameter(oldName, newName, s.machine->states, s.machine->transitions);
    }
    for (AnimationGraphTransition& t : levelTransitions)
        for (AnimationGraphCondition& c : t.conditions)
            if (c.parameter == oldName) c.parameter = newName;
}

std::vector<std::string> AnimationGraph::clipKeys() const {
    std::vector<std::string> all;
    for (const AnimationGraphState& s : states) {
        std::vector<std::string> keys = s.clips();
        all.insert(all.end(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    }
    for (const AnimationGraphLayer& l : layers) all.push_back(l.clip);
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    // insert() stores a copy in `seen`, so the key can then be moved out. Keys "walk", "", "run",
    // "walk" give "walk", "run".
    for (std::string& key : all)
        if (!key.empty() && seen.insert(key).second) out.push_back(std::move(key));
    return out;
}

// Without clips "Idle" is still created, just with no clip, so the graph always has an initial
// state. Clips after the second are ignored.
AnimationGraph AnimationGraph::starter(std::span<const std::string> clips, std::optional<std::string> preview) {
    AnimationGraph graph;
    graph.preview = std::move(preview);
    AnimationGraphState idle;
    idle.name = "Idle";
    if (!clips.empty()) idle.clip = clips[0];
    graph.states.push_back(std::move(idle));
    if (clips.size() >= 2) {
        graph.parameters.push_back({"speed", AnimationGraphParameterType::floatValue, 0});
        AnimationGraphState move;
        move.name = "Move";
        move.clip = clips[1];
        // "Idle" keeps the default point (0, 0), so the two nodes do not land on top of each
        // other.
        move.position = {260, 0};
        graph.states.push_back(std::move(move));
        AnimationGraphTransition toMove;
        toMove.from = "Idle";
        toMove.to = "Move";
        // "speed" must match the parameter added above letter for letter, as the name is the only
        // link between them.
        toMove.conditions = {{"speed", AnimationGraphTest::greater, 0.1f}};
        AnimationGraphTransition toIdle;
        toIdle.from = "Move";
        toIdle.to = "Idle";
        toIdle.conditions = {{"speed", AnimationGraphTest::less, 0.1f}};
        graph.transitions = {std::move(toMove), std::move(toIdle)};
    }
    graph.initialState = "Idle";
    return graph;
}

} // namespace quarn
