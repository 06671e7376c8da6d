#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

/// WebGPU's sample types: "float", "unfilterable-float", "depth", "sint", "uint".
enum class WGSLTextureSampleType : uint8_t { float_, unfilterableFloat, depth, sint, uint };
std::string_view name(WGSLTextureSampleType type);

/// One resource binding of a WGSL shader.
struct WGSLBinding {
    struct Kind {
        enum class Case : uint8_t { storageBuffer, sampler, texture, storageTexture, uniformBuffer };
        Case kind = Case::uniformBuffer;
        /// `storageBuffer`: read-only; `sampler`: comparison sampler.
        bool flag = false;
        /// `texture`.
        WGSLTextureSampleType sampleType = WGSLTextureSampleType::float_;
        /// `storageTexture`: the texel format as written, and "read-only",
        /// "read-write" or "write-only".
        std::string format;
        std::string access;

        static Kind storageBuffer(bool readOnly) { return {Case::storageBuffer, readOnly, {}, {}, {}}; }
        static Kind sampler(bool comparison) { return {Case::sampler, comparison, {}, {}, {}}; }
        static Kind texture(WGSLTextureSampleType type) { return {Case::texture, false, type, {}, {}}; }
        static Kind storageTexture(std::string format, std::string access) {
            return {Case::storageTexture, false, {}, std::move(format), std::move(access)};
        }
        static Kind uniformBuffer() { return {}; }

        /// Same case and payload.
        bool operator==(const Kind& o) const;
    };

    int64_t group = 0;
    int64_t binding = 0;
    Kind kind;
    bool operator==(const WGSLBinding&) const = default;
};

/// A light scanner (not a parser) for the engine's own WGSL conventions:
/// each resource declared as "@group(G) @binding(B) var...;", fragment entry
/// points marked "@fragment".
namespace WGSLReflection {

/// Every used resource binding, sorted by group and then binding (stable).
/// Declarations it does not recognise, and names used nowhere else, are
/// left out; a group or binding attribute without a number ends the scan.
std::vector<WGSLBinding> bindings(std::string_view source);

/// The colour locations the first fragment entry point returns, ascending;
/// empty when none are found.
std::vector<int64_t> fragmentOutputs(std::string_view source);

} // namespace WGSLReflection

} // namespace quarn

template <>
struct std::hash<quarn::WGSLBinding> {
    size_t operator()(const quarn::WGSLBinding& b) const noexcept {
        size_t h = std::hash<int64_t>()(b.group) * 31 + std::hash<int64_t>()(b.binding);
        h = h * 31 + size_t(b.kind.kind);
        h = h * 31 + size_t(b.kind.flag) + size_t(b.kind.sampleType) * 2;
        return h ^ std::hash<std::string>()(b.kind.format) ^ (std::hash<std::string>()(b.kind.access) << 1);
    }
};
