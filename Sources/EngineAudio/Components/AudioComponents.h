#pragma once

namespace quarn {

/// Registers AudioListener and then AudioEmitter with the component
/// registry, so scene files can name them. Calling it again changes nothing.
void registerAudioComponents();

} // namespace quarn
