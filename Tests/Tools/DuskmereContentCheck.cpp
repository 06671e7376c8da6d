// duskmere_content_check: every name the game looks up, checked against a
// project, and every generated file against its generator.
//   duskmere_content_check <project>
// Works on a copy of the project in a temporary folder (opening a project
// writes sidecars and its Library) and removes it at the end. Prints one line
// per missing or inconsistent item and "Duskmere content: <n> problems" and
// exits 1, or prints "Duskmere content: complete" and exits 0.
//
// Names that the game exposes as lists (the model table, the effect meshes,
// the map names, the grid legend) come from the game itself; the rest are the
// literals its code passes, collected in the tables below.
#include "Duskmere/GameData/GameData.h"
#include "Duskmere/Shell/DuskmereGame.h"
#include "Duskmere/World/Visual.h"
#include "DuskmereModelNodes.h"
#include "Engine/EngineImporters.h"
#include "EngineAssets/Database/AssetDatabase.h"
#include "EngineAssets/Prefabs/World+Prefabs.h"
#include "EngineCore/Text/LogText.h"
#include "EngineCore/Text/UTF8.h"
#include "EngineScene/World/Name.h"
#include "EngineScene/World/Transform.h"
#include "EngineScene/World/World.h"
#include "EngineText/Font.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a set of independent checks over a game project and collects every problem as one line in a
// shared Report, whose being empty or not decides the exit status. The Checker copies the project,
// opens the asset database on the copy, decodes the data files and level grids into members, and
// then compares those with the name tables below and with the game's own lists. A check that finds
// a problem records it and carries on, and one whose input failed to load returns quietly because
// the load already left a line. The generator checks come last: they run scripts as child
// processes and compare their output with the original project instead of the copy.
extern char** environ;

namespace fs = std::filesystem;
using duskmere::GameData;
using duskmere::LevelGrid;
using duskmere::LevelsFile;
using duskmere::Model;
using duskmere::ModelNodes;
using duskmere::modelNodes;

namespace {

// ---- The names the game's code looks up (the models' nodes in
// DuskmereModelNodes.h).

// Colours asked for by name: the world, the effects and the overlay.
const std::vector<std::string> colorNames = {
    "bark",        "corrupt_magenta", "crystal_cyan", "crystal_glow", "ember",     "leaf_dark",
    "lumen_yellow", "moss_dark",      "moss_light",   "moss_mid",     "slime_green", "steel",
    "stone_dark",  "stone_light",     "stone_mid",    "tabard_blue",  "thorn_red", "ui_cream",
    "ui_ink",      "void",            "water",        "wood",
};

// Sounds by the name the audio manager knows them under (numbered variants
// "_NN" count for their base name).
const std::vector<std::string> soundNames = {
    "mus_title", "mus_boss", "mus_arena", "amb_courtyard", "stg_arena_clear", "stg_victory",
    "sfx_ui_confirm", "sfx_ui_back", "sfx_ui_move", "sfx_ui_buy", "sfx_ui_error", "sfx_puzzle_solved",
    "sfx_item_get", "sfx_shard_pickup", "sfx_heart_pickup", "sfx_lumen_blip", "sfx_checkpoint", "sfx_door_open",
    "sfx_arena_close", "sfx_low_health", "sfx_player_hurt", "sfx_player_death", "sfx_dash", "sfx_sword_swing",
    "sfx_sword_swing_heavy", "sfx_sword_hit", "sfx_shield_throw", "sfx_shield_catch", "sfx_shield_hit",
    "sfx_shield_spin", "sfx_grapple_fire", "sfx_grapple_fail", "sfx_grapple_latch", "sfx_fall", "sfx_fall_splash",
    "sfx_footstep_stone", "sfx_footstep_grass", "sfx_clink", "sfx_pot_break", "sfx_switch_on", "sfx_switch_off",
    "sfx_plate_press", "sfx_timer_tick", "sfx_enemy_death", "sfx_slime_hop", "sfx_slime_split", "sfx_wisp_chirp",
    "sfx_wisp_swoop", "sfx_archer_fire", "sfx_archer_rattle", "sfx_archer_burrow", "sfx_sentinel_wake",
    "sfx_sentinel_step", "sfx_sentinel_slam", "sfx_wyrm_emerge", "sfx_wyrm_roar", "sfx_wyrm_hurt",
    "sfx_wyrm_shockwave", "sfx_wyrm_rumble", "sfx_wyrm_breath", "sfx_wyrm_death",
};

// The relics in the order the HUD and the boss door show them.
const std::vector<std::string> relicIds = {"verdant", "tide", "stone"};

// The overlay's images, "UI/<name>.png".
std::vector<std::string> textureNames() {
    // Seventeen fixed names, to which the loop adds two for each relic, so three relics give 23
    // images to look for.
    std::vector<std::string> names = {"ui_heart_full", "ui_heart_half", "ui_heart_empty", "ui_shield", "ui_grapple",
                                      "ui_shard", "ui_heart_vessel", "map_checkpoint", "map_checkpoint_unlit",
                                      "map_exit", "map_relic", "map_door_open", "map_door_closed",
                                      "map_heart_vessel", "map_shop", "map_npc", "map_player"};
    // Each relic needs a filled and an empty image: "verdant" asks for ui_relic_verdant and
    // ui_relic_verdant_empty. A relic added to relicIds therefore brings two more required files
    // here, besides its pickup text in checkDialogue and its place on a map in checkLevels.
    for (const std::string& relic : relicIds) {
        names.push_back("ui_relic_" + relic);
        names.push_back("ui_relic_" + relic + "_empty");
    }
    return names;
}

const std::vector<std::string> fontPaths = {"Fonts/Cinzel-Regular.ttf", "Fonts/Cinzel-Bold.ttf",
                                            "Fonts/Nunito-Regular.ttf", "Fonts/Nunito-Bold.ttf"};

// The upgrades the world and the shop act on.
const std::vector<std::string> shopIds = {"swift_step", "far_throw", "keen_edge", "heart_vessel"};

// The values a Lumen condition can name; anything else reads as 0.
const std::set<std::string> conditionNames = {"relics", "shards", "has_grapple", "visited_zone1", "always"};

// checkDoor turns away a type outside this set and then treats whatever is not a switch or plate
// rule as "room_clear". A new type added here without its own branch there would be checked as a
// room_clear rule.
const std::set<std::string> doorRules = {"switches", "switch_pair_timed", "plate_timed", "room_clear"};

// A generator: a script found in the project's Tools/ or in a Tools/ of a
// folder above it (the repository's), run with its arguments ("{out}" is a
// temporary folder, "{assets}" the project's Assets folder). What it writes
// below each `written` folder of that folder must equal the project's
// `folder`; when it owns its folders, nothing else may be committed there.
struct Generator {
    // Pairs one place in a generator's temporary folder with the project folder it must match. An
    // empty `written` stands for the temporary folder itself.
    struct Output {
        std::string written;
        std::string folder;
    };
    // Relative to the project or to one of the folders above it; findScript joins it to each in
    // turn.
    std::string script;
    std::vector<std::string> arguments;
    std::vector<Output> outputs;
    // With false, checkGenerators still compares what the script writes but doesn't list other
    // committed files. The level bake uses that for Assets/Levels and Assets/Scenes.
    bool ownsFolders = true;
};

// The level bake runs the program QUARN_BAKE_LEVELS names (by default the
// one built beside this check).
const std::vector<Generator> generators = {
    {"Tools/ui/gen_ui_images.py", {"{out}"}, {{"", "Assets/UI"}}},
    {"Tools/models/gen_models.py", {"{out}"}, {{"", "Assets/Models"}}},
    {"Tools/audio/gen_audio.py",
     {"--out", "{out}", "--levels", "{assets}/Data/levels/levels.json"},
     {{"Audio", "Assets/Audio"}}},
    {"Tools/build_levels.py", {"{out}"}, {{"Levels", "Assets/Levels"}, {"Scenes", "Assets/Scenes"}}, false},
};

// ---- The check.

struct Report {
    // Kept in the order found and printed by main once the checks are over. The number of lines is
    // the problem count, so one entry must stand for one problem.
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(quarn::loggable(line, 4096)); }
};

// A temporary folder removed with everything in it when it goes.
struct TemporaryFolder {
    // Set only after mkdtemp succeeds. If the constructor throws, the destructor doesn't run and
    // there is nothing to remove.
    fs::path path;
    TemporaryFolder() {
        // mkdtemp replaces the six X's in the string's own buffer, so the pattern has to be a
        // modifiable local, and it holds the real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "duskmere-content-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("can't make a temporary folder");
        path = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overload keeps a failed removal from throwing out of a destructor, which
        // would end the program, for instance while an exception from a check is already
        // unwinding.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // A copy would name the same folder, and whichever object went first would delete it under the
    // other.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// Binary mode keeps the bytes as they are, which the comparison of generated and committed files
// relies on. A file that can't be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the program with its arguments (no shell), its output into `log`;
// the exit status, or -1 when it could not start.
int run(const std::vector<std::string>& argv, const fs::path& log) {
    // posix_spawnp wants a null-terminated array of mutable char pointers. These point into argv's
    // strings, so argv must stay alive and unchanged until the spawn returns, and it must hold at
    // least the program's name.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opens the log as the child's standard output, emptied first, so that a log reused by several
    // runs holds only the latest one. The next action then points standard error at the same file;
    // it must come second, since it duplicates descriptor 1.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // The program is searched for on PATH, which is how a bare "python3" is found. The child gets
    // this process's environment, including the changes made by main and openDatabase.
    const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    // Waits for the child to end, so its log and output files can be read as soon as this function
    // returns.
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    // A normal exit with code 3 gives 3, while a child ended by signal 9 gives 128 + 9 = 137, the
    // shell's convention. Anything but 0 therefore means failure to the caller.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// The last lines of a log, for a failure's message.
std::string tail(const fs::path& log) {
    // A log that was not created reads as empty, so the message then simply ends after its colon.
    std::string text = readFile(log);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const std::size_t keep = 400;
    // Keeps the end of the log because a script's final error is usually printed last. A text of
    // 1000 bytes becomes "..." and its last 400.
    if (text.size() > keep) text = "..." + text.substr(text.size() - keep);
    // A report entry is one printed line, so the log's line breaks become spaces.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The regular files below the folder, relative to it, in order.
std::vector<fs::path> filesBelow(const fs::path& folder) {
    // Stays empty when the folder does not exist, so callers can ask about an output the script
    // did not make or a folder the project lacks.
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder));
    // Directory iteration has no defined order; sorting makes the report come out the same from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Gives "[3, 7]" for {3, 7} and "[]" for an empty list, so malformed tiles can be shown as they
// were written.
std::string tileText(const std::vector<int64_t>& tile) {
    std::string out = "[";
    for (std::size_t i = 0; i < tile.size(); ++i) out += (i ? ", " : "") + std::to_string(tile[i]);
    return out + "]";
}

// Holds one run over one project. openDatabase must come first and loadData second, because the
// checks read the members those two fill; after that the checks don't depend on each other's
// results. The Report is borrowed and must outlive the Checker.
class Checker {
public:
    Checker(fs::path project, Report& report) : project_(std::move(project)), report_(report) {}

    void checkAll() {
        openDatabase();
        // Without a database the checks would dereference a null db_. The reason was already
        // recorded by openDatabase.
        if (!db_) return;
        loadData();
        checkModels();
        checkEffects();
        checkColors();
        checkSounds();
        checkTextures();
        checkFonts();
        checkScenes();
        checkLevels();
        checkDialogue();
        checkShop();
        checkBakedLevels();
        checkGenerators();
    }

private:
    // The original project, used as the source of the copy, for finding scripts and for comparing
    // generated files. Assets and data are read through the database on the copy.
    fs::path project_;
    Report& report_;
    // Declared before db_ and loader_ on purpose: members are destroyed in reverse order, so this
    // class gives up its references to the database before the folder under it is removed.
    TemporaryFolder temp_;
    std::shared_ptr<quarn::AssetDatabase> db_;
    duskmere::DataLoader loader_;
    // This and the next three stay empty when their file fails to decode, and each check that
    // needs one tests it first.
    std::optional<duskmere::Tuning> tuning_;
    std::optional<duskmere::Palette> palette_;
    std::optional<LevelsFile> levels_;
    std::optional<duskmere::DialogueFile> dialogue_;
    // Keyed by map name and holding only the maps whose text was read and parsed. A lookup that
    // fails here means "can't judge", not "wrong".
    std::map<std::string, LevelGrid> grids_;
    // The unparsed text of the same maps as grids_, kept because checkBakedLevels hashes the text
    // and not the parsed grid.
    std::map<std::string, std::string> gridTexts_;

    void add(std::string line) { report_.add(std::move(line)); }

    bool has(const std::string& path) const { return db_->idForPath(path).has_value(); }

    void openDatabase() {
        const fs::path copy = temp_.path / "project";
        fs::create_directories(copy);
        // Goes over the top level by hand so that Library and build can be left out. A copy that
        // fails throws past this method to main, which reports that the check stopped.
        for (const fs::directory_entry& entry : fs::directory_iterator(project_)) {
            const std::string name = entry.path().filename().string();
            if (name == "Library" || name == "build") continue;
            // Links are copied as links: the database then refuses any that leave
            // the project, where following them would read outside it.
            fs::copy(entry.path(), copy / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        }
        try {
            auto [db, scan] = quarn::AssetDatabase::open(copy);
            // Set before the scan's errors are reported, since an asset that fails to import does
            // not stop the run: the other checks still go ahead on what did import.
            db_ = db;
            for (const quarn::AssetScanReport::Failure& failure : scan.errors)
                add("Assets/" + failure.path + " does not import: " + failure.message);
        } catch (const std::exception& e) {
            add(std::string("the project does not open: ") + e.what());
            return;
        }
        ::unsetenv(duskmere::DataLoader::folderVariable.data());
        // Done after the environment variable is cleared and before loadData's first read, so no
        // folder named in the caller's environment has a part in what is checked.
        loader_.db = db_;
    }

    // T appears only in the return type, so callers must name it. Any failure becomes one report
    // line and an empty result, which lets the remaining files still be decoded and checked.
    template <class T>
    std::optional<T> decode(const std::string& name) {
        try {
            return GameData::decode<T>(name, loader_);
        } catch (const std::exception& e) {
            add(e.what());
            return std::nullopt;
        }
    }

    void loadData() {
        tuning_ = decode<duskmere::Tuning>("tuning.json");
        palette_ = decode<duskmere::Palette>("palette.json");
        levels_ = decode<LevelsFile>("levels/levels.json");
        dialogue_ = decode<duskmere::DialogueFile>("dialogue.json");
        // The result is dropped: the check here is only that the file decodes.
        decode<duskmere::InputMapFile>("input_map.json");
        // Walks the game's own list of maps and not levels.json, so the grids load even when
        // levels.json did not decode.
        for (std::string_view map : GameData::mapNames) {
            const std::string name(map), file = "levels/" + name + ".txt";
            try {
                std::string text = loader_.data(file);
                // Tested before the grid is built, so broken text is reported as such and the map
                // gets no grid.
                if (!quarn::utf8::isValid(text)) {
                    add("Data/" + file + " is not UTF-8 text");
                    continue;
                }
                // Must come before the move below, which leaves `text` unspecified. If LevelGrid
                // throws, neither container gets the map, which keeps the two in step.
                grids_.emplace(name, LevelGrid(name, text));
                gridTexts_.emplace(name, std::move(text));
            } catch (const std::exception& e) {
                add(e.what());
            }
            if (levels_ && !levels_->maps.contains(name)) add("levels.json has no entry for map '" + name + "'");
        }
    }

    // Spawns the model as the game does and gathers its nodes' names.
    std::optional<std::set<std::string>> nodesOf(Model model) {
        // From here on an empty result means that the problem has been recorded, so the caller
        // just moves to the next model.
        const std::string path = duskmere::modelAssetPath(model);
        const std::optional<quarn::AssetID> id = db_->idForPath(path);
        if (!id) {
            add("missing model Assets/" + path);
            return std::nullopt;
        }
        std::shared_ptr<const quarn::PrefabAsset> prefab;
        try {
            prefab = db_->prefab(quarn::AssetReference(*id));
        } catch (const std::exception& e) {
            add("model Assets/" + path + " does not load: " + e.what());
            return std::nullopt;
        }
        if (!prefab) {
            add("model Assets/" + path + " holds no prefab");
            return std::nullopt;
        }
        // A world of its own for each model, so nodes spawned for one can't satisfy the names
        // wanted of another.
        quarn::World world;
        const quarn::Entity root = world.spawn(quarn::Name("root"), quarn::Transform(quarn::vec3(0, 0, 0)));
        std::vector<quarn::Entity> stack = quarn::instantiate(world, *prefab, root);
        std::set<std::string> names;
        // Walks down the hierarchy from the spawned entities with an explicit stack. Nodes without
        // a Name are passed over but their children are still visited. The set merges repeated
        // names, so it can tell that a node exists but not how many share its name.
        while (!stack.empty()) {
            const quarn::Entity e = stack.back();
            stack.pop_back();
            if (const quarn::Name* name = world.find<quarn::Name>(e)) names.insert(name->value);
            const std::vector<quarn::Entity>& children = world.children(e);
            stack.insert(stack.end(), children.begin(), children.end());
        }
        return names;
    }

    void checkModels() {
        for (std::size_t i = 0; i < duskmere::modelCount; ++i) {
            // Relies on Model's values running from 0 to modelCount - 1 without gaps.
            const Model model = Model(i);
            const std::optional<std::set<std::string>> names = nodesOf(model);
            if (!names) continue;
            // A model may have no entry or several; each matching one is checked. A model without
            // an entry is still spawned by nodesOf, so it has at least to exist and load.
            for (const ModelNodes& entry : modelNodes)
                if (entry.model == model)
                    for (const std::string& node : entry.nodes)
                        if (!names->contains(node))
                            add("model Assets/" + duskmere::modelAssetPath(model) + " has no node '" + node + "'");
        }
    }

    void checkEffects() {
        const std::string path(duskmere::fxPrimitivesPath);
        const std::optional<quarn::AssetID> id = db_->idForPath(path);
        if (!id) {
            add("missing effect meshes Assets/" + path);
            return;
        }
        std::shared_ptr<const quarn::ImportedAsset> asset;
        try {
            asset = db_->asset(*id);
        } catch (const std::exception& e) {
            add("effect meshes Assets/" + path + " do not load: " + e.what());
            return;
        }
        if (!asset) {
            add("effect meshes Assets/" + path + " do not load");
            return;
        }
        // Every effect needs two objects under one name in the same asset: for an effect called
        // "x", both "mesh/x" and "material/x". They are looked up separately, so each missing one
        // gets its own line.
        for (duskmere::FXMesh mesh : duskmere::allFXMeshes) {
            const std::string name(duskmere::fxMeshName(mesh));
            if (!asset->object(std::optional<std::string>("mesh/" + name), quarn::AssetKind::mesh))
                add("effect meshes Assets/" + path + " have no mesh 'mesh/" + name + "'");
            if (!asset->object(std::optional<std::string>("material/" + name), quarn::AssetKind::material))
                add("effect meshes Assets/" + path + " have no material 'material/" + name + "'");
        }
    }

    void checkColors() {
        if (!palette_) return;
        const duskmere::Palette& p = *palette_;
        // The palette is checked in three ways: each colour it holds must parse, each name in
        // colorNames must be present, and each emissive entry must name a colour that exists. An
        // unused extra colour is no problem.
        for (const auto& [name, text] : p.colors)
            if (!GameData::parseHex(text)) add("palette.json: bad color '" + text + "' for '" + name + "'");
        for (const std::string& name : colorNames)
            if (!p.colors.contains(name)) add("palette.json has no color '" + name + "'");
        for (const std::string& name : p.emissive)
            if (!p.colors.contains(name)) add("palette.json: emissive names '" + name + "', which is no color");
        // `where` is the value's path inside palette.json, so the line tells a maintainer which
        // entry to edit.
        auto lightingColor = [&](const std::string& text, const std::string& where) {
            if (!GameData::parseHex(text)) add("palette.json: bad color '" + text + "' for " + where);
        };
        const duskmere::Palette::Lighting& l = p.lighting;
        lightingColor(l.sunColor, "lighting.sun_color");
        lightingColor(l.ambientSky, "lighting.ambient_sky");
        lightingColor(l.ambientGround, "lighting.ambient_ground");
        lightingColor(l.bossAmbientOverride.ambientSky, "lighting.boss_ambient_override.ambient_sky");
        lightingColor(l.bossAmbientOverride.ambientGround, "lighting.boss_ambient_override.ambient_ground");
        // Each of the game's maps needs a fog entry, and only then is its colour parsed. Entries
        // under other names are not looked at.
        for (std::string_view map : GameData::mapNames) {
            auto fog = l.fog.find(std::string(map));
            if (fog == l.fog.end())
                add("palette.json has no fog for map '" + std::string(map) + "'");
            else
                lightingColor(fog->second.color, "lighting.fog." + std::string(map));
        }
    }

    // Clip names as the audio manager indexes them.
    std::set<std::string> soundIndex() const {
        std::set<std::string> names;
        for (const char* folder : {"sfx", "music", "amb"}) {
            const std::string prefix = std::string("Audio/") + folder + "/";
            for (const auto& [path, id] : db_->assetsByPath()) {
                // The prefix ends in '/' and ".ogg" has none, so the two can't overlap and the
                // length computed below can't go under zero.
                if (!path.starts_with(prefix) || !path.ends_with(".ogg")) continue;
                // Cuts the folder and the extension off: "Audio/sfx/sfx_clink_02.ogg" has 26
                // characters, and taking 26 - 10 - 4 = 12 from position 10 leaves "sfx_clink_02".
                const std::string name = path.substr(prefix.size(), path.size() - prefix.size() - 4);
                names.insert(name);
                const std::size_t n = name.size();
                // For "sfx_clink_02" the '_' stands at 9 and the digits at 10 and 11, so
                // "sfx_clink" is indexed too and one numbered variant is enough to satisfy the
                // base name. Requiring more than three characters keeps the base from being empty.
                // The cast matters because isdigit is undefined for negative char values.
                if (n > 3 && name[n - 3] == '_' && std::isdigit(uint8_t(name[n - 2])) &&
                    std::isdigit(uint8_t(name[n - 1])))
                    names.insert(name.substr(0, n - 3));
            }
        }
        return names;
    }

    void checkSounds() {
        const std::set<std::string> known = soundIndex();
        // A set, so a track that several maps share, or that is also in soundNames, is reported
        // once when missing.
        std::set<std::string> wanted(soundNames.begin(), soundNames.end());
        if (levels_)
            for (const auto& [map, info] : levels_->maps) {
                // An empty name means that the map asks for no music; the same goes for ambience.
                if (!info.music.empty()) wanted.insert(info.music);
                if (!info.ambience.empty()) wanted.insert(info.ambience);
            }
        for (const std::string& name : wanted)
            if (!known.contains(name)) add("missing sound '" + name + "' (Assets/Audio/<sfx|music|amb>/" + name + ".ogg)");
    }

    void checkTextures() {
        for (const std::string& name : textureNames()) {
            const std::string path = "UI/" + name + ".png";
            const std::optional<quarn::AssetID> id = db_->idForPath(path);
            if (!id) {
                add("missing texture Assets/" + path);
                continue;
            }
            try {
                // Finding the path is not enough: the texture is really loaded, and a null result
                // and an exception get different messages.
                if (!db_->texture(quarn::AssetReference(*id))) add("texture Assets/" + path + " holds no texture");
            } catch (const std::exception& e) {
                add("texture Assets/" + path + " does not load: " + e.what());
            }
        }
    }

    void checkFonts() {
        for (const std::string& path : fontPaths) {
            const std::optional<quarn::AssetID> id = db_->idForPath(path);
            if (!id) {
                add("missing font Assets/" + path);
                continue;
            }
            try {
                // Held in a local so that the bytes stay alive while Font::make reads the span
                // over them.
                quarn::PackBytes bytes = db_->fileData(*id);
                if (!quarn::Font::make(bytes.span(), 0)) add("font Assets/" + path + " does not load");
            } catch (const std::exception& e) {
                add("font Assets/" + path + " does not load: " + e.what());
            }
        }
    }

    void checkScenes() {
        for (std::string_view map : GameData::mapNames) {
            const std::string path = "Scenes/" + std::string(map) + ".scene";
            // Only the scene's presence is tested here; scenes that don't import were already
            // reported from the database's scan.
            if (!has(path)) add("missing scene Assets/" + path);
        }
    }

    // A tile of the map: at least two numbers and inside its grid, holding
    // one of the characters when they are given.
    void tile(const std::string& map, const std::vector<int64_t>& list, const std::string& what,
              std::string_view holds = {}) {
        const std::string where = "levels.json: " + map + " " + what;
        // Tested before the grid is looked up, so a short list is reported even for a map whose
        // grid did not load. Numbers beyond the first two raise no complaint.
        if (list.size() < 2) {
            add(where + " has a short tile list " + tileText(list));
            return;
        }
        auto grid = grids_.find(map);
        // No grid means that loading it failed, which loadData reported, or that the name isn't
        // one of the game's maps, which checkLevels reports. A second line for each tile would
        // only bury that.
        if (grid == grids_.end()) return;
        const std::optional<duskmere::Tile> found = duskmere::DuskmereGame::tileOf(list);
        if (!found || !grid->second.contains(*found)) {
            add(where + " " + tileText(list) + " is outside the grid");
            return;
        }
        const duskmere::Tile t = *found;
        // `holds` is a set of allowed characters: "AD" accepts either an 'A' or a 'D', and the
        // empty default accepts any. A boss door on a '.' is reported as holding '.', not 'X'.
        if (!holds.empty() && holds.find(grid->second.at(t)) == std::string_view::npos)
            add(where + " " + tileText(list) + " holds '" + std::string(1, grid->second.at(t)) + "', not '" +
                std::string(holds) + "'");
    }

    // An arrival tile of a map the player can stand on.
    void arrival(const std::string& map, const std::vector<int64_t>& list, const std::string& what) {
        // Reports a short or outside tile itself. The tests below stay silent in those cases, so a
        // bad arrival tile yields one line and not two.
        tile(map, list, what);
        auto grid = grids_.find(map);
        const std::optional<duskmere::Tile> found = duskmere::DuskmereGame::tileOf(list);
        if (!found || grid == grids_.end()) return;
        const duskmere::Tile t = *found;
        if (grid->second.contains(t) && !duskmere::DuskmereGame::standable(grid->second.at(t)))
            add("levels.json: " + map + " " + what + " " + tileText(list) + " is not standable ('" +
                std::string(1, grid->second.at(t)) + "')");
    }

    void knownMap(const std::string& map, const std::string& name, const std::string& what) {
        // A map must be both described in levels.json and in the game's own list to be a valid
        // destination. levels_ is dereferenced without a test, so call this only where it is known
        // to be set, as checkLevels does.
        if (!levels_->maps.contains(name) ||
            std::find(GameData::mapNames.begin(), GameData::mapNames.end(), name) == GameData::mapNames.end())
            add("levels.json: " + map + " " + what + " leads to unknown map '" + name + "'");
    }

    void checkLevels() {
        if (!levels_) return;
        const LevelsFile& levels = *levels_;
        knownMap("start", levels.start.map, "start");
        // Skipped for an unknown map, which knownMap has just reported.
        if (levels.maps.contains(levels.start.map)) arrival(levels.start.map, levels.start.tile, "start tile");
        // Counts relic entries by id over all maps. The totals mean something only after the loop,
        // where they are compared.
        std::map<std::string, int> relicsSeen;
        int bossArenas = 0;
        for (const auto& [map, info] : levels.maps) {
            if (std::find(GameData::mapNames.begin(), GameData::mapNames.end(), map) == GameData::mapNames.end())
                add("levels.json: map '" + map + "' is not one of the game's maps");
            arrival(map, info.entry, "entry");
            auto grid = grids_.find(map);
            for (const LevelsFile::Exit& exit : info.exits) {
                const std::string what = "exit '" + exit.char_ + "'";
                // The one-character test comes first because the next branch reads exit.char_[0].
                // The grid is searched only when there is one.
                if (exit.char_.size() != 1)
                    add("levels.json: " + map + " " + what + " is not one character");
                else if (grid != grids_.end() && grid->second.find(exit.char_[0]).empty())
                    add("levels.json: " + map + " " + what + " is absent from its grid");
                knownMap(map, exit.to, what);
                // The arrival tile belongs to the destination, so it is checked against exit.to's
                // grid, while `map` only appears in the message.
                if (levels.maps.contains(exit.to)) arrival(exit.to, exit.arriveAt, "arrival from " + map);
            }
            if (info.bossDoor) {
                tile(map, info.bossDoor->tile, "boss door", "X");
                knownMap(map, info.bossDoor->to, "boss door");
                if (levels.maps.contains(info.bossDoor->to))
                    arrival(info.bossDoor->to, info.bossDoor->arriveAt, "arrival through the boss door");
                for (const std::string& relic : info.bossDoor->requiresRelics)
                    if (std::find(relicIds.begin(), relicIds.end(), relic) == relicIds.end())
                        add("levels.json: " + map + " boss door requires unknown relic '" + relic + "'");
            }
            if (info.npc) tile(map, info.npc->tile, "npc", "N");
            if (info.shop) tile(map, info.shop->tile, "shop", "S");
            for (const auto& checkpoint : info.checkpoints) tile(map, checkpoint, "checkpoint", "C");
            // No character is demanded of a tablet's tile, only that it lies inside the grid.
            if (info.tablet) tile(map, *info.tablet, "tablet");
            if (info.heartVessels)
                for (const auto& vessel : *info.heartVessels) tile(map, vessel, "heart vessel", "H");
            if (info.relic) {
                tile(map, info.relic->tile, "relic '" + info.relic->id + "'", "r");
                if (std::find(relicIds.begin(), relicIds.end(), info.relic->id) == relicIds.end())
                    add("levels.json: " + map + " relic '" + info.relic->id + "' is not a relic the game knows");
                ++relicsSeen[info.relic->id];
            }
            // The relic entry and the 'r' in the grid must come together, so both directions are
            // tested: an entry without a pedestal and a pedestal without an entry.
            if (grid != grids_.end()) {
                const bool pedestal = !grid->second.find('r').empty();
                if (info.relic && !pedestal)
                    add("levels.json: " + map + " has relic '" + info.relic->id + "' but its grid no 'r'");
                if (!info.relic && pedestal) add("Data/levels/" + map + ".txt has an 'r' but levels.json no relic");
            }
            for (const LevelsFile::Door& door : info.doors) checkDoor(map, door);
            for (const LevelsFile::Arena& arena : info.arenas) {
                const std::string what = "arena '" + arena.id + "'";
                for (const auto& door : arena.doors) tile(map, door, what + " door", "AD");
                if (arena.bossSpawn) tile(map, *arena.bossSpawn, what + " boss spawn");
                // Only an arena marked as a boss arena must give a spawn tile. One given without
                // the mark is still checked for lying inside the grid.
                if (arena.boss && !arena.bossSpawn) add("levels.json: " + map + " " + what + " has no boss spawn");
                if (arena.boss) ++bossArenas;
                const LevelsFile::Reward& reward = arena.reward;
                // Two kinds of reward are accepted: "reveal_pickup", which needs a tile holding a
                // pedestal, and "shards", of which nothing more is asked here.
                if (reward.type == "reveal_pickup") {
                    if (!reward.tile)
                        add("levels.json: " + map + " " + what + " reveals no tile");
                    else
                        pedestalTile(map, *reward.tile, what + " reward");
                } else if (reward.type != "shards") {
                    add("levels.json: " + map + " " + what + " has an unknown reward '" + reward.type + "'");
                }
                rect(map, arena.rect, what);
            }
        }
        // Exactly one is expected. A relic found on no map gets a zero entry from operator[], so
        // it reads as "stands on 0 maps", and one placed twice is reported with 2.
        for (const std::string& relic : relicIds)
            if (relicsSeen[relic] != 1)
                add("levels.json: relic '" + relic + "' stands on " + std::to_string(relicsSeen[relic]) +
                    " maps; expected 1");
        if (bossArenas == 0) add("levels.json has no boss arena");
        // none_of is true for an empty container, so this line also appears when no grid loaded at
        // all.
        if (std::none_of(grids_.begin(), grids_.end(), [](const auto& g) { return !g.second.find('v').empty(); }))
            add("no map holds the vine charm's pedestal 'v'");
        // Tested only when the grid loaded, since loadData has already reported it otherwise.
        if (auto boss = grids_.find("boss"); boss != grids_.end()) {
            if (boss->second.find('U').empty()) add("Data/levels/boss.txt has no 'U'");
            if (boss->second.find('W').empty()) add("Data/levels/boss.txt has no 'W'");
        }
    }

    // A tile that holds a pedestal: a heart vessel's, a relic's or the charm's.
    void pedestalTile(const std::string& map, const std::vector<int64_t>& list, const std::string& what) {
        // Called without characters, so that it reports only the position; the character is judged
        // below, where the message can speak of a pedestal.
        tile(map, list, what);
        auto grid = grids_.find(map);
        const std::optional<duskmere::Tile> t = duskmere::DuskmereGame::tileOf(list);
        if (grid == grids_.end() || !t || !grid->second.contains(*t)) return;
        const char c = grid->second.at(*t);
        if (c != 'H' && c != 'r' && c != 'v')
            add("levels.json: " + map + " " + what + " " + tileText(list) + " holds '" + std::string(1, c) +
                "', no pedestal");
    }

    void rect(const std::string& map, const LevelsFile::Rect& r, const std::string& what) {
        // Both spans need at least two numbers. One line shows both lists, so a missing one is
        // seen as "cols []".
        if (r.cols.size() < 2 || r.rows.size() < 2)
            add("levels.json: " + map + " " + what + " has a short rectangle (cols " + tileText(r.cols) + ", rows " +
                tileText(r.rows) + ")");
    }

    void checkDoor(const std::string& map, const LevelsFile::Door& door) {
        // Checked before the rule, so a door with an unknown rule still has its own tile examined.
        tile(map, door.tile, "door", "D");
        const std::string what = "door " + tileText(door.tile);
        const LevelsFile::OpensWhen& rule = door.opensWhen;
        // Returning here is what lets the last two branches below assume "room_clear" without
        // testing for it.
        if (!doorRules.contains(rule.type)) {
            add("levels.json: " + map + " " + what + " has an unknown rule '" + rule.type + "'");
            return;
        }
        // Both types need a list of switches, each standing on a 'k'. The branch is shared because
        // only the count below differs.
        if (rule.type == "switches" || rule.type == "switch_pair_timed") {
            if (!rule.switches || rule.switches->empty())
                add("levels.json: " + map + " " + what + " rule '" + rule.type + "' names no switch");
            else
                for (const auto& sw : *rule.switches) tile(map, sw, what + " switch", "k");
            // The pair rule needs exactly two. An empty list gets both this line, with 0, and the
            // one above; an absent list gets only the one above.
            if (rule.type == "switch_pair_timed" && rule.switches && rule.switches->size() != 2)
                add("levels.json: " + map + " " + what + " rule 'switch_pair_timed' names " +
                    std::to_string(rule.switches->size()) + " switches; expected 2");
        } else if (rule.type == "plate_timed") {
            if (!rule.plate)
                add("levels.json: " + map + " " + what + " rule 'plate_timed' names no plate");
            else
                tile(map, *rule.plate, what + " plate", "p");
        } else if (!rule.rect) {
            add("levels.json: " + map + " " + what + " rule 'room_clear' has no rect");
        } else {
            rect(map, *rule.rect, what);
        }
    }

    // Every name between a condition's operators, as the dialogue reads them.
    static std::vector<std::string> conditionParts(const std::string& condition) {
        // "relics>=2 && !has_grapple" is split at "&&" into "relics>=2" and "!has_grapple", which
        // give "relics" and "has_grapple". The values compared with are not looked at.
        std::vector<std::string> names;
        std::size_t at = 0;
        // The bound includes size() so that an empty last part is still reached; substr accepts a
        // start equal to the size. When no "&&" is left, `at` becomes size + 2 and the loop ends.
        while (at <= condition.size()) {
            std::size_t end = condition.find("&&", at);
            if (end == std::string::npos) end = condition.size();
            std::string part = condition.substr(at, end - at);
            auto trim = [](std::string s) {
                const std::size_t a = s.find_first_not_of(" \t");
                if (a == std::string::npos) return std::string();
                return s.substr(a, s.find_last_not_of(" \t") - a + 1);
            };
            // Only the outer spaces go. In "relics >= 2" the name keeps its inner one and becomes
            // "relics ", which is not in conditionNames and so is reported.
            part = trim(part);
            if (!part.empty()) {
                // A part without an operator is a name as it stands. A leading '!' is dropped only
                // when there is no comparison, so "!relics>=2" yields "!relics", which no
                // condition knows.
                std::string name = part;
                if (std::size_t op = part.find(">="); op != std::string::npos)
                    name = part.substr(0, op);
                else if (std::size_t eq = part.find("=="); eq != std::string::npos)
                    name = part.substr(0, eq);
                else if (part[0] == '!')
                    name = part.substr(1);
                names.push_back(name);
            }
            at = end + 2;
        }
        return names;
    }

    void checkDialogue() {
        if (!dialogue_) return;
        const duskmere::DialogueFile& d = *dialogue_;
        bool repeatable = false;
        std::set<std::string> ids;
        for (const duskmere::DialogueFile::Line& line : d.lumen) {
            // insert reports whether the id was new, so the second and later uses of an id are
            // each reported.
            if (!ids.insert(line.id).second) add("dialogue.json: Lumen's line id '" + line.id + "' is used twice");
            if (line.pages.empty()) add("dialogue.json: Lumen's line '" + line.id + "' has no pages");
            // This marker is matched as the whole text and skips the condition check, since it is
            // not in conditionNames. At least one line must carry it, which is tested after the
            // loop.
            if (line.when == duskmere::DialogueFile::alwaysRepeatable) {
                repeatable = true;
                continue;
            }
            for (const std::string& name : conditionParts(line.when))
                if (!conditionNames.contains(name))
                    add("dialogue.json: Lumen's line '" + line.id + "' names '" + name +
                        "', which no condition knows (spaces count)");
        }
        if (!repeatable) add("dialogue.json: Lumen has no \"always_repeatable\" line");
        if (levels_)
            for (const auto& [map, info] : levels_->maps)
                if (info.tablet && (!d.tablets.contains(map) || d.tablets.at(map).empty()))
                    add("dialogue.json has no tablet pages for map '" + map + "'");
        for (const std::string& relic : relicIds)
            if (!d.relicPickup.contains(relic)) add("dialogue.json has no relic_pickup text for '" + relic + "'");
        // The text must contain the placeholder literally, brackets included; the same holds for
        // "{relics}" in the boss door's text below.
        if (d.grapplePickup.find("[grapple]") == std::string::npos)
            add("dialogue.json: grapple_pickup lacks \"[grapple]\"");
        if (d.heartVesselPickup.empty()) add("dialogue.json: heart_vessel_pickup is empty");
        if (d.bossDoorLocked.find("{relics}") == std::string::npos)
            add("dialogue.json: boss_door_locked lacks \"{relics}\"");
        if (d.ending.empty()) add("dialogue.json: the ending has no pages");
    }

    void checkShop() {
        if (!tuning_) return;
        // Compared with shopIds in both directions: no item outside the list, none twice, and none
        // of the list left out.
        std::set<std::string> listed;
        for (const duskmere::Tuning::ShopItem& item : tuning_->shop) {
            if (std::find(shopIds.begin(), shopIds.end(), item.id) == shopIds.end())
                add("tuning.json: shop item '" + item.id + "' is not an upgrade the game knows");
            if (!listed.insert(item.id).second) add("tuning.json: shop item '" + item.id + "' is listed twice");
        }
        for (const std::string& id : shopIds)
            if (!listed.contains(id)) add("tuning.json: the shop lacks '" + id + "'");
    }

    void checkBakedLevels() {
        const std::string path = "Levels/levels_build.json";
        const std::optional<quarn::AssetID> id = db_->idForPath(path);
        if (!id) {
            add("missing Assets/" + path + ": run python3 Tools/build_levels.py");
            return;
        }
        // Points into `record`, which is therefore declared outside the try block so that it still
        // exists when the hashes are compared.
        const quarn::JSONObject* grids = nullptr;
        std::optional<quarn::JSONValue> record;
        try {
            quarn::PackBytes bytes = db_->fileData(*id);
            record = quarn::JSONValue::parse(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (const quarn::JSONObject* object = record->asObject())
                if (const quarn::JSONValue* member = object->find("grids")) grids = member->asObject();
        } catch (const std::exception& e) {
            add("Assets/" + path + " does not read: " + e.what());
            return;
        }
        // Reached with null when the top level is no object, when it has no "grids" member, or
        // when that member is no object. One message covers all three.
        if (!grids) {
            add("Assets/" + path + " has no \"grids\" object");
            return;
        }
        // Goes by the grids that loaded, so a map without one is passed over here, and so is a
        // recorded map the game doesn't list.
        for (const auto& [map, text] : gridTexts_) {
            const quarn::JSONValue* recorded = grids->find(map);
            const std::string* hash = recorded ? recorded->asString() : nullptr;
            // A map missing from the record, or recorded as something other than a string, counts
            // as stale just like a hash that differs. After any change to a grid's text the bake
            // has to be run again.
            if (!hash || *hash != duskmere::DuskmereGame::levelHash(text))
                add("Assets/" + path + " is stale for map '" + map + "': run python3 Tools/build_levels.py");
        }
    }

    // The script in the project or in the nearest folder above it; none
    // when neither has it.
    std::optional<fs::path> findScript(const std::string& script) const {
        // Starts from the original project, because the copy in the temporary folder has no
        // repository above it. For a project at /repo/games/duskmere it tries that folder, then
        // /repo/games, then /repo, and the nearest match wins.
        for (fs::path folder = fs::absolute(project_).lexically_normal(); !folder.empty();
             folder = folder.parent_path()) {
            if (fs::exists(folder / script)) return folder / script;
            // The parent of a root path is that root itself, so without this the loop would never
            // end when the script is nowhere.
            if (folder == folder.root_path()) break;
        }
        return std::nullopt;
    }

    // Each generator found is run into a temporary folder; what it writes
    // must be what is committed, byte for byte, and nothing committed may be
    // left over.
    void checkGenerators() {
        for (std::size_t i = 0; i < generators.size(); ++i) {
            const Generator& g = generators[i];
            const std::optional<fs::path> script = findScript(g.script);
            // A project without the script is not at fault: its files are then simply not
            // compared.
            if (!script) continue;
            // A folder of its own for each generator, so that files left by one can't be counted
            // as written by the next.
            const fs::path top = temp_.path / ("generated-" + std::to_string(i));
            const fs::path log = temp_.path / "generator.log";
            fs::create_directories(top);
            std::vector<std::string> argv = {"python3", script->string()};
            // Taken by value because the placeholders are replaced in it, while the table must
            // stay as it is.
            for (std::string argument : g.arguments) {
                // Replaces the first occurrence of each key, so "{assets}/Data/levels/levels.json"
                // becomes the same path under the project's Assets folder. "--out" has no braces
                // and passes unchanged.
                for (auto [key, value] : {std::pair<std::string, std::string>{"{out}", top.string()},
                                          {"{assets}", (project_ / "Assets").string()}})
                    if (std::size_t at = argument.find(key); at != std::string::npos)
                        argument.replace(at, key.size(), value);
                argv.push_back(argument);
            }
            const int status = run(argv, log);
            // After a failure the output may be incomplete, so it isn't compared; the end of the
            // log gives the reason instead.
            if (status != 0) {
                add(g.script + " failed (status " + std::to_string(status) + "): " + tail(log));
                continue;
            }
            std::size_t count = 0;
            for (const Generator::Output& output : g.outputs) {
                const fs::path out = top / output.written;
                const std::vector<fs::path> written = filesBelow(out);
                count += written.size();
                for (const fs::path& relative : written) {
                    // Compared with the project as given and not with the copy, in which opening
                    // the database writes files of its own.
                    const fs::path committed = project_ / output.folder / relative;
                    const std::string shown = output.folder + "/" + relative.generic_string();
                    if (!fs::exists(committed))
                        add(g.script + " writes " + shown + ", which is not committed");
                    else if (readFile(committed) != readFile(out / relative))
                        add(g.script + " no longer reproduces " + shown);
                }
                // When nothing was written, every committed file would look left over. The "wrote
                // nothing" line below speaks for that case.
                if (!g.ownsFolders || written.empty()) continue;
                // Sidecars the database made for written files are not leftovers.
                for (const fs::path& relative : filesBelow(project_ / output.folder)) {
                    if (fs::exists(out / relative)) continue;
                    // Dropping the last extension turns "ui_shard.png.meta" into "ui_shard.png".
                    // The sidecar is passed over if the generator wrote that file; a sidecar whose
                    // file is no longer written is reported along with it.
                    if (relative.extension() == ".meta" && fs::exists(out / fs::path(relative).replace_extension()))
                        continue;
                    add(output.folder + "/" + relative.generic_string() + " is committed but " + g.script +
                        " no longer writes it");
                }
            }
            // Counts over all of the generator's outputs, so a single empty one among several
            // raises no complaint here.
            if (count == 0) add(g.script + " wrote nothing");
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Must come before the database is opened, which happens inside the Checker.
    quarn::installEngineImporters();
    if (argc != 2) {
        std::fprintf(stderr, "usage: duskmere_content_check <project>\n");
        // A wrong call exits with 2, which lets a caller tell it from 1, meaning that problems
        // were found.
        return 2;
    }
    const fs::path project = argv[1];
    if (!fs::exists(project / "Project.json")) {
        std::fprintf(stderr, "duskmere_content_check: %s is no project (no Project.json)\n",
                     quarn::loggable(project.string(), 4096).c_str());
        return 2;
    }
#ifdef DUSKMERE_BAKE_LEVELS_BUILT
    // The level bake runs the baker of this check's own build, never one it
    // would have to configure and build.
    if (const char* given = std::getenv("QUARN_BAKE_LEVELS"); !given || !*given)
        ::setenv("QUARN_BAKE_LEVELS", DUSKMERE_BAKE_LEVELS_BUILT, 1);
#endif
    // Lives outside the try block so that the lines gathered before an exception are still
    // printed.
    Report report;
    try {
        // Local to the try block, so the temporary folder is already gone when the report is
        // printed, on the exception path too.
        Checker checker(project, report);
        checker.checkAll();
    } catch (const std::exception& e) {
        // Catches what the single checks don't handle, such as a failed copy or a folder that
        // can't be made. It counts as a problem, so an interrupted run can't end as "complete".
        report.add(std::string("the check stopped: ") + e.what());
    }
    for (const std::string& line : report.lines) std::printf("%s\n", line.c_str());
    if (report.lines.empty()) {
        std::printf("Duskmere content: complete\n");
        return 0;
    }
    std::printf("Duskmere content: %zu %s\n", report.lines.size(), report.lines.size() == 1 ? "problem" : "problems");
    return 1;
}
