#include "EngineAssets/Models/OBJImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace quarn {

void OBJImporter::Settings::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(scale, "scale");
    c.encode(flipV, "flipV");
}

OBJImporter::Settings OBJImporter::Settings::decode(Decoder& decoder) {
    auto c = decoder.container();
    Settings s;
    s.scale = c.decode<float>("scale");
    s.flipV = c.decode<bool>("flipV");
    if (!std::isfinite(s.scale)) throw DecodingError::dataCorrupted({}, "scale is not a finite number");
    return s;
}

namespace {

// A corner's three list positions, -1 for none.
struct OBJCornerKey {
    int32_t position, texCoord, normal;
    bool operator==(const OBJCornerKey&) const = default;
};

// Corner key to vertex index, open addressing in one flat array: a table
// of node-based buckets costs an allocation per vertex.
class OBJCornerTable {
public:
    static constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

    /// The vertex of the key, or `none`.
    uint32_t find(const OBJCornerKey& key) const {
        if (slots_.empty()) return none;
        for (std::size_t i = hash(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i].vertex == none) return none;
            if (slots_[i].key == key) return slots_[i].vertex;
        }
    }
    /// For a key not in the table.
    void insert(const OBJCornerKey& key, uint32_t vertex) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(key, vertex);
        ++count_;
    }
    void clear() {
        slots_.clear();
        count_ = 0;
        mask_ = 0;
    }

private:
    struct Slot {
        OBJCornerKey key{-1, -1, -1};
        uint32_t vertex = none;
    };
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;

    static std::size_t hash(const OBJCornerKey& k) {
        uint64_t h = uint64_t(uint32_t(k.position)) * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(uint32_t(k.texCoord)) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
        h ^= (uint64_t(uint32_t(k.normal)) + 0x165667B19E3779F9ull) * 0x94D049BB133111EBull;
        return std::size_t(h ^ (h >> 29));
    }
    void place(const OBJCornerKey& key, uint32_t vertex) {
        std::size_t i = hash(key) & mask_;
        while (slots_[i].vertex != none) i = (i + 1) & mask_;
        slots_[i] = Slot{key, vertex};
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot());
        mask_ = slots_.size() - 1;
        for (const Slot& slot : old)
            if (slot.vertex != none) place(slot.key, slot.vertex);
    }
};

// A float token: plain or exponent notation with an optional sign; a value
// that is not finite does not count as a number.
std::optional<float> objNumber(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-')) return std::nullopt;
    }
    float value = 0;
    auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

// A decimal integer with an optional sign, the whole token.
std::optional<int64_t> objInteger(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return std::nullopt;
    }
    int64_t value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

// Bytes that begin a line break, and how many bytes the break takes; 0 when
// none begins at `i`.
inline std::size_t objBreakLength(std::string_view text, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c > '\r' && c < 0xC2) return 0;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
        return 3;
    return 0;
}

struct OBJParse {
    const OBJImporter::Settings& settings;
    std::vector<vec3> positions;
    std::vector<vec2> texCoords;
    std::vector<vec3> normals;
    std::optional<std::string> name;
    MeshGeometry geometry;
    OBJCornerTable corners;
    int64_t skippedFaces = 0;
    std::vector<OBJImporter::Object> objects;
    std::vector<std::string_view> tokens;
    std::vector<OBJCornerKey> face;
    std::vector<uint32_t> cornerVertices;

    explicit OBJParse(const OBJImporter::Settings& settings) : settings(settings) {}

    [[noreturn]] static void fail(const char* what, int64_t line) {
        throw AssetError::unreadable(std::string(what) + " on line " + std::to_string(line));
    }

    void finishObject() {
        if (!geometry.indices.empty())
            objects.push_back(OBJImporter::Object{std::move(name), std::move(geometry)});
        name.reset();
        geometry = MeshGeometry();
        corners.clear();
    }

    // The first `count` tokens after the statement that read as numbers.
    template <std::size_t count>
    std::array<float, count> numbers(int64_t line) {
        std::array<float, count> values{};
        std::size_t found = 0;
        for (std::size_t i = 1; i < tokens.size() && i <= count; ++i)
            if (std::optional<float> value = objNumber(tokens[i])) values[found++] = *value;
        if (found < count) fail("bad numbers", line);
        return values;
    }

    template <class T>
    void checkRoom(const std::vector<T>& list, int64_t line) {
        if (list.size() >= std::size_t(std::numeric_limits<int32_t>::max())) fail("too many values", line);
    }

    // A list position from an index text; -1 for an empty optional part.
    static int32_t resolve(std::string_view part, std::size_t length, int64_t line) {
        std::optional<int64_t> value = objInteger(part);
        if (!value) fail("bad face index", line);
        int64_t count = int64_t(length);
        int64_t index = *value > 0 ? *value - 1 : count + *value;
        if (index < 0 || index >= count) fail("bad face index", line);
        return int32_t(index);
    }

    void parseFace(int64_t line) {
        face.clear();
        for (std::size_t t = 1; t < tokens.size(); ++t) {
            // Parts split at every "/"; the first three count.
            std::string_view parts[3];
            std::size_t count = 0;
            const char* p = tokens[t].data();
            const char* end = p + tokens[t].size();
            const char* partStart = p;
            for (; p != end && count < 3; ++p) {
                if (*p != '/') continue;
                parts[count++] = std::string_view(partStart, std::size_t(p - partStart));
                partStart = p + 1;
            }
            if (count < 3) parts[count++] = std::string_view(partStart, std::size_t(end - partStart));
            OBJCornerKey key{resolve(parts[0], positions.size(), line), -1, -1};
            if (count > 1 && !parts[1].empty()) key.texCoord = resolve(parts[1], texCoords.size(), line);
            if (count > 2 && !parts[2].empty()) key.normal = resolve(parts[2], normals.size(), line);
            face.push_back(key);
        }
        if (face.size() < 3) {
            ++skippedFaces;
            return;
        }
        if (geometry.vertices.capacity() == 0 && objects.empty()) {
            // Files usually list their positions before the faces of one
            // object: size the first object for them, sparing regrowth.
            geometry.vertices.reserve(positions.size());
            geometry.indices.reserve(positions.size() * 6);
        }
        const vec3 p0 = positions[std::size_t(face[0].position)];
        vec3 faceNormal = cross(positions[std::size_t(face[1].position)] - p0, positions[std::size_t(face[2].position)] - p0);
        // Far-apart positions can overflow the cross product; such a face
        // takes the up normal like a degenerate one.
        const float squared = dot(faceNormal, faceNormal);
        faceNormal = squared > 0 && std::isfinite(squared) ? normalize(faceNormal) : vec3(0, 1, 0);
        cornerVertices.clear();
        for (const OBJCornerKey& key : face) {
            if (key.normal >= 0) {
                uint32_t found = corners.find(key);
                if (found != OBJCornerTable::none) {
                    cornerVertices.push_back(found);
                    continue;
                }
            }
            if (geometry.vertices.size() >= std::size_t(std::numeric_limits<uint32_t>::max()))
                fail("too many vertices", line);
            vec3 normal = key.normal >= 0 ? normals[std::size_t(key.normal)] : faceNormal;
            vec2 uv = key.texCoord >= 0 ? texCoords[std::size_t(key.texCoord)] : vec2(0, 0);
            uint32_t vertex = uint32_t(geometry.vertices.size());
            geometry.vertices.emplace_back(positions[std::size_t(key.position)], normal, uv, vec4(0, 0, 0, 0));
            if (key.normal >= 0) corners.insert(key, vertex);
            cornerVertices.push_back(vertex);
        }
        std::vector<uint32_t>& out = geometry.indices;
        for (std::size_t k = 1; k + 1 < cornerVertices.size(); ++k)
            out.insert(out.end(), {cornerVertices[0], cornerVertices[k], cornerVertices[k + 1]});
    }

    void parseLine(std::string_view lineText, int64_t line) {
        tokens.clear();
        std::size_t i = 0;
        while (i < lineText.size()) {
            while (i < lineText.size() && (lineText[i] == ' ' || lineText[i] == '\t')) ++i;
            std::size_t start = i;
            while (i < lineText.size() && lineText[i] != ' ' && lineText[i] != '\t') ++i;
            if (i > start) tokens.push_back(lineText.substr(start, i - start));
        }
        if (tokens.empty() || tokens[0].front() == '#') return;
        std::string_view statement = tokens[0];
        if (statement == "v") {
            auto [x, y, z] = numbers<3>(line);
            const float s = settings.scale;
            vec3 position(s * x, s * y, s * z);
            if (!isFinite(position)) fail("bad numbers", line);
            checkRoom(positions, line);
            positions.push_back(position);
        } else if (statement == "vt") {
            auto [u, v] = numbers<2>(line);
            checkRoom(texCoords, line);
            texCoords.emplace_back(u, settings.flipV ? 1 - v : v);
        } else if (statement == "vn") {
            auto [x, y, z] = numbers<3>(line);
            checkRoom(normals, line);
            normals.push_back(normalize(vec3(x, y, z)));
        } else if (statement == "o" || statement == "g") {
            std::string joined;
            for (std::size_t t = 1; t < tokens.size(); ++t) {
                if (t > 1) joined += ' ';
                joined += tokens[t];
            }
            if (!geometry.indices.empty()) {
                finishObject();
                if (!joined.empty()) name = std::move(joined);
            } else if (!joined.empty()) {
                name = std::move(joined);
            }
        } else if (statement == "f") {
            parseFace(line);
        }
    }
};

// The asset path's last component without its extension.
std::string objBaseName(const std::string& assetPath) {
    std::size_t slash = assetPath.find_last_of('/');
    std::string name = slash == std::string::npos ? assetPath : assetPath.substr(slash + 1);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

std::vector<OBJImporter::Object> OBJImporter::parse(std::string_view text, const Settings& settings,
                                                    const std::function<void(std::string)>& warn) {
    OBJParse parse(settings);
    int64_t line = 1;
    std::size_t start = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        // Only bytes up to CR and the lead bytes C2 and E2 can begin a break.
        while (i < text.size() && bytes[i] > '\r' && bytes[i] < 0xC2) ++i;
        if (i == text.size()) break;
        std::size_t length = objBreakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        parse.parseLine(text.substr(start, i - start), line);
        ++line;
        i += length;
        start = i;
    }
    parse.parseLine(text.substr(start), line);
    parse.finishObject();
    if (parse.skippedFaces > 0 && warn)
        warn("skipped " + std::to_string(parse.skippedFaces) + " faces with fewer than 3 corners");
    return std::move(parse.objects);
}

ImportedAsset OBJImporter::importAsset(ImportContext& context, const Settings& settings) const {
    const std::vector<uint8_t> bytes = context.data();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!utf8::isValid(text)) throw AssetError::unreadable("not UTF-8 text");
    std::vector<Object> objects = parse(text, settings, [&](std::string warning) { context.warn(std::move(warning)); });
    if (objects.empty()) throw AssetError::unreadable("no faces");

    ImportedAsset asset;
    SubAssetNamer namer;
    std::vector<PrefabNode> nodes;
    nodes.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        Object& object = objects[i];
        std::optional<std::string_view> objectName;
        if (object.name) objectName = *object.name;
        std::string id = namer.id("mesh", objectName, int64_t(i));
        std::string display = object.name ? *object.name : "Mesh " + std::to_string(i);
        asset.add(id, display, AssetObject::mesh(std::move(object.geometry)));
        nodes.emplace_back(display, Transform(), context.reference(id));
    }
    const std::string base = objBaseName(context.assetPath);
    PrefabNode root;
    if (nodes.size() == 1) {
        root = std::move(nodes[0]);
    } else {
        root = PrefabNode(base, Transform());
        root.children = std::move(nodes);
    }
    std::vector<PrefabNode> roots;
    roots.push_back(std::move(root));
    asset.add(namer.id("prefab", base, 0), base, AssetObject::prefab(PrefabAsset(std::move(roots))));
    return asset;
}

} // namespace quarn
