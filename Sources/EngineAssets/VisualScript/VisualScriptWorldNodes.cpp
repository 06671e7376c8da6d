/*
 * Supplies the shared entity input pin and joins the four node families into one list, keeping the
 * order within each family.
 */
#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"

namespace quarn {

const VisualScriptPin& VisualScriptWorldNodes::entity() {
    // Built on the first call; later calls return a reference to the same pin.
    static const VisualScriptPin pin{
        .name = "entity", .type = VisualScriptType::entity, .doc = std::string("Unconnected: this entity")};
    return pin;
}

std::vector<VisualScriptDefinitionRef> VisualScriptWorldNodes::all() {
    std::vector<VisualScriptDefinitionRef> list = world();
    for (auto family : {transforms, components, engine}) {
        std::vector<VisualScriptDefinitionRef> more = family();
        list.insert(list.end(), more.begin(), more.end());
    }
    return list;
}

} // namespace quarn
