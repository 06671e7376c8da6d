// Readers that take values from a parsed tree refuse what the coding layer
// would not write back, at the limit and not one level before.
#include "EngineScene/JSON/JSONCodedLevels.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

using namespace quarn;

namespace codedLevelsTests {

/// `levels` levels: arrays around one number, or objects around an empty one.
JSONValue nestedValue(std::size_t levels, bool objects) {
    JSONValue value = objects ? JSONValue(JSONObject{}) : JSONValue(1);
    for (std::size_t i = 1; i < levels; ++i) {
        if (objects) {
            JSONObject wrapper;
            wrapper.insert("k", std::move(value));
            value = JSONValue(std::move(wrapper));
        } else {
            JSONArray wrapper;
            wrapper.push_back(std::move(value));
            value = JSONValue(std::move(wrapper));
        }
    }
    return value;
}

} // namespace codedLevelsTests

TEST(JSONCodedLevels, CountsLevelsAsTheCoderWritesThem) {
    using codedLevelsTests::nestedValue;
    EXPECT_EQ(codedLevels(JSONValue(1)), 1u);
    EXPECT_EQ(codedLevels(JSONValue(JSONArray{})), 1u);
    EXPECT_EQ(codedLevels(JSONValue(JSONArray{1, JSONArray{}})), 2u);
    // Wrapped by hand: a braced list of one array copies it on some compilers.
    JSONArray holdsEmpty;
    holdsEmpty.push_back(JSONValue(JSONArray{}));
    EXPECT_EQ(codedLevels(JSONValue(JSONArray{1, JSONValue(std::move(holdsEmpty))})), 3u);
    EXPECT_EQ(codedLevels(nestedValue(40, false)), 40u);
    EXPECT_EQ(codedLevels(nestedValue(40, true)), 40u);
    // Far deeper than the call stack goes.
    EXPECT_EQ(codedLevels(nestedValue(100000, false)), 100000u);

    JSONObject entity;
    entity.insert("$entity", JSONValue("a"));
    EXPECT_TRUE(codedShape(JSONValue(JSONArray{JSONValue(entity)})).loneEntityObject);
    entity.insert("other", JSONValue(1));
    EXPECT_FALSE(codedShape(JSONValue(JSONArray{JSONValue(entity)})).loneEntityObject);
}

TEST(JSONCodedLevels, RefusesOneLevelPastTheLimitAtTheValuesPath) {
    using codedLevelsTests::nestedValue;
    struct Case {
        std::size_t levels;
        std::size_t limit;
        bool refused;
    };
    const Case cases[] = {
        {maxCodedNesting, maxCodedNesting, false},
        {maxCodedNesting + 1, maxCodedNesting, true},
        {maxCodedNesting + 1, maxCodedNesting + 1, false},
        {maxCodedNesting + 2, maxCodedNesting + 1, true},
        {3, 2, true},
    };
    for (bool objects : {false, true})
        for (const Case& c : cases) {
            const JSONValue value = nestedValue(c.levels, objects);
            const std::string label = std::to_string(c.levels) + " levels, limit " + std::to_string(c.limit);
            EXPECT_EQ(writesBack(value, c.limit), !c.refused) << label;
            if (!c.refused) {
                EXPECT_NO_THROW(requireWritesBack(value, {}, {"values"}, c.limit)) << label;
                continue;
            }
            try {
                requireWritesBack(value, {CodingKey("layout")}, {"values", "deep"}, c.limit);
                ADD_FAILURE() << label << " was let through";
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted) << label;
                EXPECT_EQ(std::string(error.what()), "nesting deeper than 512 levels at 'layout.values.deep'") << label;
            }
        }
    // The coding layer's own limit unless told otherwise.
    EXPECT_TRUE(writesBack(nestedValue(maxCodedNesting, false)));
    EXPECT_FALSE(writesBack(nestedValue(maxCodedNesting + 1, false)));
}
