#include "EngineScene/Reflection/FieldDescriptor.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(FieldKind, TextForms) {
    using C = FieldKind::Case;
    EXPECT_EQ(FieldKind::enumeration({}).description(), "one of ");
    EXPECT_EQ(FieldKind::enumeration({"a", "b"}).description(), "one of a, b");
    EXPECT_EQ(FieldKind::structure("").description(), "");
    EXPECT_EQ(FieldKind::structure("Light").description(), "Light");
    const std::pair<C, const char*> simple[] = {{C::bool_, "bool"},   {C::int_, "int"},   {C::float_, "float"},
                                                 {C::string, "string"}, {C::vec2, "vec2"},  {C::vec3, "vec3"},
                                                 {C::vec4, "vec4"},     {C::quat, "quat"},  {C::entity, "entity"},
                                                 {C::array, "array"},   {C::unknown, "unknown"}};
    for (auto [c, text] : simple) EXPECT_EQ(FieldKind::simple(c).description(), text);
    EXPECT_NE(FieldKind::enumeration({"a", "b"}), FieldKind::enumeration({"b", "a"}));
    EXPECT_NE(FieldKind::structure("A"), FieldKind::structure("B"));
}

TEST(FieldValue, EqualityByCaseAndNumericPayload) {
    double nan = std::nan("");
    EXPECT_NE(FieldValue(nan), FieldValue(nan));
    EXPECT_EQ(FieldValue(vec2(0.0f, 1)), FieldValue(vec2(-0.0f, 1)));
    EXPECT_NE(FieldValue(int64_t(1)), FieldValue(1.0));
    EXPECT_NE(FieldValue("a"), FieldValue::enumCase("a"));
    EXPECT_EQ(FieldValue(Entity(1, 2)), FieldValue(Entity(1, 2)));
    EXPECT_NE(FieldValue(Entity(1, 2)), FieldValue(Entity(1, 3)));
    EXPECT_EQ(FieldValue::null(), FieldValue());
    EXPECT_EQ(FieldValue(Quat::identity).kind(), FieldValue::Case::quat);
}

TEST(FieldDescriptor, DefaultHintsMeanNoHintsAndEqualityIsDeep) {
    FieldDescriptor leaf{.name = "x", .path = "p.x", .kind = FieldKind::simple(FieldKind::Case::float_),
                         .value = FieldValue(1.0)};
    EXPECT_EQ(leaf.hints, FieldHints{});
    FieldDescriptor parent{.name = "p", .path = "p", .kind = FieldKind::structure("P"), .children = {leaf}};
    FieldDescriptor other = parent;
    EXPECT_EQ(parent, other);
    other.children[0].hints.tooltip = "changed";
    EXPECT_NE(parent, other);
}

} // namespace
} // namespace quarn
