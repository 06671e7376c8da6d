/*
 * Builds the list of nodes that a search can offer and converts its entries to and from encoded
 * form. Definitions arrive in sorted order and are offered plainly, or per graph variable or
 * function, and on request also per component field, with the config that selects it. An offer
 * works out the pins for that config, then has to pass the word filter and the pin type filter
 * before it becomes an entry. Entries keep the order of the offers, so the limit cuts off the
 * tail. Each encode and decode pair shares its key names, which must change together.
 */
#include "EngineAssets/VisualScript/VisualScriptNodes.h"

#include "EngineAssets/VisualScript/VisualScriptWorldNodes.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/JSONWriter.h"
#include "EngineScene/World/ComponentRegistry.h"

#include <algorithm>
#include <utility>

namespace quarn {

namespace {

using CatalogEntry = VisualScriptNodes::CatalogEntry;
using CatalogConfig = std::map<std::string, JSONValue, std::less<>>;

/// The search text of a config value: its JSON kind, then the value in
/// parentheses (a string in double quotes).
std::string catalogConfigText(const JSONValue& value) {
    // Stays "null" for the null kind. Integers and doubles both read "number", so the integer 3
    // gives number(3) and a search cannot tell the two apart by kind.
    const char* kind = "null";
    switch (value.kind()) {
    case JSONValue::Kind::bool_: kind = "bool"; break;
    case JSONValue::Kind::int_:
    case JSONValue::Kind::double_: kind = "number"; break;
    case JSONValue::Kind::string: kind = "string"; break;
    case JSONValue::Kind::array: kind = "array"; break;
    case JSONValue::Kind::object: kind = "object"; break;
    case JSONValue::Kind::entity: kind = "entity"; break;
    case JSONValue::Kind::null: break;
    }
    return std::string(kind) + "(" + JSONWriter::compact(value) + ")";
}

// Lowercases first, because the entry text is lowercased too and the comparison is by bytes. Only
// the space character separates words. Empty pieces are dropped: "A  b" gives "a" from 0 to 1,
// nothing from 2 to 2, then "b" from 3 to 4. An empty search gives no words, which turns the word
// filter off.
std::vector<std::string> catalogSearchWords(std::string_view search) {
    std::vector<std::string> words;
    const std::string lowered = utf8::lowercased(search);
    std::size_t start = 0;
    while (start <= lowered.size()) {
        std::size_t end = lowered.find(' ', start);
        if (end == std::string::npos) end = lowered.size();
        if (end > start) words.push_back(lowered.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// Sets `required` only when it is true, so that an optional pin has no such key when encoded
// instead of a false one.
CatalogEntry::Pin catalogPin(const VisualScriptPin& pin) {
    CatalogEntry::Pin entry{.name = pin.name, .type = pin.type};
    if (pin.required) entry.required = true;
    if (pin.defaultValue) entry.defaultValue = pin.defaultValue->json();
    return entry;
}

// The match is one-sided: a pin of type any fits every wanted type but exec, while a wanted type
// of any is met only by pins of type any. Exec is met by exec pins alone.
bool catalogPinFits(VisualScriptType type, VisualScriptType wanted) {
    return type == wanted || (type == VisualScriptType::any && wanted != VisualScriptType::exec);
}

// Collects the entries that pass the filters. The search is split once, in the constructor, and
// reused for each offer. Holds the graph by reference, so the graph must outlive the builder.
class CatalogBuilder {
public:
    CatalogBuilder(std::string_view search, const VisualScriptGraph& graph, std::optional<VisualScriptType> pinType)
        : words_(catalogSearchWords(search)), graph_(graph), pinType_(pinType) {}

    // Adds one entry or, when a filter fails, nothing. Without a title the definition's own is
    // shown. The config decides the pins, so two offers of one definition can differ in their
    // inputs and outputs.
    void offer(const VisualScriptNodeDefinition& definition, CatalogConfig config, std::optional<std::string> title) {
        // A throwaway node, needed because signatures are computed from a node instance. It takes
        // a copy of the config, which is still read by the search and moved into the entry below.
        // It belongs to no function body, hence the null function.
        const VisualScriptNode probe{.id = "n", .type = definition.id, .config = config};
        const VisualScriptSignature signature = definition.signature(probe, graph_, nullptr);
        std::string shownTitle = title ? std::move(*title) : definition.title;
        if (!words_.empty()) {
            std::string text = definition.id + " " + shownTitle + " " + definition.category + " " + definition.doc;
            // Only the config values join the text, not their keys. A variable named Speed adds
            // string("Speed"), so the word "speed" finds it even where the title does not show it.
            for (const auto& [key, value] : config) text += " " + catalogConfigText(value);
            text = utf8::lowercased(text);
            // Every word must occur, in any order, and a part of a longer word is enough: "get sp"
            // matches "Get Speed".
            for (const std::string& word : words_)
                if (text.find(word) == std::string::npos) return;
        }
        // One fitting pin on either side is enough, since the filter does not know which end of a
        // wire is being looked for.
        if (pinType_) {
            auto fits = [&](const VisualScriptPin& pin) { return catalogPinFits(pin.type, *pinType_); };
            if (std::none_of(signature.inputs.begin(), signature.inputs.end(), fits) &&
                std::none_of(signature.outputs.begin(), signature.outputs.end(), fits))
                return;
        }
        CatalogEntry entry{.type = definition.id,
                           .title = std::move(shownTitle),
                           .category = definition.category,
                           .kind = definition.kind,
                           .doc = definition.doc};
        if (!config.empty()) entry.config = std::move(config);
        // Settings stay absent, not empty, for a definition without config keys, just as the
        // config does.
        if (!definition.config.empty()) {
            entry.settings.emplace();
            for (const VisualScriptConfigKey& key : definition.config)
                entry.settings->push_back({key.name, key.type, key.options, key.doc});
        }
        for (const VisualScriptPin& pin : signature.inputs) entry.inputs.push_back(catalogPin(pin));
        for (const VisualScriptPin& pin : signature.outputs) entry.outputs.push_back(catalogPin(pin));
        entries.push_back(std::move(entry));
    }

    std::vector<CatalogEntry> entries;

private:
    std::vector<std::string> words_;
    const VisualScriptGraph& graph_;
    std::optional<VisualScriptType> pinType_;
};

// Offers the definition once per leaf field of each component that has a default value; the fields
// are listed from that value, so a component without one is skipped. For a component C with a
// field path a.b the getter's title is "Get C.a.b", and the config carries both names. The setter
// leaves out read-only fields.
void offerComponentFields(CatalogBuilder& builder, const VisualScriptNodeDefinition& definition, bool setter) {
    const std::string prefix = setter ? "Set " : "Get ";
    for (const std::string& name : ComponentRegistry::names()) {
        if (name == "VisualScript" || name == "VisualScriptTimedDestroy") continue;
        std::optional<AnyComponent> component = VisualScriptNodes::defaultComponent(name);
        if (!component) continue;
        for (const FieldDescriptor& field : VisualScriptWorldNodes::leafFields(*component)) {
            if (setter && field.hints.readOnly) continue;
            builder.offer(definition, {{"component", JSONValue(name)}, {"field", JSONValue(field.path)}},
                          prefix + name + "." + field.path);
        }
    }
}

} // namespace

std::vector<VisualScriptNodes::CatalogEntry> VisualScriptNodes::catalog(std::string_view search,
                                                                        const VisualScriptGraph& graph,
                                                                        std::optional<VisualScriptType> pinType,
                                                                        bool includeComponentFields, int64_t limit) {
    assertMainThread("VisualScriptNodes::catalog");
    if (limit <= 0) return {};
    ensureBuiltins();
    CatalogBuilder builder(search, graph, pinType);
    // The cast cannot wrap, because limits below 1 have already returned.
    const std::size_t most = std::size_t(limit);
    for (const VisualScriptDefinitionRef& definition : all()) {
        const std::string& id = definition->id;
        // A graph without variables falls through to the plain offer below, so the node type can
        // still be found, without a config. The same holds for function calls.
        if ((id == "var.get" || id == "var.set") && !graph.variables.empty()) {
            const std::string prefix = id == "var.get" ? "Get " : "Set ";
            for (const VisualScriptVariable& variable : graph.variables)
                builder.offer(*definition, {{"variable", JSONValue(variable.name)}}, prefix + variable.name);
        } else if (id == "function.call" && !graph.functions.empty()) {
            for (const VisualScriptFunction& function : graph.functions)
                builder.offer(*definition, {{"function", JSONValue(function.name)}}, "Call " + function.name);
        } else {
            builder.offer(*definition, {}, std::nullopt);
            if (includeComponentFields && (id == "component.get" || id == "component.set"))
                offerComponentFields(builder, *definition, id == "component.set");
        }
        // Checked only between definitions, so one definition may overshoot: with a limit of 5, 4
        // entries so far and 3 matching variables, the list reaches 7 and is then cut to 5.
        if (builder.entries.size() >= most) break;
    }
    if (builder.entries.size() > most) builder.entries.resize(most);
    // The explicit move is needed, as a member of a local object is not moved from implicitly on
    // return.
    return std::move(builder.entries);
}

void VisualScriptNodes::CatalogEntry::Pin::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encodeIfPresent(required, "required");
    c.encodeIfPresent(defaultValue, "defaultValue");
}

VisualScriptNodes::CatalogEntry::Pin VisualScriptNodes::CatalogEntry::Pin::decode(Decoder& decoder) {
    auto c = decoder.container();
    Pin pin;
    pin.name = c.decode<std::string>("name");
    pin.type = c.decode<VisualScriptType>("type");
    pin.required = c.decodeIfPresent<bool>("required");
    pin.defaultValue = c.decodeIfPresent<JSONValue>("defaultValue");
    return pin;
}

void VisualScriptNodes::CatalogEntry::Setting::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(name, "name");
    c.encode(type, "type");
    c.encodeIfPresent(options, "options");
    c.encodeIfPresent(doc, "doc");
}

VisualScriptNodes::CatalogEntry::Setting VisualScriptNodes::CatalogEntry::Setting::decode(Decoder& decoder) {
    auto c = decoder.container();
    Setting setting;
    setting.name = c.decode<std::string>("name");
    setting.type = c.decode<VisualScriptType>("type");
    setting.options = c.decodeIfPresent<std::vector<std::string>>("options");
    setting.doc = c.decodeIfPresent<std::string>("doc");
    return setting;
}

// Config and settings go through the optional form, the pins do not: a node without pins still
// writes its two empty lists, and decoding reads them unconditionally.
void VisualScriptNodes::CatalogEntry::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode(type, "type");
    c.encode(title, "title");
    c.encode(category, "category");
    c.encode(kind, "kind");
    c.encode(doc, "doc");
    c.encodeIfPresent(config, "config");
    c.encodeIfPresent(settings, "settings");
    c.encode(inputs, "inputs");
    c.encode(outputs, "outputs");
}

VisualScriptNodes::CatalogEntry VisualScriptNodes::CatalogEntry::decode(Decoder& decoder) {
    auto c = decoder.container();
    CatalogEntry entry;
    entry.type = c.decode<std::string>("type");
    entry.title = c.decode<std::string>("title");
    entry.category = c.decode<std::string>("category");
    entry.kind = c.decode<VisualScriptNodeKind>("kind");
    entry.doc = c.decode<std::string>("doc");
    entry.config = c.decodeIfPresent<CatalogConfig>("config");
    entry.settings = c.decodeIfPresent<std::vector<Setting>>("settings");
    entry.inputs = c.decode<std::vector<Pin>>("inputs");
    entry.outputs = c.decode<std::vector<Pin>>("outputs");
    return entry;
}

} // namespace quarn
