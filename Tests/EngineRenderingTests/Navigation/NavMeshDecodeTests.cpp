// Files from the bake cache are outside input: a decoded mesh is either
// refused or safe for every query.
#include "EngineRendering/Navigation/NavMesh.h"
#include "NavMeshTestMeshes.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace quarn;
using namespace quarn::navtest;

namespace {

// A file that cannot be opened gives an empty string rather than an error, so a missing fixture
// shows up later as a decode failure or as low counts in the mutation test. Binary mode keeps the
// bytes as stored.
std::string fixture(const char* name) {
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "Navigation" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Follows the path one step at a time, an int as an array index and a text as an object key, and
// returns a reference into the tree, so assigning to the result edits the tree in place. The path
// must fit the tree's shape, since neither the container type nor the index is checked on the way.
JSONValue& at(JSONValue& tree, std::initializer_list<std::variant<const char*, int>> steps) {
    JSONValue* v = &tree;
    for (const auto& step : steps) {
        if (std::holds_alternative<int>(step)) v = &(*v->asArray())[std::size_t(std::get<int>(step))];
        else v = &(*v->asObject())[std::get<const char*>(step)];
    }
    return *v;
}

// Every query on every polygon's centre and between them; answers must be
// finite and name valid polygons.
void exercise(const NavMesh& m) {
    // The two fixed points are there even when the mesh has no polygons, so the queries also run
    // on an empty mesh.
    std::vector<vec3> points{{0, 0, 0}, {1e6f, 0, -1e6f}};
    for (const NavMeshPolygon& p : m.polygons) points.push_back(p.center());
    for (const vec3& a : points) {
        if (std::optional<NavMeshLocation> l = m.locate(a, 1)) {
            // A failed ASSERT returns from this helper only, which is why it has to return void;
            // the calling test carries on with its next input.
            ASSERT_TRUE(m.polygonCount() > l->polygon && l->polygon >= 0);
            const NavMeshLocation moved = m.move(*l, a + vec3(3, 0, 1));
            ASSERT_TRUE(moved.polygon >= 0 && moved.polygon < m.polygonCount());
        }
        (void)m.nearest(a, 5);
        // Pairs run in both directions and include a point with itself. Three polygons give 5
        // points and so 25 pairs.
        for (const vec3& b : points) {
            (void)m.isClear(a, b);
            // Partial paths are allowed, so targets on other islands also reach the path code
            // instead of ending in an empty answer.
            if (std::optional<NavigationPath> path = m.navigationPath(a, b, true)) {
                for (const vec3& q : path->points) ASSERT_TRUE(isFinite(q));
            }
        }
    }
    (void)m.islandWarnings();
}

} // namespace

TEST(NavMeshDecode, TheFixtureReadsAsTheHandBuiltMesh) {
    const NavMesh m = AssetJSON::decodeFile<NavMesh>(fixture("drop.navmesh"));
    EXPECT_EQ(m.polygonCount(), 3);
    EXPECT_EQ(m.islandCount, 1);
    EXPECT_EQ(m.offMeshLinks.at(0).kind, NavigationLinkKind::drop);
    EXPECT_EQ(m.warnings, std::vector<std::string>{"1 link end could not be placed"});
    // Encoding the decoded mesh and reading it again must give an equal mesh, so nothing that the
    // comparison covers is lost on the way out.
    EXPECT_EQ(AssetJSON::decodeFile<NavMesh>(AssetJSON::encode(m)), m);
    exercise(m);
}

// Each case makes one kind of damage in a fixture that otherwise decodes, so a refusal can be put
// down to that edit. The index cases sit right at the limits: with three polygons, 3 is the first
// index past the end and -1 the last one before the start.
TEST(NavMeshDecode, RefusesEverythingAQueryCouldTripOver) {
    using Edit = std::function<void(JSONValue&)>;
    auto number = [](double n) { return JSONValue(n); };
    const std::vector<std::pair<const char*, Edit>> cases{
        {"nan vertex", [](JSONValue& t) { at(t, {"polygons", 0, "vertices", 0, 1}) = JSONValue("nan"); }},
        {"huge vertex", [&](JSONValue& t) { at(t, {"polygons", 0, "vertices", 0, 0}) = number(1e30); }},
        {"past 1e7", [&](JSONValue& t) { at(t, {"polygons", 0, "vertices", 0, 1}) = number(-1.5e7); }},
        {"inf height", [](JSONValue& t) { at(t, {"polygons", 1, "detailHeights", 0}) = JSONValue("inf"); }},
        {"inf portal", [](JSONValue& t) { at(t, {"polygons", 0, "links", 0, "left", 0}) = JSONValue("-inf"); }},
        {"nan cost", [](JSONValue& t) { at(t, {"offMeshLinks", 0, "cost"}) = JSONValue("nan"); }},
        {"two vertices", [](JSONValue& t) { at(t, {"polygons", 0, "vertices"}).asArray()->resize(2); }},
        {"link past end", [](JSONValue& t) { at(t, {"polygons", 0, "links", 0, "polygon"}) = JSONValue(int64_t(3)); }},
        {"link -1", [](JSONValue& t) { at(t, {"polygons", 0, "links", 0, "polygon"}) = JSONValue(int64_t(-1)); }},
        {"edge past end", [](JSONValue& t) { at(t, {"polygons", 0, "links", 0, "edge"}) = JSONValue(int64_t(4)); }},
        {"edge -1", [](JSONValue& t) { at(t, {"polygons", 0, "links", 0, "edge"}) = JSONValue(int64_t(-1)); }},
        {"off-mesh index", [](JSONValue& t) { at(t, {"polygons", 2, "links", 0, "offMesh"}) = JSONValue(int64_t(1)); }},
        {"link start", [](JSONValue& t) { at(t, {"offMeshLinks", 0, "startPolygon"}) = JSONValue(int64_t(3)); }},
        {"link end", [](JSONValue& t) { at(t, {"offMeshLinks", 0, "endPolygon"}) = JSONValue(int64_t(-1)); }},
        {"grid count", [](JSONValue& t) { at(t, {"polygons", 1, "detailRows"}) = JSONValue(int64_t(2)); }},
        {"grid overflow",
         [](JSONValue& t) {
             // The product is 2^80, which does not fit in 64 bits and would wrap to 0. A count
             // check that multiplied first could take this for an empty grid.
             at(t, {"polygons", 1, "detailRows"}) = JSONValue(int64_t(1) << 40);
             at(t, {"polygons", 1, "detailColumns"}) = JSONValue(int64_t(1) << 40);
         }},
        {"negative grid", [](JSONValue& t) { at(t, {"polygons", 0, "detailColumns"}) = JSONValue(int64_t(-1)); }},
        {"grid step", [](JSONValue& t) { at(t, {"polygons", 1, "detailStep"}) = JSONValue(int64_t(0)); }},
        {"voxel 0", [](JSONValue& t) { at(t, {"voxelSize"}) = JSONValue(int64_t(0)); }},
        {"voxel -1", [](JSONValue& t) { at(t, {"voxelSize"}) = JSONValue(int64_t(-1)); }},
        {"index 2^31",
         [](JSONValue& t) { at(t, {"polygons", 0, "links", 0, "polygon"}) = JSONValue(int64_t(1) << 31); }},
        {"wide polygon", [&](JSONValue& t) { at(t, {"polygons", 0, "vertices", 1, 0}) = number(1e6); }},
        {"bad kind", [](JSONValue& t) { at(t, {"offMeshLinks", 0, "kind"}) = JSONValue("fly"); }},
        {"vector of 2", [](JSONValue& t) { at(t, {"offMeshLinks", 0, "start"}).asArray()->pop_back(); }},
        {"no polygons", [](JSONValue& t) { t.asObject()->erase("polygons"); }},
    };
    // The fixture is parsed once and copied for each case, so no edit carries over into the next.
    const JSONValue base = JSONValueParser::parse(fixture("drop.navmesh"));
    for (const auto& [name, edit] : cases) {
        JSONValue tree = base;
        edit(tree);
        // Only a DecodingError passes. The case's name is printed on failure, and the loop goes on
        // to the remaining cases.
        EXPECT_THROW(tree.decode<NavMesh>(), DecodingError) << name;
    }
    // A grid with no rows may hold any heights: its polygon uses the mean.
    JSONValue rowless = base;
    // The heights stay in place here, so a count mismatch matters only when the grid has rows; the
    // same field set to 2 is refused above.
    at(rowless, {"polygons", 1, "detailRows"}) = JSONValue(int64_t(0));
    EXPECT_NO_THROW(rowless.decode<NavMesh>());
}

// Voxel 0.1 gives buckets of 2 m, so 0 to 499 covers indices 0 to 249 on each axis. That is 62,500
// entries a polygon and 18,750,000 for 300 polygons, against a cap of 16,777,216.
TEST(NavMeshDecode, RefusesMoreBucketEntriesThanTheCapInAll) {
    // 300 polygons of 250 × 250 buckets each: each within its own cap,
    // past 2^24 together. Refused before a bucket is made.
    std::vector<NavMeshPolygon> polygons(300, quad(0, 0, 499, 499));
    // The fields are assigned on a default mesh, so no buckets are built for it here and the cap
    // is first met in the decode below.
    NavMesh wide;
    wide.voxelSize = 0.1f;
    wide.polygons = polygons;
    JSONValue tree = AssetJSON::value(wide);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(tree.decode<NavMesh>(), DecodingError);
    // The limit is loose enough for a slow machine; it is there to catch a decoder that does the
    // bucket work before refusing.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // 200 polygons need 12,500,000 entries, which is under the cap. They all cover the same cells,
    // so the map holds only 62,500 keys, each listing many polygons.
    at(tree, {"polygons"}).asArray()->resize(200);
    EXPECT_EQ(tree.decode<NavMesh>().buckets.size(), 250u * 250u);
}

TEST(NavMeshDecode, MutatedFilesDecodeToSafeMeshesOrFail) {
    const std::string text = fixture("drop.navmesh");
    int decoded = 0, refused = 0;
    // Sorts each input into one of two outcomes: refused with an Error, or decoded and then put
    // through every query. An exception of another type escapes the lambda and fails the test.
    auto attempt = [&](const std::string& bytes) {
        std::optional<NavMesh> m;
        try {
            m = AssetJSON::decodeFile<NavMesh>(bytes);
        } catch (const Error&) {
            ++refused;
            return;
        }
        ++decoded;
        exercise(*m);
    };
    // The cuts start with the empty text and stop short of the full length, so every one of these
    // inputs is incomplete.
    for (std::size_t cut = 0; cut < text.size(); cut += 7) attempt(text.substr(0, cut));
    // Every number in turn: its neighbours, far indices, texts and other types.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A number starts at a digit or minus sign that does not follow a letter, digit, dot,
        // minus sign or quote. This passes over digits inside names and those that open a string.
        const bool starts = (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == '-') &&
                            (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.' ||
                                         text[i - 1] == '-' || text[i - 1] == '"'));
        if (!starts) continue;
        std::size_t end = i + 1;
        // Letters and signs belong to the token so that an exponent form such as 1.5e-3 is
        // replaced whole.
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                                     text[end] == '-' || text[end] == '+'))
            ++end;
        const std::string token = text.substr(i, end - i);
        // 2147483648 and -2147483649 lie one step outside the int32 range at either end, so they
        // catch an index that is narrowed before it is checked.
        std::vector<std::string> replacements{"\"nan\"", "\"inf\"", "1e30", "2147483648", "-2147483649",
                                              "true", "[]", "{}", "\"x\"", "null", "-0.0"};
        // Only whole numbers get neighbours, because stoll would stop at the dot and read 0.5 as
        // 0. A token of 3 adds 1, 2, 4 and 5.
        if (token.find_first_of(".e") == std::string::npos) {
            const long long n = std::stoll(token);
            for (long long delta : {-2, -1, 1, 2}) replacements.push_back(std::to_string(n + delta));
        }
        for (const std::string& r : replacements) attempt(text.substr(0, i) + r + text.substr(end));
        // The loop's own increment then skips the character at end, which cannot belong to a
        // number because it stopped the token scan.
        i = end;
    }
    // Nesting this deep could exhaust the stack of a recursive parser, and that would end the test
    // program instead of raising an Error.
    attempt(std::string(100000, '[') + std::string(100000, ']'));
    // Here the nesting sits under a key the mesh decoder reads.
    attempt("{\"version\": 1, \"settings\": {}, \"voxelSize\": 0.1, \"polygons\": " + std::string(5000, '[') +
            std::string(5000, ']') + "}");
    // Both floors guard against a run that tests nothing. With an empty fixture the loops above
    // make no attempts, and if every input were refused, exercise would never run.
    EXPECT_GT(decoded, 50);
    EXPECT_GT(refused, 500);
}
