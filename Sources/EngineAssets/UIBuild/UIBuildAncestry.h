#pragma once
#include <cstddef>
#include <vector>

namespace quarn {

/// The walk up a layout's parent links, answered without walking: every
/// widget position names one parent position (or `none`), so the links form
/// chains that end at a top-level widget or run into a cycle. One pass finds
/// the cycles and numbers the chains below them, after which each question
/// takes constant time, however deep or looped the layout.
class UIBuildAncestry {
public:
    static constexpr std::size_t none = std::size_t(-1);

    /// `parentAt[i]` is the position the walk from `i` steps to.
    explicit UIBuildAncestry(std::vector<std::size_t> parentAt);

    std::size_t parent(std::size_t i) const { return parent_[i]; }
    /// Whether the walk up from `from` (itself included) ever meets `to`.
    bool reaches(std::size_t from, std::size_t to) const;
    /// Whether the walk up from `i` comes back to it.
    bool onCycle(std::size_t i) const { return onCycle_[i]; }

private:
    std::vector<std::size_t> parent_;
    std::vector<bool> onCycle_;
    /// The cycle each walk ends in, or `none` for a walk that ends.
    std::vector<std::size_t> cycle_;
    /// Entry and exit numbers of a depth-first walk over the chains off the
    /// cycles: an ancestor's range holds its descendants'.
    std::vector<std::size_t> enter_;
    std::vector<std::size_t> leave_;
};

} // namespace quarn
