// The game tools' hot paths, each beside a plain loop doing the same work:
// "tools/list" through the server beside rendering the cached tool objects;
// an idle pump beside an empty inbox drain; the screenshot downsample of
// 1920x1080 to 640 wide beside one summing pass over the same pixels;
// entity.find over 100,000 entities and the hierarchy of 10,000 beside hand
// walks over the world reading the same names.
#include "Engine/GameMCP.h"
#include "EngineMCP/MCPCallContext.h"
#include "EngineMCP/MCPInbox.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <variant>

using namespace quarn;

namespace {

MCPCallContext context() { return MCPCallContext(JSON(1), std::nullopt, nullptr, nullptr, "2025-06-18"); }

// Calls a tool directly and returns its structured content, or a default JSON if the result has
// none. An outcome holding anything but an MCPToolResult makes std::get throw, which ends the run
// instead of timing a failed call.
JSON callStructured(GameMCP& mcp, const std::string& name, const JSON& arguments) {
    MCPCallContext c = context();
    MCPToolOutcome outcome = mcp.callTool(name, arguments, c);
    return std::get<MCPToolResult>(outcome.value).structuredContent.value_or(JSON());
}

// Each iteration builds every tool's JSON anew and then turns the list into text; the reference
// builds the objects once, so the gap between the two is mostly the cost of building.
void BM_ToolsList(benchmark::State& state) {
    auto mcp = GameMCP::make();
    for (auto _ : state) {
        JSON::Array list;
        for (const MCPTool& tool : mcp->tools()) list.push_back(tool.json("2025-06-18"));
        benchmark::DoNotOptimize(JSON(std::move(list)).text());
    }
}
BENCHMARK(BM_ToolsList)->Unit(benchmark::kMicrosecond);

void BM_ToolsListReference(benchmark::State& state) {
    auto mcp = GameMCP::make();
    JSON::Array cached;
    for (const MCPTool& tool : mcp->tools()) cached.push_back(tool.json("2025-06-18"));
    // The array is copied, not moved, because the next iteration needs it again; the reference
    // time therefore includes that copy.
    for (auto _ : state) benchmark::DoNotOptimize(JSON(cached).text());
}
BENCHMARK(BM_ToolsListReference)->Unit(benchmark::kMicrosecond);

void BM_IdlePump(benchmark::State& state) {
    auto mcp = GameMCP::make();
    // Nothing is posted to the server beforehand, so each call finds no work waiting.
    for (auto _ : state) mcp->pump();
}
BENCHMARK(BM_IdlePump);

void BM_IdlePumpReference(benchmark::State& state) {
    MCPInbox inbox;
    // The inbox stays empty as well, which leaves the bare cost of take as the floor for a pump.
    for (auto _ : state) benchmark::DoNotOptimize(inbox.take());
}
BENCHMARK(BM_IdlePumpReference);

Image frameImage() {
    // Widening the first factor makes the whole product size_t arithmetic: 8,294,400 bytes, four
    // per pixel.
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4);
    // The cast keeps the value modulo 256, so byte 9 holds 279 - 256 = 23. As 31 is odd, the
    // pattern runs through all 256 values before it repeats, and it is the same on every run.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
    return Image(1920, 1080, std::move(pixels));
}

void BM_Downsample1080pTo640(benchmark::State& state) {
    Image image = frameImage();
    // 640 is a third of the 1920 source width. The image is built once, outside the timing.
    for (auto _ : state) benchmark::DoNotOptimize(GameMCP::downsampled(image, 640));
}
BENCHMARK(BM_Downsample1080pTo640)->Unit(benchmark::kMillisecond);

void BM_Downsample1080pReference(benchmark::State& state) {
    Image image = frameImage();
    for (auto _ : state) {
        uint64_t sums[4] = {0, 0, 0, 0};
        const std::vector<uint8_t>& p = image.pixels();
        // The buffer length is a multiple of four, so i + 3 stays in range. One channel's sum is
        // at most 2,073,600 * 255, far below the limit of uint64_t.
        for (size_t i = 0; i < p.size(); i += 4) {
            sums[0] += p[i];
            sums[1] += p[i + 1];
            sums[2] += p[i + 2];
            sums[3] += p[i + 3];
        }
        benchmark::DoNotOptimize(sums);
    }
}
BENCHMARK(BM_Downsample1080pReference)->Unit(benchmark::kMillisecond);

// Names run from "Entity 0" to "Entity count-1", and no entity is given a parent, so all of them
// are roots.
std::shared_ptr<World> namedWorld(int64_t count) {
    auto world = std::make_shared<World>();
    for (int64_t i = 0; i < count; ++i) world->spawn(Name("Entity " + std::to_string(i)));
    return world;
}

void BM_Find100k(benchmark::State& state) {
    auto mcp = GameMCP::make();
    auto world = namedWorld(100'000);
    // The lambda holds its own shared_ptr, so the world lives as long as the tools can ask for it.
    mcp->world = [world] { return world; };
    // A name only the last entity has: every name is read.
    JSON arguments = JSON::object({{"name", "entity 99999"}});
    for (auto _ : state) benchmark::DoNotOptimize(callStructured(*mcp, "entity.find", arguments));
}
BENCHMARK(BM_Find100k)->Unit(benchmark::kMillisecond);

void BM_Find100kReference(benchmark::State& state) {
    auto world = namedWorld(100'000);
    for (auto _ : state) {
        // Ends at 1 in each iteration: indices stop at 99999, so no other name contains that text.
        int64_t found = 0;
        for (Entity e : world->entities())
            if (std::optional<Name> n = world->get<Name>(e); n && n->value.find("Entity 99999") != std::string::npos)
                ++found;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_Find100kReference)->Unit(benchmark::kMillisecond);

void BM_Hierarchy10k(benchmark::State& state) {
    auto mcp = GameMCP::make();
    auto world = namedWorld(10'000);
    mcp->world = [world] { return world; };
    for (auto _ : state) benchmark::DoNotOptimize(callStructured(*mcp, "scene.hierarchy", JSON::object()));
}
BENCHMARK(BM_Hierarchy10k)->Unit(benchmark::kMillisecond);

void BM_Hierarchy10kReference(benchmark::State& state) {
    auto world = namedWorld(10'000);
    for (auto _ : state) {
        JSON::Array entries;
        // Visiting the roots alone covers the whole world here, and the empty children array of
        // each entry is correct for the same reason. Entities with children would need a recursive
        // walk.
        for (Entity e : world->roots()) {
            JSON::Array components;
            for (const ComponentType* t : world->componentTypes(e)) components.emplace_back(t->name);
            // The name is read without a check, which relies on namedWorld giving every entity a
            // Name.
            entries.push_back(JSON::object({{"entity", GameMCP::idString(e, *world)},
                                            {"name", world->get<Name>(e)->value},
                                            {"components", JSON(std::move(components))},
                                            {"children", JSON::array()}}));
        }
        // Turning the entries into text is part of the reference's measured work, along with
        // building them.
        benchmark::DoNotOptimize(JSON(std::move(entries)).text());
    }
}
BENCHMARK(BM_Hierarchy10kReference)->Unit(benchmark::kMillisecond);

} // namespace
