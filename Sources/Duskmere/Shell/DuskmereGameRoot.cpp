/*
 * Supplies the scene root's field tips and its keyed reading and writing; encode and decode are
 * mirror images, so a value written by one comes back through the other.
 */
#include "Duskmere/Shell/DuskmereGameRoot.h"

namespace duskmere {

quarn::FieldHintTable DuskmereGameRoot::fieldHints() {
    return {
        {"map", quarn::tipHints("The map this scene holds (its gridmap is baked from Data/levels/<map>.txt)")},
        {"skipTitle", quarn::tipHints("Start a new game at once instead of showing the title screen (testing)")},
        {"startMap", quarn::tipHints("With skipTitle: the map to start in (hub, zone1, zone2, zone3, boss), or \"ending\" for the ending on the save found")},
    };
}

void DuskmereGameRoot::encode(quarn::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(map, "map");
    c.encode(skipTitle, "skipTitle");
    c.encode(startMap, "startMap");
}

// A new or renamed member needs the same key here and in encode. Each value replaces the member's
// default, so the defaults matter just for roots made in code.
DuskmereGameRoot DuskmereGameRoot::decode(quarn::Decoder& decoder) {
    auto c = decoder.container();
    DuskmereGameRoot root;
    root.map = c.decode<std::string>("map");
    root.skipTitle = c.decode<bool>("skipTitle");
    root.startMap = c.decode<std::string>("startMap");
    return root;
}

} // namespace duskmere
