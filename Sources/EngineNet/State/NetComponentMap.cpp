#include "EngineNet/State/NetComponentMap.h"

namespace quarn {

const NetComponentMap::Entries& NetComponentMap::entries() const {
    static const Entries none;
    return run_ ? *run_ : none;
}

const NetBytes& NetComponentMap::at(std::string_view name) const {
    if (!run_) throw std::out_of_range("NetComponentMap::at");
    return run_->at(name);
}

NetComponentMap::const_iterator NetComponentMap::erase(const_iterator at) {
    const std::ptrdiff_t index = at - begin();
    Entries& entries = own();
    return entries.erase(entries.begin() + index);
}

NetComponentMap::Entries& NetComponentMap::own() {
    // A list another map still holds is never written: this map takes a copy.
    if (!run_) run_ = std::make_shared<Entries>();
    else if (run_.use_count() > 1) run_ = std::make_shared<Entries>(*run_);
    return *run_;
}

} // namespace quarn
