// Every node name Duskmere's code finds in its models, by model: the content
// check asks a project for each, and the committed-models test finds each in
// the committed files.
#pragma once

#include "Duskmere/World/Visual.h"

#include <string>
#include <vector>

namespace duskmere {

struct ModelNodes {
    Model model;
    std::vector<std::string> nodes;
};

// Nodes each model's code finds by name (KnightModel, Player+Tools, Level+Props,
// Enemies+Model, Boss); a missing one falls back to the root, so nothing moves.
inline const std::vector<ModelNodes> modelNodes = {
    {Model::knight,
     {"body", "pelvis", "torso", "head", "shoulderR", "elbowR", "shoulderL", "elbowL", "hipL", "kneeL", "hipR",
      "kneeR", "sword", "shield", "shieldEmblem", "vineCharm"}},
    {Model::thrownShield, {"spin"}},
    {Model::lumen, {"flame"}},
    {Model::mossSlime, {"body"}},
    {Model::ruinWisp, {"body", "core", "wings", "wing0", "wing1", "wing2", "wing3"}},
    {Model::thornArcher, {"body", "stalk", "head", "glow"}},
    {Model::stoneSentinel, {"body", "hips", "torso", "armL", "armR", "rune", "eyeL", "eyeR"}},
    {Model::checkpointShrine, {"bowl"}},
    {Model::grappleRing, {"ring"}},
    {Model::crystalSwitch, {"crystal"}},
    {Model::pressurePlate, {"top", "rune"}},
    {Model::doorPortcullis, {"grille", "countdown"}},
    {Model::arenaGate, {"vines"}},
    {Model::bossDoor, {"doorL", "doorR", "socket0", "socket1", "socket2"}},
    {Model::wyrmHead, {"jaw", "eyeL", "eyeR", "Horn Left", "Horn Right", "throat"}},
    {Model::wyrmSegment, {"Spine"}},
    {Model::wyrmCrystal, {"crystal", "Collar"}},
};

} // namespace duskmere
