/*
 * Turns glTF JSON text into plain GLTFDocument records in two steps: a strict parse into a
 * JSONValue tree, then a walk by GLTFTreeDecoder that fills the records field by field. The
 * decoder pushes a path step before entering a key or list position and pops it afterwards, so an
 * error can say where it arose. Node records can be deferred: the document then comes back without
 * them, and DeferredNodes keeps the tree to decode or check them later. After a successful
 * deferred decode the contents of the nodes are still unchecked, so a caller has to run record or
 * check over them.
 */
#include "EngineAssets/Models/GLTFDocument.h"

#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

namespace {

// A strict decoder over the JSON tree. It keeps the path to the value in
// hand as borrowed keys and positions, and spells it out only on failure.
class GLTFTreeDecoder {
public:
    /// With `deferredNodes`, the node list (null when absent) is stored there
    /// and its records are left unchecked, unless a later field fails.
    GLTFDocument document(const JSONValue& root, const JSONValue** deferredNodes = nullptr) {
        const JSONObject& o = object(root, "GLTFDocument");
        GLTFDocument d;
        // Fields are decoded in a fixed order, and that order decides which error is reported when
        // several fields are bad.
        required(o, "asset", d.asset, [this](const JSONValue& v, GLTFDocument::Asset& a) { asset(v, a); });
        optionalList(o, "extensionsUsed", d.extensionsUsed, &GLTFTreeDecoder::text);
        optionalList(o, "extensionsRequired", d.extensionsRequired, &GLTFTreeDecoder::text);
        optionalValue(o, "scene", d.scene, &GLTFTreeDecoder::integer);
        optionalRecords(o, "scenes", d.scenes, &GLTFTreeDecoder::sceneRecord);
        if (!deferredNodes) {
            optionalRecords(o, "nodes", d.nodes, &GLTFTreeDecoder::node);
            rest(o, d);
            return d;
        }
        *deferredNodes = nullptr;
        // An absent or null list leaves the caller's pointer null, which DeferredNodes later
        // treats as zero nodes.
        const JSONValue* nodes = member(o, "nodes");
        if (nodes && !nodes->isNull()) {
            // The list's own kind is checked right away, under the path a full decode would give,
            // so a "nodes" that is not an array fails before the fields after it.
            push({"nodes", -1});
            array(*nodes);
            pop();
            *deferredNodes = nodes;
        }
        // A full decode would meet a bad node before a bad mesh. To report the same error here, a
        // failure in the later fields first triggers a check of the nodes: with node 3 and mesh 0
        // both bad, the error names node 3.
        try {
            rest(o, d);
        } catch (const DecodingError&) {
            // The records come first in table order. The failed walk left
            // its path behind.
            depth_ = 0;
            // Throws for the first bad node, replacing the caught error; when the nodes pass, the
            // caught error continues below.
            if (*deferredNodes) checkNodes(**deferredNodes, 0);
            throw;
        }
        return d;
    }

    // Node records, with the path they have in the document.
    void nodeRecord(const JSONValue& list, std::size_t index, GLTFDocument::Node& out) {
        // Rebuilds the path by hand, because the walk starts at a single record instead of the
        // root. The list must be an array and the index within it; neither is tested here.
        push({"nodes", -1});
        push({{}, int64_t(index)});
        node(list.asArray()->data()[index], out);
        pop();
        pop();
    }
    // Starts at `first` so that records already decoded need no second look. The path still
    // carries each node's position in the whole list. The value must already be known to be an
    // array.
    void checkNodes(const JSONValue& list, std::size_t first) {
        const JSONArray& a = *list.asArray();
        push({"nodes", -1});
        for (std::size_t i = first; i < a.size(); ++i) {
            push({{}, int64_t(i)});
            checkNode(a[i]);
            pop();
        }
        pop();
    }

private:
    // The root fields after the nodes, in table order.
    void rest(const JSONObject& o, GLTFDocument& d) {
        // Shared by the full and the deferred decode, so both meet these fields, and report their
        // errors, in the same order.
        optionalRecords(o, "meshes", d.meshes, &GLTFTreeDecoder::mesh);
        optionalRecords(o, "accessors", d.accessors, &GLTFTreeDecoder::accessor);
        optionalRecords(o, "bufferViews", d.bufferViews, &GLTFTreeDecoder::bufferView);
        optionalRecords(o, "buffers", d.buffers, &GLTFTreeDecoder::buffer);
        optionalRecords(o, "materials", d.materials, &GLTFTreeDecoder::material);
        optionalRecords(o, "textures", d.textures, &GLTFTreeDecoder::texture);
        optionalRecords(o, "images", d.images, &GLTFTreeDecoder::image);
        optionalRecords(o, "samplers", d.samplers, &GLTFTreeDecoder::sampler);
        optionalRecords(o, "skins", d.skins, &GLTFTreeDecoder::skin);
        optionalRecords(o, "animations", d.animations, &GLTFTreeDecoder::animation);
    }

    // Trivial, so that the path below is left unset when a decoder is made
    // (one is made per deferred node record).
    struct Step {
        // Borrowed characters: they belong to a string literal or to a key in the tree, and have
        // to outlive the step.
        const char* keyData;
        std::size_t keySize;
        int64_t index; // -1 for a key

        Step() = default;
        Step(std::string_view key, int64_t index) : keyData(key.data()), keySize(key.size()), index(index) {}
        std::string_view key() const { return std::string_view(keyData, keySize); }
    };
    // The records nest at most eight deep, whatever the file holds.
    static constexpr int maxDepth = 16;
    // Entries from depth_ upwards hold no meaningful value and must not be read.
    Step path_[maxDepth];
    int depth_ = 0;

    // A step past the array's end is counted but not stored, which keeps each pop matched to its
    // push. codingPath stops at maxDepth for the same reason.
    void push(Step step) {
        if (depth_ < maxDepth) path_[depth_] = step;
        ++depth_;
    }
    void pop() { --depth_; }

    CodingPath codingPath() const {
        CodingPath path;
        // Runs only when an error is being built, so a successful decode never pays for making
        // CodingKey objects.
        for (int i = 0; i < depth_ && i < maxDepth; ++i) {
            const Step& step = path_[i];
            path.push_back(step.index < 0 ? CodingKey(step.key()) : CodingKey::index(step.index));
        }
        return path;
    }

    static const char* jsonKindName(const JSONValue& v) {
        switch (v.kind()) {
        case JSONValue::Kind::bool_: return "a boolean";
        case JSONValue::Kind::int_:
        case JSONValue::Kind::double_: return "a number";
        case JSONValue::Kind::string: return "a string";
        case JSONValue::Kind::array: return "an array";
        case JSONValue::Kind::object: return "an object";
        case JSONValue::Kind::entity: return "an entity reference";
        case JSONValue::Kind::null: return "null";
        }
        return "a value";
    }

    // Null gets its own error type. Where "a string" is expected, null gives "null value where a
    // string is required", while the number 3 gives "expected a string, found a number".
    [[noreturn]] void mismatch(const JSONValue& v, const char* expected) const {
        if (v.isNull())
            throw DecodingError::valueNotFound(expected, codingPath(),
                                               std::string("null value where ") + expected + " is required");
        throw DecodingError::typeMismatch(expected, codingPath(),
                                          std::string("expected ") + expected + ", found " + jsonKindName(v));
    }
    [[noreturn]] void corrupted(std::string description) const {
        throw DecodingError::dataCorrupted(codingPath(), std::move(description));
    }

    static std::string numberText(double value) {
        char buffer[40];
        // The shortest text that reads back as the same double takes at most 24 characters, so 40
        // are enough and the result's error code needs no test.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, result.ptr);
    }

    // Scalars. `expected` names the kind in messages.
    const JSONObject& object(const JSONValue& v, const char*) const {
        if (const JSONObject* o = v.asObject()) return *o;
        mismatch(v, "an object");
    }
    const JSONArray& array(const JSONValue& v) const {
        if (const JSONArray* a = v.asArray()) return *a;
        mismatch(v, "an array");
    }
    // Accepts a double too when it holds a whole number in range: 3.0 gives 3, while 3.5 is
    // refused. Range is tested before the cast, since converting an out-of-range double to an
    // integer is undefined.
    int64_t integer(const JSONValue& v) const {
        if (const int64_t* i = v.asInt()) return *i;
        if (const JSONValue::Double* d = v.asDouble()) {
            double x = d->value;
            if (d->exact) corrupted("number " + std::to_string(*d->exact) + " is outside the signed 64-bit range");
            // The upper bound is exclusive because 2^63 is a double but not an int64_t, whereas
            // −2^63 is both. The negated form also refuses NaN, for which each comparison is
            // false.
            if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
                corrupted("number " + numberText(x) + " is outside the signed 64-bit range");
            if (x != std::trunc(x)) corrupted("number " + numberText(x) + " is not a whole number");
            return int64_t(x);
        }
        mismatch(v, "an integer");
    }
    float number(const JSONValue& v) const {
        // Rounds to the nearest float without complaint, so large integers can lose their last
        // digits: 16777217 becomes 16777216.
        if (const int64_t* i = v.asInt()) return float(*i);
        if (const JSONValue::Double* d = v.asDouble()) {
            // Halfway to the next power of two past FLT_MAX rounds to infinity.
            if (!(std::fabs(d->value) < 0x1.ffffffp127)) corrupted("number out of range for a 32-bit float");
            return float(d->value);
        }
        mismatch(v, "a number");
    }
    bool flag(const JSONValue& v) const {
        if (const bool* b = v.asBool()) return *b;
        mismatch(v, "true or false");
    }
    std::string text(const JSONValue& v) const {
        if (const std::string* s = v.asString()) return *s;
        mismatch(v, "a string");
    }

    // Records have few members: a scan that compares lengths and first
    // bytes before the text beats a binary search of whole keys.
    static const JSONValue* member(const JSONObject& o, std::string_view key) {
        // For larger objects the linear scan loses its advantage, so the object's own lookup takes
        // over.
        if (o.size() > 16) return o.find(key);
        // Lengths are compared first, so the first-byte test and memcmp see only keys of equal
        // length. The keys asked for in this decoder are never empty.
        for (const JSONMember& m : o)
            if (m.key.size() == key.size() && m.key[0] == key[0] &&
                std::memcmp(m.key.data(), key.data(), key.size()) == 0)
                return &m.value;
        return nullptr;
    }

    // Members. A required key that is missing fails at the object's path;
    // null fails a required key and leaves an optional one absent.
    template <class T, class F> void required(const JSONObject& o, std::string_view key, T& out, F decode) {
        const JSONValue* v = member(o, key);
        if (!v) throw DecodingError::keyNotFound(CodingKey(key), codingPath(), "missing \"" + std::string(key) + "\"");
        // Pushed after the missing-key test, so an error inside the value has this key at the end
        // of its path. A throw skips the pop and leaves the path too long; document() is the one
        // place that goes on using a decoder after that, and it resets the depth.
        push({key, -1});
        decode(*v, out);
        pop();
    }
    template <class T, class F> void optional(const JSONObject& o, std::string_view key, std::optional<T>& out, F decode) {
        optional(Found{member(o, key), key}, out, decode);
    }
    // A member already looked up: its value (null when absent) and key.
    struct Found {
        const JSONValue* value;
        std::string_view key;
    };
    template <class T, class F> void optional(Found found, std::optional<T>& out, F decode) {
        const JSONValue* v = found.value;
        const std::string_view key = found.key;
        // Returns without touching `out`, so a field is absent afterwards only if it was empty
        // before. DeferredNodes::record clears its reused node for this reason.
        if (!v || v->isNull()) return;
        push({key, -1});
        // Assigned rather than emplaced: clang 16 judges a nested record with
        // member initialisers not default-constructible inside optional.
        out = T{};
        decode(*v, *out);
        pop();
    }

    // The two shapes of reader: a Scalar returns its value and changes nothing, while a Record
    // fills an object made by the caller and may push further steps. The helpers below combine
    // either shape with required or optional, single or list.
    template <class T> using Scalar = T (GLTFTreeDecoder::*)(const JSONValue&) const;
    template <class R> using Record = void (GLTFTreeDecoder::*)(const JSONValue&, R&);

    template <class T> void requiredValue(const JSONObject& o, std::string_view key, T& out, Scalar<T> read) {
        required(o, key, out, [this, read](const JSONValue& v, T& x) { x = (this->*read)(v); });
    }
    template <class T> void optionalValue(const JSONObject& o, std::string_view key, std::optional<T>& out, Scalar<T> read) {
        optional(o, key, out, [this, read](const JSONValue& v, T& x) { x = (this->*read)(v); });
    }
    template <class T> void optionalValue(Found found, std::optional<T>& out, Scalar<T> read) {
        optional(found, out, [this, read](const JSONValue& v, T& x) { x = (this->*read)(v); });
    }

    template <class T> void listOf(const JSONValue& v, std::vector<T>& out, Scalar<T> read) {
        const JSONArray& a = array(v);
        out.reserve(a.size());
        // Each element has its position on the path while it is read. A null element is an error,
        // unlike a null optional member, because the scalar readers refuse null.
        for (std::size_t i = 0; i < a.size(); ++i) {
            push({{}, int64_t(i)});
            out.push_back((this->*read)(a[i]));
            pop();
        }
    }
    // Each record is made and filled while it is in the cache: a large list
    // is walked once instead of cleared whole and then filled.
    template <class R> void recordsOf(const JSONValue& v, std::vector<R>& out, Record<R> read) {
        // The reserve means emplace_back does not move records already made when the list starts
        // empty, and each reference is used up before the next record is added.
        const JSONArray& a = array(v);
        out.reserve(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            push({{}, int64_t(i)});
            (this->*read)(a[i], out.emplace_back());
            pop();
        }
    }
    template <class T> void requiredList(const JSONObject& o, std::string_view key, std::vector<T>& out, Scalar<T> read) {
        required(o, key, out, [this, read](const JSONValue& v, std::vector<T>& x) { listOf(v, x, read); });
    }
    template <class T>
    void optionalList(const JSONObject& o, std::string_view key, std::optional<std::vector<T>>& out, Scalar<T> read) {
        optional(o, key, out, [this, read](const JSONValue& v, std::vector<T>& x) { listOf(v, x, read); });
    }
    template <class T> void optionalList(Found found, std::optional<std::vector<T>>& out, Scalar<T> read) {
        optional(found, out, [this, read](const JSONValue& v, std::vector<T>& x) { listOf(v, x, read); });
    }
    template <class R> void requiredRecords(const JSONObject& o, std::string_view key, std::vector<R>& out, Record<R> read) {
        required(o, key, out, [this, read](const JSONValue& v, std::vector<R>& x) { recordsOf(v, x, read); });
    }
    template <class R>
    void optionalRecords(const JSONObject& o, std::string_view key, std::optional<std::vector<R>>& out, Record<R> read) {
        optional(o, key, out, [this, read](const JSONValue& v, std::vector<R>& x) { recordsOf(v, x, read); });
    }
    template <class R> void requiredRecord(const JSONObject& o, std::string_view key, R& out, Record<R> read) {
        // Adds only the key to the path; the record's own members push theirs below it.
        required(o, key, out, [this, read](const JSONValue& v, R& x) { (this->*read)(v, x); });
    }
    template <class R> void optionalRecord(const JSONObject& o, std::string_view key, std::optional<R>& out, Record<R> read) {
        optional(o, key, out, [this, read](const JSONValue& v, R& x) { (this->*read)(v, x); });
    }

    void attributeMap(const JSONValue& v, GLTFDocument::AttributeMap& out) {
        const JSONObject& o = object(v, "map");
        // The attribute names are free, so every member is taken and none is ignored. A null index
        // fails here, because the values are read as required integers.
        for (const JSONMember& m : o) {
            push({m.key, -1});
            // The end hint makes insertion cheap when members arrive in key order. In any other
            // order the entry still lands in its right place, just more slowly.
            out.emplace_hint(out.end(), m.key, integer(m.value));
            pop();
        }
    }
    // Gives a list of maps the shape of a Record, so that "targets" can go through optionalRecord.
    // An error in it then has a path such as targets, 0, POSITION.
    void attributeMaps(const JSONValue& v, std::vector<GLTFDocument::AttributeMap>& out) {
        recordsOf(v, out, &GLTFTreeDecoder::attributeMap);
    }

    // Records, each in its table's order.
    void asset(const JSONValue& v, GLTFDocument::Asset& r) {
        const JSONObject& o = object(v, "Asset");
        requiredValue(o, "version", r.version, &GLTFTreeDecoder::text);
        optionalValue(o, "minVersion", r.minVersion, &GLTFTreeDecoder::text);
        optionalValue(o, "generator", r.generator, &GLTFTreeDecoder::text);
        optionalValue(o, "copyright", r.copyright, &GLTFTreeDecoder::text);
    }
    // A buffer without a uri is accepted, as in a binary glTF container, where the bytes come
    // alongside the JSON. Its byteLength is required either way.
    void buffer(const JSONValue& v, GLTFDocument::Buffer& r) {
        const JSONObject& o = object(v, "Buffer");
        optionalValue(o, "uri", r.uri, &GLTFTreeDecoder::text);
        requiredValue(o, "byteLength", r.byteLength, &GLTFTreeDecoder::integer);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    // byteOffset and byteStride stay empty when absent; no default is filled in, so the user of
    // the record can tell "not given" from 0.
    void bufferView(const JSONValue& v, GLTFDocument::BufferView& r) {
        const JSONObject& o = object(v, "BufferView");
        requiredValue(o, "buffer", r.buffer, &GLTFTreeDecoder::integer);
        optionalValue(o, "byteOffset", r.byteOffset, &GLTFTreeDecoder::integer);
        requiredValue(o, "byteLength", r.byteLength, &GLTFTreeDecoder::integer);
        optionalValue(o, "byteStride", r.byteStride, &GLTFTreeDecoder::integer);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    void sparseIndices(const JSONValue& v, GLTFDocument::Accessor::Sparse::Indices& r) {
        const JSONObject& o = object(v, "Indices");
        requiredValue(o, "bufferView", r.bufferView, &GLTFTreeDecoder::integer);
        optionalValue(o, "byteOffset", r.byteOffset, &GLTFTreeDecoder::integer);
        requiredValue(o, "componentType", r.componentType, &GLTFTreeDecoder::integer);
    }
    void sparseValues(const JSONValue& v, GLTFDocument::Accessor::Sparse::Values& r) {
        const JSONObject& o = object(v, "Values");
        requiredValue(o, "bufferView", r.bufferView, &GLTFTreeDecoder::integer);
        optionalValue(o, "byteOffset", r.byteOffset, &GLTFTreeDecoder::integer);
    }
    // Indices and values are separate required records, each with its own buffer view, so a sparse
    // accessor with one of them fails at the "sparse" object's path.
    void sparse(const JSONValue& v, GLTFDocument::Accessor::Sparse& r) {
        const JSONObject& o = object(v, "Sparse");
        requiredValue(o, "count", r.count, &GLTFTreeDecoder::integer);
        requiredRecord(o, "indices", r.indices, &GLTFTreeDecoder::sparseIndices);
        requiredRecord(o, "values", r.values, &GLTFTreeDecoder::sparseValues);
    }
    // An accessor may lack a buffer view. componentType stays the raw number and type the raw
    // text; neither is matched against the known ones here.
    void accessor(const JSONValue& v, GLTFDocument::Accessor& r) {
        const JSONObject& o = object(v, "Accessor");
        optionalValue(o, "bufferView", r.bufferView, &GLTFTreeDecoder::integer);
        optionalValue(o, "byteOffset", r.byteOffset, &GLTFTreeDecoder::integer);
        requiredValue(o, "componentType", r.componentType, &GLTFTreeDecoder::integer);
        optionalValue(o, "normalized", r.normalized, &GLTFTreeDecoder::flag);
        requiredValue(o, "count", r.count, &GLTFTreeDecoder::integer);
        requiredValue(o, "type", r.type, &GLTFTreeDecoder::text);
        optionalRecord(o, "sparse", r.sparse, &GLTFTreeDecoder::sparse);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    // "attributes" must be present, but an empty object passes. Without "indices" or "mode" the
    // fields stay empty for the reader of the record to interpret.
    void primitive(const JSONValue& v, GLTFDocument::Primitive& r) {
        const JSONObject& o = object(v, "Primitive");
        requiredRecord(o, "attributes", r.attributes, &GLTFTreeDecoder::attributeMap);
        optionalValue(o, "indices", r.indices, &GLTFTreeDecoder::integer);
        optionalValue(o, "material", r.material, &GLTFTreeDecoder::integer);
        optionalValue(o, "mode", r.mode, &GLTFTreeDecoder::integer);
        optionalRecord(o, "targets", r.targets, &GLTFTreeDecoder::attributeMaps);
    }
    // The primitives list is required, though it may be empty; a bad primitive is reported as
    // meshes, i, primitives, j.
    void mesh(const JSONValue& v, GLTFDocument::Mesh& r) {
        const JSONObject& o = object(v, "Mesh");
        requiredRecords(o, "primitives", r.primitives, &GLTFTreeDecoder::primitive);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    // Nodes are the most numerous records and hold few of their keys, so
    // their members are matched in one pass, then decoded in table order.
    static constexpr std::string_view nodeKeys[] = {"name",     "children", "mesh",   "matrix", "translation",
                                                    "rotation", "scale",    "camera", "skin"};
    using NodeMembers = const JSONValue* [std::size(nodeKeys)];
    // Fills `values` so that entry k is the member named nodeKeys[k], or null. Both node and
    // checkNode read the array by these positions, so a change to the order of nodeKeys must be
    // carried into both.
    void nodeMembers(const JSONValue& v, NodeMembers& values) const {
        const JSONObject& o = object(v, "Node");
        // The caller's array is uninitialised, and keys the node lacks are never written by the
        // loop below.
        for (const JSONValue*& value : values) value = nullptr;
        for (const JSONMember& m : o)
            for (std::size_t k = 0; k < std::size(nodeKeys); ++k)
                if (m.key.size() == nodeKeys[k].size() && m.key[0] == nodeKeys[k][0] &&
                    std::memcmp(m.key.data(), nodeKeys[k].data(), nodeKeys[k].size()) == 0) {
                    // A key matches at most one name, so the search ends here; a member that
                    // matches none is passed over.
                    values[k] = &m.value;
                    break;
                }
    }

public:
    // The numbers are positions in nodeKeys, so at(3) is "matrix" and at(8) is "skin". Their order
    // sets which error comes first and must match checkNode. List lengths are not tested: a matrix
    // of 3 numbers is stored as 3 numbers.
    void node(const JSONValue& v, GLTFDocument::Node& r) {
        NodeMembers values;
        nodeMembers(v, values);
        auto at = [&](std::size_t k) { return Found{values[k], nodeKeys[k]}; };
        optionalValue(at(0), r.name, &GLTFTreeDecoder::text);
        optionalList(at(1), r.children, &GLTFTreeDecoder::integer);
        optionalValue(at(2), r.mesh, &GLTFTreeDecoder::integer);
        optionalList(at(3), r.matrix, &GLTFTreeDecoder::number);
        optionalList(at(4), r.translation, &GLTFTreeDecoder::number);
        optionalList(at(5), r.rotation, &GLTFTreeDecoder::number);
        optionalList(at(6), r.scale, &GLTFTreeDecoder::number);
        optionalValue(at(7), r.camera, &GLTFTreeDecoder::integer);
        optionalValue(at(8), r.skin, &GLTFTreeDecoder::integer);
    }

private:
    // The checks of `node`, in its order and with its failures, making
    // nothing: a name is looked at, not copied.
    void checkNode(const JSONValue& v) {
        // Must follow node key for key. If the two drift apart, a deferred decode reports a
        // different error from a full one, or accepts a node that record later refuses.
        NodeMembers values;
        nodeMembers(v, values);
        auto check = [&](std::size_t k, auto checkValue) {
            const JSONValue* value = values[k];
            // The same rule as in optional: an absent or null member counts as not given.
            if (!value || value->isNull()) return;
            push({nodeKeys[k], -1});
            checkValue(*value);
            pop();
        };
        auto integerValue = [this](const JSONValue& x) { (void)integer(x); };
        auto listOfIntegers = [this](const JSONValue& x) { checkList(x, &GLTFTreeDecoder::integer); };
        auto listOfNumbers = [this](const JSONValue& x) { checkList(x, &GLTFTreeDecoder::number); };
        // Calls asString directly because text() would return a copy of the name.
        check(0, [this](const JSONValue& x) {
            if (!x.asString()) mismatch(x, "a string");
        });
        check(1, listOfIntegers);
        check(2, integerValue);
        // Positions 3 to 6 are matrix, translation, rotation and scale, the four lists of numbers.
        for (std::size_t k = 3; k <= 6; ++k) check(k, listOfNumbers);
        check(7, integerValue);
        check(8, integerValue);
    }
    // The counterpart of listOf: same path steps and same element reader, but the values are
    // dropped, so no vector is allocated.
    template <class T> void checkList(const JSONValue& v, Scalar<T> read) {
        const JSONArray& a = array(v);
        for (std::size_t i = 0; i < a.size(); ++i) {
            push({{}, int64_t(i)});
            (void)(this->*read)(a[i]);
            pop();
        }
    }

public:
    // Joints are node indices and the one required field. Whether they exist in the node list is
    // not settled here, which matters in a deferred decode, where the nodes are not yet read.
    void skin(const JSONValue& v, GLTFDocument::Skin& r) {
        const JSONObject& o = object(v, "Skin");
        optionalValue(o, "inverseBindMatrices", r.inverseBindMatrices, &GLTFTreeDecoder::integer);
        requiredList(o, "joints", r.joints, &GLTFTreeDecoder::integer);
        optionalValue(o, "skeleton", r.skeleton, &GLTFTreeDecoder::integer);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    // The node is optional, so a channel may decode without naming one. The path is kept as text,
    // whatever it says.
    void target(const JSONValue& v, GLTFDocument::Animation::Target& r) {
        const JSONObject& o = object(v, "Target");
        optionalValue(o, "node", r.node, &GLTFTreeDecoder::integer);
        requiredValue(o, "path", r.path, &GLTFTreeDecoder::text);
    }
    void channel(const JSONValue& v, GLTFDocument::Animation::Channel& r) {
        const JSONObject& o = object(v, "Channel");
        requiredValue(o, "sampler", r.sampler, &GLTFTreeDecoder::integer);
        requiredRecord(o, "target", r.target, &GLTFTreeDecoder::target);
    }
    void animationSampler(const JSONValue& v, GLTFDocument::Animation::Sampler& r) {
        const JSONObject& o = object(v, "Sampler");
        requiredValue(o, "input", r.input, &GLTFTreeDecoder::integer);
        requiredValue(o, "output", r.output, &GLTFTreeDecoder::integer);
        optionalValue(o, "interpolation", r.interpolation, &GLTFTreeDecoder::text);
    }
    // Channels refer to samplers by index, yet are decoded before them, so the index cannot be
    // compared with the list at this point.
    void animation(const JSONValue& v, GLTFDocument::Animation& r) {
        const JSONObject& o = object(v, "Animation");
        requiredRecords(o, "channels", r.channels, &GLTFTreeDecoder::channel);
        requiredRecords(o, "samplers", r.samplers, &GLTFTreeDecoder::animationSampler);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    void sceneRecord(const JSONValue& v, GLTFDocument::Scene& r) {
        const JSONObject& o = object(v, "Scene");
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
        optionalList(o, "nodes", r.nodes, &GLTFTreeDecoder::integer);
    }
    void texture(const JSONValue& v, GLTFDocument::Texture& r) {
        const JSONObject& o = object(v, "Texture");
        optionalValue(o, "sampler", r.sampler, &GLTFTreeDecoder::integer);
        optionalValue(o, "source", r.source, &GLTFTreeDecoder::integer);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    // Both uri and bufferView are optional: an image with either, both or neither decodes, and
    // choosing the source is left to the user of the record.
    void image(const JSONValue& v, GLTFDocument::Image& r) {
        const JSONObject& o = object(v, "Image");
        optionalValue(o, "uri", r.uri, &GLTFTreeDecoder::text);
        optionalValue(o, "mimeType", r.mimeType, &GLTFTreeDecoder::text);
        optionalValue(o, "bufferView", r.bufferView, &GLTFTreeDecoder::integer);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    // Filters and wrap modes stay as the raw integers in the file, and an absent one stays empty.
    void sampler(const JSONValue& v, GLTFDocument::Sampler& r) {
        const JSONObject& o = object(v, "Sampler");
        optionalValue(o, "magFilter", r.magFilter, &GLTFTreeDecoder::integer);
        optionalValue(o, "minFilter", r.minFilter, &GLTFTreeDecoder::integer);
        optionalValue(o, "wrapS", r.wrapS, &GLTFTreeDecoder::integer);
        optionalValue(o, "wrapT", r.wrapT, &GLTFTreeDecoder::integer);
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
    }
    void textureTransform(const JSONValue& v, GLTFDocument::TextureTransform& r) {
        const JSONObject& o = object(v, "TextureTransform");
        optionalList(o, "offset", r.offset, &GLTFTreeDecoder::number);
        optionalValue(o, "rotation", r.rotation, &GLTFTreeDecoder::number);
        optionalList(o, "scale", r.scale, &GLTFTreeDecoder::number);
        optionalValue(o, "texCoord", r.texCoord, &GLTFTreeDecoder::integer);
    }
    // Looks up the one extension by name; other extensions in the object are ignored, not refused.
    void textureInfoExtensions(const JSONValue& v, GLTFDocument::TextureInfoExtensions& r) {
        const JSONObject& o = object(v, "TextureInfoExtensions");
        optionalRecord(o, "KHR_texture_transform", r.KHR_texture_transform, &GLTFTreeDecoder::textureTransform);
    }
    // One reader serves the colour, metallic-roughness, normal, occlusion and emissive slots. In
    // glTF, scale belongs to normal textures and strength to occlusion, so both are optional here
    // and are kept in whichever slot they appear.
    void textureInfo(const JSONValue& v, GLTFDocument::TextureInfo& r) {
        const JSONObject& o = object(v, "TextureInfo");
        requiredValue(o, "index", r.index, &GLTFTreeDecoder::integer);
        optionalValue(o, "texCoord", r.texCoord, &GLTFTreeDecoder::integer);
        optionalValue(o, "scale", r.scale, &GLTFTreeDecoder::number);
        optionalValue(o, "strength", r.strength, &GLTFTreeDecoder::number);
        optionalRecord(o, "extensions", r.extensions, &GLTFTreeDecoder::textureInfoExtensions);
    }
    // An absent factor stays empty instead of taking glTF's default, so the default has to be
    // applied where the material is used.
    void pbr(const JSONValue& v, GLTFDocument::PBRMetallicRoughness& r) {
        const JSONObject& o = object(v, "PBRMetallicRoughness");
        optionalList(o, "baseColorFactor", r.baseColorFactor, &GLTFTreeDecoder::number);
        optionalRecord(o, "baseColorTexture", r.baseColorTexture, &GLTFTreeDecoder::textureInfo);
        optionalValue(o, "metallicFactor", r.metallicFactor, &GLTFTreeDecoder::number);
        optionalValue(o, "roughnessFactor", r.roughnessFactor, &GLTFTreeDecoder::number);
        optionalRecord(o, "metallicRoughnessTexture", r.metallicRoughnessTexture, &GLTFTreeDecoder::textureInfo);
    }
    // Any value but null marks the key present.
    void empty(const JSONValue&, GLTFDocument::Empty&) {}
    void emissiveStrength(const JSONValue& v, GLTFDocument::EmissiveStrength& r) {
        const JSONObject& o = object(v, "EmissiveStrength");
        optionalValue(o, "emissiveStrength", r.emissiveStrength, &GLTFTreeDecoder::number);
    }
    // Each known extension is recorded by presence, so an empty "KHR_materials_unlit" object is
    // enough to set its field. The emissive strength may be present with its number left out.
    void materialExtensions(const JSONValue& v, GLTFDocument::MaterialExtensions& r) {
        const JSONObject& o = object(v, "MaterialExtensions");
        optionalRecord(o, "KHR_materials_unlit", r.KHR_materials_unlit, &GLTFTreeDecoder::empty);
        optionalRecord(o, "KHR_materials_emissive_strength", r.KHR_materials_emissive_strength,
                       &GLTFTreeDecoder::emissiveStrength);
    }
    // A material with no members at all is valid here, since each field is optional.
    void material(const JSONValue& v, GLTFDocument::Material& r) {
        const JSONObject& o = object(v, "Material");
        optionalValue(o, "name", r.name, &GLTFTreeDecoder::text);
        optionalRecord(o, "pbrMetallicRoughness", r.pbrMetallicRoughness, &GLTFTreeDecoder::pbr);
        optionalRecord(o, "normalTexture", r.normalTexture, &GLTFTreeDecoder::textureInfo);
        optionalRecord(o, "occlusionTexture", r.occlusionTexture, &GLTFTreeDecoder::textureInfo);
        optionalRecord(o, "emissiveTexture", r.emissiveTexture, &GLTFTreeDecoder::textureInfo);
        optionalList(o, "emissiveFactor", r.emissiveFactor, &GLTFTreeDecoder::number);
        optionalValue(o, "alphaMode", r.alphaMode, &GLTFTreeDecoder::text);
        optionalValue(o, "alphaCutoff", r.alphaCutoff, &GLTFTreeDecoder::number);
        optionalValue(o, "doubleSided", r.doubleSided, &GLTFTreeDecoder::flag);
        optionalRecord(o, "extensions", r.extensions, &GLTFTreeDecoder::materialExtensions);
    }
};

// The keys and positions from the root down to the value that starts at
// `offset` of a text that parsed well up to there. Used only to place a
// repeated member name, so it reads the text again instead of making the
// parser track paths.
CodingPath gltfPathToOffset(std::string_view text, std::size_t offset) {
    // One open object or array. In an object `key` is the latest member name read, in an array
    // `index` is the current position; the other field goes unused.
    struct Frame {
        bool isObject;
        std::string key;
        int64_t index = 0;
    };
    std::vector<Frame> frames;
    // Expects `i` on the opening quote and leaves it just past the closing one. Escapes are
    // resolved so that the path shows a key as its decoded text; brackets and commas inside
    // strings are consumed here and never reach the main loop.
    auto readString = [&](std::size_t& i) {
        std::string out;
        ++i;
        while (i < text.size() && text[i] != '"') {
            if (text[i] == '\\' && i + 1 < text.size()) {
                char e = text[i + 1];
                i += 2;
                switch (e) {
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    // Takes the digits as valid, since the parser has accepted this text already.
                    // Setting bit 0x20 folds the case, so 'F' and 'f' both give 15.
                    auto hex = [&](std::size_t at) {
                        unsigned unit = 0;
                        for (std::size_t k = at; k < at + 4 && k < text.size(); ++k) {
                            char c = text[k];
                            unit = unit * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
                        }
                        return unit;
                    };
                    char32_t scalar = hex(i);
                    i += 4;
                    if (scalar >= 0xD800 && scalar <= 0xDBFF && i + 6 <= text.size()) {
                        scalar = 0x10000 + (scalar - 0xD800) * 1024 + (hex(i + 2) - 0xDC00);
                        i += 6;
                    }
                    utf8::append(out, scalar);
                    break;
                }
                // Covers the escaped quote, backslash and slash, which stand for themselves.
                default: out += e;
                }
            } else {
                out += text[i++];
            }
        }
        ++i;
        return out;
    };
    std::size_t i = 0;
    // Tells member names from string values: set after '{' and after a comma in an object, cleared
    // once the name is read.
    bool expectKey = false;
    // Frames still open at `offset` form the path. In {"a":[1,{"b":2,"b":3}]} with the offset at
    // the 3, the frames hold key a, index 1 and key b, giving the path a, 1, b.
    while (i < offset && i < text.size()) {
        char c = text[i];
        if (c == '{') {
            frames.push_back({true, {}, 0});
            expectKey = true;
            ++i;
        } else if (c == '[') {
            frames.push_back({false, {}, 0});
            ++i;
        } else if (c == '}' || c == ']') {
            // Closing a container uncovers its parent, whose key or index still describes the
            // value that has just ended.
            if (!frames.empty()) frames.pop_back();
            ++i;
        } else if (c == ',') {
            if (!frames.empty()) {
                if (frames.back().isObject) {
                    expectKey = true;
                } else {
                    // A comma in an array moves on to the next position; nested commas do not
                    // count, because they belong to a deeper frame.
                    ++frames.back().index;
                }
            }
            ++i;
        } else if (c == '"') {
            std::string s = readString(i);
            // An empty object leaves expectKey set, so the frame's kind is tested as well: in [{},
            // "x"] the string is an element, not a name.
            if (expectKey && !frames.empty() && frames.back().isObject) {
                frames.back().key = std::move(s);
                expectKey = false;
            }
        } else {
            // Colons, whitespace, digits and the letters of true, false and null do not change the
            // path.
            ++i;
        }
    }
    CodingPath path;
    for (const Frame& f : frames) path.push_back(f.isObject ? CodingKey(f.key) : CodingKey::index(f.index));
    return path;
}

// Turns the parser's own ParseError into a DecodingError, so callers handle one error type for bad
// text and bad structure. With refuseDuplicateKeys set, a repeated member is an error instead of
// one value quietly winning.
JSONValue gltfParseStrictly(std::string_view text) {
    JSONValueParser::Options options;
    options.entityReferences = false;
    options.nonFiniteStrings = false;
    options.refuseDuplicateKeys = true;
    JSONValue root;
    try {
        root = JSONValueParser::parse(text, options);
    } catch (const JSONValueParser::ParseError& error) {
        // The text is scanned a second time on this path alone; a good file never pays for it.
        if (error.duplicateKey)
            throw DecodingError::dataCorrupted(gltfPathToOffset(text, error.offset),
                                               "duplicate member \"" + *error.duplicateKey + "\"");
        // Other syntax errors carry an empty path and the parser's own message.
        throw DecodingError::dataCorrupted({}, error.what());
    }
    return root;
}

} // namespace

// The tree is needed only during the call, because the records copy the strings and numbers they
// keep.
GLTFDocument GLTFDocument::fromJSON(const JSONValue& root) {
    GLTFTreeDecoder decoder;
    return decoder.document(root);
}

// The temporary tree lives until fromJSON has returned, which is long enough for the borrowed keys
// in the decoder's path.
GLTFDocument GLTFDocument::decode(std::string_view text) { return fromJSON(gltfParseStrictly(text)); }

// Defaulted in this file, where JSONValue is a complete type, as destroying the owned tree
// requires.
GLTFDocument::DeferredNodes::DeferredNodes() = default;
GLTFDocument::DeferredNodes::DeferredNodes(DeferredNodes&&) noexcept = default;
GLTFDocument::DeferredNodes& GLTFDocument::DeferredNodes::operator=(DeferredNodes&&) noexcept = default;
GLTFDocument::DeferredNodes::~DeferredNodes() = default;

// Zero when the document had no "nodes" or a null one. The cast to an array holds because
// document() checked the kind before handing out the list.
std::size_t GLTFDocument::DeferredNodes::size() const { return list_ ? list_->asArray()->size() : 0; }

void GLTFDocument::DeferredNodes::record(std::size_t index, Node& out) const {
    // The decoder leaves a field alone when its key is absent, so a Node reused across calls would
    // keep old values: after a node with a mesh, one without would still show that mesh. Every
    // field the decoder can set has to be cleared here. The index must be below size().
    out.name.reset();
    out.children.reset();
    out.mesh.reset();
    out.matrix.reset();
    out.translation.reset();
    out.rotation.reset();
    out.scale.reset();
    out.camera.reset();
    out.skin.reset();
    GLTFTreeDecoder decoder; // not value-initialised: its path is set as it is walked
    decoder.nodeRecord(*list_, index, out);
}

void GLTFDocument::DeferredNodes::check(std::size_t first) const {
    // Without a list there is nothing to check. A `first` at or past the end likewise passes
    // without an error.
    if (!list_) return;
    GLTFTreeDecoder decoder;
    decoder.checkNodes(*list_, first);
}

GLTFDocument GLTFDocument::decode(std::string_view text, DeferredNodes& deferred) {
    // On the heap so that the tree keeps its address when ownership moves into `deferred`; `list`
    // points inside it.
    auto tree = std::make_unique<JSONValue>(gltfParseStrictly(text));
    const JSONValue* list = nullptr;
    // If this throws, `deferred` has not been touched and keeps what it held before.
    GLTFDocument document = GLTFTreeDecoder().document(*tree, &list);
    // The tree is kept only for the records it holds.
    deferred.tree_ = list ? std::move(tree) : nullptr;
    // Set together with the tree, since the pointer is good only as long as that tree lives.
    deferred.list_ = list;
    return document;
}

} // namespace quarn
