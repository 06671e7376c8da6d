#include "EngineScene/JSONValueCoder.h"

#include "EngineScene/JSONNumber.h"
#include "EngineScene/JSONWriter.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <map>

namespace quarn {

namespace {

// MARK: Encoding

// The encoder writes into boxes with stable addresses, since containers over
// one value may stay open while others grow; the finished boxes are turned
// into one JSONValue at the end.
struct Node;
using NodePtr = std::shared_ptr<Node>;

// A member or element: a finished value, or a box that containers write into.
struct Slot {
    JSONValue value;
    NodePtr node;
};

struct Node {
    enum class Shape { unset, single, object, array } shape = Shape::unset;
    JSONValue single;
    std::map<std::string, Slot, std::less<>> members;
    std::vector<Slot> elements;
};

JSONValue finish(Node& node);

JSONValue finish(Slot& slot) { return slot.node ? finish(*slot.node) : std::move(slot.value); }

// The tree holds an `entity` where text would hold {"$entity": [index, generation]}.
std::optional<Entity> loneEntity(const JSONObject& object) {
    if (object.size() != 1 || object.begin()->key != "$entity") return std::nullopt;
    const JSONArray* pair = object.begin()->value.asArray();
    if (!pair || pair->size() != 2) return std::nullopt;
    const int64_t* index = (*pair)[0].asInt();
    const int64_t* generation = (*pair)[1].asInt();
    if (!index || !generation || *index < 0 || *index > 0xFFFFFFFFLL || *generation < 0 || *generation > 0xFFFFFFFFLL)
        return std::nullopt;
    return Entity(uint32_t(*index), uint32_t(*generation));
}

JSONValue finish(Node& node) {
    switch (node.shape) {
    case Node::Shape::unset: return JSONObject(); // a value that wrote nothing
    case Node::Shape::single: return std::move(node.single);
    case Node::Shape::array: {
        JSONArray array;
        array.reserve(node.elements.size());
        for (Slot& slot : node.elements) array.push_back(finish(slot));
        return array;
    }
    case Node::Shape::object: {
        std::vector<JSONMember> members;
        members.reserve(node.members.size());
        for (auto& [key, slot] : node.members) members.push_back({key, finish(slot)});
        JSONObject object = JSONObject::fromUnsortedMembers(std::move(members));
        if (std::optional<Entity> entity = loneEntity(object)) return *entity;
        return object;
    }
    }
    return JSONValue();
}

JSONValue leafOfFloat(float value) { return json::valueOfDouble(json::doubleFromFloat(value)); }

// Text that reads like a non-finite number comes back from JSON text as that
// number; the tree holds it so from the start.
JSONValue leafOfString(std::string_view text) {
    if (text.size() <= 4) {
        if (text == "inf") return std::numeric_limits<double>::infinity();
        if (text == "-inf") return -std::numeric_limits<double>::infinity();
        if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    }
    return text;
}

CodingPath extended(const CodingPath& path, CodingKey key) {
    CodingPath result = path;
    result.push_back(std::move(key));
    return result;
}

class TreeEncoder : public Encoder {
public:
    TreeEncoder(NodePtr node, CodingPath path, const CodingUserInfo& userInfo)
        : node_(std::move(node)), path_(std::move(path)), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    const CodingUserInfo& userInfo() const override { return userInfo_; }
    std::unique_ptr<KeyedEncodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedEncodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueEncodingContainerProtocol> makeSingleValueContainer() override;

private:
    NodePtr node_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
};

class KeyedTreeEncoder : public KeyedEncodingContainerProtocol {
public:
    KeyedTreeEncoder(NodePtr node, CodingPath path, const CodingUserInfo& userInfo)
        : node_(std::move(node)), path_(std::move(path)), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    void encodeNil(const CodingKey& key) override { slot(key).value = JSONValue(); }
    void encodeBool(bool value, const CodingKey& key) override { slot(key).value = value; }
    void encodeString(std::string_view value, const CodingKey& key) override { slot(key).value = leafOfString(value); }
    void encodeSigned(int64_t value, IntegerWidth, const CodingKey& key) override { slot(key).value = value; }
    void encodeUnsigned(uint64_t value, IntegerWidth, const CodingKey& key) override {
        slot(key).value = JSONValue::fromUnsigned(value);
    }
    void encodeFloat(float value, const CodingKey& key) override { slot(key).value = leafOfFloat(value); }
    void encodeDouble(double value, const CodingKey& key) override { slot(key).value = json::valueOfDouble(value); }
    void encodeValue(const void* value, const CodableType& type, const CodingKey& key) override {
        NodePtr child = childNode(key);
        TreeEncoder encoder(child, extended(path_, key), userInfo_);
        type.encode(value, encoder);
    }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        NodePtr child = childNode(key);
        child->shape = Node::Shape::object;
        return std::make_unique<KeyedTreeEncoder>(child, extended(path_, key), userInfo_);
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override;
    std::unique_ptr<Encoder> superEncoder() override {
        return std::make_unique<TreeEncoder>(childNode(CodingKey("super")), path_, userInfo_);
    }
    std::unique_ptr<Encoder> superEncoder(const CodingKey& key) override {
        return std::make_unique<TreeEncoder>(childNode(key), extended(path_, key), userInfo_);
    }

private:
    NodePtr node_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
    Node orphan_; // takes writes once another container changed the box's shape

    Slot& slot(const CodingKey& key) {
        Node& target = node_->shape == Node::Shape::object ? *node_ : orphan_;
        auto it = target.members.find(key.stringValue);
        if (it == target.members.end()) return target.members.emplace(key.stringValue, Slot()).first->second;
        it->second = Slot();
        return it->second;
    }
    NodePtr childNode(const CodingKey& key) {
        NodePtr child = std::make_shared<Node>();
        slot(key).node = child;
        return child;
    }
};

class UnkeyedTreeEncoder : public UnkeyedEncodingContainerProtocol {
public:
    UnkeyedTreeEncoder(NodePtr node, CodingPath path, const CodingUserInfo& userInfo)
        : node_(std::move(node)), path_(std::move(path)), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    int64_t count() const override { return int64_t(node_->elements.size()); }
    void encodeNil() override { append().value = JSONValue(); }
    void encodeBool(bool value) override { append().value = value; }
    void encodeString(std::string_view value) override { append().value = leafOfString(value); }
    void encodeSigned(int64_t value, IntegerWidth) override { append().value = value; }
    void encodeUnsigned(uint64_t value, IntegerWidth) override { append().value = JSONValue::fromUnsigned(value); }
    void encodeFloat(float value) override { append().value = leafOfFloat(value); }
    void encodeDouble(double value) override { append().value = json::valueOfDouble(value); }
    void encodeValue(const void* value, const CodableType& type) override {
        CodingPath path = extended(path_, CodingKey::index(count()));
        TreeEncoder encoder(appendNode(), std::move(path), userInfo_);
        type.encode(value, encoder);
    }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer() override {
        CodingPath path = extended(path_, CodingKey::index(count()));
        NodePtr child = appendNode();
        child->shape = Node::Shape::object;
        return std::make_unique<KeyedTreeEncoder>(child, std::move(path), userInfo_);
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer() override {
        CodingPath path = extended(path_, CodingKey::index(count()));
        NodePtr child = appendNode();
        child->shape = Node::Shape::array;
        return std::make_unique<UnkeyedTreeEncoder>(child, std::move(path), userInfo_);
    }
    std::unique_ptr<Encoder> superEncoder() override {
        CodingPath path = extended(path_, CodingKey::index(count()));
        return std::make_unique<TreeEncoder>(appendNode(), std::move(path), userInfo_);
    }

private:
    NodePtr node_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
    Node orphan_;

    Slot& append() {
        Node& target = node_->shape == Node::Shape::array ? *node_ : orphan_;
        return target.elements.emplace_back();
    }
    NodePtr appendNode() {
        NodePtr child = std::make_shared<Node>();
        append().node = child;
        return child;
    }
};

std::unique_ptr<UnkeyedEncodingContainerProtocol> KeyedTreeEncoder::nestedUnkeyedContainer(const CodingKey& key) {
    NodePtr child = childNode(key);
    child->shape = Node::Shape::array;
    return std::make_unique<UnkeyedTreeEncoder>(child, extended(path_, key), userInfo_);
}

class SingleTreeEncoder : public SingleValueEncodingContainerProtocol {
public:
    SingleTreeEncoder(NodePtr node, const CodingPath& path, const CodingUserInfo& userInfo)
        : node_(std::move(node)), path_(path), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    void encodeNil() override { set(JSONValue()); }
    void encodeBool(bool value) override { set(value); }
    void encodeString(std::string_view value) override { set(leafOfString(value)); }
    void encodeSigned(int64_t value, IntegerWidth) override { set(value); }
    void encodeUnsigned(uint64_t value, IntegerWidth) override { set(JSONValue::fromUnsigned(value)); }
    void encodeFloat(float value) override { set(leafOfFloat(value)); }
    void encodeDouble(double value) override { set(json::valueOfDouble(value)); }
    void encodeValue(const void* value, const CodableType& type) override {
        TreeEncoder encoder(node_, path_, userInfo_);
        type.encode(value, encoder);
    }

private:
    NodePtr node_;
    const CodingPath& path_;
    const CodingUserInfo& userInfo_;

    void set(JSONValue value) {
        node_->shape = Node::Shape::single;
        node_->members.clear();
        node_->elements.clear();
        node_->single = std::move(value);
    }
};

std::unique_ptr<KeyedEncodingContainerProtocol> TreeEncoder::makeKeyedContainer() {
    if (node_->shape != Node::Shape::object) {
        node_->shape = Node::Shape::object;
        node_->elements.clear();
    }
    return std::make_unique<KeyedTreeEncoder>(node_, path_, userInfo_);
}

std::unique_ptr<UnkeyedEncodingContainerProtocol> TreeEncoder::makeUnkeyedContainer() {
    if (node_->shape != Node::Shape::array) {
        node_->shape = Node::Shape::array;
        node_->members.clear();
    }
    return std::make_unique<UnkeyedTreeEncoder>(node_, path_, userInfo_);
}

std::unique_ptr<SingleValueEncodingContainerProtocol> TreeEncoder::makeSingleValueContainer() {
    return std::make_unique<SingleTreeEncoder>(node_, path_, userInfo_);
}

// MARK: Decoding

const JSONValue& nullValue() {
    static const JSONValue null;
    return null;
}

const char* foundText(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null: return "null";
    case JSONValue::Kind::bool_: return "a bool";
    case JSONValue::Kind::int_: return "a number";
    case JSONValue::Kind::double_: return std::isfinite(value.asDouble()->value) ? "a number" : "a string";
    case JSONValue::Kind::string: return "a string";
    case JSONValue::Kind::array: return "an array";
    case JSONValue::Kind::object:
    case JSONValue::Kind::entity: return "a dictionary";
    }
    return "a value";
}

// Where a value sits: the container's path and, below it, the key or
// position; the full path is only built for an error.
struct Place {
    const CodingPath& path;
    const CodingKey* key = nullptr;
    CodingPath full() const { return key ? extended(path, *key) : path; }
};

[[noreturn]] void mismatch(const std::string& type, const JSONValue& found, const Place& place) {
    if (found.isNull())
        throw DecodingError::valueNotFound(type, place.full(), "Expected " + type + " value but found null instead.");
    throw DecodingError::typeMismatch(type, place.full(),
                                      "Expected to decode " + type + " but found " + foundText(found) + " instead.");
}

[[noreturn]] void doesNotFit(const JSONValue& found, std::string_view type, const Place& place) {
    throw DecodingError::dataCorrupted(place.full(), "Parsed JSON number <" + JSONWriter::compact(found) +
                                                         "> does not fit in " + std::string(type) + ".");
}

bool unboxBool(const JSONValue& v, const Place& place) {
    if (const bool* b = v.asBool()) return *b;
    mismatch("Bool", v, place);
}

std::string unboxString(const JSONValue& v, const Place& place) {
    if (const std::string* s = v.asString()) return *s;
    // Text that reads like a non-finite number became one in the tree.
    if (const JSONValue::Double* d = v.asDouble(); d && !std::isfinite(d->value))
        return std::isnan(d->value) ? "nan" : d->value > 0 ? "inf" : "-inf";
    mismatch("String", v, place);
}

std::optional<double> nonFiniteText(const JSONValue& v) {
    const std::string* s = v.asString();
    if (!s) return std::nullopt;
    if (*s == "inf") return std::numeric_limits<double>::infinity();
    if (*s == "-inf") return -std::numeric_limits<double>::infinity();
    if (*s == "nan") return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

double unboxDouble(const JSONValue& v, const Place& place) {
    if (const int64_t* i = v.asInt()) return double(*i);
    if (const JSONValue::Double* d = v.asDouble()) return d->value;
    if (std::optional<double> d = nonFiniteText(v)) return *d;
    mismatch("Double", v, place);
}

float unboxFloat(const JSONValue& v, const Place& place) {
    if (const int64_t* i = v.asInt()) return float(*i);
    if (const JSONValue::Double* d = v.asDouble()) {
        if (std::isfinite(d->value) && std::fabs(d->value) > double(FLT_MAX)) doesNotFit(v, "Float", place);
        return float(d->value);
    }
    if (std::optional<double> d = nonFiniteText(v)) return float(*d);
    mismatch("Float", v, place);
}

int64_t signedLimit(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::bits8: return INT8_MAX;
    case IntegerWidth::bits16: return INT16_MAX;
    case IntegerWidth::bits32: return INT32_MAX;
    case IntegerWidth::bits64: return INT64_MAX;
    }
    return INT64_MAX;
}

uint64_t unsignedLimit(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::bits8: return UINT8_MAX;
    case IntegerWidth::bits16: return UINT16_MAX;
    case IntegerWidth::bits32: return UINT32_MAX;
    case IntegerWidth::bits64: return UINT64_MAX;
    }
    return UINT64_MAX;
}

constexpr double twoTo63 = 9223372036854775808.0;
constexpr double twoTo64 = 18446744073709551616.0;

int64_t unboxSigned(const JSONValue& v, IntegerWidth width, const Place& place) {
    std::string_view type = integerTypeName(width, true);
    int64_t max = signedLimit(width), min = -max - 1;
    if (const int64_t* i = v.asInt()) {
        if (*i < min || *i > max) doesNotFit(v, type, place);
        return *i;
    }
    if (const JSONValue::Double* d = v.asDouble(); d && std::isfinite(d->value)) {
        double x = d->value;
        if (d->exact || x != std::trunc(x) || x < -twoTo63 || x >= twoTo63) doesNotFit(v, type, place);
        int64_t i = int64_t(x);
        if (i < min || i > max) doesNotFit(v, type, place);
        return i;
    }
    mismatch(std::string(type), v, place);
}

uint64_t unboxUnsigned(const JSONValue& v, IntegerWidth width, const Place& place) {
    std::string_view type = integerTypeName(width, false);
    uint64_t max = unsignedLimit(width);
    if (const int64_t* i = v.asInt()) {
        if (*i < 0 || uint64_t(*i) > max) doesNotFit(v, type, place);
        return uint64_t(*i);
    }
    if (const JSONValue::Double* d = v.asDouble(); d && std::isfinite(d->value)) {
        if (d->exact) {
            if (*d->exact > max) doesNotFit(v, type, place);
            return *d->exact;
        }
        double x = d->value;
        if (x != std::trunc(x) || x < 0 || x >= twoTo64) doesNotFit(v, type, place);
        uint64_t u = uint64_t(x);
        if (u > max) doesNotFit(v, type, place);
        return u;
    }
    mismatch(std::string(type), v, place);
}

std::unique_ptr<KeyedDecodingContainerProtocol> keyedOver(const JSONValue& value, CodingPath path,
                                                          const CodingUserInfo& userInfo,
                                                          std::shared_ptr<const JSONValue> keepAlive);
std::unique_ptr<UnkeyedDecodingContainerProtocol> unkeyedOver(const JSONValue& value, CodingPath path,
                                                              const CodingUserInfo& userInfo,
                                                              std::shared_ptr<const JSONValue> keepAlive);

class KeyedTreeDecoder : public KeyedDecodingContainerProtocol {
public:
    KeyedTreeDecoder(const JSONObject& object, CodingPath path, const CodingUserInfo& userInfo,
                     std::shared_ptr<const JSONValue> keepAlive)
        : object_(object), path_(std::move(path)), userInfo_(userInfo), keepAlive_(std::move(keepAlive)) {}
    const CodingPath& codingPath() const override { return path_; }
    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        keys.reserve(object_.size());
        for (const JSONMember& m : object_) keys.emplace_back(m.key);
        return keys;
    }
    bool contains(const CodingKey& key) const override { return object_.contains(key.stringValue); }
    bool decodeNil(const CodingKey& key) override { return require(key).isNull(); }
    bool hasValue(const CodingKey& key) override {
        const JSONValue* v = object_.find(key.stringValue);
        return v && !v->isNull();
    }
    bool decodeBool(const CodingKey& key) override { return unboxBool(require(key), {path_, &key}); }
    std::string decodeString(const CodingKey& key) override { return unboxString(require(key), {path_, &key}); }
    int64_t decodeSigned(IntegerWidth width, const CodingKey& key) override {
        return unboxSigned(require(key), width, {path_, &key});
    }
    uint64_t decodeUnsigned(IntegerWidth width, const CodingKey& key) override {
        return unboxUnsigned(require(key), width, {path_, &key});
    }
    float decodeFloat(const CodingKey& key) override { return unboxFloat(require(key), {path_, &key}); }
    double decodeDouble(const CodingKey& key) override { return unboxDouble(require(key), {path_, &key}); }
    void decodeValue(const CodableType& type, const CodingKey& key, void* out) override {
        JSONTreeDecoder decoder(require(key), extended(path_, key), userInfo_, keepAlive_);
        type.decode(decoder, out);
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        return keyedOver(require(key), extended(path_, key), userInfo_, keepAlive_);
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override {
        return unkeyedOver(require(key), extended(path_, key), userInfo_, keepAlive_);
    }
    std::unique_ptr<Decoder> superDecoder() override {
        const JSONValue* v = object_.find("super");
        return std::make_unique<JSONTreeDecoder>(v ? *v : nullValue(), path_, userInfo_, keepAlive_);
    }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) override {
        const JSONValue* v = object_.find(key.stringValue);
        return std::make_unique<JSONTreeDecoder>(v ? *v : nullValue(), extended(path_, key), userInfo_, keepAlive_);
    }

private:
    const JSONObject& object_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
    std::shared_ptr<const JSONValue> keepAlive_;

    const JSONValue& require(const CodingKey& key) const {
        if (const JSONValue* v = object_.find(key.stringValue)) return *v;
        throw DecodingError::keyNotFound(key, path_, "No value associated with key '" + key.stringValue + "'.");
    }
};

class UnkeyedTreeDecoder : public UnkeyedDecodingContainerProtocol {
public:
    UnkeyedTreeDecoder(const JSONArray& array, CodingPath path, const CodingUserInfo& userInfo,
                       std::shared_ptr<const JSONValue> keepAlive)
        : array_(array), path_(std::move(path)), userInfo_(userInfo), keepAlive_(std::move(keepAlive)) {}
    const CodingPath& codingPath() const override { return path_; }
    std::optional<int64_t> count() const override { return int64_t(array_.size()); }
    bool isAtEnd() const override { return index_ >= int64_t(array_.size()); }
    int64_t currentIndex() const override { return index_; }
    bool decodeNil() override {
        if (isAtEnd() || !array_[std::size_t(index_)].isNull()) return false;
        ++index_;
        return true;
    }
    bool decodeBool() override { return read("Bool", [](const JSONValue& v, const Place& p) { return unboxBool(v, p); }); }
    std::string decodeString() override {
        return read("String", [](const JSONValue& v, const Place& p) { return unboxString(v, p); });
    }
    int64_t decodeSigned(IntegerWidth width) override {
        return read(std::string(integerTypeName(width, true)),
                    [width](const JSONValue& v, const Place& p) { return unboxSigned(v, width, p); });
    }
    uint64_t decodeUnsigned(IntegerWidth width) override {
        return read(std::string(integerTypeName(width, false)),
                    [width](const JSONValue& v, const Place& p) { return unboxUnsigned(v, width, p); });
    }
    float decodeFloat() override { return read("Float", [](const JSONValue& v, const Place& p) { return unboxFloat(v, p); }); }
    double decodeDouble() override {
        return read("Double", [](const JSONValue& v, const Place& p) { return unboxDouble(v, p); });
    }
    void decodeValue(const CodableType& type, void* out) override {
        const JSONValue& v = next(type.name());
        JSONTreeDecoder decoder(v, extended(path_, CodingKey::index(index_)), userInfo_, keepAlive_);
        type.decode(decoder, out);
        ++index_;
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() override {
        const JSONValue& v = next("Dictionary<String, Any>");
        auto container = keyedOver(v, extended(path_, CodingKey::index(index_)), userInfo_, keepAlive_);
        ++index_;
        return container;
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() override {
        const JSONValue& v = next("Array<Any>");
        auto container = unkeyedOver(v, extended(path_, CodingKey::index(index_)), userInfo_, keepAlive_);
        ++index_;
        return container;
    }
    std::unique_ptr<Decoder> superDecoder() override {
        const JSONValue& v = next("Decoder");
        auto decoder = std::make_unique<JSONTreeDecoder>(v, extended(path_, CodingKey::index(index_)), userInfo_,
                                                         keepAlive_);
        ++index_;
        return decoder;
    }

private:
    const JSONArray& array_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
    std::shared_ptr<const JSONValue> keepAlive_;
    int64_t index_ = 0;

    const JSONValue& next(const std::string& type) {
        if (isAtEnd())
            throw DecodingError::valueNotFound(type, extended(path_, CodingKey::index(index_)),
                                               "Unkeyed container is at end.");
        return array_[std::size_t(index_)];
    }
    // The position only advances when the read succeeds.
    template <class Unbox>
    std::invoke_result_t<Unbox, const JSONValue&, const Place&> read(const std::string& type, Unbox unbox) {
        const JSONValue& v = next(type);
        CodingKey key = CodingKey::index(index_);
        auto result = unbox(v, Place{path_, &key});
        ++index_;
        return result;
    }
};

class SingleTreeDecoder : public SingleValueDecodingContainerProtocol {
public:
    explicit SingleTreeDecoder(JSONTreeDecoder& decoder) : decoder_(decoder) {}
    const CodingPath& codingPath() const override { return decoder_.codingPath(); }
    bool decodeNil() override { return value().isNull(); }
    bool decodeBool() override { return unboxBool(value(), place()); }
    std::string decodeString() override { return unboxString(value(), place()); }
    int64_t decodeSigned(IntegerWidth width) override { return unboxSigned(value(), width, place()); }
    uint64_t decodeUnsigned(IntegerWidth width) override { return unboxUnsigned(value(), width, place()); }
    float decodeFloat() override { return unboxFloat(value(), place()); }
    double decodeDouble() override { return unboxDouble(value(), place()); }
    void decodeValue(const CodableType& type, void* out) override { type.decode(decoder_, out); }

private:
    JSONTreeDecoder& decoder_;
    const JSONValue& value() const { return decoder_.value(); }
    Place place() const { return Place{decoder_.codingPath()}; }
};

std::unique_ptr<KeyedDecodingContainerProtocol> keyedOver(const JSONValue& value, CodingPath path,
                                                          const CodingUserInfo& userInfo,
                                                          std::shared_ptr<const JSONValue> keepAlive) {
    static const std::string type = "Dictionary<String, Any>";
    if (const JSONObject* object = value.asObject())
        return std::make_unique<KeyedTreeDecoder>(*object, std::move(path), userInfo, std::move(keepAlive));
    if (const Entity* entity = value.asEntity()) {
        // Read as the object that text would hold.
        auto object = std::make_shared<const JSONValue>(
            JSONObject{{"$entity", JSONArray{JSONValue(entity->index), JSONValue(entity->generation)}}});
        return std::make_unique<KeyedTreeDecoder>(*object->asObject(), std::move(path), userInfo, object);
    }
    if (value.isNull())
        throw DecodingError::valueNotFound(type, std::move(path),
                                           "Cannot get keyed decoding container -- found null value instead.");
    throw DecodingError::typeMismatch(type, std::move(path),
                                      "Expected to decode " + type + " but found " + foundText(value) + " instead.");
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> unkeyedOver(const JSONValue& value, CodingPath path,
                                                              const CodingUserInfo& userInfo,
                                                              std::shared_ptr<const JSONValue> keepAlive) {
    static const std::string type = "Array<Any>";
    if (const JSONArray* array = value.asArray())
        return std::make_unique<UnkeyedTreeDecoder>(*array, std::move(path), userInfo, std::move(keepAlive));
    if (value.isNull())
        throw DecodingError::valueNotFound(type, std::move(path),
                                           "Cannot get unkeyed decoding container -- found null value instead.");
    throw DecodingError::typeMismatch(type, std::move(path),
                                      "Expected to decode " + type + " but found " + foundText(value) + " instead.");
}

// MARK: JSONValue's own coding

bool holdsLoneEntityObject(const JSONValue& value) {
    if (const JSONArray* array = value.asArray()) {
        for (const JSONValue& element : *array)
            if (holdsLoneEntityObject(element)) return true;
    } else if (const JSONObject* object = value.asObject()) {
        if (object->size() == 1 && object->begin()->key == "$entity") return true;
        for (const JSONMember& m : *object)
            if (holdsLoneEntityObject(m.value)) return true;
    }
    return false;
}

// Copies a tree, reading each lone "$entity" object with Entity's coding
// (which may use the decoder's context) at its own place.
JSONValue readTree(const JSONTreeDecoder& at) {
    const JSONValue& value = at.value();
    if (!holdsLoneEntityObject(value)) return value;
    if (const JSONArray* array = value.asArray()) {
        JSONArray result;
        result.reserve(array->size());
        for (std::size_t i = 0; i < array->size(); ++i) {
            JSONTreeDecoder child((*array)[i], extended(at.codingPath(), CodingKey::index(int64_t(i))), at.userInfo());
            result.push_back(readTree(child));
        }
        return result;
    }
    const JSONObject& object = *value.asObject();
    if (object.size() == 1 && object.begin()->key == "$entity") {
        JSONTreeDecoder self(value, at.codingPath(), at.userInfo());
        return Coding<Entity>::decode(self);
    }
    std::vector<JSONMember> members;
    members.reserve(object.size());
    for (const JSONMember& m : object) {
        JSONTreeDecoder child(m.value, extended(at.codingPath(), CodingKey(m.key)), at.userInfo());
        members.push_back({m.key, readTree(child)});
    }
    return JSONObject::fromUnsortedMembers(std::move(members));
}

template <class F>
std::optional<JSONValue> attempt(F&& f) {
    try {
        return f();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

JSONValue JSONValueEncoder::encode(const void* value, const CodableType& type) const {
    NodePtr root = std::make_shared<Node>();
    TreeEncoder encoder(root, {}, userInfo);
    type.encode(value, encoder);
    if (root->shape == Node::Shape::unset)
        throw EncodingError({}, "Top-level " + type.name() + " did not encode any values.");
    return finish(*root);
}

void JSONValueDecoder::decode(const JSONValue& value, const CodableType& type, void* out) const {
    JSONTreeDecoder decoder(value, {}, userInfo);
    type.decode(decoder, out);
}

JSONTreeDecoder::JSONTreeDecoder(const JSONValue& value, CodingPath path, const CodingUserInfo& userInfo,
                                 std::shared_ptr<const JSONValue> keepAlive)
    : value_(&value), path_(std::move(path)), userInfo_(userInfo), keepAlive_(std::move(keepAlive)) {}

std::unique_ptr<KeyedDecodingContainerProtocol> JSONTreeDecoder::makeKeyedContainer() {
    return keyedOver(*value_, path_, userInfo_, keepAlive_);
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> JSONTreeDecoder::makeUnkeyedContainer() {
    return unkeyedOver(*value_, path_, userInfo_, keepAlive_);
}

std::unique_ptr<SingleValueDecodingContainerProtocol> JSONTreeDecoder::makeSingleValueContainer() {
    return std::make_unique<SingleTreeDecoder>(*this);
}

void Coding<JSONValue>::encode(const JSONValue& value, Encoder& encoder) {
    switch (value.kind()) {
    case JSONValue::Kind::null: encoder.singleValueContainer().encodeNil(); return;
    case JSONValue::Kind::bool_: encoder.singleValueContainer().encode(*value.asBool()); return;
    case JSONValue::Kind::int_: encoder.singleValueContainer().encode(*value.asInt()); return;
    case JSONValue::Kind::double_: {
        const JSONValue::Double& d = *value.asDouble();
        if (d.exact) {
            encoder.singleValueContainer().encode(*d.exact);
        } else {
            encoder.singleValueContainer().encode(d.value);
        }
        return;
    }
    case JSONValue::Kind::string: encoder.singleValueContainer().encode(*value.asString()); return;
    case JSONValue::Kind::array: {
        UnkeyedEncodingContainer c = encoder.unkeyedContainer();
        for (const JSONValue& element : *value.asArray()) c.encode(element);
        return;
    }
    case JSONValue::Kind::object: {
        KeyedEncodingContainer c = encoder.container();
        for (const JSONMember& m : *value.asObject()) c.encode(m.value, CodingKey(m.key));
        return;
    }
    case JSONValue::Kind::entity: Coding<Entity>::encode(*value.asEntity(), encoder); return;
    }
}

JSONValue Coding<JSONValue>::decode(Decoder& decoder) {
    if (auto* tree = dynamic_cast<JSONTreeDecoder*>(&decoder)) return readTree(*tree);
    {
        SingleValueDecodingContainer single = decoder.singleValueContainer();
        if (single.decodeNil()) return JSONValue();
        if (auto v = attempt([&] { return JSONValue(single.decode<bool>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue(single.decode<int64_t>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue::fromUnsigned(single.decode<uint64_t>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue(single.decode<double>()); })) return *v;
        if (auto v = attempt([&] { return JSONValue(single.decode<std::string>()); })) return *v;
    }
    if (auto v = attempt([&] {
            auto elements = decoder.singleValueContainer().decode<std::vector<JSONValue>>();
            return JSONValue(JSONArray(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())));
        }))
        return *v;
    KeyedDecodingContainer keyed = decoder.container();
    std::vector<CodingKey> keys = keyed.allKeys();
    if (keys.size() == 1 && keys[0].stringValue == "$entity") return Coding<Entity>::decode(decoder);
    JSONObject object;
    for (const CodingKey& key : keys) object.set(key.stringValue, keyed.decode<JSONValue>(key));
    return object;
}

} // namespace quarn
