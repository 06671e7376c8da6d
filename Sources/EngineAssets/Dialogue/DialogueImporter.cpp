/*
 * Turns the bytes of a dialogue source into import warnings, and gives other code its reads,
 * writes and checks of dialogue assets. An import decodes the bytes, validates the result and
 * hands each issue to the context; the returned asset is left empty. The free functions work
 * through the AssetDatabase and pass along the same importer name that the records carry, which is
 * how a dialogue is told from other assets. What can be decoded and what counts as an issue is
 * decided in DialogueAsset.
 */
#include "EngineAssets/Dialogue/DialogueImporter.h"

#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Dialogue/DialogueLayoutKeys.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "EngineCore/Threads/MainThread.h"

namespace quarn {

ImportedAsset DialogueImporter::importAsset(ImportContext& context, const Settings&) const {
    std::vector<uint8_t> bytes;
    try {
        bytes = context.data();
    } catch (const std::exception& error) {
        throw AssetError::unreadable("not a dialogue: " + DialogueAsset::describe(error));
    }
    // The view borrows from `bytes`, which stays alive until importBytes has returned.
    return importBytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), context);
}

ImportedAsset DialogueImporter::importBytes(std::string_view bytes, ImportContext& context) {
    DialogueAsset dialogue;
    try {
        // Decoding comes before the first warning is added, so a source that fails here leaves
        // none behind.
        dialogue = DialogueAsset::fromFileData(bytes);
    } catch (const std::exception& error) {
        throw AssetError::unreadable("not a dialogue: " + DialogueAsset::describe(error));
    }
    AssetValueTest test(context.assetsByPath);
    for (const DialogueIssue& issue : dialogue.validate([&](const std::string& text) { return test(text); }))
        context.warn(issue.description());
    return ImportedAsset();
}

// MARK: Dialogue assets

AssetID createDialogue(AssetDatabase& database, const DialogueAsset& dialogue, std::string_view path) {
    return database.createAuthored(dialogue, path, DialogueImporter::importerName);
}

bool isDialogue(const AssetDatabase& database, const AssetID& id) {
    const AssetRecord* record = database.record(id);
    // An id without a record is simply not a dialogue, so callers need no lookup of their own
    // first.
    return record && record->importer == DialogueImporter::importerName;
}

std::optional<DialogueAsset> dialogueContents(const AssetDatabase& database, const AssetID& id) {
    return database.readAuthored<DialogueAsset>(id, DialogueImporter::importerName, true);
}

std::optional<DialogueAsset> dialogue(const AssetDatabase& database, std::string_view text) {
    assertMainThread("dialogue");
    std::optional<AssetID> id = database.assetIDForTableValue(text);
    if (!id) return std::nullopt;
    return dialogueContents(database, *id);
}

std::vector<std::string> writeDialogue(AssetDatabase& database, const DialogueAsset& dialogue, const AssetID& id) {
    assertMainThread("writeDialogue");
    return database.writeAuthored(dialogue, id, DialogueImporter::importerName);
}

std::vector<DialogueIssue> dialogueIssues(const AssetDatabase& database, const DialogueAsset& dialogue) {
    assertMainThread("dialogueIssues");
    std::vector<DialogueIssue> issues = dialogue.validate(
        [&](const std::string& text) { return database.assetIDForTableValue(text).has_value(); });
    // The layout checks below need a layout that is named, resolves to an asset and reads as a
    // UIBuild. Each early return keeps the issues gathered up to that point.
    if (dialogue.uiLayout.empty()) return issues;
    std::optional<AssetID> layoutID = database.assetIDForTableValue(dialogue.uiLayout);
    // A layout that names nothing was reported by validation already.
    if (!layoutID) return issues;
    std::optional<UIBuild> layout = uiBuild(database, *layoutID);
    // The name can resolve to an asset of another kind, such as an image. That gives one issue,
    // and the key checks are skipped for want of a layout.
    if (!layout) {
        issues.emplace_back(std::nullopt,
                            "the UI layout '" + dialogue.uiLayout + "' isn't a .ui file (the default box is used)");
        return issues;
    }
    for (std::string& problem : DialogueLayoutKeys::problems(*layout))
        issues.emplace_back(std::nullopt, "UI layout: " + problem);
    return issues;
}

} // namespace quarn
