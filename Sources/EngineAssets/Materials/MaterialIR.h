#pragma once
#include "EngineCore/SmallVector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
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

    /// An operation read in place, so that finding an equal one builds nothing.
    struct Parts {
        Kind::Case kase = Kind::Case::constant;
        int size = 1;
        std::span<const int> args;
        std::span<const float> numbers;
        int64_t index = 0;
        std::string_view name;
        std::span<const int> components;
    };

    /// The index of an equal operation, appending it when there is none.
    int add(Kind kind, int size, Args args);
    /// The same, from the operation's parts; they are copied only when new.
    int add(const Parts& parts);
    /// A new slot of the first four numbers (missing lanes and non-finite
    /// numbers 0); slots are never shared.
    int addUniform(std::span<const float> numbers);
    int addUniform(const std::vector<float>& numbers) { return addUniform(std::span<const float>(numbers)); }
    /// Room for `count` operations before the list or its index grows.
    void reserve(std::size_t count);
    /// Empty again, keeping the room of a small list and index for reuse.
    void clear();

    /// Records the result of every `add` in `trace`, for a later `follow`.
    bool recordsTrace = false;
    std::vector<int> trace;

    /// Checks the coming `add`s against an earlier IR (its operations and
    /// trace, which must outlive the following) instead of hashing them:
    /// while each equals what the trace says it returned (new operations bit
    /// for bit), nothing is stored. The first difference stores what was
    /// followed and goes on as usual, so the result is always the same.
    void follow(const std::vector<Op>& followedOps, const std::vector<int>& followedTrace);
    /// Still following, with every followed operation made: the IR equals
    /// the followed one, though `ops` stays empty.
    bool followedAll() const;
    /// Stores what was followed so far and goes on as usual.
    void stopFollowing();
    /// A hash of `ops` in order, from the hashes `add` keeps: equal lists of
    /// operations hash alike.
    std::size_t codeHash() const;

private:
    // Open addressing over `ops`: each slot holds an index plus one in its
    // low half (0 when empty) and the low half of the op's hash in its high
    // half, so most probes never read an op; the hash of each op is kept
    // beside it.
    std::vector<uint64_t> slots_;
    std::vector<std::size_t> hashes_;
    // log2 of the slot count; whether any slot is taken.
    int slotBits_ = 0;
    bool tableUsed_ = false;
    // The empty slot the last failed `find` ended on.
    std::size_t free_ = 0;

    // Following: the operations and trace followed, the `add`s checked and
    // the operations made so far.
    const std::vector<Op>* followedOps_ = nullptr;
    const std::vector<int>* followedTrace_ = nullptr;
    std::size_t calls_ = 0;
    std::size_t made_ = 0;

    void rehash(std::size_t count);
    int find(const Parts& parts, std::size_t hash);
    int followed(const Parts& parts);
};

} // namespace quarn
