#include "EngineMCP/JSONSchemaGenerator.h"

#include <set>

namespace quarn {

// ---- Nodes ----

void SchemaNode::ObjectShape::add(const std::string& key, std::shared_ptr<SchemaNode> node, bool required) {
    for (auto& p : properties) {
        if (p.key != key) continue;
        p.required = p.required || required;
        return;
    }
    properties.push_back({key, std::move(node), required});
}

JSON SchemaNode::json() const {
    if (const auto* s = std::get_if<Schema>(&kind)) return s->value;
    if (const auto* o = std::get_if<std::shared_ptr<ObjectShape>>(&kind)) {
        const ObjectShape& shape = **o;
        if (shape.enumeratesKeys) {
            JSON values = JSON::object();
            for (const auto& p : shape.properties)
                if (p.key.empty()) values = p.node->json();
            return JSON::object({{"type", "object"}, {"additionalProperties", values}});
        }
        JSON::Object properties;
        JSON::Array required;
        for (const auto& p : shape.properties) {
            properties.emplace(p.key, p.node->json());
            if (p.required) required.push_back(p.key);
        }
        JSON out = JSON::object({{"type", "object"}, {"properties", JSON(std::move(properties))}});
        if (!required.empty()) out.set("required", JSON(std::move(required)));
        return out;
    }
    if (const auto* a = std::get_if<std::shared_ptr<ArrayShape>>(&kind)) {
        const ArrayShape& shape = **a;
        JSON out = JSON::object({{"type", "array"}, {"items", shape.items.empty() ? JSON::object() : shape.items[0]->json()}});
        if (!shape.variableLength) {
            out.set("minItems", int64_t(shape.items.size()));
            out.set("maxItems", int64_t(shape.items.size()));
        }
        return out;
    }
    if (const auto* d = std::get_if<Dictionary>(&kind))
        return JSON::object({{"type", "object"}, {"additionalProperties", d->values->json()}});
    return JSON::object();
}

// ---- The probing decoder ----

namespace {

const CodingPath& emptyPath() {
    static const CodingPath path;
    return path;
}
const CodingUserInfo& emptyInfo() {
    static const CodingUserInfo info;
    return info;
}

// Optional fields whose value had no sample in an earlier run of one
// decoding routine: the rerun reads them as absent. Routines are
// deterministic, so each rerun gets further.
struct Retry {
    std::set<std::string> absentKeys;
};
struct RetryProbe {
    const Retry* owner;
};

// The schema and sample of each primitive.
template <class P>
JSON primitiveSchema() {
    if constexpr (std::is_same_v<P, std::string>) return JSON::object({{"type", "string"}});
    else if constexpr (std::is_same_v<P, bool>) return JSON::object({{"type", "boolean"}});
    else if constexpr (std::is_floating_point_v<P>) return JSON::object({{"type", "number"}});
    else if constexpr (std::is_signed_v<P>) return JSON::object({{"type", "integer"}});
    else return JSON::object({{"type", "integer"}, {"minimum", 0}});
}

// Probes a primitive into `node`; none past the depth limit.
template <class P>
std::optional<P> primitive(const JSONSchemaGenerator& g, SchemaNode& node, int64_t depth) {
    if (const auto* o = g.overrideFor(codableType<P>())) {
        node.kind = SchemaNode::Schema{o->schema};
        if (o->sample) return *static_cast<const P*>(o->sample.get());
        return P{};
    }
    if (depth > g.maxDepth) {
        node.kind = SchemaNode::Schema{JSON::object()};
        return std::nullopt;
    }
    node.kind = SchemaNode::Schema{primitiveSchema<P>()};
    return P{};
}

template <class P>
P require(std::optional<P> value) {
    if (!value) throw ProbeAbort();
    return *value;
}

int64_t signedSample(const JSONSchemaGenerator& g, SchemaNode& n, int64_t d, IntegerWidth w) {
    switch (w) {
    case IntegerWidth::bits8: return require(primitive<int8_t>(g, n, d));
    case IntegerWidth::bits16: return require(primitive<int16_t>(g, n, d));
    case IntegerWidth::bits32: return require(primitive<int32_t>(g, n, d));
    case IntegerWidth::bits64: return require(primitive<int64_t>(g, n, d));
    }
    return 0;
}
uint64_t unsignedSample(const JSONSchemaGenerator& g, SchemaNode& n, int64_t d, IntegerWidth w) {
    switch (w) {
    case IntegerWidth::bits8: return require(primitive<uint8_t>(g, n, d));
    case IntegerWidth::bits16: return require(primitive<uint16_t>(g, n, d));
    case IntegerWidth::bits32: return require(primitive<uint32_t>(g, n, d));
    case IntegerWidth::bits64: return require(primitive<uint64_t>(g, n, d));
    }
    return 0;
}

class SchemaProbe : public Decoder {
public:
    SchemaProbe(const JSONSchemaGenerator& g, std::shared_ptr<SchemaNode> node, int64_t depth, Retry* retry)
        : g(g), node(std::move(node)), depth(depth), retry(retry) {}
    const CodingPath& codingPath() const override { return emptyPath(); }
    const CodingUserInfo& userInfo() const override { return emptyInfo(); }
    std::unique_ptr<KeyedDecodingContainerProtocol> makeKeyedContainer() override;
    std::unique_ptr<UnkeyedDecodingContainerProtocol> makeUnkeyedContainer() override;
    std::unique_ptr<SingleValueDecodingContainerProtocol> makeSingleValueContainer() override;

    const JSONSchemaGenerator& g;
    std::shared_ptr<SchemaNode> node;
    int64_t depth;
    Retry* retry;
};

class KeyedProbe : public KeyedDecodingContainerProtocol {
public:
    KeyedProbe(SchemaProbe& probe, std::shared_ptr<SchemaNode::ObjectShape> shape)
        : g_(probe.g), depth_(probe.depth), retry_(probe.retry), shape_(std::move(shape)) {}
    const CodingPath& codingPath() const override { return emptyPath(); }
    std::vector<CodingKey> allKeys() const override {
        shape_->enumeratesKeys = true;
        return {CodingKey("")};
    }
    bool contains(const CodingKey&) const override { return true; }
    bool decodeNil(const CodingKey&) override { return false; }
    // What an optional read asks first: the field is recorded as optional,
    // and read as absent when probing it cannot give a value.
    bool hasValue(const CodingKey& key) override {
        if (retry_->absentKeys.count(key.stringValue) || depth_ > g_.maxDepth) {
            auto c = std::make_shared<SchemaNode>();
            if (depth_ > g_.maxDepth) c->kind = SchemaNode::Schema{JSON::object()};
            shape_->add(key.stringValue, c, false);
            return false;
        }
        optionalKey_ = key.stringValue;
        return true;
    }
    bool decodeBool(const CodingKey& key) override { return read<bool>(key); }
    std::string decodeString(const CodingKey& key) override { return read<std::string>(key); }
    int64_t decodeSigned(IntegerWidth w, const CodingKey& key) override {
        auto c = field(key);
        return signedSample(g_, *c, depth_, w);
    }
    uint64_t decodeUnsigned(IntegerWidth w, const CodingKey& key) override {
        auto c = field(key);
        return unsignedSample(g_, *c, depth_, w);
    }
    float decodeFloat(const CodingKey& key) override { return read<float>(key); }
    double decodeDouble(const CodingKey& key) override { return read<double>(key); }
    void decodeValue(const CodableType& type, const CodingKey& key, void* out) override {
        bool optional = optionalKey_ == key.stringValue;
        auto c = field(key);
        if (g_.probe(type, *c, depth_, out)) return;
        if (optional) {
            retry_->absentKeys.insert(key.stringValue);
            throw RetryProbe{retry_};
        }
        throw ProbeAbort();
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer(const CodingKey& key) override {
        return SchemaProbe(g_, field(key), depth_ + 1, retry_).makeKeyedContainer();
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer(const CodingKey& key) override {
        return SchemaProbe(g_, field(key), depth_ + 1, retry_).makeUnkeyedContainer();
    }
    std::unique_ptr<Decoder> superDecoder() override {
        return std::make_unique<SchemaProbe>(g_, std::make_shared<SchemaNode>(), depth_ + 1, retry_);
    }
    std::unique_ptr<Decoder> superDecoder(const CodingKey& key) override {
        return std::make_unique<SchemaProbe>(g_, field(key), depth_ + 1, retry_);
    }

private:
    const JSONSchemaGenerator& g_;
    int64_t depth_;
    Retry* retry_;
    std::shared_ptr<SchemaNode::ObjectShape> shape_;
    std::string optionalKey_;

    // A new node under the key: required unless an optional read announced it.
    std::shared_ptr<SchemaNode> field(const CodingKey& key) {
        bool required = optionalKey_ != key.stringValue;
        optionalKey_.clear();
        auto c = std::make_shared<SchemaNode>();
        shape_->add(key.stringValue, c, required);
        return c;
    }
    template <class P>
    P read(const CodingKey& key) {
        auto c = field(key);
        return require(primitive<P>(g_, *c, depth_));
    }
};

class UnkeyedProbe : public UnkeyedDecodingContainerProtocol {
public:
    UnkeyedProbe(SchemaProbe& probe, std::shared_ptr<SchemaNode::ArrayShape> shape)
        : g_(probe.g), depth_(probe.depth), retry_(probe.retry), shape_(std::move(shape)) {}
    const CodingPath& codingPath() const override { return emptyPath(); }
    std::optional<int64_t> count() const override { return std::nullopt; }
    bool isAtEnd() const override {
        shape_->variableLength = true;
        return index_ > 0;
    }
    int64_t currentIndex() const override { return index_; }
    bool decodeNil() override { return false; }
    bool decodeBool() override { return read<bool>(); }
    std::string decodeString() override { return read<std::string>(); }
    int64_t decodeSigned(IntegerWidth w) override {
        auto c = place();
        return signedSample(g_, *c, depth_, w);
    }
    uint64_t decodeUnsigned(IntegerWidth w) override {
        auto c = place();
        return unsignedSample(g_, *c, depth_, w);
    }
    float decodeFloat() override { return read<float>(); }
    double decodeDouble() override { return read<double>(); }
    void decodeValue(const CodableType& type, void* out) override {
        auto c = place();
        if (!g_.probe(type, *c, depth_, out)) throw ProbeAbort();
    }
    std::unique_ptr<KeyedDecodingContainerProtocol> nestedContainer() override {
        return SchemaProbe(g_, place(), depth_ + 1, retry_).makeKeyedContainer();
    }
    std::unique_ptr<UnkeyedDecodingContainerProtocol> nestedUnkeyedContainer() override {
        return SchemaProbe(g_, place(), depth_ + 1, retry_).makeUnkeyedContainer();
    }
    std::unique_ptr<Decoder> superDecoder() override {
        return std::make_unique<SchemaProbe>(g_, std::make_shared<SchemaNode>(), depth_ + 1, retry_);
    }

private:
    const JSONSchemaGenerator& g_;
    int64_t depth_;
    Retry* retry_;
    std::shared_ptr<SchemaNode::ArrayShape> shape_;
    int64_t index_ = 0;

    // Only positions past the recorded items add one; the index always moves.
    std::shared_ptr<SchemaNode> place() {
        auto c = std::make_shared<SchemaNode>();
        if (size_t(index_) >= shape_->items.size()) shape_->items.push_back(c);
        ++index_;
        return c;
    }
    template <class P>
    P read() {
        auto c = place();
        return require(primitive<P>(g_, *c, depth_));
    }
};

class SingleProbe : public SingleValueDecodingContainerProtocol {
public:
    explicit SingleProbe(SchemaProbe& probe) : probe_(probe) {}
    const CodingPath& codingPath() const override { return emptyPath(); }
    bool decodeNil() override { return false; }
    bool decodeBool() override { return read<bool>(); }
    std::string decodeString() override { return read<std::string>(); }
    int64_t decodeSigned(IntegerWidth w) override { return signedSample(probe_.g, *probe_.node, probe_.depth, w); }
    uint64_t decodeUnsigned(IntegerWidth w) override { return unsignedSample(probe_.g, *probe_.node, probe_.depth, w); }
    float decodeFloat() override { return read<float>(); }
    double decodeDouble() override { return read<double>(); }
    void decodeValue(const CodableType& type, void* out) override {
        if (!probe_.g.probe(type, *probe_.node, probe_.depth, out)) throw ProbeAbort();
    }

private:
    SchemaProbe& probe_;
    template <class P>
    P read() {
        return require(primitive<P>(probe_.g, *probe_.node, probe_.depth));
    }
};

std::unique_ptr<KeyedDecodingContainerProtocol> SchemaProbe::makeKeyedContainer() {
    auto* shape = std::get_if<std::shared_ptr<SchemaNode::ObjectShape>>(&node->kind);
    if (!shape) {
        node->kind = std::make_shared<SchemaNode::ObjectShape>();
        shape = std::get_if<std::shared_ptr<SchemaNode::ObjectShape>>(&node->kind);
    }
    return std::make_unique<KeyedProbe>(*this, *shape);
}

std::unique_ptr<UnkeyedDecodingContainerProtocol> SchemaProbe::makeUnkeyedContainer() {
    auto* shape = std::get_if<std::shared_ptr<SchemaNode::ArrayShape>>(&node->kind);
    if (!shape) {
        node->kind = std::make_shared<SchemaNode::ArrayShape>();
        shape = std::get_if<std::shared_ptr<SchemaNode::ArrayShape>>(&node->kind);
    }
    return std::make_unique<UnkeyedProbe>(*this, *shape);
}

std::unique_ptr<SingleValueDecodingContainerProtocol> SchemaProbe::makeSingleValueContainer() {
    return std::make_unique<SingleProbe>(*this);
}

// Runs `type`'s decoding routine over a probe of `node`; any failure is
// dropped and the node keeps what was recorded.
bool runRoutine(const JSONSchemaGenerator& g, const CodableType& type, std::shared_ptr<SchemaNode> node,
                int64_t depth, void* out) {
    if (!type.decode) return false;
    Retry retry;
    for (;;) {
        try {
            SchemaProbe probe(g, node, depth, &retry);
            type.decode(probe, out);
            return true;
        } catch (const RetryProbe& r) {
            if (r.owner != &retry) return false;
        } catch (...) {
            return false;
        }
    }
}

// Aliasing pointer for a node owned by the caller.
std::shared_ptr<SchemaNode> borrowed(SchemaNode& node) { return std::shared_ptr<SchemaNode>(std::shared_ptr<void>(), &node); }

} // namespace

const JSONSchemaGenerator::Override* JSONSchemaGenerator::overrideFor(const CodableType& type) const {
    auto it = overrides_.find(&type);
    return it == overrides_.end() ? nullptr : &it->second;
}

bool JSONSchemaGenerator::probeValue(const CodableType& type, int64_t depth, void* out) const {
    return runRoutine(*this, type, std::make_shared<SchemaNode>(), depth + 1, out);
}

bool JSONSchemaGenerator::probe(const CodableType& type, SchemaNode& node, int64_t depth, void* out) const {
    if (const Override* o = overrideFor(type)) {
        node.kind = SchemaNode::Schema{o->schema};
        if (o->sample) {
            o->assign(o->sample.get(), out);
            return true;
        }
        return probeValue(type, depth, out);
    }
    if (depth > maxDepth) {
        node.kind = SchemaNode::Schema{JSON::object()};
        return false;
    }
    if (&type == &codableType<JSON>()) {
        node.kind = SchemaNode::Schema{JSON::object()};
        static_cast<std::optional<JSON>*>(out)->emplace();
        return true;
    }
    if (auto rule = rules_.find(&type); rule != rules_.end()) return rule->second(*this, node, depth, out);
    return runRoutine(*this, type, borrowed(node), depth + 1, out);
}

} // namespace quarn
