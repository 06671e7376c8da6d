#include "EngineMCP/MCPProtocol.h"

#include <gtest/gtest.h>

using namespace quarn;

TEST(MCPProtocol, NegotiateKeepsOnlyExactSupportedVersions) {
    struct Case {
        std::optional<std::string> asked;
        const char* given;
    } cases[] = {
        {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"},
        {std::nullopt, "2025-06-18"}, {"2099-01-01", "2025-06-18"}, {"2025-06-18 ", "2025-06-18"},
    };
    for (const auto& c : cases) EXPECT_EQ(MCPProtocol::negotiate(c.asked), c.given) << c.asked.value_or("(none)");
}

TEST(MCPProtocol, ToolRenderingLeavesOutMembersOlderVersionsLack) {
    MCPTool tool{"t", "Title", "does t", JSON::object({{"type", "object"}}), JSON::object({{"type", "object"}}),
                 MCPToolAnnotations{.readOnlyHint = false}};
    JSON old = tool.json("2025-03-26");
    JSON now = tool.json("2025-06-18");
    for (const char* k : {"name", "description", "inputSchema", "annotations"}) {
        EXPECT_TRUE(old.find(k)) << k;
        EXPECT_TRUE(now.find(k)) << k;
    }
    EXPECT_FALSE(old.find("title"));
    EXPECT_FALSE(old.find("outputSchema"));
    EXPECT_EQ(now.objectValue()->size(), 6u);
    EXPECT_EQ(now.find("annotations")->text(), R"({"readOnlyHint":false})");
    tool.annotations.reset();
    for (const char* v : {"2024-11-05", "2025-06-18"}) EXPECT_FALSE(tool.json(v).find("annotations"));
}

TEST(MCPProtocol, ResultRenderingOrdersPartsAndGatesStructuredContent) {
    MCPToolResult r;
    r.text = {"one", "two"};
    r.images = {{{'a', 'b', 'c', 'd'}, "image/png"}};
    JSON j = r.json("2025-06-18");
    EXPECT_EQ(j.find("content")->text(),
              R"([{"text":"one","type":"text"},{"text":"two","type":"text"},)"
              R"({"data":"YWJjZA==","mimeType":"image/png","type":"image"}])");
    EXPECT_EQ(j.find("isError")->boolValue(), false);

    MCPToolResult ok = MCPToolResult::success(JSON::object({{"a", 1}}));
    ASSERT_EQ(ok.text.size(), 1u);
    EXPECT_EQ(JSON::parse(ok.text[0]), JSON::object({{"a", 1}}));
    EXPECT_TRUE(ok.json("2025-06-18").find("structuredContent"));
    EXPECT_FALSE(ok.json("2024-11-05").find("structuredContent"));

    JSON failed = MCPToolResult::error("no").json("2025-06-18");
    EXPECT_EQ(failed.text(), R"({"content":[{"text":"no","type":"text"}],"isError":true})");
}

TEST(MCPProtocol, ToolNamesAreShortASCIIWords) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"", false},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"play.step_2-x", true},
        {"has space", false},
        {"a/b", false},
        {"caf\xC3\xA9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MCPTool::isValidName(c.name), c.valid) << c.name;
}

TEST(MCPProtocol, ErrorsCarryTheirCodesMessagesAndData) {
    MCPError missing = MCPError::resourceNotFound("file:///x");
    EXPECT_EQ(missing.code, -32002);
    EXPECT_EQ(missing.message, "Resource not found");
    EXPECT_EQ(missing.data, JSON::object({{"uri", "file:///x"}}));
    EXPECT_STREQ(missing.what(), "Resource not found (-32002)");
    MCPError method = MCPError::methodNotFound("prompts/list");
    EXPECT_EQ(method.message, "Method not found: prompts/list");
    EXPECT_FALSE(method.data);
    EXPECT_EQ(method.json().text(), R"({"code":-32601,"message":"Method not found: prompts/list"})");
}

TEST(MCPProtocol, Base64PadsEveryTail) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFF\xFE\xFD\xFC", "//79/A=="}};
    for (const auto& c : cases)
        EXPECT_EQ(base64Encode(std::span(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size())), c.out);
}
