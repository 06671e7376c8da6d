/*
 * Connects a layout's widgets to a map of JSON values: it fills placeholders in text, turns values
 * into strings, numbers and truth values, and decides whether a widget shows. It also lists which
 * keys the widgets read and which event names they can raise, gathered per widget and then sorted
 * without repeats for the whole layout. Finding placeholders and filling them walk the text by the
 * same brace rule.
 */
#include "EngineAssets/UIBuild/UIBuild.h"

#include "EngineCore/Math/FloatToInteger.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/UTF8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarn {

namespace {

// The key between a placeholder's braces; spaces and tabs only, so a line
// break inside braces stays part of the key.
std::string_view placeholderKey(std::string_view inside) { return utf8::trimmingSpacesAndTabs(inside); }

// Keeps the order of first appearance. The search is linear, which suits the few keys of one text.
void appendOnce(std::vector<std::string>& list, std::string_view key) {
    if (std::find(list.begin(), list.end(), key) == list.end()) list.emplace_back(key);
}

// Sorting has to come first, since std::unique drops only neighbouring repeats.
std::vector<std::string> sortedOnce(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

// "{hp} of { max }, {hp}" gives hp, max. Braces with nothing but blanks between them give no key.
std::vector<std::string> UIBuild::placeholders(std::string_view text) {
    std::vector<std::string> keys;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('}', open + 1);
        // An opening brace that is never closed ends the search, and the text from there on is
        // plain.
        if (close == std::string_view::npos) break;
        std::string_view key = placeholderKey(text.substr(open + 1, close - open - 1));
        if (!key.empty()) appendOnce(keys, key);
        at = close + 1;
    }
    return keys;
}

// A placeholder whose key has no value vanishes: "HP {hp}/{max}" with only hp = 7 becomes "HP 7/".
// Inserted values are not scanned again, so braces inside a value are shown as they are.
std::string UIBuild::fill(std::string_view text, const std::map<std::string, JSONValue>& values) {
    if (text.find('{') == std::string_view::npos) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t open = text.find('{', at);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) break;
        result.append(text.substr(at, open - at));
        std::string_view key = placeholderKey(text.substr(open + 1, close - open - 1));
        auto found = values.find(std::string(key));
        if (found != values.end()) result += display(found->second);
        at = close + 1;
    }
    // Copies what follows the last closed placeholder, including an unclosed brace: "a {b" comes
    // out unchanged.
    if (at < text.size()) result.append(text.substr(at));
    return result;
}

// Null, arrays and objects have no text form and give an empty string.
std::string UIBuild::display(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::bool_: return *value.asBool() ? "true" : "false";
    case JSONValue::Kind::int_: return std::to_string(*value.asInt());
    case JSONValue::Kind::double_: {
        double number = value.asDouble()->value;
        // Whole numbers below 1e15 in size print as integers, so 3.0 gives "3". Larger ones take
        // the fixed form below, which ends in the same shape once its zeros and point are cut.
        if (std::isfinite(number) && std::fabs(number) < 1e15 && std::rint(number) == number)
            if (std::optional<int64_t> whole = roundToInt64(number)) return std::to_string(*whole);
        // Two decimals with a point whatever the process locale; the fixed
        // form of the largest double needs some 310 characters.
        char buffer[400];
        auto written = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, 2);
        if (written.ec != std::errc()) return {};
        std::string text(buffer, written.ptr);
        // NaN and infinity come out as words, which have no decimals to trim. For the rest,
        // trailing zeros go and then a bare point: 2.504 is written "2.50" and ends as "2.5". The
        // point stops the loop, so the zeros of 1000 stay.
        if (!std::isfinite(number)) return text;
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
        return text;
    }
    case JSONValue::Kind::string: return *value.asString();
    default: return {};
    }
}

// None means there is no usable number: a missing value, null, an array, an object, NaN or
// infinity. Text is parsed after trimming, so " 2.5 " gives 2.5.
std::optional<double> UIBuild::number(const JSONValue* value) {
    if (!value) return std::nullopt;
    switch (value->kind()) {
    case JSONValue::Kind::bool_: return *value->asBool() ? 1.0 : 0.0;
    case JSONValue::Kind::int_: return double(*value->asInt());
    case JSONValue::Kind::double_: {
        double number = value->asDouble()->value;
        if (!std::isfinite(number)) return std::nullopt;
        return number;
    }
    case JSONValue::Kind::string: return parsePOSIXDouble(utf8::trimmingSpacesAndTabs(*value->asString()));
    default: return std::nullopt;
    }
}

// A missing value is false. Text is compared exactly, so "0" and "false" are false while "0.0" and
// "False" are true. An empty array is false, but an object is true even when it is empty.
bool UIBuild::truthy(const JSONValue* value) {
    if (!value) return false;
    switch (value->kind()) {
    case JSONValue::Kind::bool_: return *value->asBool();
    case JSONValue::Kind::int_: return *value->asInt() != 0;
    case JSONValue::Kind::double_: return value->asDouble()->value != 0;
    case JSONValue::Kind::string: {
        const std::string& text = *value->asString();
        return !(text.empty() || text == "false" || text == "0");
    }
    case JSONValue::Kind::array: return !value->asArray()->empty();
    case JSONValue::Kind::object: return true;
    default: return false;
    }
}

// With "!paused" and no value for paused, the lookup gives false and the widget shows. One leading
// "!" is taken off; what remains is the key exactly as written, blanks included.
bool UIBuild::isVisible(std::string_view condition, const std::map<std::string, JSONValue>& values) {
    if (condition.empty()) return true;
    bool negated = condition.front() == '!';
    if (negated) condition.remove_prefix(1);
    auto found = values.find(std::string(condition));
    bool truth = truthy(found == values.end() ? nullptr : &found->second);
    return negated ? !truth : truth;
}

// The "!" is stripped as in `isVisible`, so the key listed is the key looked up there. The
// condition may repeat `bind` here; `UIBuild::valueKeys` removes repeats across the layout.
std::vector<std::string> UIBuildWidget::valueKeys() const {
    std::vector<std::string> keys;
    if (!bind.empty()) keys.push_back(bind);
    std::string_view condition = visibleWhen;
    if (!condition.empty() && condition.front() == '!') condition.remove_prefix(1);
    if (!condition.empty()) keys.emplace_back(condition);
    for (std::string& key : UIBuild::placeholders(text)) appendOnce(keys, key);
    return keys;
}

std::vector<std::string> UIBuild::valueKeys() const {
    std::vector<std::string> keys;
    for (const UIBuildWidget& w : widgets)
        for (std::string& key : w.valueKeys()) keys.push_back(std::move(key));
    return sortedOnce(std::move(keys));
}

std::vector<std::string> UIBuild::events() const {
    std::vector<std::string> names;
    for (const UIBuildWidget& w : widgets)
        // A widget with neither event nor id has no name to raise under.
        if (sendsEvents(w.type) && !w.eventName().empty()) names.push_back(w.eventName());
    return sortedOnce(std::move(names));
}

// A wrong type or corrupt data gets the place added, with the path's parts joined by points, for
// instance "widgets.2.text". Other errors keep their own message.
std::string UIBuild::describe(const std::exception& error) {
    if (const auto* decoding = dynamic_cast<const DecodingError*>(&error)) {
        if (decoding->kind == DecodingError::Kind::typeMismatch ||
            decoding->kind == DecodingError::Kind::dataCorrupted) {
            std::string path;
            for (std::size_t i = 0; i < decoding->codingPath.size(); ++i) {
                if (i > 0) path += '.';
                path += decoding->codingPath[i].stringValue;
            }
            return decoding->debugDescription + " at " + path;
        }
    }
    return error.what();
}

} // namespace quarn
