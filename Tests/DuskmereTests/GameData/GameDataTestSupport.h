#pragma once
// The fixture data set and scratch copies of it for the game data tests.
#include "Duskmere/GameData/GameData.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/JSON/JSONValue.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace duskmere::test {

namespace fs = std::filesystem;

/// The checked-in data set: five 10 by 8 maps with consistent levels,
/// palette, dialogue and tuning.
inline fs::path fixtureData() { return fs::path(QUARN_FIXTURES_DIR) / "Duskmere" / "Data"; }

inline std::string fixtureText(const std::string& name) { return quarn::test::readText(fixtureData() / name); }

inline quarn::JSONValue fixtureJSON(const std::string& name) { return quarn::JSONValue::parse(fixtureText(name)); }

/// A copy of the fixture data in a scratch folder that `DUSKMERE_DATA_DIR`
/// names while it lives.
class DataCopy {
public:
    DataCopy() : environment_("DUSKMERE_DATA_DIR", folder().string()) {
        fs::copy(fixtureData(), folder(), fs::copy_options::recursive);
    }
    fs::path folder() const { return scratch_.path() / "Data"; }
    fs::path file(const std::string& name) const { return folder() / name; }
    void write(const std::string& name, const std::string& text) const { quarn::test::writeText(file(name), text); }
    /// Rewrites one JSON file after `edit` changed its tree.
    void edit(const std::string& name, const std::function<void(quarn::JSONValue&)>& edit) const {
        quarn::JSONValue tree = quarn::JSONValue::parse(quarn::test::readText(file(name)));
        edit(tree);
        write(name, quarn::AssetJSON::text(tree));
    }

private:
    quarn::test::TemporaryFolder scratch_;
    quarn::test::ScopedEnvironment environment_;
};

/// The message of what `body` throws, or "(nothing thrown)".
template <class Body>
std::string thrownMessage(Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

/// The member at a path of object keys; fails the test when it is missing.
inline quarn::JSONValue& memberAt(quarn::JSONValue& tree, const std::vector<std::string_view>& keys) {
    quarn::JSONValue* value = &tree;
    for (std::string_view key : keys) {
        quarn::JSONObject* object = value->asObject();
        value = object ? object->find(key) : nullptr;
        if (!value) throw std::runtime_error("no member " + std::string(key));
    }
    return *value;
}

/// Removes the last key of the path from the object the rest leads to.
inline void eraseAt(quarn::JSONValue& tree, const std::vector<std::string_view>& keys) {
    std::vector<std::string_view> path(keys);
    std::string_view last = path.back();
    path.pop_back();
    quarn::JSONValue* value = &tree;
    for (std::string_view key : path) value = value->asObject()->find(key);
    if (!value->asObject()->erase(last)) throw std::runtime_error("no member " + std::string(last));
}

} // namespace duskmere::test
