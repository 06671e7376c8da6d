// Any bytes as a package description, a compile database, a command line and
// Ninja's dependency listing: each answers a value or throws the JSON
// reader's, the decoder's or the build's error, and never crashes.
#include "Engine/GameModule/GameModuleBuildPlan.h"
#include "Engine/GameModule/GameModuleBuilder.h"
#include "Engine/GameModule/GameModuleError.h"
#include "Engine/GameModule/GamePackageTargets.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        quarn::GamePackageTargets targets = quarn::GamePackageTargets::from(bytes, "Game", "/p", {"Engine"});
        // The game target is listed last among the folders' owners, never as a library.
        for (const std::string& name : targets.libraryTargets)
            if (name == "Game" || name == "Engine" || !targets.folders.contains(name)) std::abort();
    } catch (const quarn::Error&) {
    }
    if (auto plan = quarn::GameModuleBuildPlan::capture(bytes, "Game"))
        if (plan->sources.empty() || plan->arguments.empty()) std::abort();
    quarn::GameModuleBuildPlan::shellWords(bytes);
    for (const quarn::detail::RecordedDependencies& record : quarn::detail::recordedDependencies(bytes))
        if (record.output.empty()) std::abort();
    return 0;
}
