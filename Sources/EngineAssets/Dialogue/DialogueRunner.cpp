/*
 * Walks a dialogue graph node by node, running conditions, variable changes and events on the way,
 * until a line or a non-empty set of choices becomes the state or the conversation ends. Starting,
 * advancing, choosing and reloading all lead into `enter`, which reads the shared immutable graph
 * and hands each stop to `setState`. History and the current node are updated before state
 * listeners run, so a listener sees them already in step with the new state. Listeners may call
 * back into the runner: a generation counter lets an overtaken walk notice after an event, and a
 * pending flag defers advances made during a state notification.
 */
#include "EngineAssets/Dialogue/DialogueRunner.h"

#include <algorithm>
#include <atomic>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quarn {

namespace {

// The first declaration of a name wins. The pointer leads into the asset's own list, so it lasts
// only as long as the graph holding that asset.
const DialogueVariable* declaredVariable(const DialogueAsset& dialogue, const std::string& name) {
    for (const DialogueVariable& v : dialogue.variables)
        if (v.name == name) return &v;
    return nullptr;
}

} // namespace

// Built once and then shared as const. A copied `Graph` would keep views into the ids of the asset
// it was copied from, so it is passed around by pointer.
struct DialogueRunner::Graph {
    DialogueAsset asset;
    /// The first node of each id; the views point into `asset`.
    std::unordered_map<std::string_view, std::size_t> nodes;

    // The index is built from the member `asset`, as the parameter has been moved from.
    // `try_emplace` leaves an existing id alone: ids a, b, a give a at 0 and b at 1, and the third
    // node cannot be reached by id.
    explicit Graph(DialogueAsset dialogue) : asset(std::move(dialogue)) {
        nodes.reserve(asset.nodes.size());
        for (std::size_t i = 0; i < asset.nodes.size(); ++i) nodes.try_emplace(asset.nodes[i].id, i);
    }
    const DialogueNode* find(std::string_view id) const {
        auto found = nodes.find(id);
        return found == nodes.end() ? nullptr : &asset.nodes[found->second];
    }
};

DialogueRunner::DialogueRunner(DialogueAsset dialogue, const std::map<std::string, DialogueValue>& variables)
    : graph_(std::make_shared<const Graph>(std::move(dialogue))) {
    variables_ = graph_->asset.initialVariables();
    // The given values go in as they are, without the type conversion of `setVariable`, and leave
    // no history.
    for (const auto& [name, value] : variables) variables_.insert_or_assign(name, value);
}

const DialogueAsset& DialogueRunner::dialogue() const { return graph_->asset; }

// The lookup captures the runner and reads `variables_` at the time of each call, so it sees
// changes made after it was created and must not outlive the runner.
DialogueExpression::Lookup DialogueRunner::lookup() const {
    return [this](const std::string& name) -> std::optional<DialogueValue> {
        auto found = variables_.find(name);
        if (found == variables_.end()) return std::nullopt;
        return found->second;
    };
}

// MARK: Walking the graph

void DialogueRunner::start(const std::optional<std::string>& node) {
    history_.clear();
    if (node && !node->empty()) {
        enter(*node);
    } else if (std::optional<std::string> first = graph_->asset.startNode()) {
        enter(std::move(*first));
    } else {
        endWithWarning("the dialogue has no nodes");
    }
}

void DialogueRunner::stop() {
    // An event listener may call this in the middle of a walk; the new generation makes that walk
    // return instead of replacing the idle state with its next stop.
    ++generation_;
    currentNode_.reset();
    setState(Idle{});
}

void DialogueRunner::advance() {
    // From a state listener: the advance waits until the state change that
    // called it has told every listener, so a dialogue that advances itself
    // walks line by line instead of nesting a call per line.
    if (notifyingState_) {
        // This is a flag, not a count: two listeners advancing on the same change move the
        // dialogue one line, not two.
        advancePending_ = true;
        return;
    }
    advanceNow();
}

// Without a line showing this does nothing, so a deferred advance has no effect if choices or the
// end came up in the meantime.
void DialogueRunner::advanceNow() {
    const DialogueLine* shown = line();
    if (!shown) return;
    const DialogueNode* node = graph_->find(shown->node);
    if (!node) return;
    // Copied: going on replaces the state that holds the line.
    const std::string next = node->next;
    go(next);
}

// The index counts the options offered, not the node's own `choices`. Unlike `advance`, a choice
// made from a state listener takes effect at once, nested in the notification.
bool DialogueRunner::choose(int64_t index) {
    const DialogueChoices* shown = choices();
    if (!shown || index < 0 || index >= int64_t(shown->options.size())) return false;
    // Copied because `go` replaces the state that owns the option.
    const DialogueOption option = shown->options[std::size_t(index)];
    record(DialogueHistoryEntry{DialogueHistoryEntry::Chose{shown->node, option.text}});
    go(option.next);
    return true;
}

void DialogueRunner::go(const std::string& target) {
    if (target.empty()) {
        end();
    } else {
        enter(target);
    }
}

// The id is taken by value because `replace` passes in `*currentNode_`, which the walk itself
// overwrites.
void DialogueRunner::enter(std::string id) {
    const int64_t generation = ++generation_;
    // Listeners may replace the dialogue mid-walk; this walk reads the one it began with.
    const std::shared_ptr<const Graph> graph = graph_;
    const DialogueAsset* dialogue = &graph->asset;
    // The bound counts visited nodes. With 3, two `set` nodes A and B pointing at each other are
    // visited as A, B, A, then the warning ends the conversation. With 0 no node is visited at
    // all.
    const int64_t bound = std::max<int64_t>(maxStepsWithoutStopping, 0);
    for (int64_t step = 0; step < bound; ++step) {
        const DialogueNode* found = graph->find(id);
        if (!found) {
            endWithWarning("there is no node '" + id + "'");
            return;
        }
        const DialogueNode& node = *found;
        std::string target;
        switch (node.type) {
        case DialogueNodeType::line: {
            // The text is localised and filled here, once; variables that change while the line
            // shows do not alter it.
            DialogueLine shown{node.id, node.speaker, dialogue->speaker(node.speaker), localized(node.text, node.key),
                               node.key, !node.next.empty()};
            currentNode_ = node.id;
            // Recorded from a copy, since the next step moves the line into the state.
            record(DialogueHistoryEntry{shown});
            setState(std::move(shown));
            return;
        }
        case DialogueNodeType::choice: {
            // With no option left to offer, the node is passed over without a history entry and
            // the walk follows its `next`.
            std::vector<DialogueOption> options = offeredOptions(node);
            if (!options.empty()) {
                DialogueChoices shown{node.id, node.speaker, dialogue->speaker(node.speaker),
                                      node.text.empty() ? std::string() : localized(node.text, node.key),
                                      std::move(options)};
                currentNode_ = node.id;
                setState(std::move(shown));
                return;
            }
            target = node.next;
            break;
        }
        case DialogueNodeType::condition: {
            try {
                DialogueExpression condition(node.condition);
                target = condition.test(lookup()) ? node.next : node.elseNext;
            } catch (const DialogueExpression::ParseError& error) {
                // A condition that does not parse counts as false after leaving a warning; if
                // `elseNext` is empty, the conversation ends.
                record(DialogueHistoryEntry{DialogueHistoryEntry::Warning{"node '" + node.id + "': " + error.what()}});
                target = node.elseNext;
            }
            break;
        }
        case DialogueNodeType::set:
            // Changes run in order against the live variables, so a later expression sees what an
            // earlier change stored.
            for (const DialogueChange& change : node.changes) apply(change, node.id);
            target = node.next;
            break;
        case DialogueNodeType::event: {
            DialogueEvent event(node.event, node.args, node.id);
            record(DialogueHistoryEntry{event});
            dispatch(eventListeners_, event);
            // A listener started, stopped or redirected this runner: its walk is the one that counts.
            if (generation_ != generation) return;
            target = node.next;
            break;
        }
        case DialogueNodeType::end:
            end();
            return;
        }
        if (target.empty()) {
            end();
            return;
        }
        id = std::move(target);
    }
    endWithWarning("stopped after " + std::to_string(bound) + " steps without a line or choice (a loop?)");
}

std::vector<DialogueOption> DialogueRunner::offeredOptions(const DialogueNode& node) const {
    std::vector<DialogueOption> options;
    for (std::size_t p = 0; p < node.choices.size(); ++p) {
        const DialogueChoice& choice = node.choices[p];
        if (!choice.condition.empty()) {
            try {
                if (!DialogueExpression(choice.condition).test(lookup())) continue;
            } catch (const DialogueExpression::ParseError&) {
                // A broken condition hides its option; validation reports it.
                continue;
            }
        }
        // `index` numbers the visible options and `choice` the authored ones: if the second of
        // three is hidden, the third gets index 1 and choice 2.
        options.push_back(DialogueOption{int64_t(options.size()), int64_t(p), localized(choice.text, choice.key),
                                         choice.key, choice.next});
    }
    return options;
}

// Works out the new value from the current one and an operand, then stores it through
// `setVariable`, which handles conversion, history and listeners. A variable not yet set starts
// from the zero of its declared type.
void DialogueRunner::apply(const DialogueChange& change, const std::string& node) {
    DialogueValue current;
    if (auto found = variables_.find(change.variable); found != variables_.end()) {
        current = found->second;
    } else if (const DialogueVariable* v = declaredVariable(graph_->asset, change.variable)) {
        current = DialogueValue::zero(v->type);
    }
    // The operand stays true when the change has neither an expression nor a value, or when its
    // value cannot be read from JSON. A non-empty expression takes precedence over the value.
    DialogueValue operand(true);
    if (!change.expression.empty()) {
        try {
            operand = DialogueExpression(change.expression).evaluate(lookup());
        } catch (const DialogueExpression::ParseError& error) {
            record(DialogueHistoryEntry{DialogueHistoryEntry::Warning{"node '" + node + "': " + error.what()}});
            return;
        }
    } else if (change.value) {
        if (std::optional<DialogueValue> literal = DialogueValue::fromJSON(*change.value)) operand = std::move(*literal);
    }
    DialogueValue next;
    switch (change.op) {
    case DialogueChange::Operation::set: next = std::move(operand); break;
    case DialogueChange::Operation::add:
        // The current value decides the kind of addition: text "ab" plus an operand described as
        // "3" gives "ab3", while 5 plus 3 gives 8. In the numeric case a side without a number
        // counts as 0.
        if (const std::string* text = current.asText()) {
            next = *text + operand.description();
        } else {
            next = current.number().value_or(0) + operand.number().value_or(0);
        }
        break;
    case DialogueChange::Operation::subtract:
        next = current.number().value_or(0) - operand.number().value_or(0);
        break;
    case DialogueChange::Operation::toggle: next = !current.isTruthy(); break;
    }
    setVariable(change.variable, next);
}

// MARK: State and history

namespace {
// Shared by every runner: a replaced runner never repeats a revision.
std::atomic<uint64_t> stateRevisions{0};
} // namespace

uint64_t DialogueRunner::latestStateRevision() { return stateRevisions.load(std::memory_order_relaxed); }

void DialogueRunner::setState(State state) {
    state_ = std::move(state);
    // The counter's first increment yields 1, so revision 0 belongs to a runner whose state has
    // never been set.
    stateRevision_ = stateRevisions.fetch_add(1, std::memory_order_relaxed) + 1;
    // A change made by a listener is announced immediately, but any advance requested meanwhile is
    // left to the loop of the outermost call.
    if (notifyingState_) {
        dispatch(stateListeners_, state_);
        return;
    }
    // The outermost change runs the advances its listeners asked for, each
    // after the change before it has reached every listener.
    notifyingState_ = true;
    // Clears the flag on every way out, including an exception from a listener; if it stayed set,
    // each later `advance` would only be put off.
    struct Notifying {
        bool& flag;
        ~Notifying() { flag = false; }
    } notifying{notifyingState_};
    advancePending_ = false;
    dispatch(stateListeners_, state_);
    // With lines A, B, C and a listener that always advances, each pass shows one more line from
    // this same stack depth. After C the state is finished, the next `advanceNow` finds no line,
    // and the loop stops.
    while (advancePending_) {
        advancePending_ = false;
        advanceNow();
    }
}

void DialogueRunner::record(DialogueHistoryEntry entry) {
    history_.push_back(std::move(entry));
    // Trimming happens after the append, so a limit of 0 discards even the entry just added.
    const std::size_t limit = std::size_t(std::max<int64_t>(historyLimit, 0));
    while (history_.size() > limit) history_.pop_front();
}

void DialogueRunner::end() {
    currentNode_.reset();
    record(DialogueHistoryEntry{DialogueHistoryEntry::Ended{}});
    setState(Finished{});
}

void DialogueRunner::endWithWarning(std::string text) {
    // The warning goes in ahead of the ended entry, so the history gives the reason before the
    // end.
    record(DialogueHistoryEntry{DialogueHistoryEntry::Warning{std::move(text)}});
    end();
}

// MARK: Variables

void DialogueRunner::setVariable(const std::string& name, const DialogueValue& value) {
    DialogueValue stored = value;
    if (const DialogueVariable* v = declaredVariable(graph_->asset, name))
        if (std::optional<DialogueValue> converted = value.converted(v->type)) stored = std::move(*converted);
    auto found = variables_.find(name);
    if (found != variables_.end() && found->second == stored) return;
    if (found == variables_.end()) {
        variables_.emplace(name, stored);
    } else {
        found->second = stored;
    }
    record(DialogueHistoryEntry::Variable{name, stored});
    // Listeners get the local copy, so one that sets the same variable again does not change what
    // the remaining ones receive from this call.
    dispatch(variableListeners_, name, stored);
}

void DialogueRunner::setVariables(const std::map<std::string, DialogueValue>& values) {
    for (const auto& [name, value] : values) setVariable(name, value);
}

// The whole map is replaced, which also drops undeclared variables and the overrides given at
// construction.
void DialogueRunner::resetVariables() { variables_ = graph_->asset.initialVariables(); }

std::optional<DialogueValue> DialogueRunner::variable(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second;
}

// None has two meanings here: no such variable, or a value that has no number.
std::optional<double> DialogueRunner::number(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second.number();
}

std::optional<bool> DialogueRunner::bool_(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second.isTruthy();
}

std::optional<std::string> DialogueRunner::text(const std::string& name) const {
    auto found = variables_.find(name);
    if (found == variables_.end()) return std::nullopt;
    return found->second.description();
}

// MARK: Listeners

template <class F> DialogueListener DialogueRunner::add(std::map<int64_t, F>& listeners, F listener) {
    // Ids only grow, so the map's order is the order of registration, and that is the order
    // `dispatch` calls in.
    listeners.emplace(++nextListener_, std::move(listener));
    return DialogueListener{nextListener_};
}

template <class F, class... Args>
void DialogueRunner::dispatch(const std::map<int64_t, F>& listeners, const Args&... args) {
    if (listeners.empty()) return;
    // Listeners may add or remove listeners: those added now wait for the
    // next call, those removed now are not called, and each runs from a copy
    // so removing itself does not destroy what is running.
    std::vector<int64_t> ids;
    ids.reserve(listeners.size());
    for (const auto& entry : listeners) ids.push_back(entry.first);
    for (int64_t id : ids) {
        auto found = listeners.find(id);
        if (found == listeners.end()) continue;
        F listener = found->second;
        listener(args...);
    }
}

DialogueListener DialogueRunner::onStateChange(StateListener listener) {
    return add(stateListeners_, std::move(listener));
}

DialogueListener DialogueRunner::onEvent(EventListener listener) { return add(eventListeners_, std::move(listener)); }

DialogueListener DialogueRunner::onVariableChange(VariableListener listener) {
    return add(variableListeners_, std::move(listener));
}

// One id is used by at most one of the three maps because they share a counter; erasing it from
// the other two does nothing.
void DialogueRunner::removeListener(DialogueListener listener) {
    stateListeners_.erase(listener.id);
    eventListeners_.erase(listener.id);
    variableListeners_.erase(listener.id);
}

// MARK: Texts and reloading

void DialogueRunner::useLocalization(std::map<std::string, std::string> table) {
    localize = [table = std::move(table)](const std::string& key, const std::string&) -> std::optional<std::string> {
        auto found = table.find(key);
        if (found == table.end()) return std::nullopt;
        return found->second;
    };
}

std::string DialogueRunner::localized(const std::string& text, const std::string& key) const {
    std::optional<std::string> translated;
    // A text without a key is never offered for translation. A translation that is present but
    // empty still replaces the source, and placeholders are filled in whichever text was picked.
    if (!key.empty() && localize) translated = localize(key, text);
    return DialogueText::fill(translated ? *translated : text, [this](const std::string& name) {
        auto found = variables_.find(name);
        return found == variables_.end() ? std::nullopt : std::optional<std::string>(found->second.description());
    });
}

void DialogueRunner::replace(const DialogueAsset& dialogue) {
    if (dialogue == graph_->asset) return;
    graph_ = std::make_shared<const Graph>(dialogue);
    // Only variables the runner lacks are added: if gold stands at 7 and the new dialogue starts
    // it at 0, it stays 7. No listener hears of the additions.
    for (auto& [name, value] : graph_->asset.initialVariables()) variables_.try_emplace(name, std::move(value));
    if (!currentNode_ || !isActive()) return;
    if (graph_->find(*currentNode_)) {
        // Entering again rebuilds the texts and options, tells state listeners, and records a line
        // a second time.
        enter(*currentNode_);
    } else {
        end();
    }
}

} // namespace quarn
