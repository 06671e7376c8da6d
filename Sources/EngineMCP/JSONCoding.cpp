/*
 * Connects JSON values to the program's generic encoding and decoding protocols, in both
 * directions. An encoder and the containers it hands out write into a shared tree of slots, which
 * is turned into a JSON value when the result is asked for. A decoder hands out containers that
 * hold their own copy of the value, and a common set of readers checks kind and range for all of
 * them. The last part goes the other way and lets a JSON value itself be encoded to, or decoded
 * from, any format behind the same protocols. Nesting is limited by path length in the containers
 * and by a per-thread count in that last part.
 */
#include "EngineMCP/JSONCoding.h"

#include "EngineCore/CodingPath.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <type_traits>

namespace quarn {

namespace {

// Callers receive a reference, so the empty object has to be static to outlive them. The encoder
// and the decoder both return it.
const CodingUserInfo& noUserInfo() {
    static const CodingUserInfo empty;
    return empty;
}

// Each level of a value costs calls here and in the text writer, and the
// path of a level holds every key above it: an array or object nested past
// the limit (its path as long as the limit) fails as it is opened.
void withinNesting(const CodingPath& path) {
    // The outermost container has an empty path and one inside it has a path of length 1. Exactly
    // maxCodedNesting nested containers are therefore allowed, and the next one throws.
    if (path.size() >= maxCodedNesting) throw EncodingError(path, nestingTooDeepText());
}

// `JSON` read from or written to another format nests one call per level;
// arrays and objects past the limit fail.
thread_local std::size_t codedJSONLevels = 0;
// Holds one level for as long as it lives. The destructor also runs when an exception unwinds, so
// a failed call leaves the thread's count as it found it. Copying is deleted because a copy would
// give back a level it never took.
struct CodedJSONLevel {
    CodedJSONLevel() { ++codedJSONLevels; }
    ~CodedJSONLevel() { --codedJSONLevels; }
    CodedJSONLevel(const CodedJSONLevel&) = delete;
    CodedJSONLevel& operator=(const CodedJSONLevel&) = delete;
    bool tooDeep() const { return codedJSONLevels > maxCodedNesting; }
};

} // namespace

// ---- Encoding ----

// One value being written: unset, a finished scalar, or an object or array
// whose members are slots of their own.
struct MCPJSONEncoder::Slot {
    // The shape tells which of the three fields below is in use. Slots are held by shared_ptr so
    // that a container or child encoder can go on filling its slot after the call that created it
    // has returned.
    enum class Shape { unset, scalar, object, array } shape = Shape::unset;
    JSON scalar;
    std::map<std::string, std::shared_ptr<Slot>> members;
    std::vector<std::shared_ptr<Slot>> items;

    // Builds the JSON recursively from the slots below. Members and items that are still unset are
    // left out, so a child encoder that was handed out but never written to adds nothing, and
    // later array items move up.
    JSON value() const {
        switch (shape) {
        case Shape::scalar: return scalar;
        case Shape::object: {
            JSON::Object o;
            for (const auto& [k, s] : members)
                if (s->shape != Shape::unset) o.emplace(k, s->value());
            return JSON(std::move(o));
        }
        case Shape::array: {
            JSON::Array a;
            for (const auto& s : items)
                if (s->shape != Shape::unset) a.push_back(s->value());
            return JSON(std::move(a));
        }
        case Shape::unset: break;
        }
        return JSON();
    }
    // Replaces whatever the slot held before, including a half-built object or array, so the last
    // write wins.
    void set(JSON v) {
        shape = Shape::scalar;
        scalar = std::move(v);
        members.clear();
        items.clear();
    }
    void becomeObject() { become(Shape::object); }
    void becomeArray() { become(Shape::array); }
    void become(Shape s) {
        // Asking again for the same shape keeps the contents, so two keyed containers made from
        // one encoder fill the same object. A change of shape discards them.
        if (shape == s) return;
        shape = s;
        scalar = JSON();
        members.clear();
        items.clear();
    }
};

namespace {

using Slot = MCPJSONEncoder::Slot;

// JSON has no text for NaN or infinity. Throwing here reports the path of the offending value,
// where the text writer would turn it into null.
JSON finiteDouble(double d, const CodingPath& path) {
    if (!std::isfinite(d)) throw EncodingError(path, "Unable to encode " + std::to_string(d) + " directly in JSON.");
    return JSON(d);
}

class KeyedEncoder : public KeyedEncodingContainerProtocol {
public:
    // Writes into the members of slot, which the caller has already made an object. The nesting
    // check sits in the constructor so that a container too deep fails before anything is put in
    // it.
    KeyedEncoder(std::shared_ptr<Slot> slot, CodingPath path) : slot_(std::move(slot)), path_(std::move(path)) {
        withinNesting(path_);
    }
    const CodingPath& codingPath() const override { return path_; }
    void encodeNil(const CodingKey& key) override { at(key)->set(JSON()); }
    void encodeBool(bool v, const CodingKey& key) override { at(key)->set(JSON(v)); }
    void encodeString(std::string_view v, const CodingKey& key) override { at(key)->set(JSON(v)); }
    void encodeSigned(int64_t v, IntegerWidth, const CodingKey& key) override { at(key)->set(JSON(v)); }
    void encodeUnsigned(uint64_t v, IntegerWidth, const CodingKey& key) override {
        // JSON integers are signed 64-bit, so a larger value is stored as a double, rounded to the
        // nearest one. 9223372036854775807 stays an integer, while 9223372036854775808 becomes the
        // double 2^63, which readUnsigned accepts again.
        at(key)->set(v > uint64_t(std::numeric_limits<int64_t>::max()) ? JSON(double(v)) : JSON(int64_t(v)));
    }
    void encodeFloat(float v, const CodingKey& key) override {
        at(key)->set(finiteDouble(double(v), extended(path_, key)));
    }
    void encodeDouble(double v, const CodingKey& key) override { at(key)->set(finiteDouble(v, extended(path_, key))); }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        auto s = at(key);
        s->becomeObject();
        return std::make_unique<KeyedEncoder>(s, extended(path_, key));
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override;
    // Without a key of its own, the parent's data goes under the key "super", the same one the
    // keyed decoder looks up.
    std::unique_ptr<Encoder> superEncoder() override { return superEncoder(CodingKey("super")); }
    std::unique_ptr<Encoder> superEncoder(const CodingKey& key) override {
        return std::make_unique<MCPJSONEncoder>(at(key), extended(path_, key));
    }

private:
    std::shared_ptr<Slot> slot_;
    CodingPath path_;
    // Each call puts a fresh slot under the key, so encoding a key twice keeps the second value. A
    // nested container obtained earlier for that key keeps its old slot, and what it writes from
    // then on no longer reaches the result.
    std::shared_ptr<Slot> at(const CodingKey& key) {
        auto& s = slot_->members[key.stringValue];
        s = std::make_shared<Slot>();
        return s;
    }
};

// Appends one slot per encoded element, so the number of slots doubles as the index of the next
// element. Paths must therefore be built before append() is called.
class UnkeyedEncoder : public UnkeyedEncodingContainerProtocol {
public:
    UnkeyedEncoder(std::shared_ptr<Slot> slot, CodingPath path) : slot_(std::move(slot)), path_(std::move(path)) {
        withinNesting(path_);
    }
    const CodingPath& codingPath() const override { return path_; }
    int64_t count() const override { return int64_t(slot_->items.size()); }
    void encodeNil() override { append()->set(JSON()); }
    void encodeBool(bool v) override { append()->set(JSON(v)); }
    void encodeString(std::string_view v) override { append()->set(JSON(v)); }
    void encodeSigned(int64_t v, IntegerWidth) override { append()->set(JSON(v)); }
    void encodeUnsigned(uint64_t v, IntegerWidth) override {
        append()->set(v > uint64_t(std::numeric_limits<int64_t>::max()) ? JSON(double(v)) : JSON(int64_t(v)));
    }
    void encodeFloat(float v) override { encodeDouble(double(v)); }
    void encodeDouble(double v) override {
        // Checked before the append: a rejected number leaves no empty slot behind, and the path
        // still names the right index.
        JSON value = finiteDouble(v, extended(path_, CodingKey::index(count())));
        append()->set(std::move(value));
    }
    std::unique_ptr<KeyedEncodingContainerProtocol> nestedContainer() override {
        // With two items present, count() is 2, the index the new item will get. After append() it
        // would be 3.
        CodingPath path = extended(path_, CodingKey::index(count()));
        auto s = append();
        s->becomeObject();
        return std::make_unique<KeyedEncoder>(s, std::move(path));
    }
    std::unique_ptr<UnkeyedEncodingContainerProtocol> nestedUnkeyedContainer() override {
        CodingPath path = extended(path_, CodingKey::index(count()));
        auto s = append();
        s->becomeArray();
        return std::make_unique<UnkeyedEncoder>(s, std::move(path));
    }
    std::unique_ptr<Encoder> superEncoder() override {
        // The child encoder shares the slot appended below, so its value takes this position
        // whenever it is written, even after later elements.
        CodingPath path = extended(path_, CodingKey::index(count()));
        return std::make_unique<MCPJSONEncoder>(append(), std::move(path));
    }

private:
    std::shared_ptr<Slot> slot_;
    CodingPath path_;
    std::shared_ptr<Slot> append() {
        slot_->items.push_back(std::make_shared<Slot>());
        return slot_->items.back();
    }
};

// Defined outside its class because it creates an UnkeyedEncoder, which has to be complete at this
// point.
std::unique_ptr<UnkeyedEncodingContainerProtocol> KeyedEncoder::nestedUnkeyedContainer(const CodingKey& key) {
    auto s = at(key);
    s->becomeArray();
    return std::make_unique<UnkeyedEncoder>(s, extended(path_, key));
}

// Writes straight to the encoder's own slot, so a second value replaces the first. It keeps a
// reference to the encoder, which must outlive it.
class SingleEncoder : public SingleValueEncodingContainerProtocol {
public:
    SingleEncoder(MCPJSONEncoder& encoder, std::shared_ptr<Slot> slot) : encoder_(encoder), slot_(std::move(slot)) {}
    const CodingPath& codingPath() const override { return encoder_.codingPath(); }
    void encodeNil() override { slot_->set(JSON()); }
    void encodeBool(bool v) override { slot_->set(JSON(v)); }
    void encodeString(std::string_view v) override { slot_->set(JSON(v)); }
    void encodeSigned(int64_t v, IntegerWidth) override { slot_->set(JSON(v)); }
    void encodeUnsigned(uint64_t v, IntegerWidth) override {
        slot_->set(v > uint64_t(std::numeric_limits<int64_t>::max()) ? JSON(double(v)) : JSON(int64_t(v)));
    }
    void encodeFloat(float v) override { slot_->set(finiteDouble(double(v), codingPath())); }
    void encodeDouble(double v) override { slot_->set(finiteDouble(v, codingPath())); }
    void encodeValue(const void* value, const CodableType& type) override {
        if (!type.encode) throw EncodingError(codingPath(), type.name() + " cannot be encoded.");
        // The value's own encode function receives the same encoder, so it fills this very slot,
        // and may give it an object or array shape.
        type.encode(value, encoder_);
    }

private:
    MCPJSONEncoder& encoder_;
    std::shared_ptr<Slot> slot_;
};

} // namespace

MCPJSONEncoder::MCPJSONEncoder() : slot_(std::make_shared<Slot>()) {}
MCPJSONEncoder::~MCPJSONEncoder() = default;
// Used for child encoders. The slot belongs to the parent's tree, so nothing has to be copied back
// when the child is finished.
MCPJSONEncoder::MCPJSONEncoder(std::shared_ptr<Slot> slot, CodingPath path)
    : slot_(std::move(slot)), path_(std::move(path)) {}

const CodingUserInfo& MCPJSONEncoder::userInfo() const { return noUserInfo(); }

JSON MCPJSONEncoder::result() const {
    // Tells "nothing was encoded" from an encoded null: encodeNil makes the slot a scalar, which
    // passes this test.
    if (slot_->shape == Slot::Shape::unset) throw EncodingError(path_, "Top-level value did not encode any values.");
    return slot_->value();
}

std::unique_ptr<KeyedEncodingContainerProtocol> MCPJSONEncoder::makeKeyedContainer() {
    slot_->becomeObject();
    return std::make_unique<KeyedEncoder>(slot_, path_);
}
std::unique_ptr<UnkeyedEncodingContainerProtocol> MCPJSONEncoder::makeUnkeyedContainer() {
    slot_->becomeArray();
    return std::make_unique<UnkeyedEncoder>(slot_, path_);
}
std::unique_ptr<SingleValueEncodingContainerProtocol> MCPJSONEncoder::makeSingleValueContainer() {
    return std::make_unique<SingleEncoder>(*this, slot_);
}

// ---- Decoding ----

namespace {

// Callers can tell the two failures apart by kind: a null reports that the value was not found,
// any other kind reports a type mismatch.
[[noreturn]] void mismatch(const std::string& type, const JSON& found, const CodingPath& path) {
    if (found.isNull()) throw DecodingError::valueNotFound(type, path, "Expected " + type + " but found null instead.");
    throw DecodingError::typeMismatch(type, path, "Expected to decode " + type + " but found " + foundKindText(found) + " instead.");
}

bool readBool(const JSON& v, const CodingPath& path) {
    if (auto b = v.boolValue()) return *b;
    mismatch(typeName<bool>(), v, path);
}

std::string readString(const JSON& v, const CodingPath& path) {
    if (const std::string* s = v.stringPointer()) return *s;
    mismatch(typeName<std::string>(), v, path);
}

// Accepts an integer, or a double that is whole and in range: for 8 bits, 5 and 5.0 both give 5,
// while 5.5 and 300 are refused as corrupted data. A value that is no number at all is a mismatch
// instead.
int64_t readSigned(const JSON& v, IntegerWidth width, const CodingPath& path) {
    std::string type(integerTypeName(width, true));
    if (v.kind() != JSON::Kind::integer && v.kind() != JSON::Kind::real) mismatch(typeName<int64_t>(), v, path);
    auto i = v.intValue();
    int bits = width == IntegerWidth::bits8 ? 8 : width == IntegerWidth::bits16 ? 16 : width == IntegerWidth::bits32 ? 32 : 64;
    // For 8 bits the limits are -128 and 127. 64 bits is a case of its own, because negating 1 <<
    // 63, or subtracting 1 from it, would overflow.
    int64_t lo = bits == 64 ? std::numeric_limits<int64_t>::min() : -(int64_t(1) << (bits - 1));
    int64_t hi = bits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (bits - 1)) - 1;
    if (!i || *i < lo || *i > hi)
        throw DecodingError::dataCorrupted(path, "Parsed JSON number <" + v.text() + "> does not fit in " + type + ".");
    return *i;
}

// Follows readSigned, but also covers the upper half of the uint64_t range, which a JSON value can
// hold only as a double.
uint64_t readUnsigned(const JSON& v, IntegerWidth width, const CodingPath& path) {
    std::string type(integerTypeName(width, false));
    if (v.kind() != JSON::Kind::integer && v.kind() != JSON::Kind::real) mismatch(typeName<uint64_t>(), v, path);
    int bits = width == IntegerWidth::bits8 ? 8 : width == IntegerWidth::bits16 ? 16 : width == IntegerWidth::bits32 ? 32 : 64;
    std::optional<uint64_t> value;
    // A negative integer fails this test and the one on the double below, so value stays empty and
    // the error is raised further down. The double 2^63 is beyond intValue() and is taken by the
    // second branch.
    if (auto i = v.intValue(); i && *i >= 0) value = uint64_t(*i);
    else if (auto d = v.doubleValue(); d && *d >= 0 && *d < 18446744073709551616.0 && *d == std::trunc(*d))
        value = uint64_t(*d);
    // The bits < 64 test must come first, as shifting by 64 is undefined. For 8 bits the limit is
    // 255.
    if (!value || (bits < 64 && *value > (uint64_t(1) << bits) - 1))
        throw DecodingError::dataCorrupted(path, "Parsed JSON number <" + v.text() + "> does not fit in " + type + ".");
    return *value;
}

double readDouble(const JSON& v, const CodingPath& path) {
    if (auto d = v.doubleValue()) return *d;
    mismatch(typeName<double>(), v, path);
}

float readFloat(const JSON& v, const CodingPath& path) {
    auto d = v.doubleValue();
    if (!d) mismatch(typeName<float>(), v, path);
    // A finite double beyond the float range is refused, 1e39 for instance, since FLT_MAX is about
    // 3.4e38. Ordinary rounding to float is accepted without an error, and NaN and infinity pass
    // through.
    if (std::isfinite(*d) && std::fabs(*d) > double(FLT_MAX))
        throw DecodingError::dataCorrupted(path,
                                           "Parsed JSON number <" + v.text() + "> does not fit in a 32-bit float.");
    return float(*d);
}

// Reads members by key, in any order and as often as wanted. The value must be an object, because
// allKeys() dereferences objectValue() unchecked; makeKeyedContainer() tests this first.
class KeyedDecoder : public KeyedDecodingContainerProtocol {
public:
    KeyedDecoder(JSON value, CodingPath path) : value_(std::move(value)), path_(std::move(path)) {}
    const CodingPath& codingPath() const override { return path_; }
    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        for (const auto& [k, v] : *value_.objectValue()) keys.emplace_back(k);
        return keys;
    }
    // A member whose value is null counts as present here; decodeNil() is what tells it apart.
    bool contains(const CodingKey& key) const override { return value_.find(key.stringValue) != nullptr; }
    bool decodeNil(const CodingKey& key) override { return member(key).isNull(); }
    bool decodeBool(const CodingKey& key) override { return readBool(member(key), extended(path_, key)); }
    std::string decodeString(const CodingKey& key) override { return readString(member(key), extended(path_, key)); }
    int64_t decodeSigned(IntegerWidth w, const CodingKey& key) override {
        return readSigned(member(key), w, extended(path_, key));
    }
    uint64_t decodeUnsigned(IntegerWidth w, const CodingKey& key) override {
        return readUnsigned(member(key), w, extended(path_, key));
    }
    float decodeFloat(const CodingKey& key) override { return readFloat(member(key), extended(path_, key)); }
    double decodeDouble(const CodingKey& key) override { return readDouble(member(key), extended(path_, key)); }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        // The decoder is a temporary, but the container it returns has its own copies of the value
        // and the path, so nothing dangles.
        return MCPJSONDecoder(member(key), extended(path_, key)).makeKeyedContainer();
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override {
        return MCPJSONDecoder(member(key), extended(path_, key)).makeUnkeyedContainer();
    }
    std::unique_ptr<Decoder> superDecoder() override { return superDecoder(CodingKey("super")); }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) override {
        // An absent key yields a decoder over null here instead of the error that member() throws.
        const JSON* v = value_.find(key.stringValue);
        return std::make_unique<MCPJSONDecoder>(v ? *v : JSON(), extended(path_, key));
    }

private:
    JSON value_;
    CodingPath path_;
    // The returned reference points into value_ and is good for as long as this container lives.
    // The error carries the container's path, with the absent key passed separately.
    const JSON& member(const CodingKey& key) const {
        const JSON* v = value_.find(key.stringValue);
        if (!v) throw DecodingError::keyNotFound(key, path_, "No value associated with key '" + key.stringValue + "'.");
        return *v;
    }
};

// Reads the elements in order through one shared position. The value must be an array, which
// makeUnkeyedContainer() checks before it creates this.
class UnkeyedDecoder : public UnkeyedDecodingContainerProtocol {
public:
    UnkeyedDecoder(JSON value, CodingPath path) : value_(std::move(value)), path_(std::move(path)) {}
    const CodingPath& codingPath() const override { return path_; }
    std::optional<int64_t> count() const override { return int64_t(items().size()); }
    bool isAtEnd() const override { return size_t(index_) >= items().size(); }
    int64_t currentIndex() const override { return index_; }
    bool decodeNil() override {
        // At the end, or at an element that is not null, this returns false and stays put, so the
        // caller can go on to read the same element as another type.
        if (isAtEnd() || !items()[size_t(index_)].isNull()) return false;
        ++index_;
        return true;
    }
    bool decodeBool() override { return read(typeName<bool>(), readBool); }
    std::string decodeString() override { return read(typeName<std::string>(), readString); }
    int64_t decodeSigned(IntegerWidth w) override {
        return read(typeName<int64_t>(), [w](const JSON& v, const CodingPath& p) { return readSigned(v, w, p); });
    }
    uint64_t decodeUnsigned(IntegerWidth w) override {
        return read(typeName<uint64_t>(), [w](const JSON& v, const CodingPath& p) { return readUnsigned(v, w, p); });
    }
    float decodeFloat() override { return read(typeName<float>(), readFloat); }
    double decodeDouble() override { return read(typeName<double>(), readDouble); }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() override {
        return read(std::string(jsonObjectKind), [](const JSON& v, const CodingPath& p) {
            return MCPJSONDecoder(v, p).makeKeyedContainer();
        });
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() override {
        return read(std::string(jsonArrayKind), [](const JSON& v, const CodingPath& p) {
            return MCPJSONDecoder(v, p).makeUnkeyedContainer();
        });
    }
    std::unique_ptr<Decoder> superDecoder() override {
        return read("a value", [](const JSON& v, const CodingPath& p) -> std::unique_ptr<Decoder> {
            return std::make_unique<MCPJSONDecoder>(v, p);
        });
    }

private:
    JSON value_;
    CodingPath path_;
    int64_t index_ = 0;
    const JSON::Array& items() const { return *value_.arrayValue(); }
    // The position advances only when the read succeeds.
    template <class F>
    std::invoke_result_t<F, const JSON&, const CodingPath&> read(const std::string& type, F f) {
        // Built from the position before it advances, so an error names the element being read. At
        // the end of a three-element array the path ends in index 3.
        CodingPath path = extended(path_, CodingKey::index(index_));
        if (isAtEnd()) throw DecodingError::valueNotFound(type, path, "Unkeyed container is at end.");
        // If f throws, the increment below is skipped and the caller may try the same element as
        // another type.
        auto result = f(items()[size_t(index_)], path);
        ++index_;
        return result;
    }
};

// A view on the decoder's value with no position of its own, so repeated reads see the same value.
// The decoder must outlive it.
class SingleDecoder : public SingleValueDecodingContainerProtocol {
public:
    explicit SingleDecoder(MCPJSONDecoder& decoder) : decoder_(decoder) {}
    const CodingPath& codingPath() const override { return decoder_.codingPath(); }
    bool decodeNil() override { return decoder_.value().isNull(); }
    bool decodeBool() override { return readBool(decoder_.value(), codingPath()); }
    std::string decodeString() override { return readString(decoder_.value(), codingPath()); }
    int64_t decodeSigned(IntegerWidth w) override { return readSigned(decoder_.value(), w, codingPath()); }
    uint64_t decodeUnsigned(IntegerWidth w) override { return readUnsigned(decoder_.value(), w, codingPath()); }
    float decodeFloat() override { return readFloat(decoder_.value(), codingPath()); }
    double decodeDouble() override { return readDouble(decoder_.value(), codingPath()); }
    void decodeValue(const CodableType& type, void* out) override {
        if (!type.decode) throw DecodingError::dataCorrupted(codingPath(), type.name() + " cannot be decoded.");
        // Passes the same decoder on, so the type's own decode function sees this value and path.
        // The result is delivered through out.
        type.decode(decoder_, out);
    }

private:
    MCPJSONDecoder& decoder_;
};

} // namespace

MCPJSONDecoder::MCPJSONDecoder(JSON value, CodingPath path) : value_(std::move(value)), path_(std::move(path)) {}

const CodingUserInfo& MCPJSONDecoder::userInfo() const { return noUserInfo(); }

std::unique_ptr<KeyedDecodingContainerProtocol> MCPJSONDecoder::makeKeyedContainer() {
    // This check is what lets KeyedDecoder dereference the object without testing again. A null
    // ends up as "value not found", any other kind as a type mismatch.
    if (!value_.isObject()) mismatch(std::string(jsonObjectKind), value_, path_);
    return std::make_unique<KeyedDecoder>(value_, path_);
}
std::unique_ptr<UnkeyedDecodingContainerProtocol> MCPJSONDecoder::makeUnkeyedContainer() {
    if (!value_.isArray()) mismatch(std::string(jsonArrayKind), value_, path_);
    return std::make_unique<UnkeyedDecoder>(value_, path_);
}
std::unique_ptr<SingleValueDecodingContainerProtocol> MCPJSONDecoder::makeSingleValueContainer() {
    return std::make_unique<SingleDecoder>(*this);
}

// ---- JSON as a codable value ----

void Coding<JSON>::encode(const JSON& value, Encoder& encoder) {
    CodedJSONLevel level;
    // Scalars are let through at any level, so the deepest permitted array can still hold numbers
    // and strings.
    if (level.tooDeep() && (value.isArray() || value.isObject()))
        throw EncodingError(encoder.codingPath(), nestingTooDeepText());
    switch (value.kind()) {
    case JSON::Kind::null: encoder.singleValueContainer().encodeNil(); break;
    case JSON::Kind::boolean: encoder.singleValueContainer().encode(*value.boolValue()); break;
    case JSON::Kind::integer: encoder.singleValueContainer().encode(*value.intValue()); break;
    case JSON::Kind::real: encoder.singleValueContainer().encode(*value.doubleValue()); break;
    case JSON::Kind::string: encoder.singleValueContainer().encode(*value.stringPointer()); break;
    case JSON::Kind::array: {
        auto c = encoder.unkeyedContainer();
        for (const auto& item : *value.arrayValue()) c.encode(item);
        break;
    }
    case JSON::Kind::object: {
        auto c = encoder.container();
        for (const auto& [k, v] : *value.objectValue()) c.encode(v, CodingKey(k));
        break;
    }
    }
}

// The protocols offer no way to ask for the kind of a value, so the kinds are tried in turn and a
// DecodingError means "try the next". Any other exception passes through. The order matters
// wherever a format accepts one value as several types.
JSON Coding<JSON>::decode(Decoder& decoder) {
    CodedJSONLevel level;
    if (decoder.singleValueContainer().decodeNil()) return JSON();
    try {
        return JSON(decoder.singleValueContainer().decode<bool>());
    } catch (const DecodingError&) {
    }
    try {
        // Comes before double because a reader of doubles may take integers too, as readDouble
        // does, and 5 would then lose its integer kind.
        return JSON(decoder.singleValueContainer().decode<int64_t>());
    } catch (const DecodingError&) {
    }
    try {
        return JSON(decoder.singleValueContainer().decode<double>());
    } catch (const DecodingError&) {
    }
    try {
        return JSON(decoder.singleValueContainer().decode<std::string>());
    } catch (const DecodingError&) {
    }
    // Placed after the scalar attempts, so a scalar just past the limit still decodes; what is
    // left at this point has to be an array or an object.
    if (level.tooDeep()) throw DecodingError::dataCorrupted(decoder.codingPath(), nestingTooDeepText());
    try {
        return JSON(decoder.singleValueContainer().decode<std::vector<JSON>>());
    } catch (const DecodingError& error) {
        // Too deep inside is too deep as a map as well.
        if (error.kind == DecodingError::Kind::dataCorrupted && error.debugDescription == nestingTooDeepText()) throw;
    }
    // The last attempt is not caught, so when nothing fits, the caller sees the error from reading
    // the value as an object.
    std::map<std::string, JSON> members = decoder.singleValueContainer().decode<std::map<std::string, JSON>>();
    // JSON::Object uses a different comparator and so is a different map type, which means the
    // members have to be copied over.
    return JSON(JSON::Object(members.begin(), members.end()));
}

// Supplies the wording for mismatch messages. Integers and doubles share one text, since the
// difference does not show in JSON.
const char* foundKindText(const JSON& v) {
    switch (v.kind()) {
    case JSON::Kind::null: return "null";
    case JSON::Kind::boolean: return "a boolean";
    case JSON::Kind::integer:
    case JSON::Kind::real: return "a number";
    case JSON::Kind::string: return "a string";
    case JSON::Kind::array: return "a JSON array";
    case JSON::Kind::object: return "a JSON object";
    }
    return "a value";
}

} // namespace quarn
