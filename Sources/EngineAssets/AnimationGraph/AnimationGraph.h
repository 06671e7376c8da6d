#pragma once
#include "EngineAssets/Animation/AdditiveAnimationLayer.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/AnimationIK/AnimationGraphParameterType.h"
#include "EngineAssets/AnimationIK/AnimationIKNode.h"
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineScene/Gameplay/HitboxTrack.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The authored animation logic of one character, kept as a ".animgraph"
// asset: parameters, states that play a clip, a blend space or a nested
// state machine, transitions with conditions, layers, and the retargeting
// options, IK nodes and hitbox tracks that travel with them. Plain values;
// elements refer to one another by name only, and every lookup by name takes
// the first match in array order. Nothing here validates (see
// AnimationGraphCheck).
//
// Nesting: files are read with a JSON depth limit (`maxNestingDepth`), so a
// decoded graph holds at most about 170 machine levels and every recursive
// walk here is bounded; graphs built in code are the caller's to keep
// shallow.

namespace quarn {

/// The tests a transition condition can make.
enum class AnimationGraphTest : uint8_t { greater, less, isTrue, isFalse, triggered };

template <>
struct EnumText<AnimationGraphTest> : EnumTextFromCases<AnimationGraphTest> {
    static constexpr std::array<AnimationGraphTest, 5> allCases = {
        AnimationGraphTest::greater, AnimationGraphTest::less, AnimationGraphTest::isTrue, AnimationGraphTest::isFalse,
        AnimationGraphTest::triggered};
    /// "greater", "less", "isTrue", "isFalse", "triggered"; reading is exact.
    static std::string_view name(AnimationGraphTest value);
};

/// The parameter type a test needs: float for greater and less, bool for
/// isTrue and isFalse, trigger for triggered.
AnimationGraphParameterType parameterType(AnimationGraphTest test);

/// How a graph layer combines with the pose below it ("additive",
/// "override"): the animator's own enumeration.
using AnimationGraphLayerBlend = AnimationLayerBlend;

struct AnimationGraphParameter {
    std::string name = "param";
    AnimationGraphParameterType type = AnimationGraphParameterType::floatValue;
    /// For a bool, 0 is false and anything else (NaN included) true.
    float defaultValue = 0;

    friend bool operator==(const AnimationGraphParameter&, const AnimationGraphParameter&) = default;
    /// "name", "type" and "default" (a number for a float, true or false
    /// for a bool, never for a trigger).
    void encode(Encoder& encoder) const;
    /// "default" may be a boolean (1 or 0) or a number, whatever the type.
    static AnimationGraphParameter decode(Decoder& decoder);
};

/// One sample point of a blend space.
struct AnimationGraphBlendClip {
    std::string clip;
    float position = 0;
    /// The y coordinate of a 2D blend; absent sits at y = 0 there.
    std::optional<float> y;

    friend bool operator==(const AnimationGraphBlendClip&, const AnimationGraphBlendClip&) = default;
    void encode(Encoder& encoder) const;
    static AnimationGraphBlendClip decode(Decoder& decoder);
};

struct AnimationGraphBlend {
    std::string parameter;
    /// Present makes the blend two-dimensional.
    std::optional<std::string> parameterY;
    std::vector<AnimationGraphBlendClip> clips;

    bool is2D() const { return parameterY.has_value(); }
    friend bool operator==(const AnimationGraphBlend&, const AnimationGraphBlend&) = default;
    void encode(Encoder& encoder) const;
    static AnimationGraphBlend decode(Decoder& decoder);
};

struct AnimationGraphCondition {
    std::string parameter;
    AnimationGraphTest test = AnimationGraphTest::greater;
    /// The threshold of greater and less; the other tests ignore it.
    float value = 0;

    friend bool operator==(const AnimationGraphCondition&, const AnimationGraphCondition&) = default;
    /// "value" only for greater and less; read whenever present.
    void encode(Encoder& encoder) const;
    static AnimationGraphCondition decode(Decoder& decoder);
};

struct AnimationGraphTransition {
    /// Absent means any state. The file also reads "*" and "" as absent.
    std::optional<std::string> from;
    std::string to;
    std::vector<AnimationGraphCondition> conditions;
    /// In the source state's normalized time.
    std::optional<float> exitTime;
    /// Cross-fade seconds; 0 or less acts as 0.
    float duration = 0.25f;
    bool canTransitionToSelf = false;

    bool isAnyState() const { return !from.has_value(); }
    friend bool operator==(const AnimationGraphTransition&, const AnimationGraphTransition&) = default;
    void encode(Encoder& encoder) const;
    static AnimationGraphTransition decode(Decoder& decoder);
};

struct AnimationGraphLayer {
    std::string name = "Layer";
    std::string clip;
    float weight = 1;
    float speed = 1;
    float referenceTime = 0;
    /// Absent blends like additive.
    std::optional<AnimationGraphLayerBlend> blend;
    /// Bone names; absent is no mask, an empty list is kept as one.
    std::optional<std::vector<std::string>> mask;

    bool isOverride() const { return blend == AnimationGraphLayerBlend::override; }
    friend bool operator==(const AnimationGraphLayer&, const AnimationGraphLayer&) = default;
    void encode(Encoder& encoder) const;
    static AnimationGraphLayer decode(Decoder& decoder);
};

struct AnimationGraphState;

/// The nested state machine of a state: one level of the graph.
struct AnimationGraphMachine {
    std::vector<AnimationGraphState> states;
    std::vector<AnimationGraphTransition> transitions;
    std::optional<std::string> initialState;
    /// Where an editor draws the level's any-state node.
    vec2 anyStatePosition{0, -120};

    friend bool operator==(const AnimationGraphMachine&, const AnimationGraphMachine&) = default;
    void encode(Encoder& encoder) const;
    static AnimationGraphMachine decode(Decoder& decoder);
};

/// A state: its motion is read as `machine` first, then `blend`, then `clip`.
struct AnimationGraphState {
    std::string name = "State";
    std::optional<std::string> clip;
    std::optional<AnimationGraphBlend> blend;
    std::optional<AnimationGraphMachine> machine;
    float speed = 1;
    std::optional<std::string> speedParameter;
    bool loops = true;
    /// Canvas point of the state's node; no effect on animation.
    vec2 position{0, 0};

    /// The clip keys the state uses, by the motion's precedence: every
    /// state's keys of the machine (recursively), else every blend point's
    /// clip (empty ones and repeats included), else the one clip.
    std::vector<std::string> clips() const;
    friend bool operator==(const AnimationGraphState&, const AnimationGraphState&) = default;
    void encode(Encoder& encoder) const;
    static AnimationGraphState decode(Decoder& decoder);
};

/// A level path: state names from the top level down.
using AnimationGraphPath = std::vector<std::string>;

struct AnimationGraph {
    /// For authoring tools only.
    std::optional<std::string> preview;
    std::vector<AnimationGraphParameter> parameters;
    /// The top level's states, transitions, initial state and any-state node.
    std::vector<AnimationGraphState> states;
    std::vector<AnimationGraphTransition> transitions;
    std::vector<AnimationGraphLayer> layers;
    std::optional<std::string> initialState;
    vec2 anyStatePosition{0, -120};
    std::optional<AnimationRetargetOptions> retarget;
    std::vector<AnimationIKNode> ik;
    std::vector<HitboxTrack> hitboxes;

    friend bool operator==(const AnimationGraph&, const AnimationGraph&) = default;

    /// The first top-level state of that name.
    const AnimationGraphState* state(std::string_view name) const;
    /// The first parameter of that name.
    const AnimationGraphParameter* parameter(std::string_view name) const;

    // MARK: File

    /// Keys sorted, no format tag; "preview", "initialState" and "retarget"
    /// only when present, "ik" and "hitboxes" only when not empty.
    void encode(Encoder& encoder) const;
    /// Every key optional (missing or null takes the default); a wrong type
    /// or an unknown enumeration text anywhere fails the whole read.
    static AnimationGraph decode(Decoder& decoder);
    /// The ".animgraph" file text.
    std::string fileData() const;
    /// Arrays and objects a graph file may nest: deeper files fail to read
    /// rather than exhaust the stack of the recursive decoding.
    static constexpr std::size_t maxNestingDepth = 512;
    /// Reads file bytes; JSON errors ("nesting too deep" past the limit)
    /// and decoding errors pass through.
    static AnimationGraph decodeFile(std::string_view bytes);
    /// Whether a tree nests no deeper than `maxNestingDepth`; readers of
    /// stored trees check it before decoding one. Iterative.
    static bool fitsNestingDepth(const JSONValue& tree);

    // MARK: Levels

    static constexpr std::string_view levelSeparator = "/";
    /// Whether some top-level state holds a machine.
    bool hasMachines() const;
    /// The path of every machine state, depth first, siblings in order.
    std::vector<AnimationGraphPath> machinePaths() const;
    /// The level at a path presented as a whole graph (graph-wide fields
    /// are this graph's); the empty path is the graph itself.
    std::optional<AnimationGraph> level(std::span<const std::string> path) const;
    /// A copy with the machine at the path replaced by `level`'s four level
    /// fields, and the graph-wide fields taken from `level`; none when the
    /// path does not end at an existing machine. The empty path gives `level`.
    std::optional<AnimationGraph> replacingLevel(std::span<const std::string> path,
                                                 const AnimationGraph& level) const;
    /// The state named by the last element inside the level of the others.
    std::optional<AnimationGraphState> stateAtPath(std::span<const std::string> path) const;
    /// The equivalent one-level graph: leaves named by their "/"-joined
    /// path, transitions expanded leaf to leaf (those that cannot be
    /// resolved dropped), the initial state resolved to a leaf. Entering a
    /// machine resolves at most 64 machine levels down.
    AnimationGraph flattened() const;

    // MARK: Editing

    /// A name no top-level state has ("State" for an empty wish), and the
    /// same for parameters ("param"), layers ("Layer"), IK nodes ("IK") and
    /// hitbox tracks ("Hit").
    std::string uniqueStateName(std::string_view wanted) const;
    std::string uniqueParameterName(std::string_view wanted) const;
    std::string uniqueLayerName(std::string_view wanted) const;
    std::string uniqueIKName(std::string_view wanted) const;
    std::string uniqueHitboxName(std::string_view wanted) const;
    /// The base when free, else "base 2", "base 3", ... whichever is free first.
    static std::string unique(std::string_view base, const std::set<std::string, std::less<>>& taken);

    /// Renames the first top-level state of that name and the top-level
    /// transitions and initial state that name it; nothing when none has it.
    void renameState(std::string_view oldName, const std::string& newName);
    /// Removes the top-level states of that name, the top-level transitions
    /// from or to it, and a matching initial state.
    void removeState(std::string_view name);
    /// Renames the first parameter of that name and every use of it in
    /// states and conditions at every depth; nothing when no parameter has it.
    void renameParameter(std::string_view oldName, const std::string& newName);
    static void renameParameter(std::string_view oldName, const std::string& newName,
                                std::vector<AnimationGraphState>& states,
                                std::vector<AnimationGraphTransition>& transitions);
    /// The distinct non-empty clip keys of the states, then the layers, in
    /// first-use order.
    std::vector<std::string> clipKeys() const;
    /// "Idle" on the first clip; with two clips also "Move" on the second and
    /// a float "speed" steering between them.
    static AnimationGraph starter(std::span<const std::string> clips,
                                  std::optional<std::string> preview = std::nullopt);
};

} // namespace quarn
