#pragma once
#include "EngineCore/Coding.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct BehaviorTreeIssue;
struct BehaviorTreeEdit;
enum class BehaviorPreset : uint8_t;

/// Composites run several children, decorators wrap exactly one, conditions
/// and actions are leaves.
enum class BehaviorNodeCategory : uint8_t { composite, decorator, condition, action };

/// What a parameter accepts (checked by validation through BehaviorJSON).
enum class BehaviorParamType : uint8_t { number, bool_, text, vector, points, key, choice };

/// One parameter of a node kind.
struct BehaviorParamSpec {
    /// The parameter's key in the node object.
    std::string name;
    BehaviorParamType type = BehaviorParamType::text;
    /// What a node that leaves the parameter out reads.
    JSONValue defaultValue;
    /// One line for display.
    std::string doc;
    /// The allowed texts of a `choice`, in display order; empty otherwise.
    std::vector<std::string> options;

    BehaviorParamSpec() = default;
    BehaviorParamSpec(std::string name, BehaviorParamType type, JSONValue defaultValue, std::string doc,
                      std::vector<std::string> options = {})
        : name(std::move(name)), type(type), defaultValue(std::move(defaultValue)), doc(std::move(doc)),
          options(std::move(options)) {}

    bool operator==(const BehaviorParamSpec&) const = default;
};

/// The twenty built-in node kinds, in their declaration order. A node's
/// "type" text is the kind's name.
enum class BehaviorNodeKind : uint8_t {
    sequence,
    selector,
    parallel,
    invert,
    repeat,
    cooldown,
    succeed,
    canSeeTarget,
    withinRange,
    healthBelow,
    checkBlackboard,
    moveTo,
    patrol,
    chase,
    flee,
    attack,
    wait,
    playAnimation,
    setBlackboard,
    custom,
};

template <>
struct EnumText<BehaviorNodeCategory> : EnumTextFromCases<BehaviorNodeCategory> {
    static constexpr std::array<BehaviorNodeCategory, 4> allCases{
        BehaviorNodeCategory::composite, BehaviorNodeCategory::decorator, BehaviorNodeCategory::condition,
        BehaviorNodeCategory::action};
    static std::string_view name(BehaviorNodeCategory category);
};

template <>
struct EnumText<BehaviorParamType> : EnumTextFromCases<BehaviorParamType> {
    static constexpr std::array<BehaviorParamType, 7> allCases{
        BehaviorParamType::number, BehaviorParamType::bool_,  BehaviorParamType::text,  BehaviorParamType::vector,
        BehaviorParamType::points, BehaviorParamType::key, BehaviorParamType::choice};
    static std::string_view name(BehaviorParamType type);
};

template <>
struct EnumText<BehaviorNodeKind> {
    static constexpr std::array<BehaviorNodeKind, 20> allCases{
        BehaviorNodeKind::sequence,      BehaviorNodeKind::selector,        BehaviorNodeKind::parallel,
        BehaviorNodeKind::invert,        BehaviorNodeKind::repeat,          BehaviorNodeKind::cooldown,
        BehaviorNodeKind::succeed,       BehaviorNodeKind::canSeeTarget,    BehaviorNodeKind::withinRange,
        BehaviorNodeKind::healthBelow,   BehaviorNodeKind::checkBlackboard, BehaviorNodeKind::moveTo,
        BehaviorNodeKind::patrol,        BehaviorNodeKind::chase,           BehaviorNodeKind::flee,
        BehaviorNodeKind::attack,        BehaviorNodeKind::wait,            BehaviorNodeKind::playAnimation,
        BehaviorNodeKind::setBlackboard, BehaviorNodeKind::custom};
    static std::string_view name(BehaviorNodeKind kind);
    /// Case-sensitive: "Sequence" names no kind.
    static std::optional<BehaviorNodeKind> fromName(std::string_view text);
};

/// The kind's name ("canSeeTarget"), its node "type" text.
std::string_view name(BehaviorNodeKind kind);
BehaviorNodeCategory category(BehaviorNodeKind kind);
/// Conditions and actions.
bool isLeaf(BehaviorNodeKind kind);
/// One line for display.
const std::string& doc(BehaviorNodeKind kind);
/// The kind's parameters in table order; empty for `invert` and `succeed`.
const std::vector<BehaviorParamSpec>& params(BehaviorNodeKind kind);
/// The first parameter of that name, or null.
const BehaviorParamSpec* param(BehaviorNodeKind kind, std::string_view name);

/// One node of a tree. Nothing is enforced: ids may repeat or be empty,
/// children may name no node, the type may name no kind.
struct BehaviorNode {
    std::string id;
    /// A kind's name; any other text is kept as it is and names no kind.
    std::string type = "sequence";
    /// Display name; may be empty.
    std::string name;
    /// Child ids in running order.
    std::vector<std::string> children;
    /// Parameters as stored; one left out reads as the kind's default.
    std::map<std::string, JSONValue> params;

    BehaviorNode() = default;
    BehaviorNode(std::string id, std::string type, std::string name = {}, std::vector<std::string> children = {},
                 std::map<std::string, JSONValue> params = {})
        : id(std::move(id)), type(std::move(type)), name(std::move(name)), children(std::move(children)),
          params(std::move(params)) {}
    BehaviorNode(std::string id, BehaviorNodeKind kind, std::string name = {}, std::vector<std::string> children = {},
                 std::map<std::string, JSONValue> params = {})
        : BehaviorNode(std::move(id), std::string(quarn::name(kind)), std::move(name), std::move(children),
                       std::move(params)) {}

    /// "id", "type", "name" and "children": the node's own keys in a file,
    /// never parameters.
    static const std::set<std::string, std::less<>>& reservedKeys();

    std::optional<BehaviorNodeKind> kind() const { return EnumText<BehaviorNodeKind>::fromName(type); }
    /// The name, else the id, else the type.
    const std::string& title() const;
    /// The node's own parameter, else its kind's default, else null.
    const JSONValue& value(std::string_view parameter) const;
    /// `value` read as a number; 0 when it reads as none.
    double number(std::string_view parameter) const;
    /// `value` read as a Boolean; false when it reads as none.
    bool boolean(std::string_view parameter) const;
    /// `value` when it is a string, else "".
    std::string string(std::string_view parameter) const;

    bool operator==(const BehaviorNode&) const = default;
    void encode(Encoder& encoder) const;
    /// Throws DecodingError when an own key holds the wrong type; null counts
    /// as absent. Every other key becomes a parameter.
    static BehaviorNode decode(Decoder& decoder);
};

/// A line of `BehaviorTree::outline`.
struct BehaviorOutlineEntry {
    std::string id;
    int64_t depth = 0;
    bool operator==(const BehaviorOutlineEntry&) const = default;
};

/// A behaviour-tree asset, stored as a ".behavior" file: six optional keys
/// and no format tag. Lookups by id take the first node in list order.
struct BehaviorTree {
    /// The root's id; may be empty or name no node (see `rootID`).
    std::string root;
    std::vector<BehaviorNode> nodes;
    /// The starting blackboard of every agent that runs the tree.
    std::map<std::string, JSONValue> blackboard;
    /// Metres per second that movement falls back to.
    double speed = 3;
    /// Radians per second.
    double turnSpeed = 10;
    /// Ticks per second; 0 or less ticks every update.
    double tickRate = 0;

    /// The first position of a node with the id.
    std::optional<std::size_t> index(std::string_view id) const;
    /// The first node with the id, or null.
    const BehaviorNode* node(std::string_view id) const;
    /// The id of the first node whose children list the id.
    std::optional<std::string> parent(std::string_view id) const;
    /// `root` when a node has it; else the first node nobody lists as a
    /// child; else the first node; none without nodes.
    std::optional<std::string> rootID() const;
    /// The base ("node" when empty) when no node has it, else the base
    /// followed by 2, 3, ... that no node has.
    std::string uniqueID(std::string_view base) const;
    /// The nodes reachable from the root, each once at its first visit in
    /// depth-first pre-order, with its depth (the root's is 0).
    std::vector<BehaviorOutlineEntry> outline() const;
    /// The id and every id reachable from it through children lists, also
    /// ids that name no node.
    std::set<std::string, std::less<>> subtree(std::string_view id) const;

    // Validation (BehaviorTree+Validation.h).

    /// Nodes deeper than this many levels (the root is level 1) never run.
    static constexpr std::size_t maxLevels = 1024;
    /// Every problem of the tree, in a fixed order; empty when it is sound.
    /// With leaf names, the leaves of custom nodes are checked against them.
    std::vector<BehaviorTreeIssue> validate(
        const std::optional<std::set<std::string, std::less<>>>& customLeaves = std::nullopt) const;

    // Presets (BehaviorTree+Presets.h).

    static BehaviorTree preset(BehaviorPreset preset);

    // Edits (BehaviorTree+Edits.h). Operations that fail throw
    // BehaviorTreeEditError and change nothing.

    /// The tree with the whole batch applied; throws BehaviorTreeEditError,
    /// and the receiver never changes.
    BehaviorTree applying(const BehaviorTreeEdit& edit) const;
    /// Every node with the id and every link to it go; its children stay,
    /// without a parent.
    void removeNode(std::string_view id);
    void renameNode(const std::string& oldID, const std::string& newID);
    /// Puts the child under the parent at the position (clamped; none: at
    /// the end), taking it from every other children list.
    void connect(const std::string& child, const std::string& parent, std::optional<int64_t> position = std::nullopt);
    void removeSubtree(std::string_view id);
    /// Appends a node of the kind, attached under the parent when that
    /// works; answers its id.
    std::string addNode(BehaviorNodeKind kind, const std::optional<std::string>& parent = std::nullopt,
                        std::optional<int64_t> position = std::nullopt);
    /// Swaps the node with the sibling `offset` places away; nothing when
    /// that place is outside its parent's list.
    void moveNode(std::string_view id, int64_t offset);

    /// ".behavior" file bytes; throws EncodingError.
    std::string fileData() const;
    /// Reads file bytes; throws JSONValueParser::ParseError or DecodingError.
    static BehaviorTree fromFileData(std::string_view bytes);

    bool operator==(const BehaviorTree&) const = default;
    void encode(Encoder& encoder) const;
    /// Throws DecodingError for a key of the wrong JSON type (null counts
    /// as absent), and for a value nested deeper than the coding layer can
    /// write back.
    static BehaviorTree decode(Decoder& decoder);
};

} // namespace quarn
