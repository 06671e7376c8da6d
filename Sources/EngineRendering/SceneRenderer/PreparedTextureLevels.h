#pragma once
#include "EngineAssets/Materials/TextureAsset.h"
#include "EngineGraphics/TextureFormat.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

class JobHandle;
class JobSystem;

/// The mip chain of one database texture, made by a background job so the
/// main thread only uploads finished levels. Shared by the renderer and the
/// job; the job writes `levels` once, under the lock.
class PreparedTextureLevels : public std::enable_shared_from_this<PreparedTextureLevels> {
public:
    /// Schedules the "texture levels" job at once, on a copy of the pixels.
    static std::shared_ptr<PreparedTextureLevels> make(const TextureAsset& texture, int64_t revision, JobSystem& jobs);
    /// 8-bit pixels that make mipmaps, or float pixels, of a positive size
    /// whose pixel array holds exactly width x height x 4 elements.
    static bool isWorthPreparing(const TextureAsset& texture);

    int64_t revision() const { return revision_; }
    TextureFormat format() const { return format_; }
    JobSystem& jobs() const { return *jobs_; }
    const std::shared_ptr<JobHandle>& job() const { return job_; }
    /// The finished chain, or none while the job runs.
    std::optional<std::vector<TextureMipLevel>> levels() const;

    PreparedTextureLevels(int64_t revision, TextureFormat format, JobSystem& jobs)
        : revision_(revision), format_(format), jobs_(&jobs) {}

private:
    int64_t revision_;
    TextureFormat format_;
    JobSystem* jobs_;
    mutable std::mutex lock_;
    std::optional<std::vector<TextureMipLevel>> levels_;
    std::shared_ptr<JobHandle> job_;
};

} // namespace quarn
