#pragma once
#include "EngineCore/SmallVector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace quarn {

/// The flat, hash-consed operation list a material graph compiles to; the
/// emitters print it and the SPIR-V splicer encodes it.
struct MaterialIR {
    /// What an operation computes; the payload fields that a case does not
    /// use stay empty. Constants compare as floats, so -0 equals 0.
    /// Short lists of numbers, lanes and operands, kept inline.
    using Numbers = SmallVector<float, 4>;
    using Components = SmallVector<int, 4>;
    using Args = SmallVector<int, 4>;

    struct Kind {
        enum class Case : uint8_t {
            constant, uniform, input, texture, function, swizzle,
            add, subtract, multiply, divide, negate, dot, length, construct
        };
        Case kase = Case::constant;
        /// constant: one number per component.
        Numbers numbers;
        /// uniform: the slot; texture: the texture slot.
        int64_t index = 0;
        /// input: the variable; function: the function.
        std::string name;
        /// swizzle: the components read.
        Components components;

        static Kind constant(Numbers numbers) { return {Case::constant, std::move(numbers), 0, {}, {}}; }
        static Kind uniform(int64_t slot) { return {Case::uniform, {}, slot, {}, {}}; }
        static Kind input(std::string variable) { return {Case::input, {}, 0, std::move(variable), {}}; }
        static Kind texture(int64_t slot) { return {Case::texture, {}, slot, {}, {}}; }
        static Kind function(std::string name) { return {Case::function, {}, 0, std::move(name), {}}; }
        static Kind swizzle(Components components) { return {Case::swizzle, {}, 0, {}, std::move(components)}; }
        static Kind plain(Case kase) { return {kase, {}, 0, {}, {}}; }

        bool operator==(const Kind&) const = default;
    };

    struct Op {
        Kind kind;
        /// Components of the result, 1...4.
        int size = 1;
        /// Indices of the operations read, each made earlier.
        Args args;
        bool operator==(const Op&) const = default;
    };

    struct OpHash {
        std::size_t operator()(const Op& op) const noexcept;
    };

    /// Appended to by `add` only, which indexes them.
    std::vector<Op> ops;
    /// The uniform slots, read from "graphValues" at run time.
    std::vector<std::array<float, 4>> values;

    /// The index of an equal operation, appending it when there is none.
    int add(Kind kind, int size, Args args);
    /// A new slot of the first four numbers (missing lanes and non-finite
    /// numbers 0); slots are never shared.
    int addUniform(const std::vector<float>& numbers);
    /// Room for `count` operations before the list or its index grows.
    void reserve(std::size_t count);
    /// A hash of `ops` in order, from the hashes `add` keeps: equal lists of
    /// operations hash alike.
    std::size_t codeHash() const;

private:
    // Open addressing over `ops`: each slot holds an index plus one, or 0
    // when empty; the hash of each op is kept beside it.
    std::vector<uint32_t> slots_;
    std::vector<std::size_t> hashes_;
    // The empty slot the last failed `find` ended on.
    std::size_t free_ = 0;

    void rehash(std::size_t count);
    int find(const Kind& kind, int size, std::span<const int> args, std::size_t hash);
};

} // namespace quarn
