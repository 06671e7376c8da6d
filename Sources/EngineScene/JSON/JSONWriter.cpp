#include "EngineScene/JSON/JSONWriter.h"
#include "EngineCore/Text/JSONText.h"

#include "EngineScene/JSON/JSONNumber.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace quarn::JSONWriter {

namespace {

class Writer {
public:
    Writer(const Options& options, std::string& out) : options_(options), out_(out), open_(scratch(own_)) {
        open_.clear();
    }
    ~Writer() {
        // Kept for the next text on this thread, unless a deep tree grew it.
        open_.clear();
        if (open_.capacity() > 4096) open_.shrink_to_fit();
    }

    // Writes the value; open arrays and objects wait on an explicit stack,
    // so any nesting depth is safe.
    bool value(const JSONValue& root) {
        if (!scalar(root, 0)) return false;
        while (!open_.empty()) {
            Open& top = open_.back();
            const std::size_t count = top.array ? top.array->size() : top.object->size();
            if (top.next == count) {
                newline(top.depth);
                out_ += top.array ? ']' : '}';
                open_.pop_back();
                continue;
            }
            const std::size_t i = top.next++;
            const int depth = top.depth + 1;
            if (i > 0) out_ += ',';
            newline(depth);
            const JSONValue* element;
            if (top.array) {
                element = &(*top.array)[i];
            } else {
                const JSONMember& m = top.object->begin()[i];
                appendJSONQuoted(out_, m.key);
                out_ += options_.pretty ? " : " : ":";
                element = &m.value;
            }
            // May grow the stack: `top` is not used below.
            if (!scalar(*element, depth)) return false;
        }
        return true;
    }

private:
    struct Open {
        const JSONArray* array;
        const JSONObject* object;
        std::size_t next;
        int depth;
    };

    // Writes a value whole, or the opening of a nonempty array or object,
    // which is then left open on the stack.
    bool scalar(const JSONValue& v, int depth) {
        switch (v.kind()) {
        case JSONValue::Kind::null: out_ += "null"; return true;
        case JSONValue::Kind::bool_: out_ += *v.asBool() ? "true" : "false"; return true;
        case JSONValue::Kind::int_: integer(*v.asInt()); return true;
        case JSONValue::Kind::double_: return number(*v.asDouble());
        case JSONValue::Kind::string: appendJSONQuoted(out_, *v.asString()); return true;
        case JSONValue::Kind::array: {
            const JSONArray& array = *v.asArray();
            if (array.empty()) {
                out_ += "[]";
                return true;
            }
            out_ += '[';
            open_.push_back({&array, nullptr, 0, depth});
            return true;
        }
        case JSONValue::Kind::object: {
            const JSONObject& object = *v.asObject();
            if (object.empty()) {
                out_ += "{}";
                return true;
            }
            out_ += '{';
            open_.push_back({nullptr, &object, 0, depth});
            return true;
        }
        case JSONValue::Kind::entity: {
            // {"$entity": [index, generation]}
            const Entity& e = *v.asEntity();
            out_ += '{';
            newline(depth + 1);
            out_ += options_.pretty ? "\"$entity\" : " : "\"$entity\":";
            out_ += '[';
            newline(depth + 2);
            integer(e.index);
            out_ += ',';
            newline(depth + 2);
            integer(e.generation);
            newline(depth + 1);
            out_ += ']';
            newline(depth);
            out_ += '}';
            return true;
        }
        }
        return false;
    }

    void integer(int64_t value) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out_.append(buffer, end);
    }

    const Options& options_;
    std::string& out_;
    // Only once the thread's own stack has been destroyed.
    std::optional<std::vector<Open>> own_;
    std::vector<Open>& open_;

    // The thread's stack; `own` once the thread's objects are going (at its
    // end, and at exit before the exit handlers run), which may still write.
    static std::vector<Open>& scratch(std::optional<std::vector<Open>>& own) {
        struct Stack {
            std::vector<Open> open;
            ~Stack() { scratchGone = true; }
        };
        if (scratchGone) return own.emplace();
        thread_local Stack stack;
        return stack.open;
    }
    static thread_local constinit inline bool scratchGone = false;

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
    if (!Writer(options, out).value(value)) return std::nullopt;
    return out;
}

std::string pretty(const JSONValue& value) { return *write(value, Options{.pretty = true}); }

std::string compact(const JSONValue& value) { return *write(value, Options{}); }

} // namespace quarn::JSONWriter
