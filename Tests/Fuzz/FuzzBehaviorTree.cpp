// Behaviour-tree files and edit batches come from outside: any bytes must
// read as a tree or fail with a decoding or parse error, and whatever reads
// must validate, list its outline, read every parameter, write back and read
// again; the same bytes read as an edit batch must apply to the tree and to a
// preset or fail with an edit error, never with anything else.
#include "EngineAssets/BehaviorTree/BehaviorJSON.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Edits.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Presets.h"
#include "EngineAssets/BehaviorTree/BehaviorTree+Validation.h"
#include "EngineScene/JSON/AssetJSON.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void exercise(const quarn::BehaviorTree& tree) {
    using namespace quarn;
    (void)tree.validate();
    (void)tree.validate(std::set<std::string, std::less<>>{"jump"});
    (void)tree.outline();
    (void)tree.rootID();
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const BehaviorNode& node = tree.nodes[i];
        // Each builds its own id table: a few are enough.
        if (i < 32) {
            (void)tree.subtree(node.id);
            (void)tree.uniqueID(node.id);
        }
        (void)node.title();
        for (const auto& [key, value] : node.params) {
            (void)BehaviorJSON::parse(BehaviorJSON::text(value));
            (void)BehaviorJSON::points(value);
        }
        if (std::optional<BehaviorNodeKind> kind = node.kind())
            for (const BehaviorParamSpec& spec : params(*kind)) {
                (void)node.number(spec.name);
                (void)node.boolean(spec.name);
                (void)BehaviorJSON::vector(node.value(spec.name));
            }
    }
}

void applyEdit(const quarn::BehaviorTree& tree, const quarn::BehaviorTreeEdit& edit) {
    using namespace quarn;
    try {
        BehaviorTree edited = tree.applying(edit);
        exercise(edited);
        (void)edited.fileData();
    } catch (const BehaviorTreeEditError&) {
    } catch (const EncodingError&) {
        // An update may set a value nested deeper than a file holds.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quarn;
    if (size > 16384) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)BehaviorJSON::parse(text);
    std::optional<BehaviorTree> tree;
    try {
        tree = BehaviorTree::fromFileData(text);
    } catch (const Error&) {
    }
    if (tree) {
        exercise(*tree);
        BehaviorTree again = BehaviorTree::fromFileData(tree->fileData());
        (void)again.validate();
    }
    std::optional<BehaviorTreeEdit> edit;
    try {
        edit = BehaviorTreeEdit::fromJSON(text);
    } catch (const Error&) {
    }
    if (edit) {
        (void)BehaviorTreeEdit::fromJSON(AssetJSON::encode(*edit));
        applyEdit(BehaviorTree::preset(BehaviorPreset::guardian), *edit);
        if (tree) applyEdit(*tree, *edit);
    }
    return 0;
}
