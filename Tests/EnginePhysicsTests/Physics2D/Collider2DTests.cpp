#include "EnginePhysics/Physics2D/Collider2D.h"

#include "EngineScene/JSON/AssetJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace quarn;

namespace collider2dTests {

// Collider2D components as scenes and prefab nodes held them while every
// case but box and polygon was kept as its JSON object.
constexpr const char* sceneComponent = R"({
 "shape": {"circle": {"radius": 0.75}},
 "offset": [0.5, 0],
 "isTrigger": false,
 "layer": 2
})";
constexpr const char* prefabNode = R"({
 "shape": {"chain": {"points": [[0, 0], [4, 0], [4, 2]], "isLoop": false}},
 "friction": 0.4
})";


TEST(Collider2D, ShapesWrittenAsObjectsReadAsTypedShapesAndWriteBackTheSameKeys) {
    struct Case {
        const char* text;
        ColliderShape2D shape;
    } cases[] = {
        {sceneComponent, ColliderShape2D::circle(0.75f)},
        {prefabNode, ColliderShape2D::chain({{0, 0}, {4, 0}, {4, 2}}, false)},
    };
    for (const Case& c : cases) {
        Collider2D collider = AssetJSON::decodeFile<Collider2D>(c.text);
        ASSERT_EQ(collider.shape(), c.shape) << c.text;
        Collider2D rewritten = collider;
        rewritten.setShape(*collider.shape());
        EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(rewritten)), AssetJSON::canonical(JSONValue::parse(c.text)));
    }

    Collider2D plain(JSONObject({{"layer", 1}}));
    EXPECT_EQ(plain.shape(), std::nullopt);
    plain.setShape(ColliderShape2D::box({1, 2}));
    EXPECT_EQ(plain.shape(), ColliderShape2D::box({1, 2}));
    ASSERT_TRUE(plain.fields.find("layer"));
    EXPECT_EQ(*plain.fields.find("layer"), JSONValue(1));

    Collider2D broken(JSONObject({{"shape", JSONObject({{"circle", JSONObject()}})}}));
    EXPECT_THROW((void)broken.shape(), DecodingError);
}

} // namespace collider2dTests
