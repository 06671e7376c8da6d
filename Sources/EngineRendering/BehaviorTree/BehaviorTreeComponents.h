#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Math/Vector.h"
#include "EngineRendering/Navigation/NavigationPath.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/Reflection/FieldHints.h"
#include "EngineScene/World/Entity.h"
#include "EngineScene/World/EntityRef.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// What a node answers its parent.
enum class BehaviorStatus : uint8_t { success, failure, running };

/// Case-sensitive: exactly "success", "failure" or "running".
template <>
struct EnumText<BehaviorStatus> : EnumTextFromCases<BehaviorStatus> {
    static constexpr std::array<BehaviorStatus, 3> allCases{BehaviorStatus::success, BehaviorStatus::failure,
                                                            BehaviorStatus::running};
    static std::string_view name(BehaviorStatus status);
};

/// One value on a blackboard or in a node's scratch memory. Each case is a
/// wrapper of its own, so a text never turns into a flag by conversion.
/// Equality is per case: numbers and lanes compare as floating point (NaN
/// never equal, 0 equal to -0).
class BehaviorValue {
public:
    struct Number {
        double value = 0;
        bool operator==(const Number&) const = default;
    };
    struct Bool {
        bool value = false;
        bool operator==(const Bool&) const = default;
    };
    struct Text {
        std::string value;
        bool operator==(const Text&) const = default;
    };
    struct Vector {
        vec3 value;
        bool operator==(const Vector&) const = default;
    };
    struct Points {
        std::vector<vec3> value;
        bool operator==(const Points&) const = default;
    };
    struct EntityValue {
        Entity value;
        bool operator==(const EntityValue&) const = default;
    };

    BehaviorValue() : storage_(Number{}) {}
    BehaviorValue(Number v) : storage_(v) {}
    BehaviorValue(Bool v) : storage_(v) {}
    BehaviorValue(Text v) : storage_(std::move(v)) {}
    BehaviorValue(Vector v) : storage_(v) {}
    BehaviorValue(Points v) : storage_(std::move(v)) {}
    BehaviorValue(EntityValue v) : storage_(v) {}

    /// A parameter or file value: Booleans, numbers (integers widened),
    /// strings as texts, arrays as a vector or else a point list, entity
    /// handles; none for objects, null and other arrays.
    static std::optional<BehaviorValue> fromJSON(const JSONValue& json);
    /// The value as JSON; `fromJSON` reads it back as the same value.
    JSONValue json() const;

    /// The value itself, 1 or 0 for a flag, the number a whole text spells
    /// (no trimming); none otherwise.
    std::optional<double> number() const;
    /// The flag, or a number unless zero (NaN counts as true); none otherwise.
    std::optional<bool> boolean() const;
    /// "2", "2.5", "true", the text, "0.0, 1.0, 0.0", "3 points", "entity 4".
    std::string description() const;

    template <class T> const T* as() const { return std::get_if<T>(&storage_); }
    template <class T> T* as() { return std::get_if<T>(&storage_); }
    template <class T> bool is() const { return std::holds_alternative<T>(storage_); }

    bool operator==(const BehaviorValue&) const = default;

private:
    std::variant<Number, Bool, Text, Vector, Points, EntityValue> storage_;
};

/// One starting blackboard value of a runner, as a typed text.
struct BehaviorBlackboardEntry {
    std::string key;
    /// Read by the behaviour-tree value reader ("3", "true", "[0, 1, 0]" or any text).
    std::string value;

    BehaviorBlackboardEntry() = default;
    BehaviorBlackboardEntry(std::string key, std::string value) : key(std::move(key)), value(std::move(value)) {}

    bool operator==(const BehaviorBlackboardEntry&) const = default;
    /// Both keys, always; both required on read.
    void encode(Encoder& encoder) const;
    static BehaviorBlackboardEntry decode(Decoder& decoder);
};

/// Runs a behaviour tree on its entity. Saved with scenes.
struct BehaviorTreeRunner {
    static constexpr std::string_view componentName = "BehaviorTreeRunner";
    static constexpr bool isSerialized = true;
    static FieldHintTable fieldHints();

    /// A tree registered with BehaviorTreeLibrary, else the asset it names.
    std::string tree;
    /// What target-based leaves aim at when the blackboard has no "target".
    EntityRef target = EntityRef::none;
    bool isRunning = true;
    /// Metres per second; 0 means the tree's speed.
    float speed = 0;
    /// Over the tree's blackboard values of the same key.
    std::vector<BehaviorBlackboardEntry> blackboard;
    bool avoidance = true;
    /// Metres; 0 means the navigation's agent radius.
    float radius = 0;

    BehaviorTreeRunner() = default;
    BehaviorTreeRunner(std::string tree, EntityRef target, bool isRunning, float speed,
                       std::vector<BehaviorBlackboardEntry> blackboard, bool avoidance, float radius)
        : tree(std::move(tree)), target(target), isRunning(isRunning), speed(speed), blackboard(std::move(blackboard)),
          avoidance(avoidance), radius(radius) {}

    bool operator==(const BehaviorTreeRunner&) const = default;
    /// All seven keys in their fixed order.
    void encode(Encoder& encoder) const;
    /// Absent or null keys read their defaults; a wrong type throws. A speed
    /// or radius that is not finite reads as 0.
    static BehaviorTreeRunner decode(Decoder& decoder);
};

/// One event a node raised during an update.
struct BehaviorEvent {
    std::string name;
    /// The id of the node that raised it.
    std::string node;
    std::optional<Entity> target;
    double amount = 0;

    bool operator==(const BehaviorEvent&) const = default;
};

/// The working memory of one compiled node. Every node of every agent has
/// one and a tick touches each it runs, so the record is kept to one small
/// block; the lists only parallel nodes and custom leaves use live apart,
/// made on their first use.
struct BehaviorNodeMemory {
    /// Position of the running child in the node's child list; -1 for none.
    int64_t running = -1;
    int64_t count = 0;
    double time = 0;
    double duration = 0;
    /// Set on every tick of the node: whether it was ticked already in this run.
    bool started = false;
    bool waiting = false;

    struct Lists {
        /// A parallel node's result per child; none while a child has not finished.
        std::vector<std::optional<BehaviorStatus>> results;
        /// What a custom leaf keeps between its ticks.
        std::map<std::string, BehaviorValue> scratch;
    };

    BehaviorNodeMemory() = default;
    BehaviorNodeMemory(const BehaviorNodeMemory& other)
        : running(other.running), count(other.count), time(other.time), duration(other.duration),
          started(other.started), waiting(other.waiting),
          lists_(other.lists_ ? std::make_unique<Lists>(*other.lists_) : nullptr) {}
    BehaviorNodeMemory& operator=(const BehaviorNodeMemory& other) {
        if (this != &other) *this = BehaviorNodeMemory(other);
        return *this;
    }
    BehaviorNodeMemory(BehaviorNodeMemory&&) noexcept = default;
    BehaviorNodeMemory& operator=(BehaviorNodeMemory&&) noexcept = default;

    /// The lists, made when first asked for.
    Lists& lists() {
        if (!lists_) lists_ = std::make_unique<Lists>();
        return *lists_;
    }
    /// The lists when made; null before.
    const Lists* listsIfMade() const { return lists_.get(); }

    /// Back to the fresh record. The lists keep their room, so a tree that
    /// keeps restarting does not allocate.
    void reset() {
        running = -1;
        count = 0;
        time = 0;
        duration = 0;
        started = false;
        waiting = false;
        if (lists_) {
            lists_->results.clear();
            lists_->scratch.clear();
        }
    }
    bool isFresh() const {
        return running == -1 && count == 0 && time == 0 && duration == 0 && !started && !waiting &&
               (!lists_ || (lists_->results.empty() && lists_->scratch.empty()));
    }

private:
    std::unique_ptr<Lists> lists_;
};

/// A movement request of one tick.
struct BehaviorSteering {
    vec3 goal;
    /// The entity the goal was taken from; none for a fixed point.
    std::optional<Entity> entity;
    bool away = false;
    float speed = 0;
    float stopDistance = 0;
    /// Moving away: the distance that is far enough.
    float range = 0;
};

/// An off-mesh link being crossed.
struct BehaviorLinkCrossing {
    vec3 from;
    vec3 to;
    NavigationLinkKind kind = NavigationLinkKind::walk;
    float elapsed = 0;
    float duration = 0;
};

/// An agent's blackboard; looked up by views of texts without a copy.
using BehaviorBlackboard = std::map<std::string, BehaviorValue, std::less<>>;

/// The run-time state of an agent's tree, kept beside its runner. Not saved:
/// its JSON form is a five-key summary for tools, and reading one gives a new,
/// empty state.
struct BehaviorTreeState {
    static constexpr std::string_view componentName = "BehaviorTreeState";
    static constexpr bool isSerialized = false;
    static FieldHintTable fieldHints();

    // What every tick reads and writes comes first, in as few cache lines
    // as it fits.
    BehaviorBlackboard blackboard;
    /// Per compiled node: the status at the latest tick; none when not ticked then.
    std::vector<std::optional<BehaviorStatus>> statuses;
    std::vector<BehaviorNodeMemory> memory;
    std::optional<BehaviorStatus> rootStatus;
    int64_t tickCount = 0;
    std::optional<vec3> origin;
    std::optional<BehaviorSteering> steering;
    std::optional<vec3> face;
    /// The runner's tree text this state was prepared for.
    std::string tree;
    /// Per compiled node, in compiled order.
    std::vector<std::string> nodeIDs;
    std::vector<BehaviorEvent> events;
    /// Distinct problem texts, at most `maxProblems`, oldest first.
    std::vector<std::string> problems;
    int64_t revision = -1;
    /// For cooldown and attack nodes: the clock time from which the node may act again.
    std::map<int64_t, double> readyAt;
    std::vector<vec3> navPath;
    std::vector<NavigationLinkKind> navSegments;
    int64_t navIndex = 0;
    int64_t navPolygon = -1;
    std::optional<BehaviorLinkCrossing> crossing;
    vec3 velocity;
    std::optional<vec3> navGoal;
    bool navAway = false;
    double navPlannedAt = -1;
    double clock = 0;
    double lastTick = -1;
    uint64_t random = 0;

    static constexpr std::size_t maxProblems = 20;

    BehaviorTreeState() = default;
    explicit BehaviorTreeState(BehaviorBlackboard blackboard) : blackboard(std::move(blackboard)) {}

    /// The latest status of the first node with the id.
    std::optional<BehaviorStatus> status(std::string_view id) const;
    const std::vector<vec3>& path() const { return navPath; }
    bool isCrossingLink() const { return crossing.has_value(); }
    vec3 currentVelocity() const { return velocity; }
    /// The ids of the nodes running at the latest tick, in compiled order.
    std::vector<std::string> runningPath() const;
    /// The latest status per id; of two nodes with one id the later wins.
    std::map<std::string, BehaviorStatus> statusByID() const;
    /// "a = 3; b = true": keys ascending by code point.
    std::string blackboardSummary() const;

    /// "tree", "status", "running", "blackboard", "ticks".
    void encode(Encoder& encoder) const;
    /// Ignores its input: a new state with an empty blackboard.
    static BehaviorTreeState decode(Decoder& decoder);
};

namespace BehaviorTreeComponents {
/// Registers the runner and the state with the component registry.
void registerComponents();
} // namespace BehaviorTreeComponents

} // namespace quarn
