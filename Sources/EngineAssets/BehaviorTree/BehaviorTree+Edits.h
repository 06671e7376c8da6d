#pragma once
#include "EngineAssets/BehaviorTree/BehaviorTree.h"
#include "EngineCore/Error.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// One parent-child link named in an edit batch.
struct BehaviorConnection {
    std::string parent;
    std::string child;
    /// Where in the parent's children a new link goes; none: at the end.
    std::optional<int64_t> index{};

    bool operator==(const BehaviorConnection&) const = default;
    void encode(Encoder& encoder) const;
    static BehaviorConnection decode(Decoder& decoder);
};

/// Many changes to a tree at once, applied in a fixed order by
/// `BehaviorTree::applying`; an absent field changes nothing and is left out
/// of the JSON form, and unknown keys are ignored on reading.
struct BehaviorTreeEdit {
    std::optional<std::vector<std::string>> removeNodes{};
    /// In the node form of ".behavior" files; an added node may leave out
    /// its id.
    std::optional<std::vector<BehaviorNode>> addNodes{};
    /// Node id to an object of field changes.
    std::optional<std::map<std::string, JSONValue>> updateNodes{};
    /// Links to cut; their index is not used.
    std::optional<std::vector<BehaviorConnection>> disconnect{};
    std::optional<std::vector<BehaviorConnection>> connect{};
    /// The new root; empty clears it.
    std::optional<std::string> root{};
    /// Blackboard values to set; null removes the key.
    std::optional<std::map<std::string, JSONValue>> blackboard{};
    std::optional<double> speed{};
    std::optional<double> turnSpeed{};
    std::optional<double> tickRate{};

    bool operator==(const BehaviorTreeEdit&) const = default;
    void encode(Encoder& encoder) const;
    static BehaviorTreeEdit decode(Decoder& decoder);

    /// Reads a batch's JSON text as tree files are read; throws
    /// JSONValueParser::ParseError or DecodingError.
    static BehaviorTreeEdit fromJSON(std::string_view bytes);
};

/// The failure of an edit; `what()` is the message.
class BehaviorTreeEditError : public Error {
public:
    enum class Kind { noNode, idTaken, cycle, badField };

    Kind kind;
    /// The id of `noNode` and `idTaken`.
    std::string id;
    /// The two ends of `cycle`.
    std::string parent;
    std::string child;

    /// "no node '<id>'"
    static BehaviorTreeEditError noNode(const std::string& id);
    /// "the id '<id>' is already used"
    static BehaviorTreeEditError idTaken(const std::string& id);
    /// "putting '<child>' under '<parent>' would make a cycle"
    static BehaviorTreeEditError cycle(const std::string& parent, const std::string& child);
    /// The message itself.
    static BehaviorTreeEditError badField(const std::string& message);

    bool operator==(const BehaviorTreeEditError& other) const {
        return kind == other.kind && id == other.id && parent == other.parent && child == other.child &&
               description() == other.description();
    }

private:
    BehaviorTreeEditError(Kind kind, const std::string& message) : Error(message), kind(kind) {}
};

} // namespace quarn
