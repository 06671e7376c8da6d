#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace duskmere {

/// A list of choices the overlay drives: a title, rows and the highlighted
/// row, which is not kept in range (the overlay checks it before use). A
/// plain value.
struct Menu {
    struct Item {
        std::string label;
        /// A disabled row is greyed, skipped by moves, not chosen or clicked.
        bool enabled = true;
        std::function<void()> action;
    };

    std::string title;
    std::vector<Item> items;
    int64_t selected = 0;
    /// None: the back action is ignored.
    std::function<void()> onBack;

    /// Steps by +1 (down) or -1 (up), wrapping, to the next enabled row; back
    /// where it started when no other row is enabled.
    void move(int64_t step);
};

} // namespace duskmere
