#pragma once
#include "EngineAssets/Animation/AnimationClip.h"
#include "EngineAssets/Animation/AnimationClipHandle.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarn {

class AssetDatabase;

/// The shared store that turns clip handles into clips: clips registered
/// under keys by code, and clips of imported assets loaded on demand from
/// the asset database and loaded again when the asset's revision changes.
///
/// No locking: `registerClip`, `resolveAssetClips` and setting `assets`
/// change it and must not run while another thread reads it; the readers
/// (`clip`, `keys`, `generation`) may run on many threads at once while
/// nothing changes it.
class AnimationLibrary {
public:
    AnimationLibrary() = default;
    AnimationLibrary(const AnimationLibrary&) = delete;
    AnimationLibrary& operator=(const AnimationLibrary&) = delete;

    /// Where asset-backed clips come from; held weakly, so a dropped
    /// database stops asset resolution without touching stored clips.
    std::weak_ptr<AssetDatabase> assets;

    /// Stores the clip under the key, replacing any clip there, raises
    /// `generation` and answers the key's handle. (`register` is a keyword.)
    AnimationClipHandle registerClip(AnimationClip clip, std::string key);
    /// The clip stored under the handle's key, or null; never loads. The
    /// pointer stays valid until the key is next stored or resolved.
    const AnimationClip* clip(const AnimationClipHandle& handle) const;
    const AnimationClip* operator[](const AnimationClipHandle& handle) const { return clip(handle); }
    /// Every stored key, ascending by bytes.
    std::vector<std::string> keys() const;
    /// Starts at 0 and rises by one on every change of the store: each
    /// registration and each asset load, including one that found no clip.
    /// Holders of looked-up clips compare it to know when to look again.
    int64_t generation() const { return generation_; }

    /// Makes sure the asset-backed handles ("asset:" keys) are loaded and
    /// current, and answers, in the order met and once per occurrence, the
    /// keys it cannot resolve: references that do not parse, and assets
    /// without such a clip. A key is loaded again only when the database's
    /// revision of its asset differs from the one it was loaded at (a
    /// revision of 0 never counts as current). Other keys are skipped. With
    /// the database gone, nothing is reported. Main thread, like the database.
    std::vector<std::string> resolveAssetClips(std::span<const AnimationClipHandle> handles);

    /// Marks the library as read by several threads for the scope's life:
    /// meanwhile `registerClip` and `resolveAssetClips` stop the program
    /// rather than change clips under the readers.
    class ParallelReads {
    public:
        explicit ParallelReads(const AnimationLibrary& library) : library_(library) { ++library_.parallelReaders_; }
        ~ParallelReads() { --library_.parallelReaders_; }
        ParallelReads(const ParallelReads&) = delete;
        ParallelReads& operator=(const ParallelReads&) = delete;

    private:
        const AnimationLibrary& library_;
    };
    bool isReadInParallel() const { return parallelReaders_.load() > 0; }

private:
    void checkWritable(const char* what) const;
    mutable std::atomic<int64_t> parallelReaders_{0};
    std::map<std::string, std::shared_ptr<const AnimationClip>, std::less<>> clips_;
    int64_t generation_ = 0;
    std::unordered_map<std::string, int64_t> assetRevisions_;
};

} // namespace quarn
