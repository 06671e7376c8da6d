/*
 * Looks up a component's compact encode and decode functions by scanning a constant table for its
 * name; the one entry adapts the prediction code's character controller functions to
 * `AnyComponent`.
 */
#include "EngineNet/State/NetCustomEncoding.h"

#include "EngineNet/Prediction/NetPrediction.h"

namespace quarn {

namespace {

std::vector<uint8_t> encodeCharacterControllerEntry(const AnyComponent& component) {
    // The result of `as` is dereferenced unchecked, so `component` must hold a
    // CharacterController, as it does when the entry was found by its name.
    return netEncodedCharacterController(*component.as<CharacterController>());
}

AnyComponent decodeCharacterControllerEntry(std::span<const uint8_t> bytes) {
    return AnyComponent(netDecodedCharacterController(bytes));
}

constexpr NetCustomEncoding customEncodingTable[] = {
    {CharacterController::componentName, encodeCharacterControllerEntry, decodeCharacterControllerEntry},
};

} // namespace

std::span<const NetCustomEncoding> NetCustomEncoding::all() { return customEncodingTable; }

const NetCustomEncoding* NetCustomEncoding::find(std::string_view componentName) {
    for (const NetCustomEncoding& entry : all())
        if (entry.componentName == componentName) return &entry;
    return nullptr;
}

} // namespace quarn
