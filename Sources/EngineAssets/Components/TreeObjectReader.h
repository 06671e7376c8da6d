#pragma once
// Reads the keys of one object for hand-written decoders. Over a parsed tree,
// values of the expected JSON type are taken from it directly, which keeps
// reading a large document near the cost of its parse; everything else
// (wrong types, "inf" texts, other decoders) goes through the decoder, which
// gives its own errors and conversions. Missing and null keys keep the
// field's default.
#include "EngineAssets/Components/ComponentCoding.h"
#include "EngineScene/JSON/JSONPlainValue.h"
#include "EngineScene/JSON/JSONValueCoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

class TreeObjectReader {
public:
    explicit TreeObjectReader(Decoder& decoder) : decoder_(decoder) {
        tree_ = dynamic_cast<JSONTreeDecoder*>(&decoder);
        if (tree_) object_ = tree_->value().asObject();
        // Anything but an object fails here, with the decoder's error.
        if (!object_) container_.emplace(decoder.container());
    }

    /// Over a tree: the member when present and not null, else null.
    const JSONValue* member(const char* key) const {
        const JSONValue* value = object_ ? object_->find(key) : nullptr;
        return value && !value->isNull() ? value : nullptr;
    }

    bool overTree() const { return object_ != nullptr; }

    /// Present and not null.
    bool has(const char* key) {
        if (object_) return member(key) != nullptr;
        return container().protocol().hasValue(key);
    }

    /// `take(value, field)` answers whether it took the tree's value; when it
    /// did not, the decoder reads the key.
    template <class T, class Take>
    void read(const char* key, T& field, Take&& take) {
        if (object_) {
            const JSONValue* value = member(key);
            if (!value) return;
            if (take(*value, field)) return;
        }
        componentCoding::readDefaulted(container(), key, field);
    }

    template <class T>
    void read(const char* key, T& field) {
        read(key, field, [](const JSONValue& value, T& out) { return takePlain(value, out); });
    }

    template <class T>
    void read(const char* key, std::optional<T>& field) {
        if (object_) {
            const JSONValue* value = member(key);
            if (!value) return;
            T taken{};
            if (takePlain(*value, taken)) {
                field = std::move(taken);
                return;
            }
        }
        field = container().decodeIfPresent<T>(key);
    }

    /// Each element read straight into its place: the generic list coding
    /// moves every record several times.
    template <class T>
    void readList(const char* key, std::vector<T>& field) {
        if (object_) {
            const JSONValue* value = member(key);
            if (!value) return;
            if (const JSONArray* array = value->asArray()) {
                // Each element gets a decoder on the stack, whose path is only
                // built when an error names it.
                const CodingKey listKey(key);
                const JSONReadLink list{tree_->link(), nullptr, &listKey, -1};
                field.reserve(array->size());
                for (std::size_t i = 0; i < array->size(); ++i) {
                    JSONTreeDecoder element(JSONTreeDecoder::Below{}, (*array)[i],
                                            JSONReadLink{&list, nullptr, nullptr, int64_t(i)}, decoder_.userInfo(),
                                            nullptr);
                    field.push_back(T::decode(element));
                }
                return;
            }
        }
        if (!has(key)) return;
        auto list = container().nestedUnkeyedContainer(key);
        if (auto count = list.count()) field.reserve(std::size_t(*count));
        while (!list.isAtEnd()) {
            auto element = list.superDecoder();
            field.push_back(T::decode(*element));
        }
    }

    KeyedDecodingContainer& container() {
        if (!container_) container_.emplace(decoder_.container());
        return *container_;
    }

    /// Plain values and enumeration names of the expected JSON type.
    template <class T>
    static bool takePlain(const JSONValue& value, T& field) {
        if constexpr (plainJSON::Takes<T>) {
            return plainJSON::take(value, field);
        } else if constexpr (TextEnum<T>) {
            const std::string* text = value.asString();
            std::optional<T> named = text ? EnumText<T>::fromName(*text) : std::nullopt;
            if (named) field = *named;
            return named.has_value();
        } else {
            return false;
        }
    }

private:
    Decoder& decoder_;
    JSONTreeDecoder* tree_ = nullptr;
    const JSONObject* object_ = nullptr;
    std::optional<KeyedDecodingContainer> container_;
};

} // namespace quarn
