#include "EngineScene/Files/NonFiniteRefusals.h"

#include "EngineCore/Diagnostics/EngineLog.h"
#include "EngineCore/Text/FloatText.h"
#include "EngineCore/Text/LogText.h"
#include "EngineScene/JSON/JSONNumber.h"

#include <any>

namespace quarn {

namespace {

// A scene record's component reads "entity 3 Interactable.range"; any other
// path as its dotted text.
std::string refusedFieldText(const CodingPath& path) {
    if (path.size() > 3 && path[0].stringValue == "entities" && path[1].intValue &&
        path[2].stringValue == "components") {
        CodingPath rest(path.begin() + 3, path.end());
        return "entity " + std::to_string(*path[1].intValue) + " " + codingPathText(rest);
    }
    return codingPathText(path);
}

} // namespace

std::string detail::laneText(float value) { return shortestFloatText(value); }

std::string detail::laneText(double value) {
    if (!std::isfinite(value)) return shortestFloatText(float(value));
    std::string text;
    json::appendDouble(text, value);
    return text;
}

void NonFiniteRefusals::attach(CodingUserInfo& info) { info[std::string(key)] = this; }

NonFiniteRefusals* NonFiniteRefusals::find(const CodingUserInfo& info) {
    auto found = info.find(std::string(key));
    if (found == info.end()) return nullptr;
    NonFiniteRefusals* const* list = std::any_cast<NonFiniteRefusals*>(&found->second);
    return list ? *list : nullptr;
}

void NonFiniteRefusals::refuse(const CodingUserInfo& info, CodingPath path, std::string value) {
    NonFiniteRefusals* list = find(info);
    if (!list) throw DecodingError::dataCorrupted(std::move(path), value + " is not a finite number");
    ++list->count_;
    if (list->fields_.size() < listedFields) list->fields_.push_back(refusedFieldText(path) + " " + value);
}

std::string NonFiniteRefusals::message(std::string_view source) const {
    if (empty()) return "";
    std::string text = loggable(source) + ": refused non-finite values, which keep their defaults: ";
    for (std::size_t i = 0; i < fields_.size(); ++i) text += (i ? "; " : "") + loggable(fields_[i]);
    if (count_ > int64_t(fields_.size())) text += " (and " + std::to_string(count_ - int64_t(fields_.size())) + " more)";
    return text;
}

void NonFiniteRefusals::warn(std::string_view source) const {
    if (!empty()) EngineLog::warning(message(source), EngineLog::Category::assets);
}

std::optional<std::map<std::string, float, std::less<>>> decodeFiniteValuesIfPresent(const Decoder& decoder,
                                                                                     KeyedDecodingContainer& c,
                                                                                     const CodingKey& key) {
    using Values = std::map<std::string, float, std::less<>>;
    std::optional<Values> values = c.decodeIfPresent<Values>(key);
    if (!values) return values;
    for (auto it = values->begin(); it != values->end();) {
        if (std::isfinite(it->second)) {
            ++it;
            continue;
        }
        CodingPath path = c.codingPath();
        path.push_back(key);
        path.emplace_back(it->first);
        NonFiniteRefusals::refuse(decoder.userInfo(), std::move(path), detail::laneText(it->second));
        it = values->erase(it);
    }
    return values;
}

} // namespace quarn
