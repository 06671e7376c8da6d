#pragma once
#include "EngineAssets/Animation/AdditiveAnimationLayer.h"
#include "EngineAssets/Animation/AnimationClipHandle.h"
#include "EngineAssets/Animation/AnimationClipLanes.h"
#include "EngineAssets/Animation/AnimationPose.h"
#include "EngineAssets/Animation/AnimationRetargetOptions.h"
#include "EngineAssets/AnimationIK/AnimationIKNode.h"
#include "EngineAssets/Animator/AnimationParameter.h"
#include "EngineAssets/Animator/AnimationStateMachine.h"
#include "EngineScene/Files/AssetReference.h"
#include "EngineScene/Gameplay/HitboxTrack.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/Transform.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarn {

class AnimationClip;
class AnimationLibrary;
struct AnimationSkeleton;
class World;

/// How an animator finds clips: a light reference to a callable from a
/// handle to a clip or null, valid for the call it is passed to. It must be
/// safe to call from several threads at once when animators are updated in
/// parallel.
class AnimationClipLookup {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, AnimationClipLookup> &&
                 std::is_invocable_r_v<const AnimationClip*, F&, const AnimationClipHandle&>)
    AnimationClipLookup(F&& f)
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, const AnimationClipHandle& handle) -> const AnimationClip* {
              return (*static_cast<std::remove_reference_t<F>*>(object))(handle);
          }) {}
    /// The library's stored clips (`AnimationLibrary::clip`).
    AnimationClipLookup(const AnimationLibrary& library);

    const AnimationClip* operator()(const AnimationClipHandle& handle) const { return call_(object_, handle); }

private:
    void* object_;
    const AnimationClip* (*call_)(void*, const AnimationClipHandle&);
};

/// One playing state of an animator.
struct AnimationPlayback {
    /// Index into the state machine's states.
    int64_t state = 0;
    /// 1.0 per cycle, never wrapped: a looping state samples its fraction,
    /// one that does not loop holds at 1.
    float normalizedTime = 0;
    float weight = 1;
    /// The weight it had when the running cross-fade began.
    float fadeStart = 1;

    bool operator==(const AnimationPlayback&) const = default;

    /// {"state", "normalizedTime", "weight", "fadeStart"}, all required.
    void encode(Encoder& encoder) const;
    static AnimationPlayback decode(Decoder& decoder);
};

/// One clip event fired by an animator's last update.
struct FiredAnimationEvent {
    std::string name;
    /// The state that played it.
    std::string state;
    AnimationClipHandle clip;

    bool operator==(const FiredAnimationEvent&) const = default;

    /// {"name", "state", "clip"}, all required.
    void encode(Encoder& encoder) const;
    static FiredAnimationEvent decode(Decoder& decoder);
};

/// Working poses an animator update reuses, so that steady updates
/// allocate nothing. One per thread; never shared between threads at once.
struct AnimatorWorkspace {
    /// The weighted clips of the weighted states, state after state.
    std::vector<AnimationBlendInput> clipInputs;
    /// Where each state's clips start in `clipInputs`.
    std::vector<std::size_t> stateInputs;
    std::vector<AnimationPose> statePoses;
    std::vector<float> stateWeights;
    AnimationPose layerPose;
    AnimationPose referencePose;
};

/// The component that plays skeletal animation on an entity: a state
/// machine of states driven by parameters and transitions, the playbacks
/// that cross-fade between states, layers over it, and the clip events of
/// the last update. It holds no clip data: every operation that needs clips
/// takes a lookup, and a clip the lookup does not find contributes nothing.
///
/// The state machine is immutable and shared between copies, so copying an
/// animator (as the animation system does every frame) copies no states;
/// equality compares its content.
///
/// Playbacks whose state index lies outside the state machine (a
/// hand-edited file, or a machine assigned directly rather than through
/// `replaceGraph`) are dropped when an operation meets them; no state is
/// read outside the list.
///
/// An update whose time advance is not finite (an infinite speed from data)
/// advances nothing that update and warns once per animated entity; one
/// clip event fires at most 1,024 times in one update.
struct Animator {
    static constexpr std::string_view componentName = "Animator";
    static FieldHintTable fieldHints();

    /// Element i is the entity that channel target i drives.
    std::vector<Entity> targets;
    /// The local rest transform of each target; every pose starts from it.
    std::vector<Transform> restPose;
    // The state machine comes here in the JSON (see `stateMachine()`).
    AnimationParameters parameters;
    std::vector<AdditiveAnimationLayer> layers;
    /// Multiplies the time step.
    float speed = 1;
    /// False freezes times, fades, transitions, events and layer times.
    bool isPlaying = true;
    std::optional<AssetReference> graph;
    std::optional<AnimationRetargetOptions> retarget;
    /// Present (even empty): the animation system runs IK on this entity.
    std::optional<std::vector<AnimationIKNode>> ik;
    std::optional<std::vector<HitboxTrack>> hitboxes;
    /// The states now playing; the last is the current one.
    std::vector<AnimationPlayback> playbacks;
    /// Seconds of scaled time.
    float fadeDuration = 0;
    float fadeElapsed = 0;
    /// What the last update fired.
    std::vector<FiredAnimationEvent> events;

    Animator();
    /// Enters the initial state on the first update.
    Animator(std::vector<Entity> targets, std::vector<Transform> restPose, AnimationStateMachine stateMachine,
             AnimationParameters parameters = {}, std::vector<AdditiveAnimationLayer> layers = {}, float speed = 1,
             bool isPlaying = true);
    /// One state named after the clip's key, playing at once.
    Animator(std::vector<Entity> targets, std::vector<Transform> restPose, const AnimationClipHandle& clip,
             bool loops = true, float speed = 1, float normalizedTime = 0);

    const AnimationStateMachine& stateMachine() const { return *stateMachine_; }
    /// Installs a machine as it is; the playbacks keep their indices (use
    /// `replaceGraph` to carry the playing state over by name).
    void setStateMachine(AnimationStateMachine machine);

    // MARK: State
    /// The name of the current state; none without playback.
    std::optional<std::string> currentState() const;
    /// The current playback's normalised time; 0 without playback.
    float normalizedTime() const;
    bool isInTransition() const { return playbacks.size() > 1; }

    // MARK: Parameters
    void setFloat(const std::string& name, float value);
    void setBool(const std::string& name, bool value);
    void setTrigger(const std::string& name);
    void resetTrigger(const std::string& name);
    std::optional<float> floatValue(std::string_view name) const;
    std::optional<bool> boolValue(std::string_view name) const;

    // MARK: Playing
    /// Starts the first state of that name with a cross-fade of `fade`
    /// seconds; a name no state has changes nothing.
    void play(std::string_view state, float fade = 0, float normalizedTime = 0);
    /// Advances by `dt` seconds and answers the pose.
    AnimationPose update(float dt, AnimationClipLookup clip);
    /// The same, writing the pose into `out` with reusable working poses.
    void update(float dt, AnimationClipLookup clip, AnimationPose& out, AnimatorWorkspace& workspace);
    /// The current pose; changes nothing.
    AnimationPose pose(AnimationClipLookup lookup) const;
    void pose(AnimationClipLookup lookup, AnimationPose& out, AnimatorWorkspace& workspace) const;

    /// The weighted clips of a state, in the motion's entry order; weights
    /// of 0 included. The handles point into the state machine.
    struct WeightedClip {
        const AnimationClipHandle* clip;
        float weight;
    };
    using WeightedClips = SmallVector<WeightedClip, inlineBlendEntries>;
    WeightedClips clips(const AnimationState& state) const;

    // MARK: Graphs
    /// Installs a new machine, parameter defaults and layers: parameters of
    /// the same name and kind keep their values, layers at the same position
    /// with the same clip keep their times, and the playing state carries
    /// over by name (otherwise the next update enters the initial state).
    void replaceGraph(AnimationStateMachine machine, const AnimationParameters& values,
                      std::vector<AdditiveAnimationLayer> newLayers);

    // MARK: IK
    /// The first node with that name.
    const AnimationIKNode* ikNode(std::string_view name) const;
    bool setIKTarget(std::string_view name, std::optional<vec3> target);
    /// Stores the weight clamped to [0, 1].
    bool setIKWeight(std::string_view name, float weight);
    /// The node's weight times its weight parameter (when a float), clamped to [0, 1].
    float effectiveWeight(const AnimationIKNode& node) const;
    /// An empty list keeps the nodes; otherwise new nodes without a target
    /// take the target of the first old node of the same name and type.
    void replaceIK(std::vector<AnimationIKNode> nodes);

    // MARK: Layer masks
    /// Whether some layer has a mask but no resolved targets (and there are targets).
    bool needsLayerMasks() const;
    void resolveLayerMasks(const AnimationSkeleton& skeleton);
    /// A copy resolved against the skeleton of the targets in `world`, or an
    /// unchanged copy when nothing needs resolving. Main thread.
    Animator withLayerMasks(const World& world) const;
    /// The target indices the bone names cover with their subtrees,
    /// ascending, each once: a name matches exactly, else by normalised
    /// name; a name that matches nothing adds nothing.
    static std::vector<int64_t> maskTargets(std::span<const std::string> names, const AnimationSkeleton& skeleton);

    friend bool operator==(const Animator& a, const Animator& b);

    /// Every field in declaration order; "graph", "retarget", "ik" and
    /// "hitboxes" only when present. Every other key is required, and a
    /// playback's time, weight or fade start, the fade times or a layer's
    /// time that is not finite fails reading.
    void encode(Encoder& encoder) const;
    static Animator decode(Decoder& decoder);

private:
    std::shared_ptr<const AnimationStateMachine> stateMachine_;

    void start(int64_t state, float fade, float normalizedTime);
    void checkTransitions(float previousTime);
    void fireEvents(float previousTime, AnimationClipLookup lookup);
    /// Drops playbacks whose state lies outside the machine.
    void dropInvalidPlaybacks();
    float weightedDuration(const AnimationState& state, AnimationClipLookup lookup) const;
};

} // namespace quarn
