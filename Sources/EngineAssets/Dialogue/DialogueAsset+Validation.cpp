/*
 * Checks a dialogue and returns its problems as a list, leaving the dialogue unchanged. The entry
 * point builds a short-lived checker whose constructor indexes node ids, and one run then appends
 * issues to a shared list. Speakers and variables are checked before nodes because those passes
 * also fill the tables that node checks look names up in. Expressions found in conditions and
 * changes go through a parse cache. The reachability pass needs only the id index and the links
 * between nodes.
 */
#include "EngineAssets/Dialogue/DialogueAsset.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// Every check runs and every problem is listed, in a fixed order: the whole
// dialogue, node ids, speakers, variables, each node by its type, then the
// nodes no path from the start reaches.

namespace quarn {

namespace {

// Compares the JSON kind only and converts nothing, so the string "5" doesn't fit a number
// variable.
bool fits(DialogueVariableType type, const JSONValue& value) {
    switch (type) {
    case DialogueVariableType::number: return value.isInt() || value.isDouble();
    case DialogueVariableType::bool_: return value.isBool();
    case DialogueVariableType::text: return value.isString();
    }
    // Reached only when the type holds a value outside its enumerators; such a type fits nothing.
    return false;
}

// The targets of `DialogueNode::links`, in its order, without making labels.
template <class Visit>
void forEachTarget(const DialogueNode& node, Visit&& visit) {
    // An empty target means the link isn't set, so it is dropped here and visitors see only real
    // ids.
    auto take = [&](const std::string& target) {
        if (!target.empty()) visit(target);
    };
    switch (node.type) {
    case DialogueNodeType::end: return;
    case DialogueNodeType::condition:
        take(node.next);
        take(node.elseNext);
        return;
    case DialogueNodeType::choice:
        for (const DialogueChoice& choice : node.choices) take(choice.next);
        take(node.next);
        return;
    case DialogueNodeType::line:
    case DialogueNodeType::set:
    case DialogueNodeType::event: take(node.next); return;
    }
}

std::string typeName(DialogueVariableType type) { return std::string(EnumText<DialogueVariableType>::name(type)); }

// Made for a single run over one dialogue. It keeps references to the dialogue and the callback,
// and its tables hold string views into the dialogue's own strings, so the dialogue must outlive
// it and stay unmodified meanwhile.
class Validation {
public:
    Validation(const DialogueAsset& dialogue, const std::function<bool(const std::string&)>& assetExists)
        : d_(dialogue), assetExists_(assetExists) {
        firstByID_.reserve(d_.nodes.size());
        // emplace keeps the first position of a repeated id.
        for (std::size_t i = 0; i < d_.nodes.size(); ++i) firstByID_.emplace(d_.nodes[i].id, i);
    }

    std::vector<DialogueIssue> run() {
        // An empty node list doesn't end the run: speakers and variables are still checked, and
        // the node loops simply do nothing.
        if (d_.nodes.empty()) whole("there are no nodes");
        // An empty start passes, since startNode() then falls back to the first node.
        if (isMissing(d_.start)) whole("the start node '" + d_.start + "' doesn't exist");
        // Asset checks need a callable; with an empty std::function they are skipped here and for
        // portraits.
        if (assetExists_ && !d_.uiLayout.empty() && !assetExists_(d_.uiLayout))
            whole("no asset '" + d_.uiLayout + "' for the UI layout (the default box is used)");
        checkIDs();
        checkSpeakers();
        checkVariables();
        for (const DialogueNode& node : d_.nodes) checkNode(node);
        checkReachability();
        // Returning a member would copy it, so it is moved out, which leaves the list unusable for
        // a second run.
        return std::move(issues_);
    }

private:
    const DialogueAsset& d_;
    const std::function<bool(const std::string&)>& assetExists_;
    std::unordered_map<std::string_view, std::size_t> firstByID_;
    std::unordered_set<std::string_view> speakerIDs_;
    // The type each declared name ends up with; for a repeated name the last declaration wins, as
    // in DialogueAsset::initialVariables.
    std::unordered_map<std::string_view, DialogueVariableType> declared_;
    std::vector<DialogueIssue> issues_;

    void whole(std::string message) { issues_.emplace_back(std::nullopt, std::move(message)); }
    void at(const DialogueNode& node, std::string message) { issues_.emplace_back(node.id, std::move(message)); }

    // An empty id counts as "no target" rather than a missing one, so callers can pass optional
    // links unchecked.
    bool isMissing(const std::string& id) const { return !id.empty() && !firstByID_.count(id); }
    // The pointer refers into declared_, which is complete before the first node is checked, so no
    // later insertion disturbs it.
    const DialogueVariableType* declaredType(const std::string& name) const {
        auto it = declared_.find(name);
        return it == declared_.end() ? nullptr : &it->second;
    }

    void checkIDs() {
        std::unordered_set<std::string_view> seen;
        for (const DialogueNode& node : d_.nodes) {
            if (node.id.empty()) {
                // Without an id the issue can't point at a node, so it is filed under the whole
                // dialogue with the node's type as a hint.
                whole("a " + std::string(EnumText<DialogueNodeType>::name(node.type)) + " node has no id");
            } else if (!seen.insert(node.id).second) {
                // The first holder of an id passes and later ones are reported: three nodes named
                // "a" give two issues.
                at(node, "the id is used by more than one node");
            }
        }
    }

    void checkSpeakers() {
        for (const DialogueSpeaker& s : d_.speakers) {
            // A speaker without an id stays out of speakerIDs_, but its color and portrait are
            // still checked below.
            if (s.id.empty()) whole("a speaker has no id");
            else if (!speakerIDs_.insert(s.id).second) whole("speaker '" + s.id + "' is listed twice");
            if (!s.color.empty() && !DialogueSpeaker::parseHex(s.color))
                whole("speaker '" + s.id + "': color '" + s.color + "' isn't #RRGGBB");
            if (assetExists_ && !s.portrait.empty() && !assetExists_(s.portrait))
                whole("speaker '" + s.id + "': no asset '" + s.portrait + "' for the portrait");
        }
    }

    void checkVariables() {
        for (const DialogueVariable& v : d_.variables) {
            if (v.name.empty()) {
                whole("a variable has no name");
                // A nameless variable never enters declared_, and its default isn't checked.
                continue;
            }
            // A badly named variable is still declared below, so a change that sets it doesn't
            // also report it as undeclared.
            if (!DialogueExpression::isIdentifier(v.name))
                whole("variable '" + v.name + "': names are letters, digits, _ and . (not starting with a digit)");
            if (declared_.count(v.name)) whole("variable '" + v.name + "' is declared twice");
            // Must come after the count above, or every variable would look declared twice.
            declared_.insert_or_assign(v.name, v.type);
            if (v.defaultValue && !fits(v.type, *v.defaultValue))
                whole("variable '" + v.name + "': the default isn't a " + typeName(v.type));
        }
    }

    void checkNext(const DialogueNode& node) {
        if (isMissing(node.next)) at(node, "next goes to '" + node.next + "', which doesn't exist");
    }

    // What parsing a source gave: its variable names, or the parse error.
    struct Parsed {
        // Stays empty when parsing fails, because the assignment never completes.
        std::set<std::string> names;
        std::optional<std::string> error;
    };
    // Dialogues repeat their conditions; each source is parsed once.
    std::unordered_map<std::string_view, Parsed> parsed_;

    // The cache key is a view of the source, so pass a string stored in the dialogue, never a
    // temporary. The returned reference stays valid when later sources are added, since
    // unordered_map doesn't move its elements.
    const Parsed& parse(const std::string& source) {
        auto it = parsed_.find(source);
        if (it != parsed_.end()) return it->second;
        Parsed result;
        try {
            result.names = DialogueExpression(source).variableNames();
        } catch (const DialogueExpression::ParseError& error) {
            result.error = error.message();
        }
        return parsed_.emplace(source, std::move(result)).first->second;
    }

    void checkExpression(const DialogueNode& node, const std::string& source, const std::string& label) {
        const Parsed& parsed = parse(source);
        // The cached error is reported for each use, so two nodes sharing one bad condition both
        // get an issue.
        if (parsed.error) {
            at(node, label + " '" + source + "': " + *parsed.error);
            return;
        }
        // The names come from a set, so a variable used twice in one expression is reported once.
        for (const std::string& name : parsed.names)
            if (!declaredType(name)) at(node, label + " uses '" + name + "', which isn't a declared variable");
    }

    void checkSpeakerAndText(const DialogueNode& node) {
        // An empty speaker is allowed and means none is named.
        if (!node.speaker.empty() && !speakerIDs_.count(node.speaker))
            at(node, "speaker '" + node.speaker + "' isn't in the speakers list");
        for (const std::string& name : DialogueText::placeholders(node.text))
            if (!declaredType(name)) at(node, "the text uses {" + name + "}, which isn't a declared variable");
    }

    void checkNode(const DialogueNode& node) {
        switch (node.type) {
        case DialogueNodeType::line:
            if (node.text.empty()) at(node, "the line has no text");
            checkSpeakerAndText(node);
            checkNext(node);
            return;
        case DialogueNodeType::choice: checkChoice(node); return;
        case DialogueNodeType::condition:
            if (!node.condition.empty()) checkExpression(node, node.condition, "the condition");
            else at(node, "the condition is empty");
            checkNext(node);
            if (isMissing(node.elseNext)) at(node, "else goes to '" + node.elseNext + "', which doesn't exist");
            return;
        case DialogueNodeType::set: checkSet(node); return;
        case DialogueNodeType::event:
            if (node.event.empty()) at(node, "the event has no name");
            checkNext(node);
            return;
        // Nothing is checked on an end node; its next is ignored, as in links().
        case DialogueNodeType::end: return;
        }
    }

    void checkChoice(const DialogueNode& node) {
        checkSpeakerAndText(node);
        if (node.choices.empty()) at(node, "the choice has no options");
        for (std::size_t i = 0; i < node.choices.size(); ++i) {
            const DialogueChoice& choice = node.choices[i];
            // Options count from 0, matching the "choice 0" labels that DialogueNode::links makes.
            std::string option = "option " + std::to_string(i);
            if (choice.text.empty()) at(node, option + " has no text");
            if (isMissing(choice.next)) at(node, option + " goes to '" + choice.next + "', which doesn't exist");
            if (!choice.condition.empty()) checkExpression(node, choice.condition, option + "'s condition");
            for (const std::string& name : DialogueText::placeholders(choice.text))
                if (!declaredType(name))
                    at(node, option + " uses {" + name + "}, which isn't a declared variable");
        }
        // A choice node can have its own next beside those of its options, and links() follows it
        // too.
        checkNext(node);
    }

    void checkSet(const DialogueNode& node) {
        using Op = DialogueChange::Operation;
        if (node.changes.empty()) at(node, "there are no changes");
        for (const DialogueChange& change : node.changes) {
            const DialogueVariableType* found = declaredType(change.variable);
            if (!found) {
                at(node, "'" + change.variable + "' isn't a declared variable");
                // The rules below depend on the variable's type, so an undeclared one gives just
                // this issue.
                continue;
            }
            DialogueVariableType type = *found;
            // At most one of these applies to a change. Adding to text passes because it appends.
            if (change.op == Op::toggle && type != DialogueVariableType::bool_)
                at(node, "toggle needs a bool, '" + change.variable + "' is a " + typeName(type));
            else if (change.op == Op::subtract && type != DialogueVariableType::number)
                at(node, "subtract needs a number, '" + change.variable + "' is a " + typeName(type));
            else if (change.op == Op::add && type == DialogueVariableType::bool_)
                at(node, "add needs a number or text, '" + change.variable + "' is a bool");
            // An expression takes precedence over a literal value, as in DialogueChange::summary.
            // Toggle needs neither, so only the other operations report a missing value.
            if (!change.expression.empty()) {
                checkExpression(node, change.expression, "the change to '" + change.variable + "'");
            } else if (change.op != Op::toggle) {
                if (!change.value) {
                    at(node, "the change to '" + change.variable + "' has no value");
                } else if (std::optional<DialogueValue> literal = DialogueValue::fromJSON(*change.value)) {
                    // Appending accepts a literal of another kind: adding 5 to a text variable
                    // passes, while setting it to 5 is reported.
                    bool appended = change.op == Op::add && type == DialogueVariableType::text;
                    if (!appended && !fits(type, *change.value))
                        at(node, "'" + change.variable + "' is a " + typeName(type) + " but gets " +
                                     literal->description());
                }
            }
        }
        checkNext(node);
    }

    // A work list from the start, through the first node of each id.
    void checkReachability() {
        std::optional<std::string> startID = d_.startNode();
        // With no usable start every node would count as unreachable, so nothing is listed; a
        // named start that doesn't exist was already reported by run().
        if (!startID || !firstByID_.count(*startID)) return;
        std::unordered_set<std::string_view> reached{std::string_view(d_.nodes[firstByID_.at(*startID)].id)};
        std::vector<std::size_t> work{firstByID_.at(*startID)};
        while (!work.empty()) {
            // Taking from the back makes the walk depth-first, but the order doesn't matter
            // because only membership in reached is read afterwards.
            std::size_t index = work.back();
            work.pop_back();
            forEachTarget(d_.nodes[index], [&](const std::string& id) {
                auto target = firstByID_.find(id);
                // Marking an id before queueing it puts each node on the list at most once, so
                // cycles end. With a to b, b to a and a lone c, the walk visits a and b, drops the
                // link back to a, and c is reported.
                if (target == firstByID_.end() || !reached.insert(target->first).second) return;
                work.push_back(target->second);
            });
        }
        // Compared by id, so a later node that repeats a reached id isn't listed. Nodes without an
        // id are skipped, as checkIDs has reported them.
        for (const DialogueNode& node : d_.nodes)
            if (!node.id.empty() && !reached.count(node.id)) at(node, "no path from the start reaches it");
    }
};

} // namespace

// The callback is used only during this call. Pass an empty function to leave out the asset
// checks.
std::vector<DialogueIssue> DialogueAsset::validate(const std::function<bool(const std::string&)>& assetExists) const {
    return Validation(*this, assetExists).run();
}

} // namespace quarn
