// A project in a fresh temporary folder holding one dialogue, its asset
// database and a world with the dialogue system; removed at the end.
#pragma once
#include "Support/ScratchFolder.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Dialogue/DialoguePlayer.h"
#include "EngineCore/Files/AtomicWrite.h"
#include "EngineScene/World/World.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace quarn::bench {

struct DialogueBenchProject {
    std::filesystem::path folder;
    std::shared_ptr<AssetDatabase> db;
    World world;
    std::shared_ptr<DialogueDirector> director;

    /// "Dialogue/talk.dialogue" holds `dialogueText`.
    DialogueBenchProject(const char* folderPrefix, const char* dialogueText) {
        folder = makeScratchFolder(folderPrefix);
        Project project = Project::create(folder / "Game");
        std::filesystem::create_directories(project.root / "Assets" / "Dialogue");
        writeFileAtomically(project.root / "Assets" / "Dialogue" / "talk.dialogue", dialogueText);
        db = std::make_shared<AssetDatabase>(project, AssetImporterRegistry::builtIn());
        db->refresh();
        director = addDialogueSystem(world, [this] { return db; });
    }
    ~DialogueBenchProject() {
        director.reset();
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    DialogueBenchProject(const DialogueBenchProject&) = delete;
    DialogueBenchProject& operator=(const DialogueBenchProject&) = delete;

    /// The plain reference: every player component read from the store.
    void readComponents() {
        const ComponentStore<DialoguePlayer>* store = world.existingStore<DialoguePlayer>();
        std::size_t total = 0;
        for (Entity e : store->entities())
            if (const DialoguePlayer* player = store->get(e)) total += player->dialogue.size() + player->autoStart;
        benchmark::DoNotOptimize(total);
    }
};

} // namespace quarn::bench
