/*
 * Checks how dialogue files enter the asset database and how they are created, read and rewritten
 * there. Importing makes no objects: it decodes the bytes and appends the dialogue's issues to the
 * warnings, so a faulty dialogue still imports, while bytes that don't decode throw. A dialogue
 * can be named by its path, with or without a leading Assets/, or by an asset reference. The
 * database tests each work in a scratch project and compare file contents to show that a refused
 * call changed nothing.
 */
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Database/AssetError.h"
#include "EngineAssets/Database/AssetFileError.h"
#include "EngineAssets/Dialogue/DialogueImporter.h"
#include "EngineAssets/UIBuild/UIBuild.h"
#include "EngineAssets/UIBuild/UIBuildImporter.h"
#include "Support/ScratchProject.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

using namespace quarn;

namespace dialogue_importer_test {

namespace fs = std::filesystem;

/// One line spoken by "npc", whose portrait is `portrait`.
DialogueAsset talk(std::string portrait, std::string text = "Hi") {
    // With an empty portrait and the default text the result has no issues, so a test can add one
    // fault at a time and see only that one reported.
    DialogueAsset d;
    d.speakers = {DialogueSpeaker{"npc", "", std::move(portrait), ""}};
    DialogueNode line;
    line.id = "hi";
    line.speaker = "npc";
    line.text = std::move(text);
    d.nodes = {line};
    return d;
}

// The context starts with a warning already in it. That lets the tests show that an import appends
// to the list, and leaves it alone when it throws.
ImportContext dialogueContext(AssetPathTable table = {}) {
    ImportContext context;
    context.assetPath = "Dialogue/intro.dialogue";
    context.warnings = {"earlier"};
    context.assetsByPath = std::move(table);
    return context;
}

// The built-in importers are needed for the scan to recognise .dialogue and .ui files.
struct DialogueProject : test::ScratchProject {
    DialogueProject() : ScratchProject(AssetImporterRegistry::builtIn()) {}
};

// Answers the kind of the E that body throws, or nullopt when body returns normally; an exception
// of another type passes through and fails the test. E needs a nested Kind and a member kind.
// Comparing kinds tells a refused path from one that is already taken.
template <class E, class F>
std::optional<typename E::Kind> kindThrown(F body) {
    try {
        body();
    } catch (const E& error) {
        return error.kind;
    }
    return std::nullopt;
}


TEST(DialogueImporter, IssuesBecomeWarningsAndNothingIsMade) {
    const DialogueImporter importer;
    EXPECT_EQ(importer.name(), "dialogue");
    EXPECT_EQ(importer.version(), 1);
    EXPECT_EQ(importer.fileExtensions(), std::vector<std::string>{"dialogue"});
    const AssetImporterRegistry builtIn = AssetImporterRegistry::builtIn();
    const AnyAssetImporter* registered = builtIn.importerForExtension("dialogue");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->name, "dialogue");

    const AssetID face(1, 2);
    DialogueAsset faulty = talk("Art/face.png");
    faulty.nodes[0].text = "";
    // The path table is empty, so the portrait leads nowhere, and the line's text was blanked
    // above. Both issues follow the earlier warning, the speaker's before the node's.
    ImportContext missing = dialogueContext();
    ImportedAsset made = DialogueImporter::importBytes(faulty.fileData(), missing);
    EXPECT_TRUE(made.objects.empty());
    EXPECT_EQ(made.main, std::nullopt);
    EXPECT_EQ(missing.warnings, (std::vector<std::string>{"earlier",
                                                          "speaker 'npc': no asset 'Art/face.png' for the portrait",
                                                          "node 'hi': the line has no text"}));

    // Paths drop a leading "Assets/"; references need an id some path leads to.
    for (const std::string& portrait :
         {std::string("Art/face.png"), std::string("Assets/Art/face.png"), AssetReference(face).description()}) {
        ImportContext found = dialogueContext(AssetPathTable::Map{{"Art/face.png", face}});
        DialogueImporter::importBytes(talk(portrait).fileData(), found);
        EXPECT_EQ(found.warnings, std::vector<std::string>{"earlier"}) << portrait;
    }
    // The id is well formed, but no path in the table leads to it, so it is reported like a
    // missing path: the earlier warning plus one makes two.
    ImportContext stranger = dialogueContext(AssetPathTable::Map{{"Art/face.png", face}});
    DialogueImporter::importBytes(talk(AssetReference(AssetID(7, 7)).description()).fileData(), stranger);
    EXPECT_EQ(stranger.warnings.size(), 2u);

    // The three inputs fail in different ways: valid JSON of the wrong shape, text that isn't
    // JSON, and a field of the wrong type. All three must surface as the same kind with the same
    // prefix, so a caller needs to handle only one error.
    for (const char* bad : {"[]", "not json", R"({"nodes": 3})"}) {
        ImportContext failing = dialogueContext();
        try {
            DialogueImporter::importBytes(bad, failing);
            ADD_FAILURE() << bad;
        } catch (const AssetError& error) {
            EXPECT_EQ(error.kind, AssetError::Kind::unreadable);
            EXPECT_TRUE(std::string(error.what()).starts_with("Couldn't read the file: not a dialogue: ")) << error.what();
        }
        EXPECT_EQ(failing.warnings, std::vector<std::string>{"earlier"});
    }
}

TEST(DialogueImporter, AProjectScanReportsTheIssuesAsWarnings) {
    DialogueProject p;
    test::writeText(p.assets / "Dialogue" / "intro.dialogue", talk("Art/face.png").fileData());
    const AssetScanReport report = p.db->refresh();
    // A scan covers the whole project, so the issue is prefixed with the path of the asset it
    // belongs to.
    EXPECT_EQ(report.warnings, std::vector<std::string>{
                                   "Dialogue/intro.dialogue: speaker 'npc': no asset 'Art/face.png' for the portrait"});
    // The warning doesn't keep the file out: it has an id and a record, and counts as a dialogue.
    const AssetID id = p.db->idForPath("Dialogue/intro.dialogue").value();
    EXPECT_TRUE(isDialogue(*p.db, id));
    EXPECT_EQ(p.db->record(id)->importer, "dialogue");
}

TEST(DialogueAssets, CreateReadFindAndRewriteThroughTheDatabase) {
    DialogueProject p;
    const DialogueAsset starter = DialogueAsset::starter();
    const AssetID id = createDialogue(*p.db, starter, "Dialogue/intro.dialogue");
    const fs::path file = p.assets / "Dialogue" / "intro.dialogue";
    // The file holds exactly the bytes of fileData(), which the later checks rely on to show that
    // a refused call left it alone.
    EXPECT_EQ(test::readText(file), starter.fileData());
    EXPECT_EQ(dialogueContents(*p.db, id), starter);
    for (const std::string& text : {std::string("Dialogue/intro.dialogue"), std::string("Assets/Dialogue/intro.dialogue"),
                                    AssetReference(id).description()})
        EXPECT_EQ(dialogue(*p.db, text), starter) << text;
    EXPECT_EQ(dialogue(*p.db, "Dialogue/missing.dialogue"), std::nullopt);
    // An empty text names nothing and reads as none; it isn't an error.
    EXPECT_EQ(dialogue(*p.db, ""), std::nullopt);

    // A layout is no dialogue, whichever way it is named.
    const AssetID layout = createUIBuild(*p.db, UIBuild::dialogue(), "UI/box.ui");
    EXPECT_FALSE(isDialogue(*p.db, layout));
    EXPECT_EQ(dialogue(*p.db, "UI/box.ui"), std::nullopt);
    EXPECT_EQ(dialogueContents(*p.db, layout), std::nullopt);
    // An id that no asset has answers false and doesn't throw.
    EXPECT_FALSE(isDialogue(*p.db, AssetID(5, 5)));

    // Refusals write nothing.
    EXPECT_EQ(kindThrown<AssetFileError>([&] { createDialogue(*p.db, DialogueAsset(), "Dialogue/intro.dialogue"); }),
              AssetFileError::Kind::exists);
    EXPECT_EQ(test::readText(file), starter.fileData());
    // A path must stay inside the asset folder and have no hidden part. The third one goes down
    // one folder and up two, so it ends outside although it doesn't start with "..".
    for (const char* bad : {"../outside.dialogue", "", "Dialogue/../../up.dialogue", "Dialogue/.hidden.dialogue"})
        EXPECT_EQ(kindThrown<AssetFileError>([&] { createDialogue(*p.db, starter, bad); }),
                  AssetFileError::Kind::invalidPath)
            << bad;
    // This path is well formed, but its extension belongs to layouts, so the refusal is of another
    // kind. No file may be left behind by the attempt.
    EXPECT_EQ(kindThrown<AssetError>([&] { createDialogue(*p.db, starter, "UI/other.ui"); }),
              AssetError::Kind::noSuchAsset);
    EXPECT_FALSE(fs::exists(p.assets / "UI" / "other.ui"));
    // The bytes are taken before the refused write, to compare with afterwards.
    const std::string layoutBytes = test::readText(p.assets / "UI" / "box.ui");
    EXPECT_EQ(kindThrown<AssetError>([&] { writeDialogue(*p.db, starter, layout); }), AssetError::Kind::noSuchAsset);
    EXPECT_EQ(test::readText(p.assets / "UI" / "box.ui"), layoutBytes);
    EXPECT_EQ(kindThrown<AssetError>([&] { writeDialogue(*p.db, starter, AssetID(5, 5)); }),
              AssetError::Kind::noSuchAsset);
    EXPECT_EQ(test::readText(file), starter.fileData());

    // Writing answers this file's issues without the path.
    DialogueAsset undeclared = talk("", "You have {gold}");
    // An issue doesn't stop the write: the undeclared variable is reported, and the new contents
    // are read back below.
    EXPECT_EQ(writeDialogue(*p.db, undeclared, id),
              std::vector<std::string>{"node 'hi': the text uses {gold}, which isn't a declared variable"});
    EXPECT_EQ(dialogueContents(*p.db, id), undeclared);
    EXPECT_EQ(writeDialogue(*p.db, starter, id), std::vector<std::string>{});

    // A file that no longer decodes reads as none.
    test::writeText(file, "[]");
    // No refresh has run since the file was overwritten, so the answer comes from its present
    // bytes and not from the last import.
    EXPECT_EQ(dialogueContents(*p.db, id), std::nullopt);
}

TEST(DialogueAssets, IssuesIncludeTheNamedLayoutsProblems) {
    DialogueProject p;
    const AssetID box = createUIBuild(*p.db, UIBuild::dialogue(), "UI/box.ui");
    createUIBuild(*p.db, UIBuild::starter(), "UI/hud.ui");
    // Serves below as an asset that exists but is the wrong kind to be a layout.
    const AssetID other = createDialogue(*p.db, talk(""), "Dialogue/other.dialogue");

    DialogueAsset d = talk("");
    EXPECT_TRUE(dialogueIssues(*p.db, d).empty());
    d.uiLayout = "UI/box.ui";
    EXPECT_TRUE(dialogueIssues(*p.db, d).empty());
    d.uiLayout = AssetReference(box).description();
    EXPECT_TRUE(dialogueIssues(*p.db, d).empty());

    d.uiLayout = "Assets/UI/hud.ui";
    // The starter layout is a real .ui file, so it is opened and inspected. Its problems carry a
    // "UI layout: " prefix and no node, since they belong to the dialogue as a whole.
    EXPECT_EQ(dialogueIssues(*p.db, d),
              (std::vector<DialogueIssue>{
                  {std::nullopt, "UI layout: no widget shows 'text' (bind a label to it or write {text})"},
                  {std::nullopt, "UI layout: no button sends 'choice1'\u2026 (options can only be picked with the "
                                 "number keys)"},
                  {std::nullopt, "UI layout: no button sends 'continue' (lines continue on a click on a panel, "
                                 "Enter or Space)"}}));

    d.uiLayout = AssetReference(other).description();
    // Only the last issue is compared. The message quotes the layout as it was written, here a
    // reference and not a path.
    EXPECT_EQ(dialogueIssues(*p.db, d).back(),
              DialogueIssue(std::nullopt, "the UI layout '" + d.uiLayout + "' isn't a .ui file (the default box is used)"));

    // A layout that names nothing is validation's to report, once.
    d.uiLayout = "UI/gone.ui";
    d.speakers[0].portrait = "Art/none.png";
    EXPECT_EQ(dialogueIssues(*p.db, d),
              (std::vector<DialogueIssue>{
                  {std::nullopt, "no asset 'UI/gone.ui' for the UI layout (the default box is used)"},
                  {std::nullopt, "speaker 'npc': no asset 'Art/none.png' for the portrait"}}));
}

} // namespace dialogue_importer_test
