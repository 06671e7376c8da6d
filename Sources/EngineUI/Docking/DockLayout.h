#pragma once
#include "EngineCore/Coding.h"
#include "EngineCore/Error.h"
#include "EngineUI/LayoutValues.h"
#include "EngineUI/UIValues.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

/// `jsonData` met a number it cannot write.
class DockLayoutError : public Error {
public:
    DockLayoutError() : Error("a dock layout holds a number that is not finite") {}
};

/// A dock space's arrangement as a plain value, saved as JSON. Panels are
/// named by their identifiers only.
struct DockLayout {
    static constexpr int64_t currentVersion = 1;

    struct Node;
    struct Split {
        Axis axis = Axis::horizontal;
        std::vector<float> fractions;
        std::vector<Node> children;
        bool operator==(const Split&) const;
    };
    struct Tabs {
        std::vector<std::string> panels;
        std::optional<std::string> active;
        bool operator==(const Tabs&) const = default;
    };
    struct Node {
        std::variant<Split, Tabs> value;
        bool operator==(const Node&) const = default;
        void encode(Encoder& encoder) const;
        static Node decode(Decoder& decoder);
    };
    struct Floating {
        UIRect frame;
        std::vector<std::string> panels;
        std::optional<std::string> active;
        bool operator==(const Floating&) const = default;
        void encode(Encoder& encoder) const;
        static Floating decode(Decoder& decoder);
    };

    int64_t version = currentVersion;
    std::optional<Node> root;
    std::vector<Floating> floating;

    DockLayout() = default;
    DockLayout(std::optional<Node> root, std::vector<Floating> floating)
        : root(std::move(root)), floating(std::move(floating)) {}
    bool operator==(const DockLayout&) const = default;

    /// Every id named: the root's depth first, then the floats' in order.
    std::vector<std::string> panelIDs() const;

    /// Sorted keys; throws `DockLayoutError` for a number that is not finite.
    std::string jsonData() const;
    /// Throws the parser's and the decoder's errors.
    static DockLayout decode(std::string_view json);

    void encode(Encoder& encoder) const;
    static DockLayout decode(Decoder& decoder);
};

inline bool DockLayout::Split::operator==(const Split& o) const {
    return axis == o.axis && fractions == o.fractions && children == o.children;
}

} // namespace quarn
