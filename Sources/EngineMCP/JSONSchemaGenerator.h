#pragma once
#include "EngineCore/Coding.h"
#include "EngineMCP/JSON.h"
#include "EngineMCP/JSONCoding.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

/// One position of a schema being recorded; its kind is replaced in place as
/// the probe learns more.
class SchemaNode {
public:
    struct ObjectShape;
    struct ArrayShape;
    struct Schema {
        JSON value;
    };
    struct Dictionary {
        std::shared_ptr<SchemaNode> values;
    };
    struct Unknown {};
    std::variant<Schema, std::shared_ptr<ObjectShape>, std::shared_ptr<ArrayShape>, Dictionary, Unknown> kind{
        Unknown{}};

    /// The node written out as a JSON Schema.
    JSON json() const;
};

struct SchemaNode::ObjectShape {
    struct Property {
        std::string key;
        std::shared_ptr<SchemaNode> node;
        bool required;
    };
    std::vector<Property> properties;
    /// The routine asked for the keys present: a map with string keys, whose
    /// values were read under the one key the probe offers, "".
    bool enumeratesKeys = false;
    /// Keeps the first node of a key; a key is required when any reading was.
    void add(const std::string& key, std::shared_ptr<SchemaNode> node, bool required);
};

struct SchemaNode::ArrayShape {
    std::vector<std::shared_ptr<SchemaNode>> items;
    bool variableLength = false;
};

/// Raised by a probing container when a value it was asked for has no sample.
class ProbeAbort : public std::exception {
public:
    const char* what() const noexcept override { return "the schema probe has no value here"; }
};

/// A type that gives its own schema: `static JSON jsonSchema()` and, when it
/// can, `static std::optional<T> jsonSchemaSample()`.
template <class T>
concept JSONSchemaProviding = requires {
    { T::jsonSchema() } -> std::convertible_to<JSON>;
};
// Named rather than written in place: clang 16 checks a requires-expression
// inside a generic lambda of a template too early.
template <class T>
concept JSONSchemaSampling = requires {
    { T::jsonSchemaSample() } -> std::same_as<std::optional<T>>;
};

/// An enumeration written as text whose `EnumText` lists every case in
/// order as `static constexpr std::array<E, N> allCases` (or any range).
template <class E>
concept SchemaEnumerable = TextEnum<E> && requires { EnumText<E>::allCases; };

/// The JSON Schema of any decodable type, found by running the type's own
/// decoding routine against a probing decoder that hands every read a
/// harmless sample and records what was asked for: fields and whether they
/// are optional, their types, sequences and string-keyed maps. It never
/// fails: what cannot be explored yields what was recorded before the
/// failure, and a part nothing describes is `{}`.
///
/// The coding layer is type-erased, so the probe recognises a nested type
/// only by how its routine reads. Types with a schema of their own or with a
/// case list are recognised where `describe<T>()` (or `override<T>`) named
/// them; `schema<T>()` describes its top type by itself. A string-keyed map is
/// recognised by its asking for its keys; it then receives one sample entry
/// under the key "".
class JSONSchemaGenerator {
public:
    /// Deepest probe that still explores a value; deeper values become `{}`.
    int64_t maxDepth = 24;

    /// Uses `schema` for every value of type T at any depth; the routine then
    /// receives `sample`, or without one whatever T reads from a throwaway probe.
    template <class T>
    void override(JSON schema, std::optional<T> sample = std::nullopt);

    /// Lets the probe recognise T inside other types: a JSONSchemaProviding
    /// type gives its own schema, an enumerable one its list of cases.
    template <class T>
    void describe();

    /// The schema of T.
    template <Decodable T>
    JSON schema() const;

    // Used by the probing containers.
    struct Override {
        JSON schema;
        std::shared_ptr<const void> sample; // a T, or null
        void (*assign)(const void* sample, void* out) = nullptr; // into std::optional<T>
    };
    using Rule = std::function<bool(const JSONSchemaGenerator&, SchemaNode&, int64_t depth, void* out)>;
    /// Probes one value of `type` into `node` at `depth`; fills `out` (an
    /// empty std::optional of the type) and answers true when a value came.
    bool probe(const CodableType& type, SchemaNode& node, int64_t depth, void* out) const;
    /// Runs the type's routine on a probe over a node attached nowhere.
    bool probeValue(const CodableType& type, int64_t depth, void* out) const;
    const Override* overrideFor(const CodableType& type) const;

private:
    std::map<const CodableType*, Override> overrides_;
    std::map<const CodableType*, Rule> rules_;
};

// ---- Templates ----

template <class T>
void JSONSchemaGenerator::override(JSON schema, std::optional<T> sample) {
    Override o;
    o.schema = std::move(schema);
    if (sample) o.sample = std::make_shared<T>(std::move(*sample));
    o.assign = [](const void* s, void* out) { static_cast<std::optional<T>*>(out)->emplace(*static_cast<const T*>(s)); };
    overrides_.insert_or_assign(&codableType<T>(), std::move(o));
}

template <class T>
void JSONSchemaGenerator::describe() {
    if constexpr (JSONSchemaProviding<T>) {
        rules_.insert_or_assign(&codableType<T>(), [](const JSONSchemaGenerator& g, SchemaNode& node, int64_t depth,
                                                      void* out) {
            node.kind = SchemaNode::Schema{T::jsonSchema()};
            if constexpr (JSONSchemaSampling<T>) {
                if (std::optional<T> sample = T::jsonSchemaSample()) {
                    static_cast<std::optional<T>*>(out)->emplace(std::move(*sample));
                    return true;
                }
            }
            return g.probeValue(codableType<T>(), depth, out);
        });
    } else if constexpr (SchemaEnumerable<T> && Encodable<T>) {
        JSON::Array values;
        bool allConverted = true;
        std::optional<T> first;
        for (const T& value : EnumText<T>::allCases) {
            if (!first) first = value;
            try {
                values.push_back(jsonEncoding(value));
            } catch (const std::exception&) {
                allConverted = false;
            }
        }
        if (values.empty() || !allConverted) return; // read through its routine instead
        bool strings = true, integers = true;
        for (const auto& v : values) {
            strings = strings && v.isString();
            integers = integers && v.kind() == JSON::Kind::integer;
        }
        JSON schema = strings    ? JSON::object({{"type", "string"}, {"enum", JSON(values)}})
                      : integers ? JSON::object({{"type", "integer"}, {"enum", JSON(values)}})
                                 : JSON::object({{"enum", JSON(values)}});
        rules_.insert_or_assign(&codableType<T>(), [schema, first](const JSONSchemaGenerator&, SchemaNode& node,
                                                                   int64_t, void* out) {
            node.kind = SchemaNode::Schema{schema};
            static_cast<std::optional<T>*>(out)->emplace(*first);
            return true;
        });
    }
}

template <Decodable T>
JSON JSONSchemaGenerator::schema() const {
    JSONSchemaGenerator g = *this;
    g.describe<T>();
    SchemaNode node;
    if constexpr (detail::Primitive<T>) {
        // A primitive on its own: probe it as the only value of a wrapper.
        struct Wrapper {
            static Wrapper decode(Decoder& d) {
                d.singleValueContainer().decode<T>();
                return {};
            }
        };
        std::optional<Wrapper> out;
        g.probe(codableType<Wrapper>(), node, -1, &out);
    } else {
        std::optional<T> out;
        g.probe(codableType<T>(), node, 0, &out);
    }
    return node.json();
}

} // namespace quarn
