/*
 * Advances a set of weighted state playbacks and turns them into one pose over a rest pose. An
 * update clears the last events, drops playbacks whose state no longer exists, moves time, fires
 * events, moves the fade, tests transitions and then samples the pose; later steps rely on the
 * indexes checked first. The last playback is the current state and those before it are fading
 * out, so the order of the list matters. The state machine sits behind a pointer to const and is
 * replaced whole, never edited, so animators can share one. Decoding rejects non-finite runtime
 * numbers because play resumes from them directly.
 */
#include "EngineAssets/Animator/Animator.h"

#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationLibrary.h"
#include "EngineAssets/Animation/AnimationLog.h"
#include "EngineAssets/Animation/AnimationSkeleton.h"
#include "EngineCore/Text/FloatText.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

// Far beyond any real clip's events per update; a runaway from extreme
// times stops here.
constexpr int maxFiringsPerEvent = 1024;

// One machine serves every default-constructed animator, which saves an allocation for each and
// gives stateMachine_ something to point at, since the methods dereference it without a null test.
// Sharing works because setStateMachine swaps the pointer and leaves the machine itself alone.
const std::shared_ptr<const AnimationStateMachine>& emptyStateMachine() {
    static const std::shared_ptr<const AnimationStateMachine> empty = std::make_shared<AnimationStateMachine>();
    return empty;
}

// NaN fails both comparisons and becomes 0, so a bad weight switches its effect off.
float clampUnit(float v) { return v > 1 ? 1.0f : (v > 0 ? v : 0.0f); }

} // namespace

// Keeps only the library's address, so the library must outlive the lookup. The const_cast merely
// fits the pointer into a void*; the call casts it back to const before use.
AnimationClipLookup::AnimationClipLookup(const AnimationLibrary& library)
    : object_(const_cast<void*>(static_cast<const void*>(&library))),
      call_([](void* object, const AnimationClipHandle& handle) -> const AnimationClip* {
          return static_cast<const AnimationLibrary*>(object)->clip(handle);
      }) {}

void AnimationPlayback::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(state, "state");
    c.encode(normalizedTime, "normalizedTime");
    c.encode(weight, "weight");
    c.encode(fadeStart, "fadeStart");
}

// The state index is taken as read. Animator::decode tests the three floats, and an index outside
// the machine is dropped by the next update.
AnimationPlayback AnimationPlayback::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    AnimationPlayback p;
    p.state = c.decode<int64_t>("state");
    p.normalizedTime = c.decode<float>("normalizedTime");
    p.weight = c.decode<float>("weight");
    p.fadeStart = c.decode<float>("fadeStart");
    return p;
}

void FiredAnimationEvent::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(name, "name");
    c.encode(state, "state");
    c.encode(clip, "clip");
}

FiredAnimationEvent FiredAnimationEvent::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    FiredAnimationEvent e;
    e.name = c.decode<std::string>("name");
    e.state = c.decode<std::string>("state");
    e.clip = c.decode<AnimationClipHandle>("clip");
    return e;
}

Animator::Animator() : stateMachine_(emptyStateMachine()) {}

// No playback is created here, so currentState() is empty until play() or the first update starts
// a state.
Animator::Animator(std::vector<Entity> targets, std::vector<Transform> restPose, AnimationStateMachine stateMachine,
                   AnimationParameters parameters, std::vector<AdditiveAnimationLayer> layers, float speed,
                   bool isPlaying)
    : targets(std::move(targets)), restPose(std::move(restPose)), parameters(std::move(parameters)),
      layers(std::move(layers)), speed(speed), isPlaying(isPlaying),
      stateMachine_(std::make_shared<const AnimationStateMachine>(std::move(stateMachine))) {}

// Wraps the clip in a machine with one state, named after the clip's key, and no transitions.
Animator::Animator(std::vector<Entity> targets, std::vector<Transform> restPose, const AnimationClipHandle& clip,
                   bool loops, float speed, float normalizedTime)
    : targets(std::move(targets)), restPose(std::move(restPose)), speed(speed), isPlaying(true),
      stateMachine_(std::make_shared<const AnimationStateMachine>(
          std::vector<AnimationState>{AnimationState(clip.key, AnimationMotion::clip(clip), 1, std::nullopt, loops)},
          std::vector<AnimationTransition>{})) {
    // Started here at index 0 with full weight, because an update that found no playback would
    // start the state at time 0 and lose normalizedTime.
    playbacks.push_back(AnimationPlayback{0, normalizedTime, 1, 1});
}

// Playbacks keep their indexes, which now refer to the new machine: one past its end is dropped by
// the next update, while one in range continues as whatever state has that index. replaceGraph
// instead carries the current state over by name.
void Animator::setStateMachine(AnimationStateMachine machine) {
    stateMachine_ = std::make_shared<const AnimationStateMachine>(std::move(machine));
}

bool operator==(const Animator& a, const Animator& b) {
    // Copies usually share the machine, so equal pointers settle the question before the costly
    // comparison by value.
    bool sameMachine = a.stateMachine_ == b.stateMachine_ || *a.stateMachine_ == *b.stateMachine_;
    return sameMachine && a.targets == b.targets && a.restPose == b.restPose && a.parameters == b.parameters &&
           a.layers == b.layers && a.speed == b.speed && a.isPlaying == b.isPlaying && a.graph == b.graph &&
           a.retarget == b.retarget && a.ik == b.ik && a.hitboxes == b.hitboxes && a.playbacks == b.playbacks &&
           a.fadeDuration == b.fadeDuration && a.fadeElapsed == b.fadeElapsed && a.events == b.events;
}

// MARK: State and parameters

std::optional<std::string> Animator::currentState() const {
    if (playbacks.empty()) return std::nullopt;
    // During a fade the last playback is the one fading in, so the new state is reported from the
    // moment the fade starts.
    int64_t s = playbacks.back().state;
    const std::vector<AnimationState>& states = stateMachine_->states;
    // The index can be stale after setStateMachine, until the next update drops it.
    if (s < 0 || s >= int64_t(states.size())) return std::nullopt;
    return states[std::size_t(s)].name;
}

float Animator::normalizedTime() const { return playbacks.empty() ? 0.0f : playbacks.back().normalizedTime; }

void Animator::setFloat(const std::string& name, float value) {
    // Assigning replaces the kind as well as the value, so a bool of the same name becomes a
    // float.
    parameters.insert_or_assign(name, AnimationParameter::makeFloat(value));
}
void Animator::setBool(const std::string& name, bool value) {
    parameters.insert_or_assign(name, AnimationParameter::makeBool(value));
}
void Animator::setTrigger(const std::string& name) {
    // The trigger stays set across updates until a transition that tests it is taken, or
    // resetTrigger clears it.
    parameters.insert_or_assign(name, AnimationParameter::makeTrigger(true));
}
void Animator::resetTrigger(const std::string& name) {
    parameters.insert_or_assign(name, AnimationParameter::makeTrigger(false));
}

std::optional<float> Animator::floatValue(std::string_view name) const {
    auto found = parameters.find(name);
    // A parameter of another kind gives the same empty result as a missing one.
    if (found == parameters.end() || !found->second.asFloat()) return std::nullopt;
    return *found->second.asFloat();
}

std::optional<bool> Animator::boolValue(std::string_view name) const {
    auto found = parameters.find(name);
    if (found == parameters.end() || !found->second.asBool()) return std::nullopt;
    return *found->second.asBool();
}

// MARK: Playing

void Animator::dropInvalidPlaybacks() {
    const int64_t count = int64_t(stateMachine_->states.size());
    // The remaining playbacks keep their order, so if the last one goes, the one before it becomes
    // current.
    std::erase_if(playbacks, [count](const AnimationPlayback& p) { return p.state < 0 || p.state >= count; });
}

// Makes a state current, either by fading from whatever is playing or by cutting to it. The caller
// passes a valid index, since nothing checks it here.
void Animator::start(int64_t state, float fade, float normalizedTime) {
    if (fade > 0 && !playbacks.empty()) {
        // Each old playback fades from its present weight, so interrupting a fade causes no jump.
        // With A at 0.4 and B at 0.6 when C starts, halfway through they weigh 0.2, 0.3 and 0.5,
        // which still adds up to 1.
        for (AnimationPlayback& p : playbacks) p.fadeStart = p.weight;
        // Playbacks without weight add nothing to the pose and would only be carried through the
        // fade. The negated test removes NaN weights too.
        std::erase_if(playbacks, [](const AnimationPlayback& p) { return !(p.weight > 0); });
        // The new state has no weight until an update moves the fade on.
        playbacks.push_back(AnimationPlayback{state, normalizedTime, 0, 0});
        fadeDuration = fade;
        fadeElapsed = 0;
        return;
    }
    // Without a fade, or with nothing to fade from, the new state takes the full weight at once.
    playbacks.clear();
    playbacks.push_back(AnimationPlayback{state, normalizedTime, 1, 1});
    fadeDuration = 0;
    fadeElapsed = 0;
}

void Animator::play(std::string_view state, float fade, float normalizedTime) {
    // An unknown name changes nothing, and what is playing goes on.
    if (std::optional<int64_t> s = stateMachine_->index(state)) {
        // Stale playbacks must go first, or start() would count them as something to fade from.
        dropInvalidPlaybacks();
        start(*s, fade, normalizedTime);
    }
}

// Lists a state's clips with their weights for the current parameters, in entry order and
// including those weighing 0. The entries point into the state, so the list is valid only while
// its machine lives.
Animator::WeightedClips Animator::clips(const AnimationState& state) const {
    WeightedClips out;
    auto parameterValue = [this](const std::string& name) {
        std::optional<float> v = floatValue(name);
        // A blend parameter that is missing or not a float counts as 0.
        return v ? *v : 0.0f;
    };
    if (const AnimationMotion::Clip* one = std::get_if<AnimationMotion::Clip>(&state.motion.value)) {
        out.push_back(WeightedClip{&one->clip, 1});
    } else if (const AnimationMotion::Blend1D* b = std::get_if<AnimationMotion::Blend1D>(&state.motion.value)) {
        SmallVector<float, inlineBlendEntries> positions;
        for (const BlendSpaceEntry& e : b->entries) positions.push_back(e.position);
        AnimationBlendWeights w =
            AnimationMotion::blendWeights(std::span<const float>(positions.data(), positions.size()),
                                          parameterValue(b->parameter));
        for (std::size_t i = 0; i < b->entries.size(); ++i) out.push_back(WeightedClip{&b->entries[i].clip, w[i]});
    } else {
        const AnimationMotion::Blend2D& b2 = std::get<AnimationMotion::Blend2D>(state.motion.value);
        const std::size_t n = b2.entries.size();
        // Points for up to inlineBlendEntries entries stay on the stack; only larger blend spaces
        // allocate.
        std::array<vec2, inlineBlendEntries> inlinePoints;
        std::vector<vec2> heapPoints;
        vec2* points = inlinePoints.data();
        if (n > inlinePoints.size()) {
            heapPoints.resize(n);
            points = heapPoints.data();
        }
        for (std::size_t i = 0; i < n; ++i) points[i] = vec2(b2.entries[i].x, b2.entries[i].y);
        AnimationBlendWeights w = AnimationMotion::blendWeights2D(std::span<const vec2>(points, n),
                                                                  vec2(parameterValue(b2.x), parameterValue(b2.y)));
        for (std::size_t i = 0; i < n; ++i) out.push_back(WeightedClip{&b2.entries[i].clip, w[i]});
    }
    return out;
}

float Animator::weightedDuration(const AnimationState& state, AnimationClipLookup lookup) const {
    float d = 0;
    for (const WeightedClip& wc : clips(state))
        if (const AnimationClip* clip = lookup(*wc.clip)) d += wc.weight * clip->duration;
    return d;
}

// Takes the first ready transition in the machine's order, and at most one per call. The state
// index is used unchecked, so invalid playbacks must have been dropped before.
void Animator::checkTransitions(float previousTime) {
    if (playbacks.empty()) return;
    const AnimationStateMachine& machine = *stateMachine_;
    const AnimationPlayback& current = playbacks.back();
    const AnimationState& state = machine.states[std::size_t(current.state)];
    for (const AnimationTransition& transition : machine.transitions) {
        // A transition without a from state applies in every state.
        if (transition.from && *transition.from != state.name) continue;
        std::optional<int64_t> target = machine.index(transition.to);
        // A target name the machine lacks disables just this transition; later ones still get
        // their turn.
        if (!target) continue;
        // Otherwise a transition from any state would restart its own target on each update while
        // its conditions hold. One that names its from state may lead back to itself.
        if (*target == current.state && !transition.from && !transition.canTransitionToSelf) continue;
        if (!transition.isReady(parameters, state.loops, previousTime, current.normalizedTime)) continue;
        // Only the transition taken uses up its triggers; those tested by transitions that were
        // not ready stay set for a later update.
        for (const AnimationCondition& condition : transition.conditions)
            if (condition.isTriggerTest()) parameters.insert_or_assign(condition.parameter,
                                                                       AnimationParameter::makeTrigger(false));
        // The machine is shared and immutable, so the transition outlives start().
        start(*target, transition.duration, 0);
        // Leaving here is required as well as sufficient: start() has changed playbacks, so the
        // reference current no longer holds.
        return;
    }
}

// Fires the events passed in the half-open span from previousTime up to the current time, using
// only the current state's heaviest clip, so states fading out and lighter clips of a blend stay
// silent. Needs at least one playback, with a valid state. When time runs backwards the span is
// empty and nothing fires.
void Animator::fireEvents(float previousTime, AnimationClipLookup lookup) {
    const AnimationPlayback& current = playbacks.back();
    const AnimationState& state = stateMachine_->states[std::size_t(current.state)];
    WeightedClips weighted = clips(state);
    const WeightedClip* top = nullptr;
    // The strict comparison lets the earlier entry win a tie.
    for (const WeightedClip& wc : weighted)
        if (!top || wc.weight > top->weight) top = &wc;
    if (!top || !(top->weight > 0)) return;
    const AnimationClip* clip = lookup(*top->clip);
    if (!clip || !(clip->duration > 0) || clip->events.empty()) return;
    const float p = previousTime, c = current.normalizedTime;
    for (const AnimationEvent& event : clip->events) {
        // The event's place as a fraction of the clip, to match normalized time.
        const float m = event.time / clip->duration;
        int firings = 0;
        if (state.loops) {
            // k counts cycles, starting at the first in which the event is not before p. For p =
            // 0.9, c = 1.3 and m = 0.1, k starts at ceil(0.8) = 1; 1.1 is below 1.3 and fires, 2.1
            // is not and ends the loop. The firing limit also ends it when k is so large that
            // adding 1 no longer changes a float.
            for (float k = std::ceil(p - m); m + k < c && firings < maxFiringsPerEvent; k += 1, ++firings)
                events.push_back(FiredAnimationEvent{event.name, state.name, *top->clip});
        } else if (m < 1) {
            // Including p and excluding c means that an event exactly on the border of two updates
            // fires once, in the later one.
            if (p <= m && m < c) events.push_back(FiredAnimationEvent{event.name, state.name, *top->clip});
        } else if (m >= 1 && c >= 1 && p < 1) {
            // An event at or past the clip's end fires when time crosses 1. The half-open test
            // would miss it when time lands exactly on 1, and p < 1 stops repeats while the time
            // of a state that does not loop runs on.
            events.push_back(FiredAnimationEvent{event.name, state.name, *top->clip});
        }
    }
}

// Allocates a pose and workspace on each call; the overload below lets a caller reuse both.
AnimationPose Animator::update(float dt, AnimationClipLookup clip) {
    AnimationPose out;
    AnimatorWorkspace workspace;
    update(dt, clip, out, workspace);
    return out;
}

void Animator::update(float dt, AnimationClipLookup clip, AnimationPose& out, AnimatorWorkspace& workspace) {
    // Events last for one update only, so a caller must read them before the next.
    events.clear();
    // Everything below indexes the machine's states without a range check and relies on this.
    dropInvalidPlaybacks();
    const AnimationStateMachine& machine = *stateMachine_;
    if (playbacks.empty() && !machine.states.empty()) {
        // Without an initial state, or with a name the machine lacks, play starts at the first
        // state.
        int64_t initial = 0;
        if (machine.initialState)
            if (std::optional<int64_t> s = machine.index(*machine.initialState)) initial = *s;
        start(initial, 0, 0);
    }
    // A paused animator neither advances nor tests transitions, but its pose is still computed
    // below.
    if (isPlaying && !playbacks.empty()) {
        // A zero, negative or NaN dt becomes no step at all, while a negative speed gives a
        // negative step and plays backwards.
        float x = dt > 0 ? dt * speed : 0.0f;
        // Each playback's advance, worked out before any is applied, so that
        // a non-finite one stops the whole update rather than part of it.
        SmallVector<float, 8> advances;
        bool finite = std::isfinite(x);
        if (x != 0 && finite) {
            for (const AnimationPlayback& p : playbacks) {
                const AnimationState& state = machine.states[std::size_t(p.state)];
                float d = weightedDuration(state, clip);
                // A missing speed parameter leaves the pace unchanged instead of stopping the
                // state.
                float factor = 1;
                if (state.speedParameter)
                    if (std::optional<float> v = floatValue(*state.speedParameter)) factor = *v;
                // Turns the step into a fraction of the state's cycle: dt 0.1 at speed 2 gives x =
                // 0.2, and a cycle of 0.8 advances by 0.25. Without a duration, as when no clip is
                // found, the state stands still.
                float advance = d > 0 ? x * factor * state.speed / d : 0.0f;
                // Two finite numbers can still overflow when added, so the sum is tested too.
                if (!std::isfinite(advance) || !std::isfinite(p.normalizedTime + advance)) finite = false;
                advances.push_back(advance);
            }
            // Layers are tested before anything moves, so a bad layer cannot leave the playbacks
            // advanced without it.
            for (const AdditiveAnimationLayer& layer : layers)
                if (!std::isfinite(layer.time + x * layer.speed)) finite = false;
        }
        if (!finite) {
            std::string who = targets.empty() ? std::string("an animator without targets")
                                              : "the animator of " + targets.front().description();
            animationWarningOnce("advance\n" + who, "Animation: " + who + " has a time step that is not finite (speed " +
                                                        shortestFloatText(speed) + "); nothing advances");
            // With no step left, the branch below still tests transitions, so parameters can lead
            // out of the state.
            x = 0;
        }
        if (x != 0) {
            // Read before the times move, because both events and transitions need the span this
            // update covers.
            const float previous = playbacks.back().normalizedTime;
            // advances runs parallel to playbacks, so the list must not change between the two
            // loops.
            for (std::size_t i = 0; i < playbacks.size(); ++i) playbacks[i].normalizedTime += advances[i];
            // Must come before checkTransitions, which may make another state current and so lose
            // the events of the one that played this step.
            fireEvents(previous, clip);
            if (playbacks.size() > 1) {
                // The fade uses the step scaled by the animator's speed, so at speed 2 a fade of
                // 0.4 takes 0.2 of dt.
                fadeElapsed += x;
                float g = fadeDuration > 0 ? fadeElapsed / fadeDuration : 1.0f;
                // Caps the progress at 1, and turns NaN into a finished fade.
                if (!(g < 1)) g = 1;
                // Old playbacks fall in a straight line from the weight they had when the fade
                // began, as the last one rises to g.
                for (std::size_t i = 0; i + 1 < playbacks.size(); ++i)
                    playbacks[i].weight = playbacks[i].fadeStart * (1 - g);
                playbacks.back().weight = g;
                if (g >= 1) {
                    // A finished fade leaves only the current playback, so this branch is skipped
                    // until the next fade.
                    playbacks.erase(playbacks.begin(), playbacks.end() - 1);
                    playbacks.back().weight = 1;
                }
            }
            // Runs after the weights are updated, since start() takes them as the starting point
            // of a new fade.
            checkTransitions(previous);
            for (AdditiveAnimationLayer& layer : layers) layer.time += x * layer.speed;
        } else {
            // Nothing moved, so previous and current time are equal; transitions can still react
            // to changed parameters.
            checkTransitions(playbacks.back().normalizedTime);
        }
    }
    pose(clip, out, workspace);
}

AnimationPose Animator::pose(AnimationClipLookup lookup) const {
    AnimationPose out;
    AnimatorWorkspace workspace;
    pose(lookup, out, workspace);
    return out;
}

// Samples without advancing anything. The workspace's contents are overwritten and matter only for
// their buffers, which are kept between calls.
void Animator::pose(AnimationClipLookup lookup, AnimationPose& out, AnimatorWorkspace& ws) const {
    const std::span<const Transform> rest = restPose;
    const std::vector<AnimationState>& states = stateMachine_->states;
    // Each weighted state's clips, one after another; a state without a
    // clip holds one input without a clip, which leaves the rest pose.
    ws.clipInputs.clear();
    ws.stateInputs.clear();
    ws.stateWeights.clear();
    // Set once a state contributes several clips, which then have to be blended among themselves
    // first.
    bool nested = false;
    for (const AnimationPlayback& playback : playbacks) {
        // The range is tested again because pose() can be called right after setStateMachine,
        // before an update has dropped stale playbacks.
        if (!(playback.weight > 0) || playback.state < 0 || playback.state >= int64_t(states.size())) continue;
        const AnimationState& state = states[std::size_t(playback.state)];
        const float t = playback.normalizedTime;
        // A looping time keeps its fraction, so 2.3 gives 0.3 and, thanks to floor, -0.25 gives
        // 0.75. Otherwise the time holds at the end, 1.
        const float u = state.loops ? t - std::floor(t) : (t < 1 ? t : 1.0f);
        const std::size_t first = ws.clipInputs.size();
        for (const WeightedClip& wc : clips(state)) {
            if (!(wc.weight > 0)) continue;
            const AnimationClip* clip = lookup(*wc.clip);
            if (!clip) continue;
            // All clips of a blend are sampled at the same fraction of their own length: u = 0.5
            // gives time 1 in a clip of length 2 and 0.5 in one of length 1, which keeps their
            // cycles in step.
            ws.clipInputs.push_back({&clip->lanes(), u * clip->duration, wc.weight, nullptr});
        }
        if (ws.clipInputs.size() == first) ws.clipInputs.push_back({});
        nested = nested || ws.clipInputs.size() - first > 1;
        // Only the start is stored; a state's inputs end where the next state's begin.
        ws.stateInputs.push_back(first);
        ws.stateWeights.push_back(playback.weight);
    }
    const std::size_t kept = ws.stateInputs.size();
    if (!nested) {
        // One clip (or none) per state: the states' blend is one blend of
        // their clips, sampled and blended in one pass.
        if (kept == 1) {
            if (const AnimationClipLanes* clip = ws.clipInputs[0].clip)
                clip->sampleOverRest(ws.clipInputs[0].time, rest, out);
            else out.reset(rest);
        } else {
            // Each state has exactly one input here, so index k fits both lists. The clip takes
            // over its state's weight, whatever share it had within the state.
            for (std::size_t k = 0; k < kept; ++k) ws.clipInputs[k].weight = ws.stateWeights[k];
            sampleAndBlend(ws.clipInputs, rest, out);
        }
    } else {
        // Each blend state's clips blended in one pass, then the states.
        if (ws.statePoses.size() < kept) ws.statePoses.resize(kept);
        for (std::size_t k = 0; k < kept; ++k) {
            const std::size_t first = ws.stateInputs[k];
            // With starts 0 and 3 and four inputs, the first state owns inputs 0 to 2 and the
            // second owns input 3.
            const std::size_t end = k + 1 < kept ? ws.stateInputs[k + 1] : ws.clipInputs.size();
            AnimationPose& statePose = ws.statePoses[k];
            if (end - first == 1) {
                if (const AnimationClipLanes* clip = ws.clipInputs[first].clip)
                    clip->sampleOverRest(ws.clipInputs[first].time, rest, statePose);
                else statePose.reset(rest);
            } else {
                sampleAndBlend(std::span<const AnimationBlendInput>(ws.clipInputs.data() + first, end - first), rest,
                               statePose);
            }
        }
        // Swapping avoids a copy and leaves out's old buffers in the workspace for the next call.
        if (kept == 1) std::swap(out, ws.statePoses[0]);
        else
            AnimationPose::blend(std::span<const AnimationPose>(ws.statePoses.data(), kept),
                                 std::span<const float>(ws.stateWeights.data(), kept), rest, out);
    }
    // Layers go onto the finished blend in list order, each on the result of those before it. A
    // layer whose clip is missing or has no duration is skipped.
    for (const AdditiveAnimationLayer& layer : layers) {
        if (!(layer.weight > 0)) continue;
        const AnimationClip* clip = lookup(layer.clip);
        if (!clip || !(clip->duration > 0)) continue;
        out.apply(layer, *clip, rest, ws.layerPose, ws.referencePose);
    }
}

// MARK: Graphs

void Animator::replaceGraph(AnimationStateMachine machine, const AnimationParameters& values,
                            std::vector<AdditiveAnimationLayer> newLayers) {
    // Done first so that currentState() cannot land on a stale index and lose the state to carry
    // over.
    dropInvalidPlaybacks();
    // The name is copied, not referenced, as replacing the machine below may destroy the old one.
    std::optional<std::string> playing = currentState();
    const float time = normalizedTime();
    stateMachine_ = std::make_shared<const AnimationStateMachine>(std::move(machine));
    for (const auto& [name, value] : values) {
        auto found = parameters.find(name);
        // A value set during play survives if its kind still matches; otherwise the new graph's
        // value replaces it. Parameters the new graph does not list stay as well.
        if (found != parameters.end() && found->second.sameKind(value)) continue;
        parameters.insert_or_assign(name, value);
    }
    // A layer keeps its time only if the same position holds the same clip, so reordered layers
    // take the time they came with.
    for (std::size_t j = 0; j < newLayers.size() && j < layers.size(); ++j)
        if (layers[j].clip == newLayers[j].clip) newLayers[j].time = layers[j].time;
    layers = std::move(newLayers);
    // Fades end here, since the old indexes mean nothing in the new machine. The current state
    // goes on alone at full weight; if its name is gone, the list stays empty and the next update
    // starts the initial state.
    playbacks.clear();
    if (playing)
        if (std::optional<int64_t> s = stateMachine_->index(*playing))
            playbacks.push_back(AnimationPlayback{*s, time, 1, 1});
    fadeDuration = 0;
    fadeElapsed = 0;
}

// MARK: IK

const AnimationIKNode* Animator::ikNode(std::string_view name) const {
    if (!ik) return nullptr;
    // With duplicate names the first node wins, for the setters below as well.
    for (const AnimationIKNode& node : *ik)
        if (node.name == name) return &node;
    return nullptr;
}

bool Animator::setIKTarget(std::string_view name, std::optional<vec3> target) {
    // The const_cast reuses the const search; it is allowed because this method is not const, so
    // the node is not either.
    AnimationIKNode* node = const_cast<AnimationIKNode*>(ikNode(name));
    if (!node) return false;
    // An empty target clears the one set before.
    node->target = target;
    return true;
}

bool Animator::setIKWeight(std::string_view name, float weight) {
    AnimationIKNode* node = const_cast<AnimationIKNode*>(ikNode(name));
    if (!node) return false;
    node->weight = clampUnit(weight);
    return true;
}

// Only the product is clamped, not the parameter: 1.5 times a node weight of 0.5 gives 0.75. If
// the parameter is missing or not a float, the node's own weight counts alone.
float Animator::effectiveWeight(const AnimationIKNode& node) const {
    if (node.weightParameter)
        if (std::optional<float> v = floatValue(*node.weightParameter)) return clampUnit(*v * node.weight);
    return clampUnit(node.weight);
}

void Animator::replaceIK(std::vector<AnimationIKNode> nodes) {
    // An empty list means no change, so it cannot be used to remove the IK nodes.
    if (nodes.empty()) return;
    if (ik) {
        for (AnimationIKNode& node : nodes) {
            // A target that comes with the new node takes precedence over the old one.
            if (node.target) continue;
            for (const AnimationIKNode& old : *ik) {
                // The type must match too, so a node that keeps its name but changes its kind does
                // not inherit a target.
                if (old.name == node.name && old.type == node.type) {
                    node.target = old.target;
                    break;
                }
            }
        }
    }
    ik = std::move(nodes);
}

// MARK: Layer masks

bool Animator::needsLayerMasks() const {
    // Masks are resolved against the targets' skeleton, so without targets they wait.
    if (targets.empty()) return false;
    return std::any_of(layers.begin(), layers.end(),
                       [](const AdditiveAnimationLayer& l) { return l.mask && !l.maskTargets; });
}

// Gives the indexes of the named bones and everything below them. Flags collect the subtrees, so
// the result is ascending and free of duplicates even when one named bone lies under another.
std::vector<int64_t> Animator::maskTargets(std::span<const std::string> names, const AnimationSkeleton& skeleton) {
    std::vector<bool> covered(std::size_t(skeleton.count()), false);
    std::vector<std::string> normalized;
    for (const std::string& name : names) {
        std::optional<int64_t> bone = skeleton.index(name);
        if (!bone) {
            // The normalized names are built at the first name without an exact match and reused
            // for later ones.
            if (normalized.empty())
                for (const AnimationSkeleton::Bone& b : skeleton.bones)
                    normalized.push_back(AnimationRetargetOptions::normalizedBoneName(b.name));
            const std::string wanted = AnimationRetargetOptions::normalizedBoneName(name);
            for (std::size_t i = 0; i < normalized.size(); ++i) {
                if (normalized[i] == wanted) {
                    bone = int64_t(i);
                    break;
                }
            }
        }
        // An unknown bone is skipped. If all are unknown the result is an empty list, which still
        // counts as resolved and is not looked up again by needsLayerMasks().
        if (!bone) continue;
        for (int64_t i : skeleton.subtree(*bone)) covered[std::size_t(i)] = true;
    }
    std::vector<int64_t> out;
    for (std::size_t i = 0; i < covered.size(); ++i)
        if (covered[i]) out.push_back(int64_t(i));
    return out;
}

// Recomputes every masked layer, including those already resolved, and clears leftover indexes
// where the mask is gone.
void Animator::resolveLayerMasks(const AnimationSkeleton& skeleton) {
    for (AdditiveAnimationLayer& layer : layers) {
        if (layer.mask) {
            layer.maskTargets = maskTargets(*layer.mask, skeleton);
        } else {
            layer.maskTargets.reset();
        }
    }
}

Animator Animator::withLayerMasks(const World& world) const {
    Animator copy = *this;
    if (needsLayerMasks()) copy.resolveLayerMasks(animationSkeleton(world, targets, restPose));
    return copy;
}

// MARK: Coding

FieldHintTable Animator::fieldHints() {
    FieldHints hidden{.hidden = true};
    return {
        {"targets", FieldHints{.readOnly = true,
                               .tooltip = "The entities the clips drive (bound from this entity's subtree when empty)"}},
        {"restPose", hidden},
        {"playbacks", hidden},
        {"events", hidden},
        {"fadeDuration", hidden},
        {"fadeElapsed", hidden},
        {"retarget", hidden},
        {"graph", tipHints("An .animgraph asset: its states, transitions, parameters and layers replace this "
                           "animator's (hot reloaded)")},
        {"ik", tipHints("IK nodes run after the animation: twoBoneIK, aim, chainIK, footPlacement (targets are "
                        "world-space points)")},
        {"hitboxes", tipHints("Hitboxes on bones, active during part of a state's cycle (start...end): the damage of "
                              "attacks")},
    };
}

void Animator::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(targets, "targets");
    c.encode(restPose, "restPose");
    // The machine is written out in full, so animators that shared one each get their own when
    // decoded.
    c.encode(*stateMachine_, "stateMachine");
    c.encode(parameters, "parameters");
    c.encode(layers, "layers");
    c.encode(speed, "speed");
    c.encode(isPlaying, "isPlaying");
    c.encodeIfPresent(graph, "graph");
    c.encodeIfPresent(retarget, "retarget");
    c.encodeIfPresent(ik, "ik");
    c.encodeIfPresent(hitboxes, "hitboxes");
    c.encode(playbacks, "playbacks");
    c.encode(fadeDuration, "fadeDuration");
    c.encode(fadeElapsed, "fadeElapsed");
    c.encode(events, "events");
}

Animator Animator::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    Animator a;
    a.targets = c.decode<std::vector<Entity>>("targets");
    a.restPose = c.decode<std::vector<Transform>>("restPose");
    a.setStateMachine(c.decode<AnimationStateMachine>("stateMachine"));
    a.parameters = c.decode<AnimationParameters>("parameters");
    a.layers = c.decode<std::vector<AdditiveAnimationLayer>>("layers");
    a.speed = c.decode<float>("speed");
    a.isPlaying = c.decode<bool>("isPlaying");
    a.graph = c.decodeIfPresent<AssetReference>("graph");
    a.retarget = c.decodeIfPresent<AnimationRetargetOptions>("retarget");
    a.ik = c.decodeIfPresent<std::vector<AnimationIKNode>>("ik");
    a.hitboxes = c.decodeIfPresent<std::vector<HitboxTrack>>("hitboxes");
    a.playbacks = c.decode<std::vector<AnimationPlayback>>("playbacks");
    a.fadeDuration = c.decode<float>("fadeDuration");
    a.fadeElapsed = c.decode<float>("fadeElapsed");
    a.events = c.decode<std::vector<FiredAnimationEvent>>("events");
    // The runtime numbers resume play as they stand, so none may be
    // infinite or NaN; speeds and weights of the content are the update's.
    auto refuse = [&](CodingPath path, const char* what) {
        // Puts the container's own path in front, so the error gives the full position, such as
        // playbacks, 2, weight below this animator.
        CodingPath at = c.codingPath();
        at.insert(at.end(), path.begin(), path.end());
        throw DecodingError::dataCorrupted(at, std::string("The ") + what + " is not a finite number");
    };
    for (std::size_t i = 0; i < a.playbacks.size(); ++i) {
        const AnimationPlayback& p = a.playbacks[i];
        CodingPath at = {CodingKey("playbacks"), CodingKey::index(int64_t(i))};
        if (!std::isfinite(p.normalizedTime)) refuse({at[0], at[1], CodingKey("normalizedTime")}, "normalized time");
        if (!std::isfinite(p.weight)) refuse({at[0], at[1], CodingKey("weight")}, "playback weight");
        if (!std::isfinite(p.fadeStart)) refuse({at[0], at[1], CodingKey("fadeStart")}, "fade start");
    }
    if (!std::isfinite(a.fadeDuration)) refuse({CodingKey("fadeDuration")}, "fade duration");
    if (!std::isfinite(a.fadeElapsed)) refuse({CodingKey("fadeElapsed")}, "elapsed fade time");
    // Layer times are runtime numbers too: update() adds to them, and an infinite or NaN one would
    // stop every advance of this animator.
    for (std::size_t i = 0; i < a.layers.size(); ++i)
        if (!std::isfinite(a.layers[i].time))
            refuse({CodingKey("layers"), CodingKey::index(int64_t(i)), CodingKey("time")}, "layer time");
    return a;
}

} // namespace quarn
