#pragma once
// What the engine's tool sets share: a tool's listing made from its argument
// and result records, a call's arguments decoded, and the answers of a call
// that fails or names no tool. Each set keeps its own tools and handlers.
#include "EngineMCP/JSON.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/JSONSchemaGenerator.h"
#include "EngineMCP/MCPProtocol.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

/// A schema whose "type" is not "object" becomes the empty object schema.
JSON mcpObjectSchema(JSON schema);

/// A tool's listing with the schemas of its records; a read-only tool is
/// also marked idempotent.
template <class Args, class Result>
MCPTool makeMCPTool(const JSONSchemaGenerator& generator, std::string name, std::string title,
                    std::string description, bool readOnly) {
    MCPToolAnnotations annotations{title, readOnly, false, readOnly, false};
    return MCPTool{std::move(name),
                   std::move(title),
                   std::move(description),
                   mcpObjectSchema(generator.schema<Args>()),
                   mcpObjectSchema(generator.schema<Result>()),
                   std::move(annotations)};
}

/// A call's arguments: anything but an object reads as {}.
template <Decodable Args>
Args decodeMCPArguments(const JSON& arguments) {
    return jsonDecode<Args>(arguments.isObject() ? arguments : JSON::object());
}

/// "No tool '<name>'", as an error result.
MCPToolOutcome noMCPTool(const std::string& name);

/// The outcome of `call`, or the error result of its failure: "Invalid
/// arguments for '<name>': ..." for arguments that do not read, "<name>
/// failed: ..." for anything else.
template <class Call>
MCPToolOutcome answerMCPCall(const std::string& name, Call&& call) {
    try {
        return call();
    } catch (const DecodingError& e) {
        return MCPToolOutcome::result(
            MCPToolResult::error("Invalid arguments for '" + name + "': " + std::string(e.what())));
    } catch (const std::exception& e) {
        return MCPToolOutcome::result(MCPToolResult::error(name + " failed: " + std::string(e.what())));
    }
}

/// A tool set's tools in the order they were added, each with the handler
/// that takes a call's arguments.
template <class Answer>
class MCPToolTable {
public:
    struct Entry {
        MCPTool tool;
        std::function<Answer(const JSON& arguments)> call;
    };

    void add(MCPTool tool, std::function<Answer(const JSON& arguments)> call) {
        entries_.push_back({std::move(tool), std::move(call)});
    }

    /// The first tool of that name, else null.
    const Entry* find(const std::string& name) const {
        for (const Entry& e : entries_)
            if (e.tool.name == name) return &e;
        return nullptr;
    }

    std::vector<MCPTool> tools() const {
        std::vector<MCPTool> out;
        out.reserve(entries_.size());
        for (const Entry& e : entries_) out.push_back(e.tool);
        return out;
    }

    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

} // namespace quarn
