#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineScene/JSON/JSONValue.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace quarn {

/// The kind of value a dialogue variable holds.
enum class DialogueVariableType : uint8_t { number, bool_, text };

template <>
struct EnumText<DialogueVariableType> : EnumTextFromCases<DialogueVariableType> {
    static constexpr std::array<DialogueVariableType, 3> allCases{
        DialogueVariableType::number, DialogueVariableType::bool_, DialogueVariableType::text};
    static std::string_view name(DialogueVariableType type);
};

/// A dialogue variable's value: a number, a flag or a text. Equal values
/// have the same case and equal payloads (numbers by ==, texts under
/// canonical equivalence); the expression operators use the looser
/// `DialogueExpression::equal`.
class DialogueValue {
public:
    DialogueValue() : value_(0.0) {}
    DialogueValue(double number) : value_(number) {}
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    DialogueValue(I number) : value_(double(number)) {}
    DialogueValue(bool flag) : value_(flag) {}
    DialogueValue(std::string text) : value_(std::move(text)) {}
    DialogueValue(std::string_view text) : value_(std::string(text)) {}
    DialogueValue(const char* text) : value_(std::string(text)) {}

    /// A JSON boolean, integer, double or string; none for any other kind.
    static std::optional<DialogueValue> fromJSON(const JSONValue& json);
    /// The empty value of the type: 0, false or "".
    static DialogueValue zero(DialogueVariableType type);

    DialogueVariableType type() const { return DialogueVariableType(value_.index()); }
    const double* asNumber() const { return std::get_if<double>(&value_); }
    const bool* asBool() const { return std::get_if<bool>(&value_); }
    const std::string* asText() const { return std::get_if<std::string>(&value_); }

    /// Integral numbers below 1e15 in magnitude as plain integers ("3",
    /// "-0" as "0"), other numbers in their shortest round-trip text;
    /// "true"/"false"; a text as itself.
    std::string description() const;
    /// Appends `description()`.
    void appendDescription(std::string& out) const;
    /// Numbers except ±0 (NaN is truthy), the flag itself, non-empty texts.
    bool isTruthy() const;
    /// The numeric reading: the number, 1 or 0 for a flag, or a text
    /// trimmed of spaces and tabs that converts in full.
    std::optional<double> number() const;
    /// The value as the type, or none when it cannot be converted.
    std::optional<DialogueValue> converted(DialogueVariableType to) const;
    /// Integral numbers below 1e15 in magnitude as JSON integers, other
    /// numbers as doubles.
    JSONValue json() const;

    bool operator==(const DialogueValue& other) const;
    /// Agrees with ==: -0 hashes as +0, texts by their canonical form.
    std::size_t hash() const;

private:
    std::variant<double, bool, std::string> value_;
};

/// A condition or computed operand of a dialogue: its source and the tree
/// the parser made of it. Evaluation never fails.
class DialogueExpression {
public:
    /// Why a source does not parse; `what()` is the message.
    class ParseError : public Error {
    public:
        explicit ParseError(const std::string& message) : Error(message) {}
        std::string message() const { return what(); }
    };

    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

    struct Literal {
        DialogueValue value;
        bool operator==(const Literal&) const = default;
    };
    struct Variable {
        std::string name;
        bool operator==(const Variable&) const = default;
    };
    struct Not {
        NodePtr child;
        bool operator==(const Not& other) const;
    };
    struct Negate {
        NodePtr child;
        bool operator==(const Negate& other) const;
    };
    struct Binary {
        /// "||", "&&", "==", "!=", "<", "<=", ">", ">=", "+", "-", "*" or "/".
        std::string op;
        NodePtr left;
        NodePtr right;
        bool operator==(const Binary& other) const;
    };
    /// Compared structurally.
    struct Node {
        std::variant<Literal, Variable, Not, Negate, Binary> value;
        bool operator==(const Node&) const = default;
    };

    struct Token {
        enum class Kind : uint8_t { number, string, name, op };
        Kind kind = Kind::op;
        /// A number token's value.
        double number = 0;
        /// A string token's content, a name, or the operator as the parser
        /// sees it ("and" holds "&&", a lone "=" holds "==").
        std::string value;
        /// The characters of the source that formed the token.
        std::string text;
        bool operator==(const Token&) const = default;
    };

    /// Brackets and prefix operators nested deeper than this, or a tree
    /// taller than this, fail to parse: every walk over a tree recurses.
    static constexpr std::size_t maxNesting = 256;

    using Lookup = std::function<std::optional<DialogueValue>(const std::string& name)>;

    /// Parses the source (kept as written); throws ParseError.
    explicit DialogueExpression(std::string source);

    const std::string& source() const { return source_; }
    const Node& root() const { return *root_; }

    /// Every variable the tree names, each once.
    std::set<std::string> variableNames() const;
    /// The value of the tree; `lookup` is asked for each variable as it is
    /// evaluated (the right side of "&&" and "||" only when needed).
    DialogueValue evaluate(const Lookup& lookup) const { return eval(*root_, lookup); }
    /// Whether `evaluate` gives a truthy value.
    bool test(const Lookup& lookup) const { return evaluate(lookup).isTruthy(); }

    /// Splits a source into tokens; throws ParseError.
    static std::vector<Token> tokenize(std::string_view source);
    static DialogueValue eval(const Node& node, const Lookup& lookup);
    /// The loose equality of "==" and "!=".
    static bool equal(const DialogueValue& a, const DialogueValue& b);
    /// Whether the name can be a dialogue variable: letters, combining marks,
    /// digits, "_" and ".", not starting with a decimal digit, and none of
    /// "true", "false", "and", "or", "not".
    static bool isIdentifier(std::string_view name);

    bool operator==(const DialogueExpression& other) const {
        return source_ == other.source_ && *root_ == *other.root_;
    }

private:
    std::string source_;
    NodePtr root_;
};

} // namespace quarn

template <>
struct std::hash<quarn::DialogueValue> {
    size_t operator()(const quarn::DialogueValue& value) const noexcept { return value.hash(); }
};
