/*
 * Holds the values dialogue expressions work on (a number, a bool or a text) and turns expression
 * source into a tree that can be evaluated against variables. Constructing an expression does all
 * the reading: the source is cut into tokens, a recursive descent parser folds them into a tree by
 * precedence, and a problem on the way throws ParseError, so no expression exists with a partial
 * tree. Evaluation then walks that tree and asks the caller's lookup for each variable it reaches.
 * It works with loose conversions instead of type errors: an operand with no numeric reading
 * counts as 0 and an unknown variable as false.
 */
#include "EngineAssets/Dialogue/DialogueExpression.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONNumber.h"

#include <charconv>
#include <cmath>
#include <utility>

namespace quarn {

// MARK: Variable types

std::string_view EnumText<DialogueVariableType>::name(DialogueVariableType type) {
    switch (type) {
    case DialogueVariableType::number: return "number";
    case DialogueVariableType::bool_: return "bool";
    case DialogueVariableType::text: return "text";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "number";
}

// MARK: Values

namespace {

// Integral and below 1e15 in magnitude: written as an integer.
std::optional<int64_t> wholeNumber(double x) {
    // The comparison is negated so that NaN, which fails every ordering, is turned away here along
    // with the infinities and never reaches the integer conversion. 3.0 passes and gives 3, 2.5
    // fails the floor test, and -0.0 comes out as plain 0.
    if (!(std::fabs(x) < 1e15) || std::floor(x) != x) return std::nullopt;
    return floorToInt64(x);
}

// The whole text as a double (C locale, no leading "+").
std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars stops quietly at the first character it cannot use, so
    // "1.2.3" succeeds with 1.2 and only the end check refuses it. A value out of a double's range
    // sets the error code.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Orders by the bytes of the composed (NFC) form, so two spellings of the same accented letter are
// neither less than the other. ASCII text is already in that form, which lets the first line
// compare directly without changing the order.
bool textLess(const std::string& a, const std::string& b) {
    if (utf8::isASCII(a) && utf8::isASCII(b)) return a < b;
    return utf8::nfc(a) < utf8::nfc(b);
}

} // namespace

std::optional<DialogueValue> DialogueValue::fromJSON(const JSONValue& json) {
    switch (json.kind()) {
    case JSONValue::Kind::bool_: return DialogueValue(*json.asBool());
    // Integers become doubles, so one beyond 2^53 in magnitude may lose its last digits.
    case JSONValue::Kind::int_: return DialogueValue(double(*json.asInt()));
    case JSONValue::Kind::double_: return DialogueValue(json.asDouble()->value);
    case JSONValue::Kind::string: return DialogueValue(*json.asString());
    default: return std::nullopt;
    }
}

// The value a variable of this type has when nothing else sets it: 0, false or the empty text.
DialogueValue DialogueValue::zero(DialogueVariableType type) {
    switch (type) {
    case DialogueVariableType::number: return DialogueValue(0.0);
    case DialogueVariableType::bool_: return DialogueValue(false);
    case DialogueVariableType::text: return DialogueValue(std::string());
    }
    return DialogueValue(0.0);
}

// Appends instead of returning, so that joining texts with "+" needs no temporary string. Whole
// numbers are written without a fraction: 3.0 gives "3", while 2.5 goes through the JSON number
// writer.
void DialogueValue::appendDescription(std::string& out) const {
    if (const double* x = asNumber()) {
        if (std::optional<int64_t> whole = wholeNumber(*x)) {
            out += std::to_string(*whole);
        } else {
            json::appendDouble(out, *x);
        }
    } else if (const bool* b = asBool()) {
        out += *b ? "true" : "false";
    } else {
        out += *asText();
    }
}

std::string DialogueValue::description() const {
    if (const std::string* text = asText()) return *text;
    std::string out;
    appendDescription(out);
    return out;
}

bool DialogueValue::isTruthy() const {
    if (const double* x = asNumber()) return *x != 0; // NaN != 0 holds
    if (const bool* b = asBool()) return *b;
    // Only the empty text is false, so the text "false" counts as true here, unlike in the
    // conversion to bool.
    return !asText()->empty();
}

// Bools read as 1 and 0, and a text must be a number as a whole once spaces and tabs around it are
// gone: " 12 " gives 12, while "12 gold" and the empty text give nothing. Numbers and bools always
// have a reading, which `equal` relies on when it dereferences the result.
std::optional<double> DialogueValue::number() const {
    if (const double* x = asNumber()) return *x;
    if (const bool* b = asBool()) return *b ? 1.0 : 0.0;
    return parseDouble(utf8::trimmingSpacesAndTabs(*asText()));
}

std::optional<DialogueValue> DialogueValue::converted(DialogueVariableType to) const {
    switch (to) {
    case DialogueVariableType::number: {
        std::optional<double> x = number();
        if (!x) return std::nullopt;
        return DialogueValue(*x);
    }
    case DialogueVariableType::bool_: {
        const std::string* text = asText();
        // Numbers and bools convert by truthiness and cannot fail; only a text can be refused.
        if (!text) return DialogueValue(isTruthy());
        // The text is matched as a word, ignoring case but not surrounding spaces: "Yes" gives
        // true and "" gives false, while "2" gives nothing even though the number 2 converts to
        // true.
        std::string lower = utf8::lowercased(*text);
        if (lower == "true" || lower == "yes" || lower == "1") return DialogueValue(true);
        if (lower == "false" || lower == "no" || lower == "0" || lower.empty()) return DialogueValue(false);
        return std::nullopt;
    }
    case DialogueVariableType::text: return DialogueValue(description());
    }
    return std::nullopt;
}

JSONValue DialogueValue::json() const {
    if (const double* x = asNumber()) {
        // Whole numbers are written as JSON integers, so 5.0 is stored as 5; `fromJSON` turns them
        // back into doubles.
        if (std::optional<int64_t> whole = wholeNumber(*x)) return JSONValue(*whole);
        return JSONValue(*x);
    }
    if (const bool* b = asBool()) return JSONValue(*b);
    return JSONValue(*asText());
}

// Strict equality: values of different types are never equal, so the number 1 differs from true.
// The "==" of the expression language is looser and goes through `DialogueExpression::equal`.
bool DialogueValue::operator==(const DialogueValue& other) const {
    if (value_.index() != other.value_.index()) return false;
    if (const double* x = asNumber()) return *x == *other.asNumber();
    if (const bool* b = asBool()) return *b == *other.asBool();
    return utf8::canonicallyEqual(*asText(), *other.asText());
}

// Must agree with `operator==`: values equal there need the same hash. That is why -0, which
// equals 0, is hashed as 0.0, and why texts are hashed by their canonical key and not by their raw
// bytes.
std::size_t DialogueValue::hash() const {
    std::size_t seed = value_.index() * 0x9e3779b97f4a7c15ULL;
    if (const double* x = asNumber()) return seed ^ std::hash<double>()(*x == 0 ? 0.0 : *x);
    if (const bool* b = asBool()) return seed ^ std::hash<bool>()(*b);
    return seed ^ std::hash<std::string>()(utf8::canonicalKey(*asText()));
}

// MARK: Tree equality

bool DialogueExpression::Not::operator==(const Not& other) const { return *child == *other.child; }
// Like its neighbours, this compares the subtrees behind the pointers, so two separately parsed
// trees can be equal. The children must not be null.
bool DialogueExpression::Negate::operator==(const Negate& other) const { return *child == *other.child; }
bool DialogueExpression::Binary::operator==(const Binary& other) const {
    return op == other.op && *left == *other.left && *right == *other.right;
}

// MARK: Tokenizer

namespace {

using Token = DialogueExpression::Token;
using ParseError = DialogueExpression::ParseError;

// The cluster must not be empty, since its first byte is read straight away. The classifiers below
// judge a whole cluster by this first scalar, so a letter with combining marks still counts as a
// letter.
char32_t firstScalar(std::string_view cluster) {
    if (static_cast<unsigned char>(cluster[0]) < 0x80) return char32_t(cluster[0]);
    std::size_t at = 0;
    return utf8::decode(cluster, at);
}

// Stricter than the classifiers: the cluster must be this one byte, so a quote or an operator sign
// carrying a combining mark does not match.
bool isChar(std::string_view cluster, char c) { return cluster.size() == 1 && cluster[0] == c; }

// ASCII answers without asking the Unicode tables.
bool isSpace(std::string_view cluster) {
    char32_t s = firstScalar(cluster);
    if (s < 0x80) return s == ' ' || (s >= '\t' && s <= '\r');
    return utf8::isWhiteSpace(s);
}
bool isNumeric(std::string_view cluster) {
    char32_t s = firstScalar(cluster);
    if (s < 0x80) return s >= '0' && s <= '9';
    return utf8::hasNumericValue(s);
}
bool isLetter(std::string_view cluster) {
    char32_t s = firstScalar(cluster);
    if (s < 0x80) return (s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z');
    return utf8::isLetter(s);
}

// In ASCII text every character is a cluster of its own, except that a
// carriage return and the line feed after it form one.
std::vector<std::string_view> clustersOf(std::string_view source) {
    if (!utf8::isASCII(source)) return utf8::graphemeClusters(source);
    std::vector<std::string_view> clusters;
    clusters.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        std::size_t length = source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n' ? 2 : 1;
        clusters.push_back(source.substr(i, length));
        // The loop itself adds one, so only the second byte of a CR LF pair is skipped here.
        i += length - 1;
    }
    return clusters;
}

// Copies the source bytes from cluster `from` up to but not including `to`. It spans from the
// first pointer to the last, so the clusters must be adjacent views into one source that is still
// alive. The empty range is handled first because `to - 1` would be out of bounds for 0.
std::string joined(const std::vector<std::string_view>& clusters, std::size_t from, std::size_t to) {
    if (from >= to) return {};
    const char* begin = clusters[from].data();
    const char* end = clusters[to - 1].data() + clusters[to - 1].size();
    return std::string(begin, std::size_t(end - begin));
}

} // namespace

// Each token carries a `value` the parser works with and a `text` as it was written, for messages.
// The order of the tests matters: digits are tried before names, so a name can contain a digit but
// not begin with one, and a sign is never part of a number: "-5" gives the operator "-" and the
// number 5.
std::vector<DialogueExpression::Token> DialogueExpression::tokenize(std::string_view source) {
    std::vector<Token> tokens;
    if (source.empty()) return tokens;
    std::vector<std::string_view> clusters = clustersOf(source);
    std::size_t i = 0;
    const std::size_t n = clusters.size();
    while (i < n) {
        std::string_view c = clusters[i];
        if (isSpace(c)) {
            ++i;
        } else if (isNumeric(c)) {
            // The run takes in every digit and dot and leaves judging them to parseDouble, so
            // "1.2.3" is reported whole as a bad number. The same happens to non-ASCII numerals,
            // which count as numeric here but are not read by from_chars. Exponents are not part
            // of the run: "1e5" becomes the number 1 and the name "e5", which the parser then
            // refuses.
            std::size_t end = i + 1;
            while (end < n && (isNumeric(clusters[end]) || isChar(clusters[end], '.'))) ++end;
            std::string run = joined(clusters, i, end);
            std::optional<double> value = parseDouble(run);
            if (!value) throw ParseError("bad number '" + run + "'");
            tokens.push_back({Token::Kind::number, *value, {}, std::move(run)});
            i = end;
        } else if (isChar(c, '"') || isChar(c, '\'')) {
            // The string runs to the next quote of the same kind, so "it's" may stand in double
            // quotes. There are no escapes: a backslash is an ordinary character.
            std::size_t end = i + 1;
            while (end < n && clusters[end] != c) ++end;
            if (end >= n) throw ParseError("a string isn't closed");
            tokens.push_back({Token::Kind::string, 0, joined(clusters, i + 1, end), joined(clusters, i, end + 1)});
            i = end + 1;
        } else if (isLetter(c) || isChar(c, '_')) {
            std::size_t end = i + 1;
            // Dots belong to names, so "player.gold" is a single variable and not a member access.
            while (end < n && (isLetter(clusters[end]) || isNumeric(clusters[end]) || isChar(clusters[end], '_') ||
                               isChar(clusters[end], '.')))
                ++end;
            std::string word = joined(clusters, i, end);
            // The word forms become the same operators as the signs, so the parser knows only
            // "&&", "||" and "!". The match is exact: "And" stays a variable name.
            Token token{Token::Kind::name, 0, word, word};
            if (word == "and") token = {Token::Kind::op, 0, "&&", word};
            else if (word == "or") token = {Token::Kind::op, 0, "||", word};
            else if (word == "not") token = {Token::Kind::op, 0, "!", word};
            tokens.push_back(std::move(token));
            i = end;
        } else {
            // Two-character operators are tried first; otherwise "<=" would be split into "<" and
            // "=".
            if (i + 1 < n && c.size() == 1 && clusters[i + 1].size() == 1) {
                std::string pair{c[0], clusters[i + 1][0]};
                if (pair == "&&" || pair == "||" || pair == "==" || pair == "!=" || pair == "<=" || pair == ">=") {
                    tokens.push_back({Token::Kind::op, 0, pair, pair});
                    i += 2;
                    continue;
                }
            }
            if (c.size() == 1 && std::string_view("+-*/<>!()=").find(c[0]) != std::string_view::npos) {
                std::string text(c);
                // A single "=" means comparison, as expressions have no assignment; `text` keeps
                // the sign as written.
                tokens.push_back({Token::Kind::op, 0, text == "=" ? std::string("==") : text, text});
                ++i;
                continue;
            }
            throw ParseError("unexpected '" + std::string(c) + "'");
        }
    }
    return tokens;
}

// MARK: Parser

namespace {

using Node = DialogueExpression::Node;
using NodePtr = DialogueExpression::NodePtr;

// Shared by the two limits of the parser: `depth_` bounds its own recursion while it descends, and
// the height bounds the finished tree, which evaluation and name collection walk recursively.
[[noreturn]] void tooDeep() { throw ParseError("the expression is nested too deeply"); }

// Recursive descent, loosest level first. Each result carries its height so
// that a long chain of operators, which the loops fold into a left-leaning
// tree, is bounded like brackets are.
class Parser {
public:
    // Keeps a reference, so the token list must outlive the parser.
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    // Height counts nodes from here down to the deepest leaf; a leaf has height 1.
    struct Parsed {
        NodePtr node;
        std::size_t height;
    };

    Parsed parseOr() { return binaryLevel(&Parser::parseAnd, {"||"}); }
    bool atEnd() const { return next_ >= tokens_.size(); }
    // Only to be called when `atEnd()` is false.
    const Token& peek() const { return tokens_[next_]; }

private:
    const std::vector<Token>& tokens_;
    std::size_t next_ = 0;
    std::size_t depth_ = 0;

    Parsed parseAnd() { return binaryLevel(&Parser::parseComparison, {"&&"}); }
    Parsed parseComparison() { return binaryLevel(&Parser::parseSum, {"==", "!=", "<", "<=", ">", ">="}); }
    Parsed parseSum() { return binaryLevel(&Parser::parseProduct, {"+", "-"}); }
    // Prefix operators sit below every binary level and so bind tighter than all of them: "not a
    // == b" is read as "(not a) == b".
    Parsed parseProduct() { return binaryLevel(&Parser::parseUnary, {"*", "/"}); }

    bool nextIsOp(std::string_view op) const {
        return !atEnd() && peek().kind == Token::Kind::op && peek().value == op;
    }

    // Parses one precedence level: an operand from the next tighter level, then as many operator
    // and operand pairs as belong to `ops`. Folding to the left makes "10 - 3 - 2" into (10 - 3) -
    // 2, which is 5. Comparisons chain the same way: "3 > 2 > 1" compares true, read as 1, with 1
    // and gives false.
    Parsed binaryLevel(Parsed (Parser::*operand)(), std::initializer_list<std::string_view> ops) {
        Parsed left = (this->*operand)();
        for (;;) {
            if (atEnd() || peek().kind != Token::Kind::op) return left;
            bool ours = false;
            for (std::string_view op : ops) ours = ours || peek().value == op;
            // An operator of another level, or a ")", is left unread for the caller to deal with.
            if (!ours) return left;
            std::string op = tokens_[next_++].value;
            Parsed right = (this->*operand)();
            // "a + b + c" has height 3 although the parser never went deeper than one operand, so
            // `depth_` alone would not notice a long chain.
            std::size_t height = std::max(left.height, right.height) + 1;
            if (height > DialogueExpression::maxNesting) tooDeep();
            left = {std::make_shared<const Node>(
                        Node{DialogueExpression::Binary{std::move(op), std::move(left.node), std::move(right.node)}}),
                    height};
        }
    }

    // Entered once per bracket and per prefix operator.
    struct Level {
        // When this throws, the destructor does not run and the count stays one too high. That has
        // no effect, as the exception ends the whole parse and the parser is dropped with it.
        explicit Level(std::size_t& depth) : depth_(depth) {
            if (++depth_ > DialogueExpression::maxNesting) tooDeep();
        }
        ~Level() { --depth_; }
        std::size_t& depth_;
    };

    Parsed parseUnary() {
        if (nextIsOp("!") || nextIsOp("-")) {
            bool isNot = peek().value == "!";
            ++next_;
            Level level(depth_);
            // Recursing into itself lets prefix operators stack, as in "not not a" or "--5".
            Parsed child = parseUnary();
            if (child.height + 1 > DialogueExpression::maxNesting) tooDeep();
            NodePtr node = isNot ? std::make_shared<const Node>(Node{DialogueExpression::Not{std::move(child.node)}})
                                 : std::make_shared<const Node>(Node{DialogueExpression::Negate{std::move(child.node)}});
            return {std::move(node), child.height + 1};
        }
        return parsePrimary();
    }

    Parsed parsePrimary() {
        if (atEnd()) throw ParseError("the expression ends too early");
        const Token& token = tokens_[next_++];
        switch (token.kind) {
        case Token::Kind::number: return leaf(DialogueExpression::Literal{DialogueValue(token.number)});
        case Token::Kind::string: return leaf(DialogueExpression::Literal{DialogueValue(token.value)});
        case Token::Kind::name:
            if (token.value == "true") return leaf(DialogueExpression::Literal{DialogueValue(true)});
            if (token.value == "false") return leaf(DialogueExpression::Literal{DialogueValue(false)});
            return leaf(DialogueExpression::Variable{token.value});
        case Token::Kind::op:
            if (token.value == "(") {
                // Brackets start again at the loosest level. They add to the depth while they are
                // open but make no node, so the height of the inner result is returned unchanged.
                Level level(depth_);
                Parsed inner = parseOr();
                if (!nextIsOp(")")) throw ParseError("a '(' isn't closed");
                ++next_;
                return inner;
            }
            throw ParseError("unexpected '" + token.value + "'");
        }
        throw ParseError("unexpected '" + token.value + "'");
    }

    template <class Case>
    static Parsed leaf(Case value) {
        return {std::make_shared<const Node>(Node{std::move(value)}), 1};
    }
};

} // namespace

// Tokenizes the stored copy, since the parameter has been moved from by then.
DialogueExpression::DialogueExpression(std::string source) : source_(std::move(source)) {
    std::vector<Token> tokens = tokenize(source_);
    // Also covers a source made only of white space, which yields no tokens.
    if (tokens.empty()) throw ParseError("the expression is empty");
    Parser parser(tokens);
    Parser::Parsed parsed = parser.parseOr();
    // parseOr stops at the first token it cannot use, so whatever is left is an error: "a b" fails
    // with "unexpected 'b'".
    if (!parser.atEnd()) throw ParseError("unexpected '" + parser.peek().text + "'");
    root_ = std::move(parsed.node);
}

// MARK: Evaluation

namespace {

// Goes through both sides of every binary node, so it also finds names that evaluation would skip
// by short-circuiting. Literals match no branch and add nothing.
void collectNames(const Node& node, std::set<std::string>& names) {
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, DialogueExpression::Variable>) {
                names.insert(c.name);
            } else if constexpr (std::is_same_v<C, DialogueExpression::Not> ||
                                 std::is_same_v<C, DialogueExpression::Negate>) {
                collectNames(*c.child, names);
            } else if constexpr (std::is_same_v<C, DialogueExpression::Binary>) {
                collectNames(*c.left, names);
                collectNames(*c.right, names);
            }
        },
        node.value);
}

double reading(const DialogueValue& value) { return value.number().value_or(0); }

// Applies every binary operator except "&&" and "||", which `eval` handles itself because they may
// skip their right side.
DialogueValue binary(const std::string& op, const DialogueValue& l, const DialogueValue& r) {
    if (op == "+") {
        // A text on either side makes "+" join the two: "Gold: " + 5 gives "Gold: 5", and "1" +
        // "2" gives "12". With left-to-right grouping, 1 + 2 + "a" adds first and gives "3a".
        // Without a text both sides are added as numbers, so true + true is 2.
        if (const std::string* lt = l.asText()) {
            std::string out = *lt;
            r.appendDescription(out);
            return DialogueValue(std::move(out));
        }
        if (const std::string* rt = r.asText()) {
            std::string out;
            l.appendDescription(out);
            out += *rt;
            return DialogueValue(std::move(out));
        }
        return DialogueValue(reading(l) + reading(r));
    }
    if (op == "-") return DialogueValue(reading(l) - reading(r));
    if (op == "*") return DialogueValue(reading(l) * reading(r));
    if (op == "/") {
        std::optional<double> divisor = r.number();
        // Dividing by zero, or by a text that is not a number, gives 0 and not an infinity or an
        // error.
        if (!divisor || *divisor == 0) return DialogueValue(0.0);
        return DialogueValue(reading(l) / *divisor);
    }
    if (op == "==") return DialogueValue(DialogueExpression::equal(l, r));
    if (op == "!=") return DialogueValue(!DialogueExpression::equal(l, r));
    // The "<" family: two texts compare as texts, anything else by number.
    if (l.asText() && r.asText()) {
        const std::string& a = *l.asText();
        const std::string& b = *r.asText();
        if (op == "<") return DialogueValue(textLess(a, b));
        // The other orderings are built from textLess by swapping and negating, so canonically
        // equal texts satisfy both "<=" and ">=".
        if (op == "<=") return DialogueValue(!textLess(b, a));
        if (op == ">") return DialogueValue(textLess(b, a));
        if (op == ">=") return DialogueValue(!textLess(a, b));
        return DialogueValue(false);
    }
    // Reached when at least one side is not a text: "10" < 9 compares 10 with 9 and is false,
    // whereas "10" < "9" is settled above as texts and is true.
    double a = reading(l), b = reading(r);
    if (op == "<") return DialogueValue(a < b);
    if (op == "<=") return DialogueValue(a <= b);
    if (op == ">") return DialogueValue(a > b);
    if (op == ">=") return DialogueValue(a >= b);
    return DialogueValue(false);
}

} // namespace

std::set<std::string> DialogueExpression::variableNames() const {
    std::set<std::string> names;
    collectNames(*root_, names);
    return names;
}

DialogueValue DialogueExpression::eval(const Node& node, const Lookup& lookup) {
    if (const auto* literal = std::get_if<Literal>(&node.value)) return literal->value;
    if (const auto* variable = std::get_if<Variable>(&node.value)) {
        // An empty lookup is allowed and leaves every variable unknown. An unknown variable is
        // false, which reads as 0 in arithmetic, so "gold + 5" gives 5 before gold is set; joined
        // to a text it shows up as "false".
        std::optional<DialogueValue> value = lookup ? lookup(variable->name) : std::nullopt;
        return value ? std::move(*value) : DialogueValue(false);
    }
    if (const auto* n = std::get_if<Not>(&node.value)) return DialogueValue(!eval(*n->child, lookup).isTruthy());
    if (const auto* n = std::get_if<Negate>(&node.value)) {
        // A child without a reading gives -0.
        return DialogueValue(-eval(*n->child, lookup).number().value_or(0));
    }
    const Binary& b = std::get<Binary>(node.value);
    // The right side is evaluated only when the left one does not settle the result, so its
    // variables may never be looked up. The result is a bool and not the deciding operand: 2 && 3
    // gives true.
    if (b.op == "&&") {
        if (!eval(*b.left, lookup).isTruthy()) return DialogueValue(false);
        return DialogueValue(eval(*b.right, lookup).isTruthy());
    }
    if (b.op == "||") {
        if (eval(*b.left, lookup).isTruthy()) return DialogueValue(true);
        return DialogueValue(eval(*b.right, lookup).isTruthy());
    }
    DialogueValue left = eval(*b.left, lookup);
    DialogueValue right = eval(*b.right, lookup);
    return binary(b.op, left, right);
}

// The "==" of the language, which compares across types. Against a text, the other side is
// compared by its description: "5" equals 5, but "5.0" does not, because 5 is described as "5". A
// number and a bool compare as numbers, so 1 equals true and 2 does not.
bool DialogueExpression::equal(const DialogueValue& a, const DialogueValue& b) {
    if (a.asText() || b.asText()) {
        if (a.asText() && b.asText()) return utf8::canonicallyEqual(*a.asText(), *b.asText());
        const std::string& text = a.asText() ? *a.asText() : *b.asText();
        const DialogueValue& other = a.asText() ? b : a;
        return utf8::canonicallyEqual(text, other.description());
    }
    if (a.asBool() && b.asBool()) return *a.asBool() == *b.asBool();
    // Neither side is a text here, so both readings are present.
    return *a.number() == *b.number();
}

bool DialogueExpression::isIdentifier(std::string_view name) {
    if (name.empty()) return false;
    // The tokenizer and parser give these words a meaning of their own, so a variable with such a
    // name could not be reached from an expression.
    if (name == "true" || name == "false" || name == "and" || name == "or" || name == "not") return false;
    std::size_t at = 0;
    bool first = true;
    while (at < name.size()) {
        char32_t s = utf8::decode(name, at);
        // Only the first scalar is held to this rule: "a1" passes and "1a" does not.
        if (first && utf8::isDecimalDigit(s)) return false;
        first = false;
        if (s == '.' || s == '_') continue;
        if (!utf8::isLetter(s) && !utf8::isMark(s) && !utf8::isNumber(s)) return false;
    }
    return true;
}

} // namespace quarn
