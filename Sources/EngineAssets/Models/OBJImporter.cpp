#include "EngineAssets/Models/OBJImporter.h"

#include "EngineAssets/Database/AssetError.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/Files/SubAssetNamer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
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

// Corner key to vertex index, the vertices of one position chained from
// that position: an object's faces touch nearby positions, so the chains
// stay in cache where a hashed table misses on nearly every probe.
class OBJCornerTable {
public:
    static constexpr uint32_t none = std::numeric_limits<uint32_t>::max();

    /// The vertex of the key, or `none`.
    uint32_t find(const OBJCornerKey& key) const {
        if (std::size_t(key.position) >= heads_.size()) return none;
        for (uint32_t e = heads_[std::size_t(key.position)]; e != none; e = entries_[e].next)
            if (entries_[e].texCoord == key.texCoord && entries_[e].normal == key.normal) return entries_[e].vertex;
        return none;
    }
    /// For a key not in the table, its position below `positionCount`.
    void insert(const OBJCornerKey& key, uint32_t vertex, std::size_t positionCount) {
        if (heads_.size() < positionCount) heads_.resize(positionCount, none);
        uint32_t& head = heads_[std::size_t(key.position)];
        entries_.push_back(Entry{key.position, key.texCoord, key.normal, vertex, head});
        head = uint32_t(entries_.size() - 1);
    }
    /// Costs the entries, not the positions: a file of many small objects
    /// over a long position list stays linear.
    void clear() {
        for (const Entry& entry : entries_) heads_[std::size_t(entry.position)] = none;
        entries_.clear();
    }

private:
    struct Entry {
        int32_t position, texCoord, normal;
        uint32_t vertex, next;
    };
    std::vector<uint32_t> heads_;
    std::vector<Entry> entries_;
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

inline bool objBlank(char c) { return c == ' ' || c == '\t'; }

// The blank-separated tokens of one line, read on demand.
struct OBJTokens {
    const char* p;
    const char* end;

    /// Empty after the last token.
    std::string_view next() {
        while (p != end && objBlank(*p)) ++p;
        const char* start = p;
        while (p != end && !objBlank(*p)) ++p;
        return std::string_view(start, std::size_t(p - start));
    }
};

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

    // The first `count` tokens after the statement, each a number; any
    // further tokens are ignored.
    template <std::size_t count>
    static std::array<float, count> numbers(OBJTokens& tokens, int64_t line) {
        std::array<float, count> values{};
        for (float& value : values) {
            std::optional<float> number = objNumber(tokens.next());
            if (!number) fail("bad numbers", line);
            value = *number;
        }
        return values;
    }

    template <class T>
    void checkRoom(const std::vector<T>& list, int64_t line) {
        if (list.size() >= std::size_t(std::numeric_limits<int32_t>::max())) fail("too many values", line);
    }

    // A list position from the index text at `p`, a decimal integer with an
    // optional sign that ends at "/", a blank or the line's end; `p` moves
    // past it.
    static int32_t resolve(const char*& p, const char* end, std::size_t length, int64_t line) {
        const char* first = p;
        if (first != end && *first == '+') {
            ++first;
            if (first != end && *first == '-') fail("bad face index", line);
        }
        int64_t value = 0;
        auto [stop, error] = std::from_chars(first, end, value);
        if (error != std::errc() || (stop != end && *stop != '/' && !objBlank(*stop))) fail("bad face index", line);
        p = stop;
        const int64_t count = int64_t(length);
        const int64_t index = value > 0 ? value - 1 : count + value;
        if (index < 0 || index >= count) fail("bad face index", line);
        return int32_t(index);
    }

    // Corners are read in place rather than split into tokens first.
    void parseFace(OBJTokens& tokens, int64_t line) {
        face.clear();
        const char* p = tokens.p;
        const char* const end = tokens.end;
        const std::size_t lengths[3] = {positions.size(), texCoords.size(), normals.size()};
        for (;;) {
            while (p != end && objBlank(*p)) ++p;
            if (p == end) break;
            // Parts split at every "/"; the first three count and the rest of
            // the corner is ignored. Only the position part is required.
            OBJCornerKey key{-1, -1, -1};
            int32_t* const slots[3] = {&key.position, &key.texCoord, &key.normal};
            for (int part = 0;; ++part) {
                if (p != end && *p != '/' && !objBlank(*p)) *slots[part] = resolve(p, end, lengths[part], line);
                else if (part == 0) fail("bad face index", line);
                if (p == end || objBlank(*p)) break;
                ++p; // the "/"
                if (part == 2) {
                    while (p != end && !objBlank(*p)) ++p;
                    break;
                }
            }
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
            if (key.normal >= 0) corners.insert(key, vertex, positions.size());
            cornerVertices.push_back(vertex);
        }
        std::vector<uint32_t>& out = geometry.indices;
        for (std::size_t k = 1; k + 1 < cornerVertices.size(); ++k)
            out.insert(out.end(), {cornerVertices[0], cornerVertices[k], cornerVertices[k + 1]});
    }

    void parseLine(std::string_view lineText, int64_t line) {
        OBJTokens tokens{lineText.data(), lineText.data() + lineText.size()};
        const std::string_view statement = tokens.next();
        if (statement.empty() || statement.size() > 2) return;
        // One or two bytes: compared as such, sparing a string comparison a line.
        const bool one = statement.size() == 1;
        const char first = statement[0], second = one ? ' ' : statement[1];
        if (one && first == 'v') {
            auto [x, y, z] = numbers<3>(tokens, line);
            const float s = settings.scale;
            vec3 position(s * x, s * y, s * z);
            if (!isFinite(position)) fail("bad numbers", line);
            checkRoom(positions, line);
            positions.push_back(position);
        } else if (first == 'v' && second == 't') {
            auto [u, v] = numbers<2>(tokens, line);
            checkRoom(texCoords, line);
            texCoords.emplace_back(u, settings.flipV ? 1 - v : v);
        } else if (first == 'v' && second == 'n') {
            auto [x, y, z] = numbers<3>(tokens, line);
            checkRoom(normals, line);
            normals.push_back(normalize(vec3(x, y, z)));
        } else if (one && (first == 'o' || first == 'g')) {
            std::string joined;
            for (std::string_view token = tokens.next(); !token.empty(); token = tokens.next()) {
                if (!joined.empty()) joined += ' ';
                joined += token;
            }
            if (!geometry.indices.empty()) {
                finishObject();
                if (!joined.empty()) name = std::move(joined);
            } else if (!joined.empty()) {
                name = std::move(joined);
            }
        } else if (one && first == 'f') {
            parseFace(tokens, line);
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
        // Only bytes up to CR and the lead bytes C2 and E2 can begin a break:
        // skip eight bytes at a time while none is below 0x0E or above 0x7F.
        constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((((word - ones * 0x0E) & ~word) | word) & highs) break;
            i += 8;
        }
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
