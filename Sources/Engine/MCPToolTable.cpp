/*
 * Supplies the fallback for record schemas that are not objects, such as a plain string's, and the
 * error result for unknown tool names.
 */
#include "Engine/MCPToolTable.h"

namespace quarn {

JSON mcpObjectSchema(JSON schema) {
    if (const JSON* type = schema.find("type"); type && type->isString() && *type->stringPointer() == "object")
        return schema;
    return JSON::object({{"type", "object"}, {"properties", JSON::object()}});
}

MCPToolOutcome noMCPTool(const std::string& name) {
    return MCPToolOutcome::result(MCPToolResult::error("No tool '" + name + "'"));
}

} // namespace quarn
