/*
 * Turns input_map.json into a record: the outer read takes the "deadzones" object, the nested one
 * its three numbers, unchecked for range.
 */
#include "Duskmere/GameData/InputMapFile.h"

namespace duskmere {

InputMapFile::Deadzones InputMapFile::Deadzones::read(const data::Fields& f) {
    return {
        .leftStick = f.required<float>("leftStick"),
        .rightStick = f.required<float>("rightStick"),
        .triggers = f.required<float>("triggers"),
    };
}

InputMapFile InputMapFile::read(const data::Fields& f) { return {.deadzones = f.required<Deadzones>("deadzones")}; }

} // namespace duskmere
