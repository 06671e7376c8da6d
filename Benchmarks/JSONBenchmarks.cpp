// Parse and write throughput of the engine's JSON tree against three peers,
// on a scene-like document of 10 MB and on a small JSON-RPC message. Each
// figure is bytes of JSON text per second. Every "ParseTree" builds a whole
// tree from nothing, with correctly rounded numbers and UTF-8 checked, as the
// engine's parser does; "ParseTape_SimdjsonReusedParser" reuses its parser's
// buffers across documents and is shown only beside the like-for-like one.
#include "Support/SideBySide.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// Entities with transforms, names, tags, a material reference and a few
// number lists, written the way the engine writes files (component fields
// are floats, so numbers take their shortest float text).
const std::string& sceneText() {
    // The document is generated once from a fixed seed, so each run and each library gets the same
    // text.
    static const std::string text = [] {
        JSONArray entities;
        uint64_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            // Dropping 11 bits leaves 53, as many as a double holds exactly, and dividing by 2^53
            // scales them to between 0 and 1: a shifted value of 2^52 gives 0.5. Narrowing to
            // float can round the largest values up to 1.
            return float(double(seed >> 11) / double(1ULL << 53));
        };
        // 16,000 entities make 10 MB of text.
        for (int i = 0; i < 16000; ++i) {
            // Braced lists evaluate their elements from left to right, so the calls to next()
            // happen in a fixed order. Replacing them with ordinary function arguments would let
            // the order, and so the document, vary between compilers.
            JSONObject components{
                {"Transform",
                 JSONObject{{"position", JSONArray{next() * 100, next() * 10, next() * -100}},
                            {"rotation", JSONArray{0.0f, next(), 0.0f, 0.70710677f}},
                            {"scale", JSONArray{1, 1, 1}}}},
                {"Name", JSONObject{{"value", "Entity number " + std::to_string(i)}}},
                {"Tag", JSONObject{{"tags", JSONArray{"static", i % 3 ? "prop" : "light"}}}},
                {"MeshRenderer", JSONObject{{"mesh", "asset:0123456789abcdef0123456789abcdef#mesh/Body"},
                                            {"castsShadows", i % 2 == 0},
                                            {"lodBias", next()}}},
            };
            // Every fifth entity, 3,200 in all, also gets a path. It must be added here, before
            // components is moved into the record.
            if (i % 5 == 0)
                components.set("Path", JSONObject{{"points", JSONArray{next(), next(), next(), next(), next(), next()}},
                                                  {"closed", false}, {"target", Entity(uint32_t(i), 1)}});
            JSONObject record{{"id", i}, {"components", std::move(components)}};
            // Halving the index forms a binary tree: 1 hangs under 0, 2 and 3 under 1, 4 and 5
            // under 2. A parent's id is thus smaller than its child's, and entity 0 is the root.
            if (i > 0) record.set("parent", i / 2);
            entities.push_back(std::move(record));
        }
        return AssetJSON::text(JSONObject{{"format", "Quarn.Scene"}, {"version", 2}, {"entities", std::move(entities)}});
    }();
    return text;
}

const std::string& rpcText() {
    static const std::string text =
        R"({"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"scene.set_field",)"
        R"("arguments":{"entity":"0123456789abcdef0123456789abcdef","component":"Transform",)"
        R"("path":"position.1","value":2.5,"undoable":true,"tags":["edit","tool"]},"_meta":{"progressToken":42}}})";
    return text;
}

const std::string& input(int which) { return which == 0 ? sceneText() : rpcText(); }

// Total bytes are iterations times text size, from which the library derives bytes per second.
// Parsers pass their input; the two Quarn writers pass their own output, so they are rated by what
// they wrote. It reads range(0), so a benchmark using it must be registered with an argument.
void label(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.SetLabel(state.range(0) == 0 ? "scene " + std::to_string(text.size() / 1000) + " kB"
                                       : "rpc " + std::to_string(text.size()) + " B");
}

void parseQuarn(const std::string& text) {
    JSONValue value = JSONValue::parse(text);
    benchmark::DoNotOptimize(value);
}

// The two flags ask for correctly rounded numbers and checked UTF-8, which RapidJSON skips by
// default; without them the comparison would not be like for like. Answers false on a parse error.
bool parseRapidJSON(const std::string& text) {
    constexpr unsigned flags = rapidjson::kParseFullPrecisionFlag | rapidjson::kParseValidateEncodingFlag;
    rapidjson::Document document;
    document.Parse<flags>(text.data(), text.size());
    benchmark::DoNotOptimize(document);
    return !document.HasParseError();
}

// "ratio": ours over RapidJSON's like-for-like tree, the median of rounds
// timed alternately in this run, so both meet the same load.
void ParseTree_Quarn(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    for (auto _ : state) parseQuarn(text);
    // The small message is parsed 3,000 times per measurement and the scene three times, so that
    // even the short case lasts long enough for the clock to resolve. These rounds come after the
    // main loop and do not enter its time.
    const int repeats = state.range(0) == 0 ? 3 : 3000;
    std::vector<double> ratios;
    for (int round = 0; round < 11; ++round) {
        double ours = bench::secondsFor(repeats, [&] { parseQuarn(text); });
        double peer = bench::secondsFor(repeats, [&] { parseRapidJSON(text); });
        // Below 1 means the engine's parser was faster: 30 ms against 40 ms gives 0.75.
        ratios.push_back(ours / peer);
    }
    state.counters["ratio"] = bench::medianOf(ratios);
    state.counters["aim_ratio"] = 1;
    label(state, text);
}

void ParseTree_RapidJSONFullPrecisionValidUTF8(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    for (auto _ : state)
        if (!parseRapidJSON(text)) state.SkipWithError("rapidjson parse error");
    label(state, text);
}

void ParseTree_SimdjsonFreshParser(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    for (auto _ : state) {
        // The parser is created inside the loop, so allocating its buffers counts in each round.
        // The element points into the parser's memory and is valid only while that parser lives.
        simdjson::dom::parser parser;
        simdjson::dom::element element;
        if (parser.parse(text).get(element)) state.SkipWithError("simdjson parse error");
        benchmark::DoNotOptimize(element);
    }
    label(state, text);
}

void ParseTape_SimdjsonReusedParser(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    // simdjson reads a little past the end of its input, so the text is copied once into a padded
    // buffer here, outside the timed loop.
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element element;
        if (parser.parse(padded).get(element)) state.SkipWithError("simdjson parse error");
        benchmark::DoNotOptimize(element);
    }
    label(state, text);
}

void ParseTree_Nlohmann(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    for (auto _ : state) {
        // No error check is needed: in this form parse throws on malformed text.
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    label(state, text);
}

void WriteQuarnCompact(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    JSONValue value = JSONValue::parse(text);
    // Declared outside the loop because label needs the size of the last output once the loop has
    // ended.
    std::string out;
    for (auto _ : state) {
        out = JSONWriter::compact(value);
        benchmark::DoNotOptimize(out);
    }
    label(state, out);
}

void WriteQuarnAssetLayout(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    JSONValue value = JSONValue::parse(text);
    std::string out;
    for (auto _ : state) {
        // The asset layout can differ in length from the compact form of the same tree, so the
        // throughput is based on this output's size and not on the parsed text's.
        out = AssetJSON::text(value);
        benchmark::DoNotOptimize(out);
    }
    label(state, out);
}

void WriteRapidJSON(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    std::size_t size = 0;
    for (auto _ : state) {
        // A new buffer per round makes its growth part of the cost, in line with the other
        // writers, which return a new string each time.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        size = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void WriteSimdjson(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    simdjson::padded_string padded(text);
    simdjson::dom::parser parser;
    // The conversion to an element throws if parsing failed. The parser must stay in scope through
    // the loop, as the element refers to its storage.
    simdjson::dom::element element = parser.parse(padded);
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = simdjson::to_string(element);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void WriteNlohmann(benchmark::State& state) {
    const std::string& text = input(int(state.range(0)));
    nlohmann::json value = nlohmann::json::parse(text);
    std::size_t size = 0;
    for (auto _ : state) {
        // dump without arguments writes compact text with no indentation, which makes it
        // comparable to WriteQuarnCompact.
        std::string out = value.dump();
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

} // namespace

// Argument 0: the scene document; 1: the JSON-RPC message.
BENCHMARK(ParseTree_Quarn)->Arg(0)->Arg(1);
BENCHMARK(ParseTree_RapidJSONFullPrecisionValidUTF8)->Arg(0)->Arg(1);
BENCHMARK(ParseTree_SimdjsonFreshParser)->Arg(0)->Arg(1);
BENCHMARK(ParseTape_SimdjsonReusedParser)->Arg(0)->Arg(1);
BENCHMARK(ParseTree_Nlohmann)->Arg(0)->Arg(1);
BENCHMARK(WriteQuarnCompact)->Arg(0)->Arg(1);
BENCHMARK(WriteQuarnAssetLayout)->Arg(0)->Arg(1);
BENCHMARK(WriteRapidJSON)->Arg(0)->Arg(1);
BENCHMARK(WriteSimdjson)->Arg(0)->Arg(1);
BENCHMARK(WriteNlohmann)->Arg(0)->Arg(1);
