/*
 * Builds the prefab nodes for scattered props, one group per rule whose prop resolves. Each rule
 * goes through the same steps: resolve the prop, place it, cut the placements to what is left of
 * two budgets shared by all rules, resolve the optional groom, then fill in the nodes. Rule order
 * matters, because earlier rules use up the budgets first.
 */
#include "EngineMeshBuild/Characters/CharacterImporter.h"
#include "EngineMeshBuild/Import/TerrainImporter.h"

#include <algorithm>

namespace quarn {

std::optional<PrefabNode> TerrainImporter::scatterNode(const Terrain& terrain, ImportContext& context) {
    int64_t budget = scatterBudget, nodeBudget = scatterNodeBudget;
    std::vector<PrefabNode> groups;
    for (const TerrainScatter& rule : terrain.scatter) {
        const std::optional<std::vector<PropPart>> parts = prop(rule, context);
        if (!parts) continue;
        const std::string owner = "scatter '" + rule.name + "'";
        // An unknown layer name only warns; the rule still goes on to place its props.
        if (!rule.layer.empty() && !terrain.layerIndex(rule.layer))
            context.warn(owner + ": no layer named '" + rule.layer + "'");

        std::vector<TerrainInstance> placements = terrain.instances(rule);
        // The budget is what earlier rules left over, while the warning names the full total.
        // After a rule with 15000 placements, one with 8000 is cut to 5000.
        if (int64_t(placements.size()) > budget) {
            context.warn(owner + ": more than " + std::to_string(scatterBudget) +
                         " props in total; the rest are dropped");
            placements.resize(std::size_t(budget));
        }
        // A lone part with no transform of its own can sit on the placement node itself. Any other
        // prop needs children, because the placement and the part each have a transform.
        const bool single = parts->size() == 1 && (*parts)[0].transform == Transform();
        // Every placement is one node, and a multi-part prop adds one per part.
        const int64_t perPlacement = single ? 1 : 1 + int64_t(parts->size());
        // Dividing rounds down, so a prop is never placed with some of its parts missing. With 15
        // parts a placement costs 16 nodes, and a full budget of 200000 allows 12500.
        if (int64_t(placements.size()) > nodeBudget / perPlacement) {
            context.warn(owner + ": more than " + std::to_string(scatterNodeBudget) +
                         " prop nodes in total; the rest are dropped");
            placements.resize(std::size_t(nodeBudget / perPlacement));
        }
        // Charged after both cuts, so dropped placements cost later rules nothing.
        budget -= int64_t(placements.size());
        nodeBudget -= int64_t(placements.size()) * perPlacement;

        std::optional<CharacterImporter::Groom> groom;
        if (!rule.groom.empty()) groom = CharacterImporter::groom(rule.groom, owner, context);
        // The conditional yields a temporary copy whose lifetime the reference extends, so it is
        // valid with or without a groom.
        const std::vector<std::string>& masked = groom ? groom->build.mask.parts : std::vector<std::string>();
        if (groom && !masked.empty() &&
            std::none_of(parts->begin(), parts->end(), [&](const PropPart& part) {
                return std::find(masked.begin(), masked.end(), part.name) != masked.end();
            }))
            context.warn(owner + ": the groom's mask.parts names none of the prop's parts: the mask covers nothing");
        // Parallel to the parts and worked out once, then copied to each placement. An empty mask
        // list means the groom covers every part.
        std::vector<std::optional<GroomRenderer>> grooms(parts->size());
        for (std::size_t p = 0; p < parts->size(); ++p)
            if (groom && (masked.empty() || std::find(masked.begin(), masked.end(), (*parts)[p].name) != masked.end()))
                grooms[p] = GroomRenderer(groom->material, vec3(1), true, true);

        PrefabNode group;
        group.name = rule.name;
        // Made in place: a node is over a kilobyte of optional fields, and a
        // temporary moved in costs as much again to move and destroy.
        group.children.resize(placements.size());
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const TerrainInstance& at = placements[k];
            PrefabNode& instance = group.children[k];
            instance.name = rule.name + " " + std::to_string(k);
            instance.transform = Transform(at.position, at.rotation, vec3(at.scale));
            if (single) {
                instance.mesh = (*parts)[0].mesh;
                instance.material = (*parts)[0].material;
                instance.groom = grooms[0];
            } else {
                instance.children.resize(parts->size());
                for (std::size_t p = 0; p < parts->size(); ++p) {
                    PrefabNode& child = instance.children[p];
                    child.name = (*parts)[p].name;
                    child.transform = (*parts)[p].transform;
                    child.mesh = (*parts)[p].mesh;
                    child.material = (*parts)[p].material;
                    child.groom = grooms[p];
                }
            }
        }
        // Added even when the budgets left no placements, so a rule with a prop still shows up as
        // an empty group.
        groups.push_back(std::move(group));
    }
    if (groups.empty()) return std::nullopt;
    PrefabNode scatter;
    scatter.name = "Scatter";
    scatter.children = std::move(groups);
    return scatter;
}

} // namespace quarn
