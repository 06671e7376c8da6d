#include "EngineScene/JSON/JSONValueCoder.h"
#include "EngineScene/Reflection/Replicated.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(Replicated, JSONFormDefaultsAndErrors) {
    Replicated r({"Transform", "Health"}, 2.5f, NetTransformEncoding::exact);
    JSONValue json = JSONValue::encoding(r);
    EXPECT_EQ(json, JSONValue::parse(R"({"components":["Transform","Health"],"priority":2.5,"transform":"exact"})"));
    EXPECT_EQ(json.decode<Replicated>(), r);
    // Defaults are written too.
    EXPECT_EQ(JSONValue::encoding(Replicated()),
              JSONValue::parse(R"({"components":[],"priority":1,"transform":"quantized"})"));

    Replicated sparse = JSONValue::parse(R"({"components":["Name"]})").decode<Replicated>();
    EXPECT_EQ(sparse, Replicated({"Name"}, 1, NetTransformEncoding::quantized));

    for (const char* bad : {R"({"components":["Name"],"transform":"Exact"})", R"({"priority":1})",
                            R"({"components":["Name"],"transform":"fast"})"})
        EXPECT_THROW(JSONValue::parse(bad).decode<Replicated>(), DecodingError) << bad;

    EXPECT_EQ(netTransformEncodingFromRawValue("exact"), NetTransformEncoding::exact);
    EXPECT_EQ(netTransformEncodingFromRawValue("QUANTIZED"), std::nullopt);
    EXPECT_EQ(rawValue(NetTransformEncoding::quantized), "quantized");
    EXPECT_EQ(ComponentRegistry::type("Replicated"), &componentType<Replicated>());
}

} // namespace
} // namespace quarn
