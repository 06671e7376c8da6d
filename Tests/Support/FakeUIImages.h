#pragma once
// An image provider for a game UI layer that hands fake textures for chosen
// names, so overlay drawing can be checked without a device.
#include "Engine/GameUI/GameUILayer.h"
#include "Support/FakeTexture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn::test {

/// Textures by path ("UI/ui_heart_full.png"), with every path asked for.
class FakeUIImages {
public:
    /// A fake texture for each name, served as "UI/<name>.png".
    explicit FakeUIImages(const std::vector<std::string>& names) {
        for (const std::string& name : names) textures["UI/" + name + ".png"] = std::make_shared<FakeTexture>();
    }

    /// The provider to put in `GameUILayer::images`; it holds this object by
    /// a shared state, so it may outlive the object.
    GameUILayer::Images provider() const {
        return [state = state_, textures = textures](const std::string& path) -> std::shared_ptr<GPUTexture> {
            state->asked.push_back(path);
            auto found = textures.find(path);
            return found == textures.end() ? nullptr : found->second;
        };
    }
    const std::vector<std::string>& asked() const { return state_->asked; }

    std::map<std::string, std::shared_ptr<GPUTexture>> textures;

private:
    struct State {
        std::vector<std::string> asked;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace quarn::test
