#pragma once
// The common shape of a library's action nodes: no settings, fixed pins, and
// a body that always continues along "next".
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

inline VisualScriptDefinitionRef visualScriptAction(VisualScriptNodeDefinition::Texts texts,
                                                    std::vector<VisualScriptPin> inputs,
                                                    std::vector<VisualScriptPin> outputs,
                                                    std::function<void(VisualScriptNodeContext&)> run) {
    return std::make_shared<VisualScriptNodeDefinition>(
        std::move(texts), VisualScriptNodeKind::action, std::vector<VisualScriptConfigKey>{}, std::nullopt,
        std::move(inputs), std::move(outputs), [run = std::move(run)](VisualScriptNodeContext& context) {
            run(context);
            return VisualScriptFlow::next();
        });
}

} // namespace quarn
