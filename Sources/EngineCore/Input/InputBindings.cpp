/*
 * Hashes bindings and whole input maps by folding each part into a running value, in an order that
 * matters: mix(mix(0, 1), 2) is 1000001, but with 1 and 2 swapped it is 2000007.
 */
#include "EngineCore/Input/InputBindings.h"

namespace {
std::size_t mix(std::size_t h, std::size_t v) { return h * 1000003u ^ v; }
template <class List> std::size_t hashList(std::size_t h, const List& list) {
    for (const auto& item : list) h = mix(h, std::hash<std::decay_t<decltype(item)>>()(item));
    // Adding the length marks where one list ends and the next begins.
    return mix(h, list.size());
}
} // namespace

std::size_t std::hash<quarn::AxisBinding>::operator()(const quarn::AxisBinding& b) const noexcept {
    std::hash<quarn::InputSource> h;
    // The seeds 1 and 2 keep the two variant cases apart.
    if (auto s = b.asSource()) return mix(1, h(s->input));
    auto c = b.asComposite();
    return mix(mix(2, h(c->negative)), h(c->positive));
}

std::size_t std::hash<quarn::VectorBinding>::operator()(const quarn::VectorBinding& b) const noexcept {
    std::hash<quarn::InputSource> h;
    if (auto s = b.asStick()) return mix(1, std::size_t(s->stick));
    auto c = b.asComposite();
    return mix(mix(mix(mix(2, h(c->up)), h(c->down)), h(c->left)), h(c->right));
}

std::size_t std::hash<quarn::InputBindings>::operator()(const quarn::InputBindings& m) const noexcept {
    return hashList(hashList(hashList(0, m.buttons), m.axes), m.vectors);
}
