#pragma once
#include "EngineAssets/Animator/Animator.h"
#include "EngineScene/Jobs/JobSystem.h"
#include "EngineScene/World/World.h"

#include <functional>
#include <memory>
#include <string>

namespace quarn {

class AnimationLibrary;

/// Receives each clip event an animator fired, with the animator's entity.
using AnimationEventCallback = std::function<void(Entity, const FiredAnimationEvent&)>;

/// Adds the engine's general animation system to `stage` under `name`
/// (which must be free). Each run advances every `Animator` on a copy,
/// eight per batch of the job loop "animators" on `jobs`, with clips from
/// `library` (which loads nothing meanwhile and must not change); then, on
/// the main thread in store order, runs each animator's IK, warns once per
/// system about every clip key the library lacked, writes the animated
/// local transforms into its targets' `Transform`s (skipping targets
/// without one), and stores the advanced animator back. IK memory is kept
/// only for this run's IK entities. Finally `onEvent`, when given, receives
/// every fired event: animators in store order, each in firing order.
/// `jobs` (the process's shared pool unless given) must outlive the system.
void addAnimationSystem(World& world, std::shared_ptr<const AnimationLibrary> library, std::string name,
                        SystemStage stage, JobSystem& jobs = JobSystem::shared(), AnimationEventCallback onEvent = {});

} // namespace quarn
