#include "EngineNet/Codec/NetBinaryDecoder.h"

#include "EngineCore/CodingPath.h"
#include "EngineNet/Wire/NetError.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quarn {

namespace {

const NetValue& nullValue() {
    static const NetValue value;
    return value;
}


// The path to blame, built only when a read fails.
struct PathAt {
    const CodingPath& path;
    const CodingKey* key = nullptr;
    CodingPath operator()() const { return key ? extended(path, *key) : path; }
};

[[noreturn]] void mismatch(std::string_view expected, const NetValue& found, const CodingPath& path) {
    throw DecodingError::typeMismatch(std::string(expected), path,
                                      "expected " + std::string(expected) + ", found " +
                                          std::string(netKindText(found.kind())));
}

// The type rules, with the path to blame built only on failure.
template <class Path>
bool readBool(const NetValue& v, Path&& path) {
    if (const bool* b = v.get<bool>()) return *b;
    mismatch("a bool", v, path());
}

template <class Path>
std::string readString(const NetValue& v, Path&& path) {
    if (const std::string* s = v.get<std::string>()) return *s;
    mismatch("a string", v, path());
}

template <class F, class Path>
F readFloat(const NetValue& v, Path&& path) {
    switch (v.kind()) {
    case NetValue::Kind::f32: return F(*v.get<float>());
    case NetValue::Kind::f64: return F(*v.get<double>());
    case NetValue::Kind::int_: return F(*v.get<int64_t>());
    case NetValue::Kind::uint_: return F(*v.get<uint64_t>());
    default: mismatch("a float", v, path());
    }
}

std::string_view widthName(IntegerWidth width, bool isSigned) {
    switch (width) {
    case IntegerWidth::bits8: return isSigned ? "Int8" : "UInt8";
    case IntegerWidth::bits16: return isSigned ? "Int16" : "UInt16";
    case IntegerWidth::bits32: return isSigned ? "Int32" : "UInt32";
    case IntegerWidth::bits64: return isSigned ? "Int64" : "UInt64";
    }
    return isSigned ? "Int64" : "UInt64";
}

unsigned bitsOf(IntegerWidth width) {
    switch (width) {
    case IntegerWidth::bits8: return 8;
    case IntegerWidth::bits16: return 16;
    case IntegerWidth::bits32: return 32;
    case IntegerWidth::bits64: return 64;
    }
    return 64;
}

[[noreturn]] void outOfRange(IntegerWidth width, bool isSigned, const CodingPath& path) {
    throw DecodingError::dataCorrupted(path, "integer out of range for " + std::string(widthName(width, isSigned)));
}

template <class Path>
int64_t readSigned(const NetValue& v, IntegerWidth width, Path&& path) {
    const unsigned bits = bitsOf(width);
    const int64_t high = bits == 64 ? std::numeric_limits<int64_t>::max() : (int64_t(1) << (bits - 1)) - 1;
    const int64_t low = -high - 1;
    if (const int64_t* i = v.get<int64_t>()) {
        if (*i < low || *i > high) outOfRange(width, true, path());
        return *i;
    }
    if (const uint64_t* u = v.get<uint64_t>()) {
        if (*u > uint64_t(high)) outOfRange(width, true, path());
        return int64_t(*u);
    }
    mismatch("an integer", v, path());
}

template <class Path>
uint64_t readUnsigned(const NetValue& v, IntegerWidth width, Path&& path) {
    const unsigned bits = bitsOf(width);
    const uint64_t high = bits == 64 ? std::numeric_limits<uint64_t>::max() : (uint64_t(1) << bits) - 1;
    if (const uint64_t* u = v.get<uint64_t>()) {
        if (*u > high) outOfRange(width, false, path());
        return *u;
    }
    if (const int64_t* i = v.get<int64_t>()) {
        if (*i < 0 || uint64_t(*i) > high) outOfRange(width, false, path());
        return uint64_t(*i);
    }
    mismatch("an integer", v, path());
}

class ValueDecoder final : public Decoder {
public:
    ValueDecoder(const NetValue& value, CodingPath path, const CodingUserInfo& userInfo)
        : value_(value), path_(std::move(path)), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    const CodingUserInfo& userInfo() const override { return userInfo_; }
    std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() override;

private:
    const NetValue& value_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
};

const NetValue::Map& mapOf(const NetValue& v, const CodingPath& path) {
    if (const NetValue::Map* m = v.asMap()) return *m;
    mismatch("a map", v, path);
}

const NetValue::Array& arrayOf(const NetValue& v, const CodingPath& path) {
    if (const NetValue::Array* a = v.asArray()) return *a;
    mismatch("an array", v, path);
}

class KeyedContainer;
class UnkeyedContainer;

class KeyedContainer final : public KeyedDecodingContainerProtocol {
public:
    KeyedContainer(const NetValue::Map& items, CodingPath path, const CodingUserInfo& userInfo)
        : items_(items), path_(std::move(path)), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    std::vector<CodingKey> allKeys() const override {
        std::vector<CodingKey> keys;
        keys.reserve(items_.size());
        for (const auto& entry : items_) keys.emplace_back(entry.first);
        return keys;
    }
    bool contains(const CodingKey& key) const override { return find(key) != nullptr; }
    bool decodeNil(const CodingKey& key) override { return entry(key).isNull(); }
    bool hasValue(const CodingKey& key) override {
        const NetValue* v = find(key);
        return v && !v->isNull();
    }
    bool decodeBool(const CodingKey& key) override { return readBool(entry(key), at(key)); }
    std::string decodeString(const CodingKey& key) override { return readString(entry(key), at(key)); }
    int64_t decodeSigned(IntegerWidth width, const CodingKey& key) override {
        return readSigned(entry(key), width, at(key));
    }
    uint64_t decodeUnsigned(IntegerWidth width, const CodingKey& key) override {
        return readUnsigned(entry(key), width, at(key));
    }
    float decodeFloat(const CodingKey& key) override { return readFloat<float>(entry(key), at(key)); }
    double decodeDouble(const CodingKey& key) override { return readFloat<double>(entry(key), at(key)); }
    void decodeValue(const CodableType& type, const CodingKey& key, void* out) override {
        ValueDecoder decoder(entry(key), extended(path_, key), userInfo_);
        type.decode(decoder, out);
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        CodingPath path = extended(path_, key);
        const NetValue::Map& m = mapOf(entry(key), path);
        return std::make_unique<KeyedContainer>(m, std::move(path), userInfo_);
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override;
    std::unique_ptr<Decoder> superDecoder() override {
        const NetValue* v = find(CodingKey("super"));
        return std::make_unique<ValueDecoder>(v ? *v : nullValue(), path_, userInfo_);
    }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) override {
        const NetValue* v = find(key);
        return std::make_unique<ValueDecoder>(v ? *v : nullValue(), extended(path_, key), userInfo_);
    }

private:
    const NetValue::Map& items_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;

    const NetValue* find(const CodingKey& key) const {
        const std::string& k = key.stringValue;
        // Component maps are small: a scan that compares lengths first beats
        // a binary search of full comparisons.
        if (items_.size() <= 32) {
            for (const auto& entry : items_)
                if (entry.first.size() == k.size() && std::memcmp(entry.first.data(), k.data(), k.size()) == 0)
                    return &entry.second;
            return nullptr;
        }
        auto it = std::lower_bound(items_.begin(), items_.end(), k,
                                   [](const auto& e, const std::string& x) { return e.first < x; });
        return it != items_.end() && it->first == k ? &it->second : nullptr;
    }
    const NetValue& entry(const CodingKey& key) const {
        if (const NetValue* v = find(key)) return *v;
        throw DecodingError::keyNotFound(key, path_, "no value for '" + key.stringValue + "'");
    }
    PathAt at(const CodingKey& key) const { return {path_, &key}; }
};

class UnkeyedContainer final : public UnkeyedDecodingContainerProtocol {
public:
    UnkeyedContainer(const NetValue::Array& items, CodingPath path, const CodingUserInfo& userInfo)
        : items_(items), path_(std::move(path)), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    std::optional<int64_t> count() const override { return int64_t(items_.size()); }
    bool isAtEnd() const override { return index_ >= items_.size(); }
    int64_t currentIndex() const override { return int64_t(index_); }
    bool decodeNil() override {
        if (isAtEnd() || !items_[index_].isNull()) return false;
        ++index_;
        return true;
    }
    bool decodeBool() override { return readBool(next("a bool"), here()); }
    std::string decodeString() override { return readString(next("a string"), here()); }
    int64_t decodeSigned(IntegerWidth width) override { return readSigned(next("an integer"), width, here()); }
    uint64_t decodeUnsigned(IntegerWidth width) override { return readUnsigned(next("an integer"), width, here()); }
    float decodeFloat() override { return readFloat<float>(next("a float"), here()); }
    double decodeDouble() override { return readFloat<double>(next("a float"), here()); }
    void decodeValue(const CodableType& type, void* out) override {
        ValueDecoder decoder(next(type.name()), path_, userInfo_);
        type.decode(decoder, out);
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() override {
        return std::make_unique<KeyedContainer>(mapOf(next("a map"), path_), path_, userInfo_);
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() override {
        return std::make_unique<UnkeyedContainer>(arrayOf(next("an array"), path_), path_, userInfo_);
    }
    std::unique_ptr<Decoder> superDecoder() override {
        return std::make_unique<ValueDecoder>(next("a value"), path_, userInfo_);
    }

private:
    const NetValue::Array& items_;
    CodingPath path_;
    const CodingUserInfo& userInfo_;
    std::size_t index_ = 0;

    const NetValue& next(const std::string& type) {
        if (isAtEnd()) throw DecodingError::valueNotFound(type, path_, "unkeyed container is at its end");
        return items_[index_++];
    }
    PathAt here() const { return {path_}; }
};

std::unique_ptr<UnkeyedDecodingContainerProtocol> KeyedContainer::nestedUnkeyedContainer(const CodingKey& key) {
    CodingPath path = extended(path_, key);
    const NetValue::Array& a = arrayOf(entry(key), path);
    return std::make_unique<UnkeyedContainer>(a, std::move(path), userInfo_);
}

class SingleContainer final : public SingleValueDecodingContainerProtocol {
public:
    SingleContainer(const NetValue& value, const CodingPath& path, const CodingUserInfo& userInfo)
        : value_(value), path_(path), userInfo_(userInfo) {}
    const CodingPath& codingPath() const override { return path_; }
    bool decodeNil() override { return value_.isNull(); }
    bool decodeBool() override { return readBool(value_, here()); }
    std::string decodeString() override { return readString(value_, here()); }
    int64_t decodeSigned(IntegerWidth width) override { return readSigned(value_, width, here()); }
    uint64_t decodeUnsigned(IntegerWidth width) override { return readUnsigned(value_, width, here()); }
    float decodeFloat() override { return readFloat<float>(value_, here()); }
    double decodeDouble() override { return readFloat<double>(value_, here()); }
    void decodeValue(const CodableType& type, void* out) override {
        ValueDecoder decoder(value_, path_, userInfo_);
        type.decode(decoder, out);
    }

private:
    const NetValue& value_;
    const CodingPath& path_;
    const CodingUserInfo& userInfo_;
    PathAt here() const { return {path_}; }
};

std::unique_ptr<KeyedDecodingContainerProtocol> ValueDecoder::makeKeyedContainer() {
    return std::make_unique<KeyedContainer>(mapOf(value_, path_), path_, userInfo_);
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> ValueDecoder::makeUnkeyedContainer() {
    return std::make_unique<UnkeyedContainer>(arrayOf(value_, path_), path_, userInfo_);
}

std::unique_ptr<SingleValueDecodingContainerProtocol> ValueDecoder::makeSingleValueContainer() {
    return std::make_unique<SingleContainer>(value_, path_, userInfo_);
}

} // namespace

NetValue NetBinaryDecoder::readTree(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    NetValue value = NetValue::read(reader, 0);
    if (!reader.atEnd()) throw NetError::malformed("trailing bytes");
    return value;
}

void NetBinaryDecoder::decodeTree(const NetValue& value, void (*body)(void*, Decoder&), void* context) const {
    ValueDecoder decoder(value, {}, userInfo);
    body(context, decoder);
}

void NetBinaryDecoder::decodeWith(std::span<const uint8_t> bytes, void (*body)(void*, Decoder&),
                                  void* context) const {
    NetValue tree = readTree(bytes);
    decodeTree(tree, body, context);
}

void NetBinaryDecoder::decode(std::span<const uint8_t> bytes, const CodableType& type, void* out) const {
    struct Call {
        const CodableType* type;
        void* out;
    } call{&type, out};
    decodeWith(
        bytes, [](void* context, Decoder& decoder) {
            auto* c = static_cast<Call*>(context);
            c->type->decode(decoder, c->out);
        },
        &call);
}

} // namespace quarn
