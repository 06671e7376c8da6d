// Any bytes as a call of the headless playtest tools: the first byte picks
// the tool, the rest is its arguments' JSON text. Every call answers a
// result, never throws, and a failure carries exactly one text; the session
// starts afresh for each input. Saving is left out so that a run writes no
// files; frame counts are kept small so a run stays quick.
#include "Engine/GameModule/GameModule.h"
#include "Engine/Playtest/PlaytestHeadlessHost.h"
#include "Engine/Playtest/PlaytestMCP.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineMCP/MCPCallContext.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace quarn;

namespace {

struct Session {
    std::filesystem::path folder;
    std::shared_ptr<PlaytestHeadlessHost> host;
    std::shared_ptr<PlaytestMCP> tools;

    Session() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        std::ofstream(folder / "Start.scene")
            << R"({"entities":[{"components":{"Name":{"value":"Hero"},"Transform":{"position":[0,1,0],)"
               R"("rotation":[0,0,0,1],"scale":[1,1,1]}},"id":0},{"components":{"Name":{"value":"Door"}},"id":1}],)"
               R"("format":"Quarn.Scene","version":2})";
        host = PlaytestHeadlessHost::make(std::make_shared<GameModule>(), folder / "Start.scene", nullptr,
                                          [](const std::string&) {});
        tools = PlaytestMCP::make(host, folder);
    }
    ~Session() {
        tools.reset();
        host.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

/// Whether the call would run more frames than a fuzz input should.
bool tooLong(const std::string& tool, const JSON& arguments) {
    try {
        if (tool == "play.step") {
            const JSON* frames = arguments.find("frames");
            return frames && frames->intValue().value_or(0) > 240;
        }
        if (tool == "playtest.run" && arguments.isObject()) {
            PlaytestRunArguments run = jsonDecode<PlaytestRunArguments>(arguments);
            return run.playtest && (run.playtest->frameCount() > 240 || run.playtest->steps.size() > 64);
        }
    } catch (const std::exception&) {
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session session;
    if (size == 0) return 0;
    std::vector<MCPTool> tools = session.tools->tools();
    std::string tool = tools[data[0] % tools.size()].name;
    if (tool == "playtest.save") return 0;
    JSON arguments;
    try {
        arguments = JSON::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } catch (const JSONParseError&) {
        return 0;
    }
    if (tooLong(tool, arguments)) return 0;

    MCPCallContext context(JSON(1), std::nullopt, nullptr, nullptr, "2025-06-18");
    session.tools->callTool("playtest.start", JSON::object(), context);
    for (int i = 0; i < 2; ++i) {
        MCPToolOutcome outcome = session.tools->callTool(tool, arguments, context);
        const auto* result = std::get_if<MCPToolResult>(&outcome.value);
        if (!result) std::abort();
        if (result->isError ? result->text.size() != 1 || result->structuredContent : !result->structuredContent)
            std::abort();
    }
    return 0;
}
