/*
 * Checks how a component that points at another entity keeps its meaning outside the world it was
 * made in. Encoding swaps the local handle for an identity held by the world, and decoding looks
 * that identity up through a NetEntityMapping, which notes in `referenced` what it found or that
 * it found nothing. Later tests decode components by registered name, and capture an entity's
 * components together with its parent link under a reserved key.
 */
#include "EngineNet/State/NetComponentCoder.h"
#include "EngineNet/State/NetEntityMapping.h"
#include "EngineScene/World/ComponentRegistry.h"
#include "EngineScene/World/World.h"
#include "EngineNetTests/NetTestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;
using namespace quarn::test;

namespace {

/// A replicated component that points at another entity.
struct NetFollow {
    static constexpr std::string_view componentName = "NetFollow";
    Entity target = Entity::invalid;
    float distance = 0;

    void encode(Encoder& encoder) const {
        KeyedEncodingContainer c = encoder.container();
        c.encode(target, "target");
        c.encode(distance, "distance");
    }
    // Reads by key, not by position: the wire lists distance before target, the reverse of the
    // order encode names them in. The braces then fill the struct in order of declaration.
    static NetFollow decode(Decoder& decoder) {
        KeyedDecodingContainer c = decoder.container();
        return {c.decode<Entity>("target"), c.decode<float>("distance")};
    }
    bool operator==(const NetFollow&) const = default;
};

} // namespace

TEST(NetEntityMapping, EncodingGivesALiveEntityOneLastingIdentity) {
    auto world = std::make_shared<World>();
    Entity target = world->spawnEntity();
    // A spawned entity starts without an identity, so the one found after encoding must have been
    // assigned by the encoder.
    ASSERT_FALSE(world->id(target));
    NetEntityMapping mapping(world);

    Bytes first = NetComponentCoder::encode(NetFollow{target, 2}, NetTransformEncoding::quantized, &mapping);
    std::optional<EntityID> id = world->id(target);
    ASSERT_TRUE(id);
    // The second encoding must reuse that identity. A fresh one would change the digits, and a
    // receiver could not tell that both messages mean the same entity.
    EXPECT_EQ(NetComponentCoder::encode(NetFollow{target, 2}, NetTransformEncoding::quantized, &mapping), first);
    EXPECT_TRUE(mapping.referenced.empty()); // encoding records nothing

    // On the wire: {"distance": 2.0f, "target": {"$entity": <32 digits>}}.
    NetValue tree = NetBinaryDecoder::readTree(first);
    EXPECT_EQ(*tree.member("target")->member("$entity")->get<std::string>(), id->description());

    NetFollow back = NetComponentCoder::decode<NetFollow>(first, &mapping);
    EXPECT_EQ(back, (NetFollow{target, 2}));
    // Decoding, unlike encoding, notes the identity it met and the entity it resolved to.
    ASSERT_EQ(mapping.referenced.size(), 1u);
    EXPECT_EQ(mapping.referenced.at(*id), target);
}

TEST(NetEntityMapping, UnknownIdentitiesStayUnresolvedOncePerIdentity) {
    auto sender = std::make_shared<World>();
    Entity gone = sender->spawnEntity();
    NetEntityMapping out(sender);
    Bytes bytes = NetComponentCoder::encode(NetFollow{gone, 1}, NetTransformEncoding::quantized, &out);
    // Read after the encoding that assigned it; earlier the optional would be empty and must not
    // be dereferenced.
    EntityID id = *sender->id(gone);

    auto receiver = std::make_shared<World>();
    NetEntityMapping in(receiver);
    EXPECT_EQ(NetComponentCoder::decode<NetFollow>(bytes, &in).target, Entity::invalid);
    EXPECT_EQ(NetComponentCoder::decode<NetFollow>(bytes, &in).target, Entity::invalid);
    // Two failed lookups leave one entry: the key is the identity, and the empty value marks it as
    // met but not resolved.
    ASSERT_EQ(in.referenced.size(), 1u);
    EXPECT_EQ(in.referenced.at(id), std::nullopt);

    // Once the entity exists the same lookup overwrites the entry.
    Entity arrived = receiver->spawnEntity();
    receiver->setEntityID(id, arrived);
    EXPECT_EQ(NetComponentCoder::decode<NetFollow>(bytes, &in).target, arrived);
    EXPECT_EQ(in.referenced.at(id), arrived);

    // A dead entity encodes as null and decodes as invalid.
    NetEntityMapping none(std::make_shared<World>());
    Bytes null = NetComponentCoder::encode(NetFollow{Entity::invalid, 1}, NetTransformEncoding::quantized, &none);
    EXPECT_TRUE(NetBinaryDecoder::readTree(null).member("target")->isNull());
    EXPECT_EQ(NetComponentCoder::decode<NetFollow>(null, &none).target, Entity::invalid);
}

TEST(NetComponentCoder, DecodesByRegisteredName) {
    // Decoding by name finds the type through the registry, so registration comes first; an
    // unregistered name ends in the unknownComponent error below.
    ComponentRegistry::registerTypes<NetFollow>();
    Bytes bytes = NetComponentCoder::encode(NetFollow{Entity::invalid, 3}, NetTransformEncoding::quantized);
    AnyComponent decoded = NetComponentCoder::decode(bytes, "NetFollow");
    ASSERT_TRUE(decoded.as<NetFollow>());
    EXPECT_EQ(decoded.as<NetFollow>()->distance, 3);

    Transform t(vec3(1, 2, 3));
    AnyComponent transform = NetComponentCoder::decode(NetComponentCoder::encodeTransform(t, NetTransformEncoding::quantized), "Transform");
    EXPECT_EQ(*transform.as<Transform>(), t);

    // Here `exact` is a field of the component, while `quantized` below is how the component
    // itself is sent; the field must come back unchanged.
    Replicated replicated({"Transform", "$parent"}, 2, NetTransformEncoding::exact);
    AnyComponent r = NetComponentCoder::decode(NetComponentCoder::encode(replicated, NetTransformEncoding::quantized), "Replicated");
    EXPECT_EQ(*r.as<Replicated>(), replicated);

    try {
        NetComponentCoder::decode(bytes, "NoSuchNetComponent");
        FAIL();
    } catch (const NetError& error) {
        EXPECT_EQ(error, NetError::unknownComponent("NoSuchNetComponent"));
        EXPECT_STREQ(error.what(), "unknown component 'NoSuchNetComponent'");
    }
    EXPECT_STREQ(NetError::malformed("truncated").what(), "malformed packet (truncated)");
}

TEST(NetHierarchy, TheParentKeyIsReserved) { EXPECT_EQ(NetHierarchy::parentKey, "$parent"); }

TEST(NetHierarchy, CaptureSkipsTheReservedNameAndSendsTheParentLink) {
    World world;
    Entity parent = world.spawnEntity();
    Entity child = world.spawnEntity();
    world.add(Transform(vec3(1, 0, 0)), child);
    // Three names are listed but two values are captured: the child has no component called
    // Missing, and $parent stands for the link and not for a component.
    world.add(Replicated({"Transform", "$parent", "Missing"}), child);
    ASSERT_TRUE(world.setParent(child, parent));

    std::map<std::string, Bytes> captured = NetHierarchy::capture(world, child, nullptr);
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured.at("Transform"), NetComponentCoder::encodeTransform(Transform(vec3(1, 0, 0)), NetTransformEncoding::quantized));
    EXPECT_EQ(NetHierarchy::parentID(captured.at("$parent")), world.id(parent));

    // Without a parent the key is absent altogether, although Replicated still lists it.
    ASSERT_TRUE(world.setParent(child, std::nullopt));
    EXPECT_FALSE(NetHierarchy::capture(world, child, nullptr).contains("$parent"));

    // A link is the identity's two 64-bit halves, each with its low byte first, so 1 and 2 lead
    // their groups of eight.
    Bytes link = NetHierarchy::parentValue(EntityID(1, 2));
    EXPECT_EQ(hex(link), "01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00");
    // One byte short of and one byte past the 16 a link needs: either is refused, not padded or
    // cut.
    for (std::size_t size : {15u, 17u}) {
        Bytes wrong(size, 1);
        EXPECT_EQ(NetHierarchy::parentID(wrong), std::nullopt) << size;
    }
}
