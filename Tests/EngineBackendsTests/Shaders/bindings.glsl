#include "../../../Sources/EngineBackends/Shaders/bindings.glsl"
