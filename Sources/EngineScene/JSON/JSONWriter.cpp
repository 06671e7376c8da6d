#include "EngineScene/JSON/JSONWriter.h"
#include "EngineCore/Text/JSONText.h"

#include "EngineScene/JSON/JSONNumber.h"

#include <charconv>
#include <cmath>

namespace quarn::JSONWriter {

namespace {

class Writer {
public:
    Writer(const Options& options, std::string& out) : options_(options), out_(out) {}

    bool value(const JSONValue& v, int depth) {
        switch (v.kind()) {
        case JSONValue::Kind::null: out_ += "null"; return true;
        case JSONValue::Kind::bool_: out_ += *v.asBool() ? "true" : "false"; return true;
        case JSONValue::Kind::int_: {
            char buffer[24];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *v.asInt());
            out_.append(buffer, end);
            return true;
        }
        case JSONValue::Kind::double_: return number(*v.asDouble());
        case JSONValue::Kind::string: appendJSONQuoted(out_, *v.asString()); return true;
        case JSONValue::Kind::array: {
            const JSONArray& array = *v.asArray();
            if (array.empty()) {
                out_ += "[]";
                return true;
            }
            out_ += '[';
            bool first = true;
            for (const JSONValue& element : array) {
                if (!first) out_ += ',';
                first = false;
                newline(depth + 1);
                if (!value(element, depth + 1)) return false;
            }
            newline(depth);
            out_ += ']';
            return true;
        }
        case JSONValue::Kind::object: {
            const JSONObject& object = *v.asObject();
            if (object.empty()) {
                out_ += "{}";
                return true;
            }
            out_ += '{';
            bool first = true;
            for (const JSONMember& m : object) {
                if (!first) out_ += ',';
                first = false;
                newline(depth + 1);
                appendJSONQuoted(out_, m.key);
                out_ += options_.pretty ? " : " : ":";
                if (!value(m.value, depth + 1)) return false;
            }
            newline(depth);
            out_ += '}';
            return true;
        }
        case JSONValue::Kind::entity: {
            const Entity& e = *v.asEntity();
            JSONValue pair(JSONArray{JSONValue(e.index), JSONValue(e.generation)});
            out_ += '{';
            newline(depth + 1);
            out_ += options_.pretty ? "\"$entity\" : " : "\"$entity\":";
            value(pair, depth + 1);
            newline(depth);
            out_ += '}';
            return true;
        }
        }
        return false;
    }

private:
    const Options& options_;
    std::string& out_;

    void newline(int depth) {
        if (!options_.pretty) return;
        out_ += '\n';
        out_.append(std::size_t(depth) * 2, ' ');
    }

    bool number(const JSONValue::Double& d) {
        if (d.exact) {
            char buffer[24];
            auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d.exact);
            out_.append(buffer, end);
            return true;
        }
        if (std::isfinite(d.value)) {
            json::appendDouble(out_, d.value);
            return true;
        }
        if (!options_.nonFiniteAsStrings) return false;
        out_ += std::isnan(d.value) ? "\"nan\"" : d.value > 0 ? "\"inf\"" : "\"-inf\"";
        return true;
    }
};

} // namespace


std::optional<std::string> write(const JSONValue& value, const Options& options) {
    std::string out;
    if (!Writer(options, out).value(value, 0)) return std::nullopt;
    return out;
}

std::string pretty(const JSONValue& value) { return *write(value, Options{.pretty = true}); }

std::string compact(const JSONValue& value) { return *write(value, Options{}); }

} // namespace quarn::JSONWriter
