#pragma once
#include "EngineGraphics/Descriptors.h"

#include <functional>
#include <unordered_map>
#include <vector>

namespace quarn {

/// One backend sampler per distinct descriptor, so that equal descriptors
/// give the same sampler object. Main thread only.
template <class Sampler>
class SamplerCache {
public:
    /// Every cached sampler, in no particular order.
    std::vector<Sampler> all() const {
        std::vector<Sampler> out;
        out.reserve(samplers.size());
        for (const auto& [descriptor, sampler] : samplers) out.push_back(sampler);
        return out;
    }

    /// The cached sampler for `descriptor`, or a new one from `make`, which
    /// is stored only when it succeeds; its error propagates.
    Sampler sampler(const SamplerDescriptor& descriptor,
                    const std::function<Sampler(const SamplerDescriptor&)>& make) {
        if (auto found = samplers.find(descriptor); found != samplers.end()) return found->second;
        Sampler made = make(descriptor);
        samplers.emplace(descriptor, made);
        return made;
    }

    /// Forgets every sampler and gives the storage back.
    void removeAll() { std::unordered_map<SamplerDescriptor, Sampler>().swap(samplers); }

private:
    std::unordered_map<SamplerDescriptor, Sampler> samplers;
};

} // namespace quarn
