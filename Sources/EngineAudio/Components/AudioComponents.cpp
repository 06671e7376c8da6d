/*
 * Hands AudioListener and AudioEmitter, in that order, to the component registry in one call.
 */
#include "EngineAudio/Components/AudioComponents.h"

#include "EngineAudio/Components/AudioEmitter.h"
#include "EngineAudio/Components/AudioListener.h"
#include "EngineScene/World/ComponentRegistry.h"

namespace quarn {

void registerAudioComponents() { ComponentRegistry::registerTypes<AudioListener, AudioEmitter>(); }

} // namespace quarn
