// Deep values built in code, shaped by the bytes: up to 131,071 levels of
// arrays and objects around an entity handle. Every operation that walks a
// whole tree must finish at any depth without a call per level, and agree
// with itself: hashing, comparing and copying; merging, removing and
// replacing by path; prefab normalising, denormalising and diffing; and the
// MCP layer's results, which past their nesting limit fail with an error.
#include "EngineAssets/Prefabs/PrefabAsset.h"
#include "EngineAssets/Prefabs/PrefabSpace.h"
#include "EngineAssets/Prefabs/World+PrefabDiff.h"
#include "EngineMCP/JSONCoding.h"
#include "EngineScene/JSON/JSONValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/World/World.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace quarn;

namespace {

// The tree, built from the leaf up; `path` leads from the root to the leaf.
struct Shaped {
    JSONValue root;
    std::vector<std::string> path;
    bool objectsOnly = true;
};

Shaped shaped(const uint8_t* data, size_t size, std::size_t depth, JSONValue leaf) {
    Shaped out;
    out.root = std::move(leaf);
    out.path.resize(depth);
    for (std::size_t level = depth; level-- > 0;) {
        const uint8_t byte = size > 0 ? data[level % size] : 0;
        if (byte & 1) {
            JSONArray array;
            // A sibling before the way down when bit 1 is set.
            if (byte & 2) array.push_back(JSONValue(int64_t(byte)));
            array.push_back(std::move(out.root));
            out.path[level] = std::to_string(array.size() - 1);
            out.root = JSONValue(std::move(array));
            out.objectsOnly = false;
        } else {
            JSONObject object;
            const std::string key(1, char('a' + (byte >> 4)));
            if (byte & 2) object.set("z", JSONValue(int64_t(byte)));
            object.set(key, std::move(out.root));
            out.path[level] = key;
            out.root = JSONValue(std::move(object));
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::size_t depth = (std::size_t(data[0]) | std::size_t(data[1]) << 8) * 2 + 1;
    data += 2;
    size -= 2;

    World world;
    Entity member = world.spawn();
    if (!world.setEntityID(EntityID(1, 1), member)) std::abort();
    const Shaped a = shaped(data, size, depth, JSONValue(member));
    const Shaped b = shaped(data, size, depth, JSONValue(int64_t(7)));

    if (a.root == b.root || !(a.root == a.root)) std::abort();
    JSONValue copy = a.root;
    if (!(copy == a.root) || copy.hash() != a.root.hash()) std::abort();
    if (!copy.replace(a.path, JSONValue(int64_t(7))) || !(copy == b.root) || copy.hash() != b.root.hash())
        std::abort();

    // The trees share their shape, and arrays are laid over whole.
    if (!(b.root.merging(a.root) == b.root)) std::abort();
    std::optional<JSONValue> removed = a.root.removing(a.path);
    if (removed.has_value() != a.objectsOnly) std::abort();

    PrefabSpace space = PrefabSpace::templateSpace(world);
    JSONValue normal = space.normalized(a.root);
    if (!(space.denormalized(normal) == a.root)) std::abort();
    std::vector<std::string> path;
    std::vector<PrefabChange> changes;
    prefabDiff(normal, b.root, path, changes);
    if (changes.empty() || !path.empty()) std::abort();

    // Results for the MCP layer: as deep as it reads, or refused.
    try {
        (void)jsonEncoding(b.root);
    } catch (const EncodingError&) {
        if (depth < maxCodedNesting - 1) std::abort();
    }
    PrefabNode chain("leaf", Transform());
    for (std::size_t i = 0; i < depth % 4096; ++i) {
        PrefabNode up("n", Transform());
        up.children.push_back(std::move(chain));
        chain = std::move(up);
    }
    try {
        (void)jsonEncoding(chain);
    } catch (const EncodingError&) {
    }
    return 0;
}
