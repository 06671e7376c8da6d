/*
 * Checks what VisualScriptNodes::catalog lists for a search text, a graph, an optional pin type, a
 * switch for component fields and a limit on the count. The fixture fills the shared node and
 * component registries before a test and empties its own additions afterwards, so the order of
 * reset, built-ins and registration matters. The tests compare titles, pins, config and order of
 * the returned entries, first against the plain node list and then against a small graph with two
 * variables and a function. The last test writes entries to JSON and reads them back.
 */
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineScene/JSON/AssetJSON.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quarn {

namespace {

// A lamp with a read-only field, and a component that can't be made from
// nothing (its decoding needs a key), so it has no default value.
struct CatalogLamp {
    // The name the lamp goes by in the registry: TearDown unregisters it by this string, and the
    // field entries carry it in their titles and in their "component" config.
    static constexpr std::string_view componentName = "CatalogLamp";
    // The hint marks watts as read-only, which is why the catalog is expected to offer "Get
    // CatalogLamp.watts" but no matching "Set" entry.
    static FieldHintTable fieldHints() { return {{"watts", FieldHints{.readOnly = true}}}; }
    float brightness = 1;
    bool on = true;
    float watts = 40;
    bool operator==(const CatalogLamp&) const = default;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(brightness, "brightness");
        c.encode(on, "on");
        c.encode(watts, "watts");
    }
    static CatalogLamp decode(Decoder& decoder) {
        // Each key is optional and falls back to the member's initial value, so an empty object
        // decodes to brightness 1, on true, watts 40. That is what gives this type a default
        // value, unlike CatalogBare.
        auto c = decoder.container();
        CatalogLamp lamp;
        lamp.brightness = c.decodeIfPresent<float>("brightness").value_or(lamp.brightness);
        lamp.on = c.decodeIfPresent<bool>("on").value_or(lamp.on);
        lamp.watts = c.decodeIfPresent<float>("watts").value_or(lamp.watts);
        return lamp;
    }
};

struct CatalogBare {
    static constexpr std::string_view componentName = "CatalogBare";
    float needed = 0;
    bool operator==(const CatalogBare&) const = default;
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode(needed, "needed");
    }
    // Uses decode rather than decodeIfPresent, so a missing "needed" key is an error and no
    // default can be built from an empty object. Making the key optional would give the type "Get"
    // and "Set" entries and break the field test.
    static CatalogBare decode(Decoder& decoder) { return {decoder.container().decode<float>("needed")}; }
};

using Entry = VisualScriptNodes::CatalogEntry;
using T = VisualScriptType;

class NodeCatalog : public ::testing::Test {
protected:
    // The reset comes first because the registries are static and may hold what an earlier test
    // left; the built-ins are then put back before the extra node is added, since a later reset
    // would drop it.
    void SetUp() override {
        VisualScriptNodes::resetForTesting();
        VisualScriptNodes::ensureBuiltins();
        // A pure node whose only pins take anything.
        VisualScriptNodes::registerNode(std::make_shared<VisualScriptNodeDefinition>(
            VisualScriptNodeDefinition::Texts{"cat.anyOnly", "Anything", "Catalog", "Passes zebras through."},
            VisualScriptNodeKind::pure, std::vector<VisualScriptConfigKey>{}, std::nullopt,
            std::vector<VisualScriptPin>{{.name = "in", .type = T::any}},
            std::vector<VisualScriptPin>{{.name = "out", .type = T::any}}));
        // Both types are registered together so the field test can tell a component with a default
        // from one without.
        ComponentRegistry::registerTypes<CatalogLamp, CatalogBare>();
    }
    void TearDown() override {
        // Undoes SetUp in both registries, so that tests outside this fixture don't meet the
        // Catalog names.
        ComponentRegistry::unregister({"CatalogLamp", "CatalogBare"});
        VisualScriptNodes::resetForTesting();
    }

    // Keeps catalog order, so comparing the result with a list also checks the order of the
    // entries. It copies the strings and can therefore take a temporary catalog.
    static std::vector<std::string> titles(const std::vector<Entry>& entries, std::string_view type) {
        std::vector<std::string> found;
        for (const Entry& entry : entries)
            if (entry.type == type) found.push_back(entry.title);
        return found;
    }
    // Returns a pointer into the given vector, or null when no title matches. The vector has to
    // outlive the pointer, so callers pass a named one and not the result of a call.
    static const Entry* find(const std::vector<Entry>& entries, std::string_view title) {
        for (const Entry& entry : entries)
            if (entry.title == title) return &entry;
        return nullptr;
    }
    // Looks at inputs and outputs alike and wants the exact type; a pin of type any doesn't count
    // as a float here, so callers ask for any separately.
    static bool hasPin(const Entry& entry, T type) {
        auto is = [type](const Entry::Pin& pin) { return pin.type == type; };
        return std::any_of(entry.inputs.begin(), entry.inputs.end(), is) ||
               std::any_of(entry.outputs.begin(), entry.outputs.end(), is);
    }

    // Two variables of different types and one function give each graph-dependent node something
    // to expand into. "hp" and "Speed" differ in case so that searches can show case is ignored.
    VisualScriptGraph graph = VisualScriptGraph::fromFileData(
        R"({"variables": [{"name": "hp", "type": "int"}, {"name": "Speed", "type": "float"}],
            "functions": [{"name": "open"}]})");
};

} // namespace

TEST_F(NodeCatalog, GraphEntriesReplaceThePlainOnes) {
    const std::vector<VisualScriptDefinitionRef> all = VisualScriptNodes::all();
    // An empty graph, no pin filter, no component fields and a limit far above the node count: the
    // result should be the registered nodes one for one, in the same order.
    const std::vector<Entry> plain = VisualScriptNodes::catalog("", VisualScriptGraph(), std::nullopt, false, 100000);
    ASSERT_EQ(plain.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(plain[i].type, all[i]->id) << i;
    EXPECT_EQ(titles(plain, "var.get"), std::vector<std::string>{VisualScriptNodes::definition("var.get")->title});
    EXPECT_EQ(find(plain, VisualScriptNodes::definition("var.get")->title)->config, std::nullopt);

    const std::vector<Entry> entries = VisualScriptNodes::catalog("", graph, std::nullopt, false, 100000);
    // The three plain entries var.get, var.set and function.call go away; two getters, two setters
    // and one call take their place. The total is thus two more than the plain list.
    EXPECT_EQ(entries.size(), all.size() - 3 + 2 + 2 + 1);
    EXPECT_EQ(titles(entries, "var.get"), (std::vector<std::string>{"Get hp", "Get Speed"}));
    EXPECT_EQ(titles(entries, "var.set"), (std::vector<std::string>{"Set hp", "Set Speed"}));
    EXPECT_EQ(titles(entries, "function.call"), std::vector<std::string>{"Call open"});
    const Entry* getHP = find(entries, "Get hp");
    ASSERT_NE(getHP, nullptr);
    using Config = std::map<std::string, JSONValue, std::less<>>;
    // The entry carries the config that a node made from it needs, here which variable to read.
    EXPECT_EQ(getHP->config, (Config{{"variable", JSONValue("hp")}}));
    // The graph is visible to the signature: the getter reads an int.
    ASSERT_EQ(getHP->outputs.size(), 1u);
    EXPECT_EQ(getHP->outputs[0].type, T::int_);
    EXPECT_EQ(find(entries, "Call open")->config, (Config{{"function", JSONValue("open")}}));
}

TEST_F(NodeCatalog, SearchWordsPinTypesAndLimits) {
    auto search = [&](std::string_view words) { return VisualScriptNodes::catalog(words, graph, std::nullopt, false, 1000); };
    // Words match without regard to case or order, and all must match: "get" alone would also
    // bring "Get Speed".
    EXPECT_EQ(titles(search("get HP"), "var.get"), std::vector<std::string>{"Get hp"});
    EXPECT_EQ(titles(search("HP get"), "var.get"), std::vector<std::string>{"Get hp"});
    EXPECT_EQ(search("gethp"), std::vector<Entry>{}) << "glued words are one word";
    EXPECT_EQ(search("get\thp"), std::vector<Entry>{}) << "only spaces split";
    // The outer spaces are ignored, but the quotes are part of the word. The title "Set Speed" has
    // none, so the match comes from the config written as JSON, where the variable name is quoted.
    EXPECT_EQ(titles(search("  \"speed\"  "), "var.set"), std::vector<std::string>{"Set Speed"}) << "config text";
    EXPECT_EQ(titles(search("ZEBRAS"), "cat.anyOnly"), std::vector<std::string>{"Anything"}) << "doc words";

    // A pin type narrows the list to nodes with a pin that could connect to it. Data types accept
    // any pins as well, while exec has to match exactly.
    const std::vector<Entry> floats = VisualScriptNodes::catalog("", graph, T::float_, false, 1000);
    const std::vector<Entry> execs = VisualScriptNodes::catalog("", graph, T::exec, false, 1000);
    ASSERT_FALSE(floats.empty());
    ASSERT_FALSE(execs.empty());
    for (const Entry& entry : floats) EXPECT_TRUE(hasPin(entry, T::float_) || hasPin(entry, T::any)) << entry.type;
    for (const Entry& entry : execs) EXPECT_TRUE(hasPin(entry, T::exec)) << entry.type;
    EXPECT_NE(find(floats, "Anything"), nullptr);
    EXPECT_EQ(find(execs, "Anything"), nullptr) << "any pins never meet exec";
    EXPECT_EQ(find(floats, "Get hp"), nullptr) << "an int getter has no float pin";

    const std::vector<Entry> everything = search("");
    // A limit of zero or below gives an empty list; a negative number must not be taken as "no
    // limit".
    EXPECT_EQ(VisualScriptNodes::catalog("", graph, std::nullopt, false, 0), std::vector<Entry>{});
    EXPECT_EQ(VisualScriptNodes::catalog("", graph, std::nullopt, false, -5), std::vector<Entry>{});
    const std::vector<Entry> five = VisualScriptNodes::catalog("", graph, std::nullopt, false, 5);
    // The limit cuts the list after ordering, so a short list is the beginning of the long one.
    EXPECT_EQ(five, std::vector<Entry>(everything.begin(), everything.begin() + 5));
}

TEST_F(NodeCatalog, ComponentFieldsFollowTheirGenericEntries) {
    // Narrows to titles containing "Catalog", so that other registered components and the generic
    // entry don't disturb the exact lists below.
    auto fieldTitles = [](const std::vector<Entry>& entries, std::string_view type) {
        std::vector<std::string> found;
        for (const Entry& entry : entries)
            if (entry.type == type && entry.title.find("Catalog") != std::string::npos) found.push_back(entry.title);
        return found;
    };
    const std::vector<Entry> without = VisualScriptNodes::catalog("", graph, std::nullopt, false, 100000);
    EXPECT_EQ(titles(without, "component.get").size(), 1u);
    EXPECT_EQ(titles(without, "component.set").size(), 1u);

    const std::vector<Entry> with = VisualScriptNodes::catalog("", graph, std::nullopt, true, 100000);
    EXPECT_EQ(fieldTitles(with, "component.get"),
              (std::vector<std::string>{"Get CatalogLamp.brightness", "Get CatalogLamp.on", "Get CatalogLamp.watts"}));
    EXPECT_EQ(fieldTitles(with, "component.set"),
              (std::vector<std::string>{"Set CatalogLamp.brightness", "Set CatalogLamp.on"}))
        << "no read-only field is set; a component without a default is skipped";
    // With fields switched on, the VisualScript component itself must stay out. The config is
    // optional and is tested before its key is looked up.
    for (const Entry& entry : with) {
        if (entry.config && entry.config->contains("component")) {
            EXPECT_NE(entry.config->at("component"), JSONValue("VisualScript")) << entry.title;
        }
    }

    // The generic entry comes first, then its fields.
    auto at = [&](std::string_view title) {
        // Gives the position of a title, or the list's size if it is missing. A missing field
        // entry would therefore still pass the order check, and the null check on the brightness
        // entry catches that case.
        return std::find_if(with.begin(), with.end(), [&](const Entry& e) { return e.title == title; }) - with.begin();
    };
    const std::string genericGet = VisualScriptNodes::definition("component.get")->title;
    EXPECT_LT(at(genericGet), at("Get CatalogLamp.brightness"));
    const Entry* brightness = find(with, "Get CatalogLamp.brightness");
    ASSERT_NE(brightness, nullptr);
    using Config = std::map<std::string, JSONValue, std::less<>>;
    EXPECT_EQ(brightness->config,
              (Config{{"component", JSONValue("CatalogLamp")}, {"field", JSONValue("brightness")}}));
}

TEST_F(NodeCatalog, EntriesWriteOnlyWhatTheyHave) {
    const std::vector<Entry> entries = VisualScriptNodes::catalog("", graph, std::nullopt, false, 100000);
    const Entry* log = nullptr;
    for (const Entry& entry : entries)
        if (entry.type == "debug.log") log = &entry;
    ASSERT_NE(log, nullptr);
    // The canonical text has a settled key order and no spaces, which lets the checks below search
    // for whole objects as substrings.
    const std::string text = AssetJSON::canonical(AssetJSON::value(*log));
    // Empty or default parts are left out of the text altogether, not written as null or as empty
    // lists.
    EXPECT_EQ(text.find("\"config\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"settings\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"required\""), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"defaultValue":"Hello","name":"message","type":"any"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("kind":"action")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("outputs":[{"name":"out","type":"exec"}])"), std::string::npos) << text;

    // Every entry reads back as it was written (compared as JSON, where a
    // whole float default reads back as an integer).
    for (const Entry& entry : entries) {
        const std::string written = AssetJSON::canonical(AssetJSON::value(entry));
        // Reads from the ordinary text form but compares canonical forms, so layout plays no part
        // in the round trip.
        const Entry back = AssetJSON::decodeFile<Entry>(AssetJSON::text(AssetJSON::value(entry)));
        EXPECT_EQ(AssetJSON::canonical(AssetJSON::value(back)), written) << entry.title;
        EXPECT_EQ(back.title, entry.title);
    }
    // The counterpart to debug.log: a getter made from the graph does have a config and settings,
    // and both must appear.
    const std::string withSettings = AssetJSON::canonical(AssetJSON::value(*find(entries, "Get hp")));
    EXPECT_NE(withSettings.find(R"("config":{"variable":"hp"})"), std::string::npos) << withSettings;
    EXPECT_NE(withSettings.find(R"("settings":[{)"), std::string::npos) << withSettings;

    // "outputs" is missing here, and although an empty list is fine, the key itself is required.
    EXPECT_THROW(AssetJSON::decodeFile<Entry>(
                     R"({"type": "a", "title": "A", "category": "C", "kind": "pure", "doc": "", "inputs": []})"),
                 DecodingError);
    // All keys are present this time, so the unknown kind "odd" is the cause of the error.
    EXPECT_THROW(AssetJSON::decodeFile<Entry>(
                     R"({"type": "a", "title": "A", "category": "C", "kind": "odd", "doc": "", "inputs": [], "outputs": []})"),
                 DecodingError);
}

} // namespace quarn
