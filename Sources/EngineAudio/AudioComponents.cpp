/*
 * Passes the audio listener and emitter types to the component registry in one call.
 */
#include "EngineAudio/AudioComponents.h"

#include "EngineAudio/AudioEmitter.h"
#include "EngineAudio/AudioListener.h"
#include "EngineScene/World/ComponentRegistry.h"

namespace quarn {

void registerAudioComponents() { ComponentRegistry::registerTypes<AudioListener, AudioEmitter>(); }

} // namespace quarn
