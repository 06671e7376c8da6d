// Writes the engine's visual-script node catalogue as a Markdown page: every
// node type a script file may name, by category, with its kind, what it
// does, the settings it takes and its input and output pins (name, type,
// required or default), as the catalogue answers them for a node placed in
// an empty graph. scripts/make-node-catalogue writes docs/visual-script-nodes.md
// with it, and a test compares that file with a fresh run.
//   quarn-node-catalogue            the page on standard output
//   quarn-node-catalogue --check <file>
//                                   exit 1, naming the first line that
//                                   differs, unless the file is the page
#include "EngineAssets/VisualScript/VisualScriptGraph.h"
#include "EngineAssets/VisualScript/VisualScriptNodes.h"
#include "EngineCore/Files/FileRead.h"
#include "EngineCore/Threads/MainThread.h"
#include "EngineScene/JSON/JSONWriter.h"

#include <cstdio>
#include <exception>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace quarn;

namespace {

/// Table cells hold no bar and no line break.
std::string cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += "\\|";
        else if (c == '\n') out += ' ';
        else out += c;
    }
    return out;
}

std::string typeName(VisualScriptType type) { return std::string(EnumText<VisualScriptType>::name(type)); }

/// The doc line of the definition's pin of that name and side, when it has one.
std::string pinDoc(const VisualScriptSignature& signature, const std::string& name, bool input) {
    const VisualScriptPin* pin = input ? signature.input(name) : signature.output(name);
    if (!pin) return {};
    std::string doc = pin->doc ? *pin->doc : std::string();
    if (pin->title && *pin->title != pin->name) doc = "shown as \"" + *pin->title + "\"" + (doc.empty() ? "" : "; " + doc);
    return doc;
}

void writePins(std::ostringstream& page, const char* side, const std::vector<VisualScriptNodes::CatalogEntry::Pin>& pins,
               const VisualScriptSignature& signature, bool input) {
    for (const auto& pin : pins) {
        std::string notes;
        if (pin.required && *pin.required) notes = "required";
        if (pin.defaultValue) notes += (notes.empty() ? "" : "; ") + std::string("default ") + JSONWriter::compact(*pin.defaultValue);
        const std::string doc = pinDoc(signature, pin.name, input);
        if (!doc.empty()) notes += (notes.empty() ? "" : "; ") + doc;
        page << "| " << side << " | `" << cell(pin.name) << "` | " << typeName(pin.type) << " | " << cell(notes) << " |\n";
    }
}

std::string catalogue() {
    VisualScriptNodes::registerEngineNodes();
    VisualScriptNodes::ensureBuiltins();
    const VisualScriptGraph empty;
    const std::vector<VisualScriptNodes::CatalogEntry> entries =
        VisualScriptNodes::catalog("", empty, std::nullopt, false, 1000000);
    // By category, then type, as the registry lists its definitions.
    std::map<std::string, std::vector<const VisualScriptNodes::CatalogEntry*>> byCategory;
    for (const auto& entry : entries) byCategory[entry.category].push_back(&entry);

    std::ostringstream page;
    page << "# Visual-script nodes\n\n"
         << "Every node type a `.vscript` file may name in a node's `\"type\"`, with the pins its links name as\n"
         << "`\"<node id>.<pin>\"` and the literals its `\"inputs\"` may give. Written by\n"
         << "`scripts/make-node-catalogue` from the engine's own catalogue (a test checks that it is current);\n"
         << "do not edit it by hand. Game modules add node types of their own, which are not listed here.\n\n"
         << "An event node starts a chain at its exec output `out`; an action runs when its exec input `in` is\n"
         << "reached and goes on from `out` (or the exec output it names); a pure node has no exec pins and is\n"
         << "computed when a pin of it is read. Settings go in the node's `\"config\"` object.\n\n"
         << "Categories:";
    bool first = true;
    for (const auto& [category, list] : byCategory) {
        page << (first ? " " : ", ") << category << " (" << list.size() << ")";
        first = false;
    }
    page << ".\n";
    for (const auto& [category, list] : byCategory) {
        page << "\n## " << category << "\n";
        for (const VisualScriptNodes::CatalogEntry* entry : list) {
            page << "\n### `" << entry->type << "`: " << entry->title << "\n\n";
            page << "*" << EnumText<VisualScriptNodeKind>::name(entry->kind) << "*";
            if (!entry->doc.empty()) page << ". " << entry->doc;
            page << "\n";
            if (entry->config) {
                page << "\nA new node carries `\"config\": ";
                JSONObject config;
                for (const auto& [key, value] : *entry->config) config.set(key, value);
                page << JSONWriter::compact(JSONValue(std::move(config))) << "`.\n";
            }
            if (entry->settings && !entry->settings->empty()) {
                page << "\nSettings:\n";
                for (const auto& setting : *entry->settings) {
                    page << "- `" << setting.name << "` (" << typeName(setting.type);
                    if (setting.options) {
                        page << ": ";
                        for (std::size_t i = 0; i < setting.options->size(); ++i)
                            page << (i ? ", " : "") << "`" << (*setting.options)[i] << "`";
                    }
                    page << ")";
                    if (setting.doc) page << ": " << *setting.doc;
                    page << "\n";
                }
            }
            if (entry->inputs.empty() && entry->outputs.empty()) continue;
            VisualScriptSignature signature;
            if (const VisualScriptNodeDefinition* definition = VisualScriptNodes::definition(entry->type)) {
                VisualScriptNode probe{.id = "n", .type = entry->type};
                if (entry->config) probe.config = *entry->config;
                signature = definition->signature(probe, empty, nullptr);
            }
            page << "\n| Side | Pin | Type | Notes |\n|---|---|---|---|\n";
            writePins(page, "in", entry->inputs, signature, true);
            writePins(page, "out", entry->outputs, signature, false);
        }
    }
    return page.str();
}

} // namespace

int main(int argc, char** argv) {
    assertMainThread("quarn-node-catalogue");
    try {
        const std::string page = catalogue();
        if (argc == 1) {
            std::fwrite(page.data(), 1, page.size(), stdout);
            return 0;
        }
        if (argc == 3 && std::string(argv[1]) == "--check") {
            const std::vector<uint8_t> bytes = readWholeFile(argv[2]);
            const std::string written(bytes.begin(), bytes.end());
            if (written == page) return 0;
            std::istringstream a(written), b(page);
            std::string lineA, lineB;
            int line = 1;
            while (true) {
                const bool moreA = bool(std::getline(a, lineA)), moreB = bool(std::getline(b, lineB));
                if (!moreA || !moreB || lineA != lineB) break;
                ++line;
            }
            std::fprintf(stderr,
                         "quarn-node-catalogue: %s is not the engine's catalogue (from line %d: \"%s\"); run "
                         "scripts/make-node-catalogue\n",
                         argv[2], line, lineB.c_str());
            return 1;
        }
        std::fprintf(stderr, "usage: quarn-node-catalogue [--check <file>]\n");
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quarn-node-catalogue: %s\n", error.what());
        return 2;
    }
}
