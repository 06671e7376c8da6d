#include "EngineAssets/Prefabs/PrefabAsset.h"

#include "EngineAssets/Components/PlainAssetReference.h"
#include "EngineCore/Math/Math+Coding.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace quarn {

void PrefabSkin::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(joints, "joints");
    c.encode(inverseBindMatrices, "inverseBindMatrices");
}

PrefabSkin PrefabSkin::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabSkin skin;
    skin.joints = c.decode<std::vector<int64_t>>("joints");
    skin.inverseBindMatrices = c.decode<std::vector<Mat4>>("inverseBindMatrices");
    return skin;
}

PrefabNode::PrefabNode() = default;

PrefabNode::PrefabNode(std::string name, Transform transform, std::optional<AssetReference> mesh,
                       std::optional<AssetReference> material, std::optional<PrefabSkin> skin,
                       std::optional<FieldAnimator> animator, std::vector<PrefabNode> children,
                       std::optional<ParticleEmitter> particles, std::optional<PostProcessSettings> postFX,
                       std::optional<ColliderShape> collider, std::optional<Collider2D> collider2D,
                       std::optional<std::vector<int64_t>> subEmitterNodes, std::optional<TilemapMotion> tilemapMotion,
                       std::optional<MeshLOD> lod)
    : name(std::move(name)), transform(transform), mesh(std::move(mesh)), material(std::move(material)),
      skin(std::move(skin)), animator(std::move(animator)), particles(std::move(particles)),
      subEmitterNodes(std::move(subEmitterNodes)), postFX(std::move(postFX)), collider(std::move(collider)),
      collider2D(std::move(collider2D)), tilemapMotion(std::move(tilemapMotion)), lod(std::move(lod)),
      children(std::move(children)) {}

// Each field is copy-constructed, rather than default-constructed and then
// assigned, since a tree copy makes thousands of nodes.
PrefabNode::PrefabNode(OwnFields, const PrefabNode& o)
    : name(o.name), transform(o.transform), mesh(o.mesh), material(o.material), skin(o.skin), animator(o.animator),
      particles(o.particles), subEmitterNodes(o.subEmitterNodes), postFX(o.postFX), collider(o.collider),
      collider2D(o.collider2D), tilemapMotion(o.tilemapMotion), lod(o.lod), groom(o.groom),
      physicsSurface(o.physicsSurface) {}

bool PrefabNode::sameOwnFields(const PrefabNode& o) const {
    return name == o.name && transform == o.transform && mesh == o.mesh && material == o.material &&
           skin == o.skin && animator == o.animator && particles == o.particles &&
           subEmitterNodes == o.subEmitterNodes && postFX == o.postFX && collider == o.collider &&
           collider2D == o.collider2D && tilemapMotion == o.tilemapMotion && lod == o.lod && groom == o.groom &&
           physicsSurface == o.physicsSurface;
}

// A new node can't hold `other`, so the tree is copied straight into it,
// without the fresh tree and the move that assignment needs.
PrefabNode::PrefabNode(const PrefabNode& other) : PrefabNode(OwnFields{}, other) {
    if (other.children.empty()) return;
    // Children that are leaves need no stack, which would be allocated.
    if (std::none_of(other.children.begin(), other.children.end(),
                     [](const PrefabNode& child) { return !child.children.empty(); })) {
        children.reserve(other.children.size());
        for (const PrefabNode& child : other.children) children.emplace_back(OwnFields{}, child);
        return;
    }
    std::vector<std::pair<PrefabNode*, const PrefabNode*>> stack{{this, &other}};
    while (!stack.empty()) {
        auto [to, from] = stack.back();
        stack.pop_back();
        // Reserved once, so the addresses pushed below stay valid.
        to->children.reserve(from->children.size());
        for (const PrefabNode& child : from->children) to->children.emplace_back(OwnFields{}, child);
        for (std::size_t i = from->children.size(); i-- > 0;)
            if (!from->children[i].children.empty()) stack.emplace_back(&to->children[i], &from->children[i]);
    }
}

PrefabNode& PrefabNode::operator=(const PrefabNode& other) {
    if (this == &other) return *this;
    // Copied into a fresh tree first, so `other` may lie inside this one.
    PrefabNode copy(other);
    *this = std::move(copy);
    return *this;
}

PrefabNode::~PrefabNode() {
    if (children.empty()) return;
    // Leaves destroy without recursing, and so do children whose own
    // children are all leaves, one level down: none needs a list of lists.
    if (std::all_of(children.begin(), children.end(), [](const PrefabNode& child) {
            return std::all_of(child.children.begin(), child.children.end(),
                               [](const PrefabNode& grandchild) { return grandchild.children.empty(); });
        }))
        return;
    // Every list of children below this node, each after the one holding its
    // parent; emptied from the last, each node destroyed has no children
    // left, so no destructor below this one recurses, and no node moves.
    std::vector<std::vector<PrefabNode>*> lists{&children};
    for (std::size_t i = 0; i < lists.size(); ++i)
        for (PrefabNode& child : *lists[i])
            if (!child.children.empty()) lists.push_back(&child.children);
    for (std::size_t i = lists.size(); i-- > 0;) lists[i]->clear();
}

bool PrefabNode::operator==(const PrefabNode& other) const {
    std::vector<std::pair<const PrefabNode*, const PrefabNode*>> stack{{this, &other}};
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        if (!a->sameOwnFields(*b) || a->children.size() != b->children.size()) return false;
        for (std::size_t i = 0; i < a->children.size(); ++i) stack.emplace_back(&a->children[i], &b->children[i]);
    }
    return true;
}

namespace {

// The same failure, found below `prefix`.
DecodingError under(const CodingPath& prefix, const DecodingError& error) {
    CodingPath path = prefix;
    path.insert(path.end(), error.codingPath.begin(), error.codingPath.end());
    switch (error.kind) {
    case DecodingError::Kind::typeMismatch: return DecodingError::typeMismatch(error.typeName, path, error.debugDescription);
    case DecodingError::Kind::valueNotFound: return DecodingError::valueNotFound(error.typeName, path, error.debugDescription);
    case DecodingError::Kind::keyNotFound: return DecodingError::keyNotFound(*error.key, path, error.debugDescription);
    case DecodingError::Kind::dataCorrupted: break;
    }
    return DecodingError::dataCorrupted(path, error.debugDescription);
}

// A key compared with a literal of known length, which compiles to a few
// word comparisons rather than a call.
template <std::size_t N>
bool keyIs(std::string_view key, const char (&literal)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// An array of exactly `lanes` plain floats.
template <class V, int lanes>
bool plainVector(const JSONValue* v, V& out) {
    const JSONArray* array = v ? v->asArray() : nullptr;
    if (!array || array->size() != std::size_t(lanes)) return false;
    for (int i = 0; i < lanes; ++i)
        if (!plainJSON::take((*array)[std::size_t(i)], out[i])) return false;
    return true;
}

bool plainTransform(const JSONValue& v, Transform& out) {
    const JSONObject* object = v.asObject();
    if (!object) return false;
    const JSONValue *position, *rotationValue, *scale;
    // Members are kept sorted: the common object is read in one pass.
    if (const JSONMember* m = object->begin(); object->size() == 3 && keyIs(m[0].key, "position") &&
                                               keyIs(m[1].key, "rotation") && keyIs(m[2].key, "scale")) {
        position = &m[0].value;
        rotationValue = &m[1].value;
        scale = &m[2].value;
    } else {
        position = object->find("position");
        rotationValue = object->find("rotation");
        scale = object->find("scale");
    }
    vec4 rotation;
    if (!plainVector<vec3, 3>(position, out.position) || !plainVector<vec4, 4>(rotationValue, rotation) ||
        !plainVector<vec3, 3>(scale, out.scale))
        return false;
    out.rotation = Quat(rotation);
    return true;
}

// {"box": {"halfExtents": [x, y, z]}}, the common collider.
bool plainBox(const JSONValue& v, std::optional<ColliderShape>& out) {
    const JSONObject* object = v.asObject();
    if (!object || object->size() != 1 || !keyIs(object->begin()->key, "box")) return false;
    vec3 halfExtents;
    const JSONValue& box = object->begin()->value;
    if (!box.isObject() || !plainVector<vec3, 3>(box.member("halfExtents"), halfExtents)) return false;
    out = ColliderShape::box(halfExtents);
    return true;
}

// A member read with the type's own decoding over the tree.
template <class T>
void treeField(const JSONValue& v, const CodingUserInfo& userInfo, std::optional<T>& out) {
    JSONTreeDecoder decoder(v, {}, userInfo);
    codableType<T>().decode(decoder, &out);
}

template <class T>
void treeField(const JSONValue& v, const CodingUserInfo& userInfo, BoxedOptional<T>& out) {
    std::optional<T> read;
    treeField(v, userInfo, read);
    out = std::move(read);
}

// `encodeIfPresent` for a boxed field, the format seeing it the same way.
template <class T>
void encodeBoxed(KeyedEncodingContainer& c, const BoxedOptional<T>& value, const CodingKey& key) {
    const T* present = value ? &*value : nullptr;
    if (c.protocol().encodeOptional(present, codableType<T>(), key)) return;
    if (present) c.encode(*present, key);
}

} // namespace

void PrefabNode::encodeOwnFields(KeyedEncodingContainer& c) const {
    c.encode(name, "name");
    c.encode(transform, "transform");
    c.encodeIfPresent(mesh, "mesh");
    c.encodeIfPresent(material, "material");
    encodeBoxed(c, skin, "skin");
    encodeBoxed(c, animator, "animator");
    encodeBoxed(c, particles, "particles");
    c.encodeIfPresent(subEmitterNodes, "subEmitterNodes");
    encodeBoxed(c, postFX, "postFX");
    c.encodeIfPresent(collider, "collider");
    encodeBoxed(c, collider2D, "collider2D");
    encodeBoxed(c, tilemapMotion, "tilemapMotion");
    encodeBoxed(c, lod, "lod");
    encodeBoxed(c, groom, "groom");
    c.encodeIfPresent(physicsSurface, "physicsSurface");
}

void PrefabNode::decodeOwnFields(KeyedDecodingContainer& c) {
    name = c.decode<std::string>("name");
    transform = c.decode<Transform>("transform");
    mesh = c.decodeIfPresent<AssetReference>("mesh");
    material = c.decodeIfPresent<AssetReference>("material");
    skin = c.decodeIfPresent<PrefabSkin>("skin");
    animator = c.decodeIfPresent<FieldAnimator>("animator");
    particles = c.decodeIfPresent<ParticleEmitter>("particles");
    subEmitterNodes = c.decodeIfPresent<std::vector<int64_t>>("subEmitterNodes");
    postFX = c.decodeIfPresent<PostProcessSettings>("postFX");
    collider = c.decodeIfPresent<ColliderShape>("collider");
    collider2D = c.decodeIfPresent<Collider2D>("collider2D");
    tilemapMotion = c.decodeIfPresent<TilemapMotion>("tilemapMotion");
    lod = c.decodeIfPresent<MeshLOD>("lod");
    groom = c.decodeIfPresent<GroomRenderer>("groom");
    physicsSurface = c.decodeIfPresent<PhysicsSurface>("physicsSurface");
}

bool PrefabNode::decodePlainFields(const JSONValue& value, const CodingUserInfo& userInfo,
                                   const JSONValue*& children) {
    // One pass over the members, reading the common shapes straight from
    // the tree; anything else is handed to the generic reading, which then
    // fails with its own error or reads the same.
    const JSONObject* object = value.asObject();
    if (!object) return false;
    bool named = false, placed = false;
    try {
        for (const JSONMember& m : *object) {
            // A key of another length costs no byte comparison.
            const std::string_view key = m.key;
            const JSONValue& v = m.value;
            if (keyIs(key, "children")) {
                if (!children) children = &v;
                continue;
            }
            if (keyIs(key, "name")) {
                const std::string* text = v.asString();
                if (!text) return false;
                name = *text;
                named = true;
                continue;
            }
            if (keyIs(key, "transform")) {
                if (!plainTransform(v, transform)) return false;
                placed = true;
                continue;
            }
            // Null reads as absent for every other field.
            if (v.isNull()) continue;
            if (keyIs(key, "mesh")) {
                if (!plainJSON::takeReference(v, mesh)) return false;
            } else if (keyIs(key, "material")) {
                if (!plainJSON::takeReference(v, material)) return false;
            } else if (keyIs(key, "collider")) {
                if (!plainBox(v, collider)) treeField(v, userInfo, collider);
            } else if (keyIs(key, "skin")) {
                treeField(v, userInfo, skin);
            } else if (keyIs(key, "animator")) {
                treeField(v, userInfo, animator);
            } else if (keyIs(key, "particles")) {
                treeField(v, userInfo, particles);
            } else if (keyIs(key, "subEmitterNodes")) {
                treeField(v, userInfo, subEmitterNodes);
            } else if (keyIs(key, "postFX")) {
                treeField(v, userInfo, postFX);
            } else if (keyIs(key, "collider2D")) {
                treeField(v, userInfo, collider2D);
            } else if (keyIs(key, "tilemapMotion")) {
                treeField(v, userInfo, tilemapMotion);
            } else if (keyIs(key, "lod")) {
                treeField(v, userInfo, lod);
            } else if (keyIs(key, "groom")) {
                treeField(v, userInfo, groom);
            } else if (keyIs(key, "physicsSurface")) {
                treeField(v, userInfo, physicsSurface);
            }
        }
    } catch (const DecodingError&) {
        return false;
    }
    return named && placed;
}

void PrefabNode::encode(Encoder& encoder) const {
    // Each node's containers stay open on this stack while its children are
    // written through them, so the depth of the tree costs no call stack.
    struct Open {
        const PrefabNode* node;
        std::size_t next;
        KeyedEncodingContainer fields;
        UnkeyedEncodingContainer children;
    };
    std::vector<Open> open;
    auto start = [&open](const PrefabNode& node, KeyedEncodingContainer fields) {
        node.encodeOwnFields(fields);
        UnkeyedEncodingContainer children = fields.nestedUnkeyedContainer("children");
        open.push_back({&node, 0, std::move(fields), std::move(children)});
    };
    start(*this, encoder.container());
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == top.node->children.size()) {
            open.pop_back();
            continue;
        }
        const PrefabNode& child = top.node->children[top.next++];
        start(child, top.children.nestedContainer());
    }
}

PrefabNode PrefabNode::decodeLeaf(const JSONValue& fields) {
    PrefabNode node;
    const JSONValue* children = nullptr;
    if (node.decodePlainFields(fields, {}, children)) return node;
    PrefabNode generic;
    JSONTreeDecoder here(fields, {}, {});
    KeyedDecodingContainer c = here.container();
    generic.decodeOwnFields(c);
    return generic;
}

PrefabNode PrefabNode::decode(Decoder& decoder) {
    auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder);
    if (!tree) {
        // Other decoders: each node's children container stays open on the
        // stack, and a node joins its parent once all of its own are read.
        struct Open {
            PrefabNode node;
            UnkeyedDecodingContainer children;
        };
        std::vector<Open> open;
        auto start = [&open](KeyedDecodingContainer fields) {
            PrefabNode node;
            node.decodeOwnFields(fields);
            // Required even when empty, so a truncated node never reads as a leaf.
            UnkeyedDecodingContainer children = fields.nestedUnkeyedContainer("children");
            open.push_back({std::move(node), std::move(children)});
        };
        start(decoder.container());
        for (;;) {
            Open& top = open.back();
            if (!top.children.isAtEnd()) {
                start(top.children.nestedContainer());
                continue;
            }
            PrefabNode done = std::move(top.node);
            open.pop_back();
            if (open.empty()) return done;
            open.back().node.children.push_back(std::move(done));
        }
    }
    // The tree is walked with an explicit stack, each node before its
    // children as a nested decode would, and a node's place in the tree is
    // only spelled out as a coding path when it fails.
    struct Place {
        std::size_t parent; // in `places`; the root has none
        std::size_t index;
    };
    struct Pending {
        PrefabNode* node;
        const JSONValue* value;
        std::size_t place;
    };
    constexpr std::size_t none = std::size_t(-1);
    std::vector<Place> places{{none, 0}};
    auto pathOf = [&](std::size_t place) {
        CodingPath below;
        for (std::size_t p = place; places[p].parent != none; p = places[p].parent) {
            below.push_back(CodingKey::index(int64_t(places[p].index)));
            below.push_back(CodingKey("children"));
        }
        CodingPath path = tree->codingPath();
        path.insert(path.end(), below.rbegin(), below.rend());
        return path;
    };
    PrefabNode root;
    std::vector<Pending> stack{{&root, &tree->value(), 0}};
    while (!stack.empty()) {
        Pending at = stack.back();
        stack.pop_back();
        const JSONArray* children = nullptr;
        try {
            // The plain reading finds the children on its way.
            const JSONValue* list = nullptr;
            const bool plain = at.node->decodePlainFields(*at.value, tree->userInfo(), list);
            if (!plain) list = at.value->member("children");
            children = list ? list->asArray() : nullptr;
            if (!plain || !children) {
                JSONTreeDecoder here(*at.value, {}, tree->userInfo());
                KeyedDecodingContainer c = here.container();
                *at.node = PrefabNode();
                at.node->decodeOwnFields(c);
                // Required even when empty, so a truncated node never reads
                // as a leaf; anything but an array fails as it always did.
                if (!children) at.node->children = c.decode<std::vector<PrefabNode>>("children");
            }
        } catch (const DecodingError& error) {
            if (at.place == 0 && tree->codingPath().empty()) throw;
            throw under(pathOf(at.place), error);
        }
        if (!children) continue;
        at.node->children.resize(children->size());
        for (std::size_t i = children->size(); i-- > 0;) {
            places.push_back({at.place, i});
            stack.push_back({&at.node->children[i], &(*children)[i], places.size() - 1});
        }
    }
    return root;
}

void PrefabAsset::encode(Encoder& encoder) const {
    KeyedEncodingContainer c = encoder.container();
    c.encode(roots, "roots");
    // JSON strings hold text only: bytes that are not UTF-8 are repaired
    // here, so they do not read back as they went in.
    if (scene)
        c.encode(utf8::repaired(std::string_view(reinterpret_cast<const char*>(scene->data()), scene->size())),
                 "scene");
    c.encodeIfPresent(variant, "variant");
}

PrefabAsset PrefabAsset::decode(Decoder& decoder) {
    KeyedDecodingContainer c = decoder.container();
    PrefabAsset prefab;
    prefab.roots = c.decodeIfPresent<std::vector<PrefabNode>>("roots").value_or(std::vector<PrefabNode>());
    if (std::optional<std::string> text = c.decodeIfPresent<std::string>("scene"))
        prefab.scene = std::vector<uint8_t>(text->begin(), text->end());
    prefab.variant = c.decodeIfPresent<PrefabVariant>("variant");
    return prefab;
}

std::optional<PrefabNode> PrefabTreeBuilder::add(PrefabNode node, uint64_t children) {
    if (children > 0) {
        open_.push_back({std::move(node), children});
        return std::nullopt;
    }
    while (!open_.empty()) {
        open_.back().node.children.push_back(std::move(node));
        if (--open_.back().missing > 0) return std::nullopt;
        node = std::move(open_.back().node);
        open_.pop_back();
    }
    return node;
}

} // namespace quarn
