/*
 * Keeps dependency records in a path-keyed map under one mutex, and hands them out as a copied
 * list.
 */
#include "EngineAssets/ImportContext.h"

namespace quarn {

void DependencyLog::record(LibraryIndex::Dependency dependency) {
    std::lock_guard lock(mutex_);
    // Copied, because the key and the record moved in beside it both hold the path.
    std::string path = dependency.path;
    byPath_.insert_or_assign(std::move(path), std::move(dependency));
}

std::vector<LibraryIndex::Dependency> DependencyLog::all() const {
    std::lock_guard lock(mutex_);
    std::vector<LibraryIndex::Dependency> list;
    list.reserve(byPath_.size());
    for (const auto& [path, dependency] : byPath_) list.push_back(dependency);
    return list;
}

} // namespace quarn
