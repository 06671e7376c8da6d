#pragma once
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/JSON/JSONValue.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quarn {

/// The cells of one row: one flat array of (column name, value) kept sorted
/// by name with every name once, so a row is a single allocation, lookups
/// are binary searches and the file's member order comes for free. Reads
/// like the map it replaced (`find`, `at`, `operator[]`, `erase`); names
/// must not be changed through its iterators, values may.
class DataTableCells {
public:
    using value_type = std::pair<std::string, JSONValue>;
    using Storage = std::vector<value_type>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;
    using size_type = std::size_t;

    DataTableCells() = default;
    /// Later duplicates of a name are dropped: the first one wins.
    DataTableCells(std::initializer_list<value_type> cells) {
        for (const value_type& cell : cells) emplace(cell.first, cell.second);
    }
    DataTableCells(const std::map<std::string, JSONValue>& cells) : cells_(cells.begin(), cells.end()) {
        for (const value_type& cell : cells_) nonASCII_ += !utf8::isASCII(cell.first);
    }

    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    void reserve(std::size_t count) { cells_.reserve(count); }
    void clear() {
        cells_.clear();
        nonASCII_ = 0;
    }
    /// Whether some name is not plain ASCII: only such a name can be
    /// canonically equal to a different one.
    bool hasNonASCIINames() const { return nonASCII_ != 0; }

    value_type& back() { return cells_.back(); }
    const value_type& back() const { return cells_.back(); }
    iterator begin() { return cells_.begin(); }
    iterator end() { return cells_.end(); }
    const_iterator begin() const { return cells_.begin(); }
    const_iterator end() const { return cells_.end(); }

    iterator find(std::string_view name) {
        auto it = lowerBound(name);
        return it != cells_.end() && it->first == name ? it : cells_.end();
    }
    const_iterator find(std::string_view name) const { return const_cast<DataTableCells&>(*this).find(name); }
    /// `find`, trying first the position `hint`, where the name stood in a
    /// row alike; the hint becomes where it was found.
    const_iterator find(std::string_view name, std::size_t& hint) const {
        if (hint < cells_.size() && cells_[hint].first == name) return cells_.begin() + std::ptrdiff_t(hint);
        const_iterator it = find(name);
        if (it != cells_.end()) hint = std::size_t(it - cells_.begin());
        return it;
    }
    std::size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
    bool contains(std::string_view name) const { return find(name) != end(); }

    JSONValue& at(std::string_view name) {
        auto it = find(name);
        if (it == cells_.end()) throw std::out_of_range("no cell named " + std::string(name));
        return it->second;
    }
    const JSONValue& at(std::string_view name) const { return const_cast<DataTableCells&>(*this).at(name); }

    /// The cell, added empty (null) when missing.
    JSONValue& operator[](std::string_view name) { return emplace(name, JSONValue()).first->second; }

    /// Adds the cell when the name is absent; answers where it is and
    /// whether it was added.
    template <class Value>
    std::pair<iterator, bool> emplace(std::string_view name, Value&& value) {
        auto it = lowerBound(name);
        if (it != cells_.end() && it->first == name) return {it, false};
        nonASCII_ += !utf8::isASCII(name);
        return {cells_.emplace(it, std::string(name), JSONValue(std::forward<Value>(value))), true};
    }
    /// `emplace`, appending without a search when the name sorts after every
    /// other (a file's cells arrive in that order).
    template <class Value>
    iterator emplace_hint(const_iterator hint, std::string_view name, Value&& value) {
        if (hint == cells_.end() && (cells_.empty() || std::string_view(cells_.back().first) < name)) {
            nonASCII_ += !utf8::isASCII(name);
            cells_.emplace_back(std::string(name), JSONValue(std::forward<Value>(value)));
            return cells_.end() - 1;
        }
        return emplace(name, std::forward<Value>(value)).first;
    }
    /// The same, taking the name's own string (a parsed file's key) when it
    /// is appended.
    template <class Name, class Value>
        requires std::same_as<Name, std::string>
    iterator emplace_hint(const_iterator hint, Name&& name, Value&& value) {
        if (hint == cells_.end() && (cells_.empty() || std::string_view(cells_.back().first) < name)) {
            nonASCII_ += !utf8::isASCII(name);
            cells_.emplace_back(std::move(name), JSONValue(std::forward<Value>(value)));
            return cells_.end() - 1;
        }
        return emplace(std::string_view(name), std::forward<Value>(value)).first;
    }
    /// Appends a cell without a search: the caller knows the name sorts
    /// after every other, and whether it is plain ASCII.
    template <class Value>
    void appendSorted(std::string_view name, bool ascii, Value&& value) {
        nonASCII_ += !ascii;
        cells_.emplace_back(std::string(name), JSONValue(std::forward<Value>(value)));
    }
    /// The same, taking the name's own string and building the cell in
    /// place (a parsed object's members are already sorted, each name once).
    template <class Name, class Value>
        requires std::same_as<Name, std::string>
    void appendSorted(Name&& name, Value&& value) {
        nonASCII_ += !utf8::isASCII(name);
        cells_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                            std::forward_as_tuple(std::forward<Value>(value)));
    }
    template <class Value>
    void insert_or_assign(std::string_view name, Value&& value) {
        (*this)[name] = JSONValue(std::forward<Value>(value));
    }

    iterator erase(const_iterator at) {
        nonASCII_ -= !utf8::isASCII(at->first);
        return cells_.erase(at);
    }
    std::size_t erase(std::string_view name) {
        auto it = find(name);
        if (it == cells_.end()) return 0;
        erase(it);
        return 1;
    }
    template <class Predicate>
    friend std::size_t erase_if(DataTableCells& cells, Predicate predicate) {
        std::size_t erased = std::erase_if(cells.cells_, predicate);
        cells.nonASCII_ = 0;
        for (const value_type& cell : cells.cells_) cells.nonASCII_ += !utf8::isASCII(cell.first);
        return erased;
    }

    bool operator==(const DataTableCells& other) const { return cells_ == other.cells_; }
    friend bool operator==(const DataTableCells& cells, const std::map<std::string, JSONValue>& map) {
        return std::equal(cells.begin(), cells.end(), map.begin(), map.end(),
                          [](const value_type& a, const auto& b) { return a.first == b.first && a.second == b.second; });
    }

private:
    Storage cells_;
    std::size_t nonASCII_ = 0;

    iterator lowerBound(std::string_view name) {
        return std::lower_bound(cells_.begin(), cells_.end(), name,
                                [](const value_type& cell, std::string_view key) { return std::string_view(cell.first) < key; });
    }
};

} // namespace quarn
