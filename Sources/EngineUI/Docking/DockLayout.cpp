/*
 * Converts a dock arrangement to JSON text and back. Writing builds an in-memory JSON tree through
 * the encode methods and then turns it into text; reading parses text into such a tree, from which
 * the decode methods rebuild the value. Nodes nest, so both directions recurse through the
 * children of each split. A node carries no type tag: a "split" key that is present and not null
 * makes it a split, and otherwise it is read as a tab group.
 */
#include "EngineUI/Docking/DockLayout.h"

#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <cmath>

namespace quarn {

namespace {

// Appends the key to the container's own path, so that an error points at the field itself, such
// as "frame", and not only at the object around it.
CodingPath dockLayoutPathAt(const KeyedDecodingContainer& c, std::string_view key) {
    CodingPath path = c.codingPath();
    path.emplace_back(key);
    return path;
}

// The reader would take the strings "inf" and "nan" for numbers; a layout
// holding one could never be written again.
std::vector<float> dockLayoutFiniteNumbers(KeyedDecodingContainer& c, std::string_view key) {
    std::vector<float> values = c.decode<std::vector<float>>(key);
    for (float v : values)
        if (!std::isfinite(v))
            throw DecodingError::dataCorrupted(dockLayoutPathAt(c, key), "a number that is not finite");
    return values;
}

// Docked groups and floats share this, which keeps their keys the same. An unset active tab leaves
// the key out, and both decoders accept that through decodeIfPresent.
void dockLayoutEncodeTabs(KeyedEncodingContainer& c, const std::vector<std::string>& panels,
                          const std::optional<std::string>& active) {
    c.encode(panels, "tabs");
    if (active) c.encode(*active, "active");
}

} // namespace

void DockLayout::Node::encode(Encoder& encoder) const {
    auto c = encoder.container();
    if (const Split* s = std::get_if<Split>(&value)) {
        c.encode(s->axis == Axis::horizontal ? "horizontal" : "vertical", "split");
        c.encode(s->fractions, "fractions");
        c.encode(s->children, "children");
    } else {
        const Tabs& t = std::get<Tabs>(value);
        dockLayoutEncodeTabs(c, t.panels, t.active);
    }
}

DockLayout::Node DockLayout::Node::decode(Decoder& decoder) {
    auto c = decoder.container();
    // A null "split" counts as absent, so such an object is read as tabs.
    if (c.contains("split") && !c.decodeNil("split")) {
        const std::string axis = c.decode<std::string>("split");
        Split s;
        if (axis == "horizontal") s.axis = Axis::horizontal;
        else if (axis == "vertical") s.axis = Axis::vertical;
        else throw DecodingError::dataCorrupted(dockLayoutPathAt(c, "split"), "split must be horizontal or vertical");
        // Fractions are optional: a missing or null key leaves the list empty. The children on the
        // next line are asked for unconditionally.
        if (c.contains("fractions") && !c.decodeNil("fractions")) s.fractions = dockLayoutFiniteNumbers(c, "fractions");
        s.children = c.decode<std::vector<Node>>("children");
        return Node{std::move(s)};
    }
    Tabs t;
    t.panels = c.decode<std::vector<std::string>>("tabs");
    t.active = c.decodeIfPresent<std::string>("active");
    return Node{std::move(t)};
}

void DockLayout::Floating::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(std::vector<float>{frame.x, frame.y, frame.width, frame.height}, "frame");
    dockLayoutEncodeTabs(c, panels, active);
}

DockLayout::Floating DockLayout::Floating::decode(Decoder& decoder) {
    auto c = decoder.container();
    Floating f;
    const std::vector<float> frame = dockLayoutFiniteNumbers(c, "frame");
    // The size has to be checked before the four indexed reads below. Their order is the one
    // Floating::encode writes.
    if (frame.size() != 4)
        throw DecodingError::dataCorrupted(dockLayoutPathAt(c, "frame"), "frame needs [x, y, width, height]");
    f.frame = {frame[0], frame[1], frame[2], frame[3]};
    f.panels = c.decode<std::vector<std::string>>("tabs");
    f.active = c.decodeIfPresent<std::string>("active");
    return f;
}

void DockLayout::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(version, "version");
    // An empty dock has no "root" key at all, whereas "floating" is written even when the list is
    // empty.
    if (root) c.encode(*root, "root");
    c.encode(floating, "floating");
}

DockLayout DockLayout::decode(Decoder& decoder) {
    auto c = decoder.container();
    DockLayout layout;
    // Without a version the default, currentVersion, stays in place; a version that is found is
    // kept as read.
    if (std::optional<int64_t> v = c.decodeIfPresent<int64_t>("version")) layout.version = *v;
    layout.root = c.decodeIfPresent<Node>("root");
    if (auto f = c.decodeIfPresent<std::vector<Floating>>("floating")) layout.floating = std::move(*f);
    return layout;
}

namespace {
// Goes depth first through the children in order and keeps duplicates: a split of [A, B] and [C]
// appends A, B, C.
void dockLayoutCollectIDs(const DockLayout::Node& node, std::vector<std::string>& out) {
    if (const auto* s = std::get_if<DockLayout::Split>(&node.value)) {
        for (const DockLayout::Node& child : s->children) dockLayoutCollectIDs(child, out);
    } else {
        const auto& t = std::get<DockLayout::Tabs>(node.value);
        out.insert(out.end(), t.panels.begin(), t.panels.end());
    }
}
} // namespace

std::vector<std::string> DockLayout::panelIDs() const {
    std::vector<std::string> out;
    if (root) dockLayoutCollectIDs(*root, out);
    for (const Floating& f : floating) out.insert(out.end(), f.panels.begin(), f.panels.end());
    return out;
}

std::string DockLayout::jsonData() const {
    JSONValue tree;
    // Failure can come from either stage, the encoder by exception or the writer by an empty
    // result. Both end as DockLayoutError, so a caller has one error type to catch.
    try {
        tree = JSONValueEncoder().encode(*this);
    } catch (const EncodingError&) {
        throw DockLayoutError();
    }
    // With nonFiniteAsStrings off, infinity or NaN is not written as a string, which the reading
    // side would not accept as a number either.
    std::optional<std::string> text = JSONWriter::write(tree, {.pretty = true, .nonFiniteAsStrings = false});
    if (!text) throw DockLayoutError();
    return std::move(*text);
}

DockLayout DockLayout::decode(std::string_view json) {
    // No deeper than the typed decoder walks, and numbers only as numbers.
    const JSONValueParser::Options options{
             .entityReferences = false, .maxDepth = maxCodedNesting - 1, .nonFiniteStrings = false};
    return JSONValueDecoder().decode<DockLayout>(JSONValueParser::parse(json, options));
}

} // namespace quarn
