#pragma once
#include "EngineAssets/Dialogue/DialogueAsset.h"
#include "EngineAssets/Dialogue/DialogueExpression.h"
#include "EngineScene/JSON/JSONValue.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Plays one dialogue at run time: walks condition, set and event nodes by
// itself and stops at each line or set of choices for a presenter to show.
// It never throws and never logs; every problem becomes a history entry and
// the conversation ends in order. Main thread only.

namespace quarn {

/// A line as shown.
struct DialogueLine {
    std::string node{};
    /// The node's `speaker` as written.
    std::string speakerID{};
    /// The dialogue's speaker of that id.
    std::optional<DialogueSpeaker> speaker{};
    /// Localised, placeholders filled.
    std::string text{};
    std::string key{};
    /// The node has a `next`.
    bool hasNext = false;
    bool operator==(const DialogueLine&) const = default;
};

/// One option offered by a choice node.
struct DialogueOption {
    /// Among the options offered, from 0.
    int64_t index = 0;
    /// Position in the node's `choices`, from 0.
    int64_t choice = 0;
    std::string text{};
    std::string key{};
    std::string next{};
    bool operator==(const DialogueOption&) const = default;
};

/// A choice node as shown; `options` is never empty while shown.
struct DialogueChoices {
    std::string node{};
    std::string speakerID{};
    std::optional<DialogueSpeaker> speaker{};
    /// Empty when the node has no text.
    std::string prompt{};
    std::vector<DialogueOption> options{};
    bool operator==(const DialogueChoices&) const = default;
};

/// What an event node raises.
struct DialogueEvent {
    std::string name{};
    std::map<std::string, JSONValue> args{};
    std::string node{};

    DialogueEvent() = default;
    DialogueEvent(std::string name, std::map<std::string, JSONValue> args, std::string node)
        : name(std::move(name)), args(std::move(args)), node(std::move(node)) {}
    bool operator==(const DialogueEvent&) const = default;
};

/// One thing that happened in a conversation.
struct DialogueHistoryEntry {
    struct Chose {
        std::string node{};
        std::string text{};
        bool operator==(const Chose&) const = default;
    };
    struct Variable {
        std::string name{};
        DialogueValue value{};
        bool operator==(const Variable&) const = default;
    };
    struct Warning {
        std::string text{};
        bool operator==(const Warning&) const = default;
    };
    struct Ended {
        bool operator==(const Ended&) const = default;
    };

    std::variant<DialogueLine, Chose, DialogueEvent, Variable, Warning, Ended> value;

    bool operator==(const DialogueHistoryEntry&) const = default;
};

/// A registered listener, to remove it again.
struct DialogueListener {
    int64_t id = 0;
    bool operator==(const DialogueListener&) const = default;
};

class DialogueRunner {
public:
    /// Never started, or stopped.
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    /// The conversation reached its end.
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    using State = std::variant<DialogueLine, DialogueChoices, Idle, Finished>;

    using StateListener = std::function<void(const State&)>;
    using EventListener = std::function<void(const DialogueEvent&)>;
    using VariableListener = std::function<void(const std::string& name, const DialogueValue& value)>;
    /// A key and its source text to the text shown, or none to keep the source.
    using Localize = std::function<std::optional<std::string>(const std::string& key, const std::string& source)>;

    /// Idle; the dialogue's initial variables, the given ones winning.
    explicit DialogueRunner(DialogueAsset dialogue, const std::map<std::string, DialogueValue>& variables = {});

    DialogueRunner(const DialogueRunner&) = delete;
    DialogueRunner& operator=(const DialogueRunner&) = delete;

    /// Entries kept; older ones go at the next recording. Below 0 counts as 0.
    int64_t historyLimit = 500;
    Localize localize;
    /// Nodes visited per entry into the graph before it gives up. Below 0
    /// counts as 0.
    int64_t maxStepsWithoutStopping = 1000;

    const DialogueAsset& dialogue() const;
    const State& state() const { return state_; }
    /// Moves at every change of the state, to a number no runner of the
    /// process has had: an unchanged revision is an unchanged state.
    uint64_t stateRevision() const { return stateRevision_; }
    /// The latest revision any runner of the process took: while it stands,
    /// no runner's state has changed.
    static uint64_t latestStateRevision();
    /// The node whose line or choices is showing.
    const std::optional<std::string>& currentNode() const { return currentNode_; }
    const std::map<std::string, DialogueValue>& variables() const { return variables_; }
    const std::deque<DialogueHistoryEntry>& history() const { return history_; }

    /// A line or choices is showing.
    bool isActive() const { return line() || choices(); }
    const DialogueLine* line() const { return std::get_if<DialogueLine>(&state_); }
    const DialogueChoices* choices() const { return std::get_if<DialogueChoices>(&state_); }
    bool isIdle() const { return std::holds_alternative<Idle>(state_); }
    bool isFinished() const { return std::holds_alternative<Finished>(state_); }

    /// Clears the history and enters the node, or the dialogue's start when
    /// none or empty. Variables stay.
    void start(const std::optional<std::string>& node = std::nullopt);
    /// Abandons the conversation: idle, nothing recorded.
    void stop();
    /// Goes past the line showing; nothing in any other state. Called from
    /// a state listener, it goes on once every listener has heard of the
    /// change that called it.
    void advance();
    /// Takes the offered option at the index; false, changing nothing, when
    /// no choices show or the index is out of range.
    bool choose(int64_t index);

    /// Converted to the declared type when it converts; an equal value
    /// records nothing and tells nobody.
    void setVariable(const std::string& name, const DialogueValue& value);
    /// Each through `setVariable`, by name in byte order.
    void setVariables(const std::map<std::string, DialogueValue>& values);
    /// Back to the dialogue's initial variables, silently.
    void resetVariables();
    std::optional<DialogueValue> variable(const std::string& name) const;
    std::optional<double> number(const std::string& name) const;
    std::optional<bool> bool_(const std::string& name) const;
    std::optional<std::string> text(const std::string& name) const;

    /// The listener kinds share one counter; the first id is 1.
    DialogueListener onStateChange(StateListener listener);
    DialogueListener onEvent(EventListener listener);
    DialogueListener onVariableChange(VariableListener listener);
    void removeListener(DialogueListener listener);

    /// Localises through the table by key alone.
    void useLocalization(std::map<std::string, std::string> table);
    /// The text as shown: the localisation of the key when there is one,
    /// then placeholders filled from the variables.
    std::string localized(const std::string& text, const std::string& key) const;

    /// Swaps in a changed dialogue; a line or choices showing is entered
    /// again from the new content, or the conversation ends when its node
    /// is gone. An equal dialogue changes nothing.
    void replace(const DialogueAsset& dialogue);

private:
    void advanceNow();
    void enter(std::string id);
    void go(const std::string& target);
    void setState(State state);
    void apply(const DialogueChange& change, const std::string& node);
    void record(DialogueHistoryEntry::Variable entry) { record(DialogueHistoryEntry{std::move(entry)}); }
    void record(DialogueHistoryEntry entry);
    void end();
    void endWithWarning(std::string text);
    std::vector<DialogueOption> offeredOptions(const DialogueNode& node) const;
    DialogueExpression::Lookup lookup() const;

    template <class F> DialogueListener add(std::map<int64_t, F>& listeners, F listener);
    template <class F, class... Args> static void dispatch(const std::map<int64_t, F>& listeners, const Args&... args);

    /// The dialogue with its nodes by id.
    struct Graph;
    // Shared so a walk keeps the nodes it reads while a listener replaces them.
    std::shared_ptr<const Graph> graph_;
    State state_ = Idle{};
    uint64_t stateRevision_ = 0;
    std::optional<std::string> currentNode_;
    std::map<std::string, DialogueValue> variables_;
    std::deque<DialogueHistoryEntry> history_;
    int64_t nextListener_ = 0;
    int64_t generation_ = 0;
    /// State listeners are being told of a change; `advance` then waits.
    bool notifyingState_ = false;
    /// A listener asked to advance during the current notification.
    bool advancePending_ = false;
    std::map<int64_t, StateListener> stateListeners_;
    std::map<int64_t, EventListener> eventListeners_;
    std::map<int64_t, VariableListener> variableListeners_;
};

} // namespace quarn

template <>
struct std::hash<quarn::DialogueListener> {
    size_t operator()(const quarn::DialogueListener& listener) const noexcept {
        return std::hash<int64_t>()(listener.id);
    }
};
